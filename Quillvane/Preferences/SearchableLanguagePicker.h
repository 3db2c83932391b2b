#pragma once

#include "Core/LanguageInfo.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class LanguagePickerRow;
class StyledLabel;

// A drop-down for one language out of the language list. Closed, it names the chosen language; opened, a popup
// below it holds a search field over the list, headed by a system row (no code) when asked for. A choice writes
// the binding and closes the popup. The search text stays for as long as the picker lives.
class SearchableLanguagePicker : public QWidget
{
    Q_OBJECT

public:
    // The chosen code, owned by the embedding view; none is the system choice.
    struct Binding
    {
        std::function<std::optional<QString>()> read;
        std::function<void(const std::optional<QString> &)> write;
    };

    static constexpr QSize kListSize{520, 360};
    static constexpr int kListContentMaxWidth = 420;

    SearchableLanguagePicker(const QString &title, Binding selectedCode, QList<LanguageInfo> languages,
                             bool showSystemOption, const QString &systemLabel, QWidget *parent = nullptr);
    ~SearchableLanguagePicker() override;

    // The name of a language code in the process's locale (ICU's display names; English under the C locale); the
    // code itself when there is none.
    static QString displayName(const QString &code);
    // The languages whose English name, native name, code or displayed name contains the lower-cased query.
    static QList<LanguageInfo> filteredLanguages(const QList<LanguageInfo> &languages, const QString &query);

    bool isOpen() const;
    void setOpen(bool open);
    QString query() const;
    // Redraws from the binding (the embedding view calls it when the setting changes).
    void refresh();

    QString closedText() const;
    QAbstractButton *control() const { return m_control; }
    QWidget *popup() const { return m_popup; }
    QLineEdit *searchField() const { return m_search; }
    // The rows shown in the popup now, the system row first when there is one.
    QList<LanguagePickerRow *> rows() const { return m_rows; }

signals:
    void openChanged(bool open);

private:
    void rebuildRows();
    void choose(const std::optional<QString> &code);

    Binding m_binding;
    QList<LanguageInfo> m_languages;
    bool m_showSystemOption;
    QString m_systemLabel;
    QAbstractButton *m_control;
    QPointer<QWidget> m_popup;
    QLineEdit *m_search = nullptr;
    QWidget *m_listContent = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<LanguagePickerRow *> m_rows;
};
