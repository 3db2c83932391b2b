#pragma once

#include "APIConfigurationSheet.h"
#include "Services/APIService.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class APIConfigurationManager;
class NotificationHub;
class PlainButton;
class ShrinkingLabel;
class StyledLabel;
class SymbolView;
class TimerFactory;

// One outside service on the API configuration page: its name and use, the state of its key with the key masked
// once it counts as configured, and the button that opens the key sheet. The DeepL card also opens its sheet when
// the translation service asks for the DeepL key ("OpenDeepLConfigSheet") while the card is on screen.
//
// The stored key is read from the keyring when the status changes or the card is shown, never at each paint, and
// only its masked form is kept.
class APIServiceCard : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kMaskedKeyMinimumScale = 0.85;

    APIServiceCard(APIService service, APIConfigurationManager &manager, NotificationHub &notifications,
                   TimerFactory &timers, QWidget *parent = nullptr);

    APIService service() const { return m_service; }
    bool showingConfigSheet() const { return !m_sheet.isNull(); }
    APIConfigurationSheet *sheet() const { return m_sheet; }
    PlainButton *configureButton() const { return m_configure; }
    QString statusText() const;
    QColor statusColor() const;
    QString statusSymbol() const;
    // The masked key as shown; empty while none is shown.
    QString shownMaskedKey() const;
    ShrinkingLabel *maskedKeyLabel() const;
    QString configureText() const;

    void presentSheet();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void readMaskedKey();

    APIService m_service;
    APIConfigurationManager &m_manager;
    TimerFactory &m_timers;
    QPointer<APIConfigurationSheet> m_sheet;
    std::optional<QString> m_masked;
    quint64 m_readGeneration = 0;

    SymbolView *m_statusSymbol;
    StyledLabel *m_statusText;
    QWidget *m_maskedGroup;
    ShrinkingLabel *m_maskedText;
    PlainButton *m_configure;
    SymbolView *m_configureSymbol;
    StyledLabel *m_configureText;
};
