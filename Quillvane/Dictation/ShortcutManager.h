#pragma once

#include "Core/CustomShortcut.h"
#include "DictationDelivery.h"
#include "Core/DictationServices.h"
#include "Platform/GlobalEventMonitor.h"
#include "Platform/HotKeyCenter.h"
#include "Platform/HotKeyRegistration.h"
#include "Platform/PasteSimulator.h"
#include "Core/SettingsTypes.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AlertPresenter;
class AudioRecorder;
class Notifier;
class Pasteboard;
class SettingsStore;
class Timer;
class TimerFactory;

// Everything the controller talks to. Platform services, the settings store, the timers and the recorder are
// required; a recognition or text service that is not available is null and the controller behaves as when that
// service fails.
struct DictationDependencies
{
    HotKeyCenter *hotKeys = nullptr;
    GlobalEventMonitor *eventMonitor = nullptr;
    Pasteboard *pasteboard = nullptr;
    PasteSimulator *paster = nullptr;
    Notifier *notifier = nullptr;
    AlertPresenter *alerts = nullptr;
    SettingsStore *settings = nullptr;
    TimerFactory *timers = nullptr; // the paste delay
    std::function<std::unique_ptr<AudioRecorder>()> makeRecorder;
    std::function<std::unique_ptr<HUDManager>()> makeHUDManager;

    SoundCues *sound = nullptr;
    TranscriptionService *transcription = nullptr;
    EngineWarmUp *parakeetWarmUp = nullptr;
    TranslationProvider *translation = nullptr;
    EnhancementProvider *enhancement = nullptr;
    TranslationAvailability *apiConfiguration = nullptr;
    StatisticsRecorder *statistics = nullptr;
};

// What became of a shortcut handed to one of the controller's shortcut setters.
enum class ShortcutChange {
    // Stored and registered (or, while a recorder listens, found free and registered when it stops).
    accepted,
    // No shortcut, or a key that cannot be grabbed: without a position code, or not on this keyboard.
    noKey,
    reserved, // CustomShortcut::isReserved
    noModifier,
    // Shift alone on a key that types or navigates, or on F10 (CustomShortcut::isShiftedTypingKey).
    shiftOnTypingKey,
    // The application's other shortcut is this combination.
    usedByOtherShortcut,
    // Another application holds the combination.
    taken,
    // This desktop offers no global shortcuts (no X11 display).
    unsupported,
};

