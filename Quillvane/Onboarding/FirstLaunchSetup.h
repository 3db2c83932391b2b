#pragma once

#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/DocumentSheet.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class AccessibilityTrust;
class AgreementRow;
class AlertLine;
class DocumentsManager;
class EasedAnimation;
class MicrophoneAccess;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SettingsStore;
class SetupActionButton;
class SetupHeaderBadge;
class SetupProgressBar;
class ShortcutManager;
class StyledLabel;
class Timer;
class TimerFactory;

// The first-launch setup, shown as a sheet over the preferences window until it is finished: six steps in a line
// (welcome, microphone, accessibility, shortcut, storage, terms), a progress bar, a badge and the step's titles
// above its page, "Back" and "Continue" / "Get Started" below. Continue stays disabled until the step is done.
// What lies above the navigation scrolls when it needs more height than the window gives it; a message a page shows
// is kept in view.
// Finishing stores "HasConfiguredShortcut" and the dictation shortcut, and dismisses the sheet; nothing else
// closes it.
//
// Permissions as Linux has them: the microphone is granted once the audio input has been opened, accessibility
// when the X server offers XTEST (the synthetic paste's need). Nothing can grant the latter from here, so its button
// checks again at once and then once a second, while the accessibility step is shown and the setup lives. A shortcut
// recorded on the way is stored and registered at once, but only the finish marks the setup done.
class FirstLaunchSetup : public QWidget
{
    Q_OBJECT

public:
    struct SetupStep
    {
        QString titleKey;
        QString subtitleKey;
        QString icon;
        DesignSystem::NamedColor color;
    };

    enum Step { welcome, microphone, accessibility, shortcut, storage, agreement };

    static const QList<SetupStep> &steps();
    static constexpr int kLastStep = agreement;
    static constexpr QSize kSize{600, 500};
    static constexpr std::chrono::milliseconds kPollingInterval{1000};
    static constexpr int kTransitionMs = 300;

    // Said under the microphone button when no input exists, or when the one there does not open.
    static inline const QString kNoMicrophoneMessage =
        QStringLiteral("No microphone was found. Connect one, then press “Grant Microphone Access” again to continue.");
    static inline const QString kMicrophoneFailedMessage =
        QStringLiteral("The microphone could not be opened. Check that it is connected and not muted, then press "
                       "“Grant Microphone Access” again.");
    // Said under the accessibility button while the X server offers no XTEST.
    static inline const QString kNoXTestMessage =
        QStringLiteral("This X server does not offer XTEST, so Quillvane cannot paste here. Start Quillvane in an X11 "
                       "session whose server offers it, then press “Check Again”.");

    struct Services
    {
        ShortcutManager &shortcutManager;
        SettingsStore &settings;
        MicrophoneAccess &microphone;
        AccessibilityTrust &accessibility;
        DocumentsManager &documents;
        TimerFactory &timers;
    };

    // dismiss closes the sheet; the setup calls it once, when it is finished.
    FirstLaunchSetup(const Services &services, std::function<void()> dismiss, QWidget *parent = nullptr);
    ~FirstLaunchSetup() override;

    int currentStep() const { return m_currentStep; }
    bool microphonePermissionGranted() const { return m_microphonePermissionGranted; }
    bool accessibilityPermissionGranted() const { return m_accessibilityPermissionGranted; }
    bool storageSetupComplete() const { return m_storageSetupComplete; }
    bool acceptedTermsOfService() const { return m_acceptedTermsOfService; }
    bool acceptedPrivacyPolicy() const { return m_acceptedPrivacyPolicy; }
    bool showingTermsOfService() const { return m_termsOfServiceSheet != nullptr; }
    bool showingPrivacyPolicy() const { return m_privacyPolicySheet != nullptr; }
    bool isPollingAccessibility() const;
    // What the microphone step says under its button; empty when nothing went wrong.
    QString microphoneMessage() const { return m_microphoneMessage; }

    // Whether Continue / Get Started is disabled now.
    bool isNextDisabled() const;

