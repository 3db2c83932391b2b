#include "ApplicationRoot.h"

#include "AudioRecorder.h"
#include "DictationServices.h"
#include "RecordingHUDWindowManager.h"
#include "ShortcutManager.h"
#include "SoundManager.h"

#include "Platform/AlertPresenter.h"
#include "Platform/DeviceSerialSource.h"
#include "Platform/GlobalEventMonitor.h"
#include "Platform/HotKeyCenter.h"
#include "Platform/NotificationHub.h"
#include "Platform/Notifier.h"
#include "Platform/PasteSimulator.h"
#include "Platform/Pasteboard.h"
#include "Platform/PlatformBackends.h"
#include "Platform/SettingsStore.h"
#include "Platform/SharedInstance.h"
#include "Platform/TimerFactory.h"
#include "Recognition/RecognitionEngines.h"
#include "Recognition/TranscriptionManager.h"
#include "Recognition/UnavailableParakeetEngine.h"
#include "Recognition/WhisperCppTranscriber.h"
#include "Services/DocumentsManager.h"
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

WhisperCppTranscriber::Options whisperCppOptions(NotificationHub &notifications, QNetworkAccessManager &network)
{
    WhisperCppTranscriber::Options options;
    options.notifications = &notifications;
    options.network = &network;
    return options;
}

} // namespace

// Members are made in declaration order and destroyed in reverse: each may use the ones above it.
struct ApplicationRoot::Parts
{
    // Settings, time and addresses. Service addresses are ServiceEndpoints' table (Platform/ServiceEndpoints.h),
    // read with their test overrides at each use.
    SettingsStore settings{SettingsStore::standardFileName()};
    Installed<SettingsStore> settingsInstalled{settings};
    TimerFactory &timers = TimerFactory::system();
    // The one network access manager, on the main thread, for every download and service request.
    QNetworkAccessManager network;

    NotificationHub notifications;
    Installed<NotificationHub> notificationsInstalled{notifications};
    DocumentsManager documents;
    Installed<DocumentsManager> documentsInstalled{documents};

    // Recognition. The model download manager goes here (before the engines it reports for); the Parakeet
    // wrapper replaces the stand-in below, which fails over to whisper.cpp, and becomes the controller's
    // parakeetWarmUp.
    WhisperCppTranscriber whisperCpp{whisperCppOptions(notifications, network)};
    Installed<WhisperCppTranscriber> whisperCppInstalled{whisperCpp};
    WhisperCppEngineAdapter whisperCppEngine{whisperCpp};
    UnavailableParakeetEngine parakeet;
    TranscriptionManagerService transcription{TranscriptionEngines{&whisperCppEngine, &parakeet, nullptr, nullptr}};

    // Text services go here: translation, enhancement, the API configuration (translation availability), each
    // then set in dependencies() below.

    // Usage statistics in the settings store. The controller runs their migration as it is made; the statistics
    // manager is made by its first user (statsManager(): the dashboard, or the first delivered dictation), so the
    // totals are read after that migration.
    std::unique_ptr<DeviceSerialSource> deviceSerial = PlatformBackends::makeDeviceSerialSource();
    UsageStatistics statistics{settings, *deviceSerial};

    // The cues load their files when made, so they are made by their first user rather than at launch.
    std::unique_ptr<SoundManager> sound;
    Installed<SoundManager> soundInstalled{std::function<SoundManager *()>([this] {
        if (!sound)
            sound = std::make_unique<SoundManager>(settings);
        return sound.get();
    })};
    std::unique_ptr<SoundCues> soundCues = SoundManager::sharedCues();

    // The platform backends the controller drives.
    std::unique_ptr<HotKeyCenter> hotKeys = PlatformBackends::makeHotKeyCenter();
    std::unique_ptr<GlobalEventMonitor> eventMonitor = PlatformBackends::makeGlobalEventMonitor();
    std::unique_ptr<Pasteboard> pasteboard = PlatformBackends::makePasteboard();
    std::unique_ptr<PasteSimulator> paster = PlatformBackends::makePasteSimulator(timers);
    std::unique_ptr<Notifier> notifier = PlatformBackends::makeNotifier(QStringLiteral("Quillvane"));
    std::unique_ptr<AlertPresenter> alerts = PlatformBackends::makeAlertPresenter();

    // The controller last: it registers the shortcuts as it is made, and goes first.
    ShortcutManager shortcutManager{dependencies()};
    Installed<ShortcutManager> shortcutManagerInstalled{shortcutManager};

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

ShortcutManager &ApplicationRoot::shortcutManager() const
{
    return m_parts->shortcutManager;
}

StatsManager &ApplicationRoot::statsManager() const
{
    return m_parts->statistics.statsManager();
}

ShellContext ApplicationRoot::shellContext() const
{
    ShellContext context{m_parts->shortcutManager, m_parts->settings, m_parts->timers, m_parts->network,
                         m_parts->notifications};
    context.statsManager = &statsManager();
    return context;
}
