#include "ApplicationRoot.h"

#include "Dictation/AudioRecorder.h"
#include "Core/DictationServices.h"
#include "RecordingHUDWindowManager.h"
#include "Services/SettingsSaveNotice.h"
#include "Dictation/ShortcutManager.h"
#include "SoundManager.h"

#include "Platform/AccessibilityTrust.h"
#include "Platform/AlertPresenter.h"
#include "Platform/DeviceSerialSource.h"
#include "Platform/GlobalEventMonitor.h"
#include "Platform/HotKeyCenter.h"
#include "Platform/MicrophoneAccess.h"
#include "Platform/NotificationHub.h"
#include "Platform/Notifier.h"
#include "Platform/PasteSimulator.h"
#include "Platform/Pasteboard.h"
#include "Platform/PlatformBackends.h"
#include "Platform/SecretStore.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Platform/SharedInstance.h"
#include "Platform/TimerFactory.h"
#include "Preferences/ModelDownloadsAdapter.h"
#include "Recognition/LibraryParakeetBackend.h"
#include "Recognition/ModelDownloadManager.h"
#include "Recognition/ParakeetTranscriber.h"
#include "Recognition/RecognitionEngines.h"
#include "Recognition/RecognitionStop.h"
#include "Recognition/TranscriptionManager.h"
#include "Recognition/WhisperCppTranscriber.h"
#include "Services/AIEnhancementService.h"
#include "Services/APIConfigurationManager.h"
#include "Services/APIKeyTester.h"
#include "Services/DocumentsManager.h"
#include "Services/KeychainManager.h"
#include "Services/TranslationService.h"
#include "Services/UsageStatistics.h"

#include <QNetworkAccessManager>

namespace {

template <class T> using Installed = SharedInstance<T>::Installation;

// The whisper.cpp engine as the transcription manager calls it.
class WhisperCppEngineAdapter final : public WhisperCppEngine
{
public:
    explicit WhisperCppEngineAdapter(WhisperCppTranscriber &transcriber)
        : m_transcriber(transcriber)
    {
    }
    void transcribe(const QUrl &audioURL, const std::optional<QString> &language, TranscriptionEngine engine,
                    Completion completion) override
    {
        m_transcriber.transcribe(audioURL, language, engine, std::move(completion));
    }

private:
    WhisperCppTranscriber &m_transcriber;
};

WhisperCppTranscriber::Options whisperCppOptions(const ServiceAddresses &addresses, NotificationHub &notifications,
                                                 ModelDownloadReporter &reporter, std::shared_ptr<RecognitionStop> stop)
{
    WhisperCppTranscriber::Options options;
    options.modelHost = addresses.modelHost;
    options.notifications = &notifications;
    options.reporter = &reporter;
    options.processorLoad = PlatformBackends::makeProcessorLoad();
    options.stop = std::move(stop);
    return options;
}

std::unique_ptr<ParakeetBackend> parakeetBackend(const ServiceAddresses &addresses,
                                                 std::shared_ptr<RecognitionStop> stop)
{
    LibraryParakeetBackend::Options options;
    options.modelHost = addresses.modelHost;
    options.processorLoad = PlatformBackends::makeProcessorLoad();
    options.stop = std::move(stop);
    return std::make_unique<LibraryParakeetBackend>(std::move(options));
}

} // namespace

// Members are made in declaration order and destroyed in reverse: each may use the ones above it.
struct ApplicationRoot::Parts
{
    // Settings, time and addresses. The services' addresses with the environment's overrides (a mirror, a test's
    // peer) are read here once, and handed to everyone who asks a service.
    const ServiceAddresses addresses = ServiceAddresses::fromEnvironment();
    SettingsStore settings{SettingsStore::standardFileName()};
    Installed<SettingsStore> settingsInstalled{settings};
    TimerFactory &timers = TimerFactory::system();
    // The one network access manager, on the main thread, for every service request (a model download has its own,
    // on its transfer's thread).
    QNetworkAccessManager network;

