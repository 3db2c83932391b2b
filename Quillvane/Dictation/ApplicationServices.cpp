#include "ApplicationServices.h"

#include "AudioRecorder.h"
#include "RecordingHUDWindowManager.h"
#include "SoundManager.h"
#include "DictationServices.h"
#include "ShortcutManager.h"

#include "Platform/PlatformBackends.h"
#include "Platform/SettingsStore.h"
#include "Platform/TimerFactory.h"
#include "Platform/AlertPresenter.h"
#include "Platform/GlobalEventMonitor.h"
#include "Platform/HotKeyCenter.h"
#include "Platform/Notifier.h"
#include "Platform/PasteSimulator.h"
#include "Platform/Pasteboard.h"
#include "Recognition/RecognitionEngines.h"
#include "Recognition/UnavailableParakeetEngine.h"
#include "Recognition/TranscriptionManager.h"
#include "Recognition/WhisperCppTranscriber.h"

namespace {

std::unique_ptr<HUDManager> makeHUDManager()
{
    return std::make_unique<RecordingHUDWindowManager>(TimerFactory::system(),
                                                       []() -> SoundManager & { return SoundManager::shared(); });
}

// The sound manager itself is made by its first user, so the cues are never loaded at launch.
std::unique_ptr<SoundCues> makeSoundCues()
{
    return SoundManager::sharedCues();
}

// The whisper.cpp transcriber's shared instance, looked up when a transcription runs: the controller that holds
// the transcription service is created before the engine wrappers.
class SharedWhisperCppEngine final : public WhisperCppEngine
{
public:
    void transcribe(const QUrl &audioURL, const std::optional<QString> &language, TranscriptionEngine engine,
                    Completion completion) override
    {
        WhisperCppTranscriber::shared().transcribe(audioURL, language, engine, std::move(completion));
    }
};

} // namespace

struct ApplicationServices::Backends
{
    std::unique_ptr<HotKeyCenter> hotKeys = PlatformBackends::makeHotKeyCenter();
    std::unique_ptr<GlobalEventMonitor> eventMonitor = PlatformBackends::makeGlobalEventMonitor();
    std::unique_ptr<Pasteboard> pasteboard = PlatformBackends::makePasteboard();
    std::unique_ptr<PasteSimulator> paster = PlatformBackends::makePasteSimulator(TimerFactory::system());
    std::unique_ptr<Notifier> notifier = PlatformBackends::makeNotifier(QStringLiteral("Quillvane"));
    std::unique_ptr<AlertPresenter> alerts = PlatformBackends::makeAlertPresenter();
    std::unique_ptr<SoundCues> sound = makeSoundCues();

    // Recognition: whisper.cpp, and a Parakeet stand-in that always fails over to it until its wrapper exists.
    // Translation, enhancement, the API configuration and the statistics are not plugged in yet: the controller
    // treats a missing service as one that failed.
    SharedWhisperCppEngine whisperCpp;
    UnavailableParakeetEngine parakeet;
    TranscriptionManagerService transcription{TranscriptionEngines{&whisperCpp, &parakeet, nullptr, nullptr}};

    DictationDependencies dependencies()
    {
        DictationDependencies deps;
        deps.hotKeys = hotKeys.get();
        deps.eventMonitor = eventMonitor.get();
        deps.pasteboard = pasteboard.get();
        deps.paster = paster.get();
        deps.notifier = notifier.get();
        deps.alerts = alerts.get();
        deps.settings = &SettingsStore::standard();
        deps.timers = &TimerFactory::system();
        deps.makeRecorder = [] {
            return std::make_unique<AudioRecorder>(TimerFactory::system(), PlatformBackends::makeAudioCaptureFactory());
        };
        deps.makeHUDManager = makeHUDManager;
        deps.sound = sound.get();
        deps.transcription = &transcription;
        return deps;
    }
};

ApplicationServices::ApplicationServices()
    : m_backends(std::make_unique<Backends>())
{
    // The controller first: it registers the shortcuts before anything else runs.
    m_shortcutManager = std::make_unique<ShortcutManager>(m_backends->dependencies());
    ShortcutManager::setShared(m_shortcutManager.get());
    // Held from launch so that it answers download requests; no model is loaded here.
    WhisperCppTranscriber::shared();
}

ApplicationServices::~ApplicationServices()
{
    m_shortcutManager.reset();
}

ShortcutManager &ApplicationServices::shortcutManager() const
{
    return *m_shortcutManager;
}
