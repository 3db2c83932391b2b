#pragma once

#include "Controls/PlainButton.h"
#include "Services/APIService.h"

#include <QDialog>
#include <QPointer>

#include <chrono>
#include <memory>

class APIConfigurationManager;
class FoldingContainer;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class StyledLabel;
class SymbolView;
class Timer;
class TimerFactory;

// The sheet in which the user enters, tests and stores one service's API key, or removes the stored one. The field
// never shows the key. A key of the wrong shape never reaches the test; "Test & Save" has the configuration
// manager test the key with the service, which stores it in the system keyring only when the service accepts it,
// and the sheet closes 1.5 s after a success. Window-modal, opened with open(); a test or removal that ends after
// the sheet is gone changes only the manager's status, and the delayed close belongs to this sheet alone.
class APIConfigurationSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kCloseDelay{1500};
    static constexpr QSize kMinimumSize{500, 600};
    // DeepL's free-plan keys end with this; Anthropic's keys begin with that.
    static inline const QString kDeepLFreeSuffix = QStringLiteral(":fx");
    static inline const QString kAnthropicPrefix = QStringLiteral("sk-ant-");
    static inline const QString kDeepLKeysPage = QStringLiteral("https://www.deepl.com/your-account/keys");
    static inline const QString kAnthropicConsoleHost = QStringLiteral("console.anthropic.com");

    APIConfigurationSheet(APIService service, APIConfigurationManager &manager, TimerFactory &timers,
                          QWidget *parent = nullptr);
    ~APIConfigurationSheet() override;

    // The key's shape, on the text exactly as typed: DeepL's free-plan suffix and more than 10 characters, or
    // Anthropic's prefix and more than 20; never a control character (a pasted line break).
    static bool isValidKeyFormat(APIService service, const QString &key);
    static QStringList instructionSteps(APIService service);
    static QString description(APIService service);
    static QString symbol(APIService service);

    APIService service() const { return m_service; }
    QString apiKey() const { return m_apiKey; }
    bool isValidKeyFormat() const { return isValidKeyFormat(m_service, m_apiKey); }
    bool isLoading() const { return m_isLoading; }
    bool isRemoving() const { return m_isRemoving; }
    bool showingInstructions() const { return m_showingInstructions; }

    QLineEdit *keyField() const { return m_keyField; }
    PlainButton *testButton() const { return m_testButton; }
    PlainButton *cancelButton() const { return m_cancelButton; }
    PlainButton *disclosureButton() const { return m_disclosure; }
    // Null while not shown.
    PlainButton *removeButton() const { return m_removeButton; }
    PlainButton *linkButton() const { return m_linkButton; }
    // The steps while unfolded or unfolding; null once the fold has begun.
    QWidget *stepsPanel() const;
    // Where the steps fold away and unfold.
    FoldingContainer *stepsHolder() const { return m_steps; }
    QWidget *formatWarning() const { return m_formatWarning; }
    QWidget *statusRow() const { return m_statusRow; }
    QString statusText() const;
    // Why the last removal failed; empty when it did not.
    QString removeError() const;

    void testAndSave();
    void removeKey();
    void toggleInstructions();
    // Closes the sheet (Cancel, the delayed close after a success, a removal).
    void dismiss();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeServiceRow();
    QWidget *makeHowTo();
    QWidget *makeKeyBlock();
    QWidget *makeButtons();
    QWidget *makeSteps();
    void setLoading(bool loading);
    void testFinished();
    void refresh();
    void updateStatusRow();

    APIService m_service;
    APIConfigurationManager &m_manager;
    std::unique_ptr<Timer> m_closeTimer;
    QString m_apiKey;
    bool m_isLoading = false;
    bool m_isRemoving = false;
    bool m_showingInstructions = true;
    bool m_keyRequested = false;

    QVBoxLayout *m_content = nullptr;
    QVBoxLayout *m_howTo = nullptr;
    QVBoxLayout *m_keyBlock = nullptr;
    QLineEdit *m_keyField = nullptr;
    PlainButton *m_cancelButton = nullptr;
    PlainButton *m_disclosure = nullptr;
    SymbolView *m_chevron = nullptr;
    PlainButton *m_testButton = nullptr;
    SymbolView *m_testSymbol = nullptr;
    QWidget *m_spinner = nullptr;
    StyledLabel *m_testText = nullptr;
    QWidget *m_buttonRow = nullptr;
    QPointer<PlainButton> m_removeButton;
    QPointer<PlainButton> m_linkButton;
    FoldingContainer *m_steps = nullptr;
    QPointer<QWidget> m_formatWarning;
    QPointer<QWidget> m_statusRow;
    QLabel *m_statusLabel = nullptr;
    QPointer<StyledLabel> m_removeError;
};