    NotificationHub notifications;
    Installed<NotificationHub> notificationsInstalled{notifications};
    DocumentsManager documents;
    Installed<DocumentsManager> documentsInstalled{documents};

    // Recognition: the download manager first (it looks for the models on disk, and the engines report their
    // downloads to it), then the two engines, which answer its requests. Parakeet is also the controller's warm-up.
    // Both engines, and the transcriptions, end with the quit's stop.
    ModelDownloadManager modelDownloads{ModelDownloadManager::Options{{}, &notifications, &timers, {}}};
    // The manager as the preferences window's engine cards see it.
    ModelDownloadsAdapter modelDownloadsView{modelDownloads};
    const std::shared_ptr<RecognitionStop> recognitionStop = std::make_shared<RecognitionStop>();
    WhisperCppTranscriber whisperCpp{whisperCppOptions(addresses, notifications, modelDownloads, recognitionStop)};
    Installed<WhisperCppTranscriber> whisperCppInstalled{whisperCpp};
    WhisperCppEngineAdapter whisperCppEngine{whisperCpp};
    ParakeetTranscriber parakeet{parakeetBackend(addresses, recognitionStop), settings,
                                 ParakeetTranscriber::Options{&notifications, &modelDownloads}};

    // Text services. The keys live in the desktop's secret store, which a locked keyring keeps waiting for its
    // unlock prompt; so the API configuration, off the main thread, moves the items of older versions once, reads
    // the key statuses and makes the relay's device identifier, and the two services read their keys through it
    // (never through a prompt).
    std::unique_ptr<SecretStore> secrets = PlatformBackends::makeSecretStore();
    KeychainManager keychain{*secrets, settings, KeychainManager::Migration::byCaller};
    APIKeyTester keyTester{network, addresses};
    APIConfigurationManager apiConfiguration{keychain, keyTester, settings, addresses};
    // Alerts are shown over the preferences window while it is on screen (the shell tells which window that is).
    std::function<QWidget *()> mainWindow;
    std::unique_ptr<AlertPresenter> alerts =
        PlatformBackends::makeAlertPresenter([this] { return mainWindow ? mainWindow() : nullptr; });
    TranslationService translation{apiConfiguration, network, *alerts, notifications, timers, addresses};
    AIEnhancementService enhancement{apiConfiguration, network, addresses};

    TranscriptionManagerService transcription{
        TranscriptionEngines{&whisperCppEngine, &parakeet, &translation, &apiConfiguration, recognitionStop.get()}};

    // Usage statistics in the settings store. The controller runs their migration as it is made; the statistics
    // manager is made by its first user (statsManager(): the dashboard, or the first delivered dictation), so the
    // totals are read after that migration.
    std::unique_ptr<DeviceSerialSource> deviceSerial = PlatformBackends::makeDeviceSerialSource();
    UsageStatistics statistics{settings, *deviceSerial};

    // The cues load their files when made, so they are made by their first user rather than at launch.
    std::unique_ptr<SoundManager> sound;
    Installed<SoundManager> soundInstalled{std::function<SoundManager *()>([this] { return &soundManager(); })};
    std::unique_ptr<SoundCues> soundCues = SoundManager::sharedCues();

    // The platform backends the controller drives.
    std::unique_ptr<HotKeyCenter> hotKeys = PlatformBackends::makeHotKeyCenter();
    std::unique_ptr<GlobalEventMonitor> eventMonitor = PlatformBackends::makeGlobalEventMonitor();
    std::unique_ptr<Pasteboard> pasteboard = PlatformBackends::makePasteboard();
    std::unique_ptr<PasteSimulator> paster = PlatformBackends::makePasteSimulator(timers);
    std::unique_ptr<Notifier> notifier = PlatformBackends::makeNotifier(QStringLiteral("Quillvane"));
    // A settings file that cannot be written (statistics included) is told, not only logged.
    SettingsSaveNotice settingsSaveNotice{settings, *notifier};
    // The first-launch setup's permissions; the microphone's is made when a setup first asks.
    std::unique_ptr<AccessibilityTrust> accessibilityTrust = PlatformBackends::makeAccessibilityTrust();
    std::unique_ptr<MicrophoneAccess> microphoneAccess;