// The dictation controller: holds the dictation settings and state, registers the dictation and translation
// shortcuts, starts and stops recordings (toggle or push-to-talk), hands each recording to transcription and
// delivers the text into the focused application. Lives on the main thread.
class ShortcutManager : public QObject, public DeliverySettings
{
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)
    Q_PROPERTY(bool isPushToTalkEnabled READ isPushToTalkEnabled WRITE setIsPushToTalkEnabled NOTIFY
                   isPushToTalkEnabledChanged)
    Q_PROPERTY(bool isAutoPasteEnabled READ isAutoPasteEnabled WRITE setIsAutoPasteEnabled NOTIFY
                   isAutoPasteEnabledChanged)
    Q_PROPERTY(TranscriptionLanguage selectedLanguage READ selectedLanguage WRITE setSelectedLanguage NOTIFY
                   selectedLanguageChanged)
    Q_PROPERTY(std::optional<QString> selectedLanguageCode READ selectedLanguageCode WRITE setSelectedLanguageCode
                   NOTIFY selectedLanguageCodeChanged)
    Q_PROPERTY(AppLanguage appLanguage READ appLanguage WRITE setAppLanguage NOTIFY appLanguageChanged)
    Q_PROPERTY(std::optional<QString> appLanguageCode READ appLanguageCode WRITE setAppLanguageCode NOTIFY
                   appLanguageCodeChanged)
    Q_PROPERTY(bool isAdvancedTranslationEnabled READ isAdvancedTranslationEnabled WRITE
                   setIsAdvancedTranslationEnabled NOTIFY isAdvancedTranslationEnabledChanged)
    Q_PROPERTY(std::optional<QString> translationTargetLanguageCode READ translationTargetLanguageCode WRITE
                   setTranslationTargetLanguageCode NOTIFY translationTargetLanguageCodeChanged)
    Q_PROPERTY(bool autoDeleteFiles READ autoDeleteFiles WRITE setAutoDeleteFiles NOTIFY autoDeleteFilesChanged)
    Q_PROPERTY(bool isAIEnhancementEnabled READ isAIEnhancementEnabled WRITE setIsAIEnhancementEnabled NOTIFY
                   isAIEnhancementEnabledChanged)
    Q_PROPERTY(EnhancementType selectedEnhancementType READ selectedEnhancementType WRITE
                   setSelectedEnhancementType NOTIFY selectedEnhancementTypeChanged)
    Q_PROPERTY(TranscriptionEngine selectedEngine READ selectedEngine WRITE setSelectedEngine NOTIFY
                   selectedEngineChanged)
    Q_PROPERTY(CustomShortcut currentShortcut READ currentShortcut WRITE setCurrentShortcut NOTIFY
                   currentShortcutChanged)
    Q_PROPERTY(std::optional<CustomShortcut> translateShortcut READ translateShortcut WRITE setTranslateShortcut
                   NOTIFY translateShortcutChanged)
    Q_PROPERTY(bool isShortcutRecording READ isShortcutRecording WRITE setIsShortcutRecording NOTIFY
                   isShortcutRecordingChanged)
    Q_PROPERTY(bool isTranslateModeActive READ isTranslateModeActive NOTIFY isTranslateModeActiveChanged)

