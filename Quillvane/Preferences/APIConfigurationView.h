#pragma once

#include <QWidget>

class APIConfigurationManager;
class APIServiceCard;
class NotificationHub;
class PlainButton;
class StyledLabel;
class SymbolView;
class TimerFactory;

// The API Config section: a card per outside service (DeepL, Anthropic) with its key's state and sheet, a reload of
// the states from the keyring, where the keys are kept, and which features a stored key makes available.
class APIConfigurationView : public QWidget
{
    Q_OBJECT

public:
    APIConfigurationView(APIConfigurationManager &manager, NotificationHub &notifications, TimerFactory &timers,
                         QWidget *parent = nullptr);

    APIServiceCard *deepLCard() const { return m_deepL; }
    APIServiceCard *anthropicCard() const { return m_anthropic; }
    PlainButton *reloadButton() const { return m_reload; }
    // "Enabled" or "Disabled" under each feature.
    QString liveTranslateState() const;
    QString aiEnhancementState() const;

    static inline const QStringList kKeychainNotice = {
        QStringLiteral("• Keys encrypted in the system keyring"),
        QStringLiteral("• Quillvane never sees your keys"),
        QStringLiteral("• Remove keys anytime"),
    };

private:
    struct FeatureRow
    {
        SymbolView *symbol = nullptr;
        StyledLabel *state = nullptr;
    };

    QWidget *makeFeatureRow(const QString &symbol, const QString &name, FeatureRow &row, QWidget *parent);
    void refresh();

    APIConfigurationManager &m_manager;
    APIServiceCard *m_deepL;
    APIServiceCard *m_anthropic;
    PlainButton *m_reload;
    FeatureRow m_translate;
    FeatureRow m_enhancement;
};