    // The controller last: it registers the shortcuts as it is made, and goes first.
    ShortcutManager shortcutManager{dependencies()};
    Installed<ShortcutManager> shortcutManagerInstalled{shortcutManager};

    SoundManager &soundManager()
    {
        if (!sound)
            sound = std::make_unique<SoundManager>(settings);
        return *sound;
    }

    MicrophoneAccess &microphone()
    {
        if (!microphoneAccess)
            microphoneAccess = PlatformBackends::makeMicrophoneAccess();
        return *microphoneAccess;
    }

    DictationDependencies dependencies()
    {
        DictationDependencies deps;
        deps.hotKeys = hotKeys.get();
        deps.eventMonitor = eventMonitor.get();
        deps.pasteboard = pasteboard.get();
        deps.paster = paster.get();
        deps.notifier = notifier.get();
        deps.alerts = alerts.get();
        deps.settings = &settings;
        deps.timers = &timers;
        deps.makeRecorder = [this] {
            return std::make_unique<AudioRecorder>(timers, PlatformBackends::makeAudioCaptureFactory());
        };
        deps.makeHUDManager = [this] {
            return std::make_unique<RecordingHUDWindowManager>(
                timers, []() -> SoundManager & { return SoundManager::shared(); });
        };
        deps.sound = soundCues.get();
        deps.transcription = &transcription;
        deps.translation = &translation;
        deps.enhancement = &enhancement;
        deps.apiConfiguration = &apiConfiguration;
        deps.parakeetWarmUp = &parakeet;
        deps.statistics = &statistics;
        return deps;
    }
};

ApplicationRoot::ApplicationRoot()
    : m_parts(std::make_unique<Parts>())
{
}

ApplicationRoot::~ApplicationRoot() = default;

SettingsStore &ApplicationRoot::settings() const
{
    return m_parts->settings;
}

TimerFactory &ApplicationRoot::timers() const
{
    return m_parts->timers;
}

NotificationHub &ApplicationRoot::notifications() const
{
    return m_parts->notifications;
}

ModelDownloadManager &ApplicationRoot::modelDownloadManager() const
{
    return m_parts->modelDownloads;
}

ShortcutManager &ApplicationRoot::shortcutManager() const
{
    return m_parts->shortcutManager;
}

KeychainManager &ApplicationRoot::keychain() const
{
    return m_parts->keychain;
}

APIConfigurationManager &ApplicationRoot::apiConfiguration() const
{
    return m_parts->apiConfiguration;
}

RecognitionStop &ApplicationRoot::recognitionStop() const
{
    return *m_parts->recognitionStop;
}

void ApplicationRoot::setMainWindow(std::function<QWidget *()> lookup)
{
    m_parts->mainWindow = std::move(lookup);
}

StatsManager &ApplicationRoot::statsManager() const
{
    return m_parts->statistics.statsManager();
}

SoundManager &ApplicationRoot::soundManager() const
{
    return m_parts->soundManager();
}

ShellContext ApplicationRoot::shellContext() const
{
    ShellContext context{m_parts->shortcutManager, m_parts->settings,  m_parts->timers,
                         m_parts->network,         m_parts->addresses, m_parts->notifications};
    context.apiConfiguration = &m_parts->apiConfiguration;
    context.soundManager = [parts = m_parts.get()]() -> SoundManager & { return parts->soundManager(); };
    context.statsManager = &statsManager();
    context.modelDownloads = &m_parts->modelDownloadsView;
    context.documents = &m_parts->documents;
    context.microphoneAccess = [parts = m_parts.get()]() -> MicrophoneAccess & { return parts->microphone(); };
    context.accessibilityTrust = m_parts->accessibilityTrust.get();
    return context;
}