public:
    static constexpr HotKeyId kDictationHotKeyId{fourCharCode("QVHK"), 1};
    static constexpr HotKeyId kTranslateHotKeyId{fourCharCode("TRNS"), 2};
    static constexpr int kPasteDelayMs = DictationDelivery::kPasteDelayMs;
    // The start cue marks the moment the recording hears what is said, which an input that wakes slowly holds up;
    // one that would come later than this after the press is not played.
    static constexpr std::chrono::milliseconds kLatestStartCue{2000};

    explicit ShortcutManager(DictationDependencies dependencies, QObject *parent = nullptr);
    ~ShortcutManager() override;

    // The controller the application root owns and installed.
    static ShortcutManager &shared();

    bool isRecording() const { return m_isRecording; }
    bool isProcessing() const { return m_isProcessing; }
    bool isPushToTalkEnabled() const { return m_isPushToTalkEnabled; }
    bool isAutoPasteEnabled() const override { return m_isAutoPasteEnabled; }
    TranscriptionLanguage selectedLanguage() const { return m_selectedLanguage; }
    std::optional<QString> selectedLanguageCode() const override { return m_selectedLanguageCode; }
    // The spoken language's English name: the language list's name of selectedLanguageCode (the code itself when
    // the list has none), else the name of selectedLanguage ("Auto Detect" when neither is set).
    QString selectedLanguageName() const;
    AppLanguage appLanguage() const { return m_appLanguage; }
    std::optional<QString> appLanguageCode() const { return m_appLanguageCode; }
    bool isAdvancedTranslationEnabled() const override { return m_isAdvancedTranslationEnabled; }
    std::optional<QString> translationTargetLanguageCode() const override
    {
        return m_translationTargetLanguageCode;
    }
    bool autoDeleteFiles() const override { return m_autoDeleteFiles; }
    bool isAIEnhancementEnabled() const override { return m_isAIEnhancementEnabled; }
    EnhancementType selectedEnhancementType() const override { return m_selectedEnhancementType; }
    TranscriptionEngine selectedEngine() const override { return m_selectedEngine; }
    CustomShortcut currentShortcut() const { return m_currentShortcut; }
    std::optional<CustomShortcut> translateShortcut() const { return m_translateShortcut; }
    bool isShortcutRecording() const { return m_isShortcutRecording; }
    bool isTranslateModeActive() const { return m_isTranslateModeActive; }

    void setIsPushToTalkEnabled(bool value);
    void setIsAutoPasteEnabled(bool value);
    void setSelectedLanguage(TranscriptionLanguage value);
    void setSelectedLanguageCode(const std::optional<QString> &value);
    void setAppLanguage(AppLanguage value);
    void setAppLanguageCode(const std::optional<QString> &value);
    void setIsAdvancedTranslationEnabled(bool value);
    void setTranslationTargetLanguageCode(const std::optional<QString> &value);
    void setAutoDeleteFiles(bool value);
    void setIsAIEnhancementEnabled(bool value);
    void setSelectedEnhancementType(EnhancementType value);
    // Stores the engine on every assignment.
    void setSelectedEngine(TranscriptionEngine value);
    // Direct assignments (bindings) change only the value in memory: nothing is stored or registered.
    void setCurrentShortcut(const CustomShortcut &value);
    void setTranslateShortcut(const std::optional<CustomShortcut> &value);
    void setIsShortcutRecording(bool value);

    AudioRecorder &audioRecorder() const { return *m_audioRecorder; }
    HUDManager *hudManager() const { return m_hudManager.get(); }
    bool isDictationHotKeyRegistered() const { return m_dictationHotKey.isRegistered(); }
    bool isTranslateHotKeyRegistered() const { return m_translateHotKey.isRegistered(); }
    // Why a stored shortcut does not fire now: the desktop refused its grab (at launch another application may hold
    // it already). Nothing when it is grabbed, when none is stored, or while a recorder listens.
    std::optional<ShortcutChange> dictationHotKeyProblem() const { return problemOf(m_dictationHotKey); }
    std::optional<ShortcutChange> translateHotKeyProblem() const { return problemOf(m_translateHotKey); }
    bool hasPushToTalkMonitors() const { return m_keyUpMonitor || m_flagsChangedMonitor; }

    // Shortcut setters of the shortcut recorders. An accepted shortcut is registered and then stored (the dictation
    // shortcut also marks the shortcut as configured). Any other outcome changes nothing: the previous shortcut stays
    // stored and registered.
    ShortcutChange updateShortcut(const CustomShortcut &shortcut);
    // The same for the first-launch setup, whose finish alone marks "HasConfiguredShortcut": a setup left halfway
    // comes back at the next launch.
    ShortcutChange updateShortcutDuringSetup(const CustomShortcut &shortcut);
    ShortcutChange updateTranslateShortcut(const std::optional<CustomShortcut> &shortcut);

    // While a shortcut recorder listens, both grabs are let go so that the combination reaches the recorder instead
    // of starting a dictation. Suspensions nest; the last resume grabs the shortcuts stored by then.
    void suspendHotKeys();
    void resumeHotKeys();
    bool areHotKeysSuspended() const { return m_hotKeySuspensions > 0; }

    // Removes the monitors, both hot keys and the heads-up window; the completion runs once on the main thread.
    // May be called from any thread.
    void cleanup(std::function<void()> completion = {});

signals:
    void isRecordingChanged(bool);
    void isProcessingChanged(bool);
    void isPushToTalkEnabledChanged(bool);
    void isAutoPasteEnabledChanged(bool);
    void selectedLanguageChanged(TranscriptionLanguage);
    void selectedLanguageCodeChanged(std::optional<QString>);
    void appLanguageChanged(AppLanguage);
    void appLanguageCodeChanged(std::optional<QString>);
    void isAdvancedTranslationEnabledChanged(bool);
    void translationTargetLanguageCodeChanged(std::optional<QString>);
    void autoDeleteFilesChanged(bool);
    void isAIEnhancementEnabledChanged(bool);
    void selectedEnhancementTypeChanged(EnhancementType);
    void selectedEngineChanged(TranscriptionEngine);
    void currentShortcutChanged(CustomShortcut);
    void translateShortcutChanged(std::optional<CustomShortcut>);
    void isShortcutRecordingChanged(bool);
    void isTranslateModeActiveChanged(bool);
    // The shortcuts were grabbed anew as the last recorder let go: their problems may have changed.
    void hotKeysRegistered();

    // A dictation's text went to the clipboard (and, when auto-paste is on, a paste was attempted).
    void textDelivered(const QString &text);