    void goToPreviousStep();
    // One step forward when the step allows it, or the finish on the last step.
    void goToNextStep();
    void completeSetup();
    void handleAppear();
    void checkExistingPermissions();
    void requestMicrophonePermission();
    // There is no settings page for XTEST: checks now and, while not trusted, once a second.
    void openAccessibilitySettings();
    void setupStorage();
    void refreshStorageState();
    // Opens the recordings folder in the file manager, as the Storage section does.
    void openRecordingsFolder();
    void setAcceptedTermsOfService(bool accepted);
    void setAcceptedPrivacyPolicy(bool accepted);
    void setShowingTermsOfService(bool showing);
    void setShowingPrivacyPolicy(bool showing);

    SetupProgressBar *progressBar() const { return m_progressBar; }
    SetupHeaderBadge *badge() const { return m_badge; }
    StyledLabel *titleLabel() const { return m_title; }
    StyledLabel *subtitleLabel() const { return m_subtitle; }
    QWidget *page() const { return m_page; }
    QPushButton *backButton() const { return m_backButton; }
    QPushButton *nextButton() const { return m_nextButton; }
    DocumentSheet *termsOfServiceSheet() const { return m_termsOfServiceSheet; }
    DocumentSheet *privacyPolicySheet() const { return m_privacyPolicySheet; }

    QSize sizeHint() const override { return kSize; }

signals:
    // Any change of the state the view shows.
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moveTo(int step);
    void stopAccessibilityPolling();
    void pollAccessibilityTrust();
    void setMicrophonePermissionGranted(bool granted);
    void setMicrophoneMessage(const QString &message);
    // The page as tall as its content needs now (a message shown or hidden).
    void fitPage();
    // Scrolls the content so that the message the page shows, if any, is in view.
    void revealMessage();
    void setAccessibilityPermissionGranted(bool granted);
    void setStorageSetupComplete(bool complete);
    void setShowing(QPointer<DocumentSheet> &sheet, bool showing, const DocumentSheet::ViewFactory &view);
    // Shows the state: the step's frame, the page's controls and the primary button.
    void refresh();
    // Moved: the step changed, and the focus goes to its title.
    void showStep(bool moved);

    QWidget *makePage(int step);
    QWidget *welcomePage();
    QWidget *microphonePage();
    QWidget *accessibilityPage();
    QWidget *shortcutPage();
    QWidget *storagePage();
    QWidget *agreementPage();

    ShortcutManager &m_shortcutManager;
    SettingsStore &m_settings;
    MicrophoneAccess &m_microphone;
    AccessibilityTrust &m_accessibility;
    DocumentsManager &m_documents;
    TimerFactory &m_timers;
    std::function<void()> m_dismiss;

    int m_currentStep = welcome;
    bool m_microphonePermissionGranted = false;
    QString m_microphoneMessage;
    bool m_accessibilityPermissionGranted = false;
    bool m_storageSetupComplete = false;
    std::unique_ptr<Timer> m_accessibilityPollingTimer;
    bool m_acceptedTermsOfService = false;
    bool m_acceptedPrivacyPolicy = false;
    QPointer<DocumentSheet> m_termsOfServiceSheet;
    QPointer<DocumentSheet> m_privacyPolicySheet;
    bool m_completed = false;

    QScrollArea *m_content = nullptr;
    SetupProgressBar *m_progressBar = nullptr;
    QWidget *m_stepArea = nullptr;
    SetupHeaderBadge *m_badge = nullptr;
    StyledLabel *m_title = nullptr;
    StyledLabel *m_subtitle = nullptr;
    QVBoxLayout *m_pageSlot = nullptr;
    QWidget *m_page = nullptr;
    EasedAnimation *m_fade = nullptr;
    QPushButton *m_backButton = nullptr;
    QPushButton *m_nextButton = nullptr;

    // The page's controls that follow the state; null while their page is not shown.
    QPointer<SetupActionButton> m_microphoneButton;
    QPointer<AlertLine> m_microphoneMessageLine;
    QPointer<SetupActionButton> m_accessibilityButton;
    QPointer<AlertLine> m_accessibilityMessageLine;
    QPointer<SetupActionButton> m_storageButton;
    QPointer<AgreementRow> m_termsRow;
    QPointer<AgreementRow> m_privacyRow;
};