private:
    // The heads-up window's tests start and stop recordings directly, as a press in toggle mode does.
    friend class ShortcutManagerTestAccess;

    // What a press of the dictation shortcut does in toggle mode.
    void startRecording();
    void stopRecording();

    void registerHotKeys();
    void registerHotKey(const CustomShortcut &shortcut);
    void registerTranslateHotKey(const CustomShortcut &shortcut);
    // Grabs shortcut for registration, which holds held now; the old combination is let go only once the new one
    // is had.
    ShortcutChange grabInstead(HotKeyRegistration &registration, const std::optional<CustomShortcut> &held,
                               const CustomShortcut &shortcut, HotKeyId id, std::function<void()> pressed);
    std::optional<ShortcutChange> problemOf(const HotKeyRegistration &registration) const;

    void hotKeyPressed();
    void translateHotKeyPressed();
    void handleHotKeyPressed();
    void handleTranslateHotKeyPressed();
    void recordingDidFailToStart();
    // The recording's input delivers: its start cue, when one is still due.
    void inputStarted();
    void installPushToTalkMonitors();
    void removePushToTalkMonitors();
    // Push-to-talk, right after a start by the dictation shortcut: stops when its key or a modifier is no longer
    // held.
    void stopIfShortcutReleased();
    void resetTranslateMode();
    void showNoTranslationLanguageAlert();
    void showTranslationServiceUnavailableAlert();

    void setIsRecording(bool value);
    void setIsProcessing(bool value);
    void setIsTranslateModeActive(bool value);

    void tearDownRegistrations();

    // A dictation is over: its window goes, unless a newer dictation owns it.
    void hideHUDForDictation(quint64 generation);

    // Runs fn on the main thread after the current event, unless this object is gone by then.
    void postToMain(std::function<void()> fn);

    DictationDependencies m_deps;

    bool m_isRecording = false;
    bool m_isProcessing = false;
    bool m_isPushToTalkEnabled = false;
    bool m_isAutoPasteEnabled = true;
    TranscriptionLanguage m_selectedLanguage = TranscriptionLanguage::autoDetect;
    std::optional<QString> m_selectedLanguageCode;
    AppLanguage m_appLanguage = AppLanguage::system;
    std::optional<QString> m_appLanguageCode;
    bool m_isAdvancedTranslationEnabled = false;
    std::optional<QString> m_translationTargetLanguageCode = QStringLiteral("en");
    bool m_autoDeleteFiles = false;
    bool m_isAIEnhancementEnabled = false;
    EnhancementType m_selectedEnhancementType = EnhancementType::email;
    TranscriptionEngine m_selectedEngine;
    CustomShortcut m_currentShortcut;
    std::optional<CustomShortcut> m_translateShortcut;
    bool m_isShortcutRecording = false;
    bool m_isTranslateModeActive = false;

    std::unique_ptr<AudioRecorder> m_audioRecorder;
    HotKeyRegistration m_dictationHotKey;
    HotKeyRegistration m_translateHotKey;
    int m_hotKeySuspensions = 0;
    GlobalEventMonitor::MonitorToken m_keyUpMonitor = 0;
    GlobalEventMonitor::MonitorToken m_flagsChangedMonitor = 0;
    std::unique_ptr<HUDManager> m_hudManager;
    // After the members it reads; goes first.
    std::unique_ptr<DictationDelivery> m_delivery;

    // Counts started dictations; the latest one owns the heads-up window and translate mode.
    quint64 m_generation = 0;
    // Running from a press with the cues on until its recording starts or kLatestStartCue has passed. The clock
    // too: a timer due while the main thread was busy has not run yet.
    std::unique_ptr<Timer> m_startCueDue;
    QElapsedTimer m_sincePress;
};
