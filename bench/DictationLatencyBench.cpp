// Dictation latency on the test desktop, without transcription:
//   press → first samples: the shortcut pressed (XTest) until the recorder receives its first samples;
//   stop → text in field: the second press until the text is in another process's focused field (the fixed 0.05 s
//   delay before the synthetic paste included; transcription is answered at once);
//   press → cue playing, stop → cue playing: until the audio server has made the cue's playback (seen by a client of
//   the server's own, as a new sink input).
// The controller runs on the application's real backends (X11 grabs and paste, clipboard, notifications, heads-up
// window, sound cues, the system microphone as the default input, with a second input beside it as on most
// desktops), and the benchmark waits in a plain event loop as the application does, so no polling of its own adds
// to the figures. Each run is traced step by step; the medians of every step are printed.
// With --busy N, N processes spin on the processors meanwhile (a loaded machine: twice the cores gives a load of
// about that many).
// Run inside the test desktop:  scripts/test-desktop.sh -- build/bench/DictationLatencyBench [runs] [--busy N]
#include "Shell/RecordingHUDWindowManager.h"
#include "Shell/SoundManager.h"
#include "Platform/ProcessSetup.h"
#include "Platform/SettingsStore.h"
#include "Platform/SharedInstance.h"
#include "Platform/TimerFactory.h"
#include "Platform/linux/KeyCodeMap.h"
#include "support/DesktopDictationController.h"
#include "support/DesktopServices.h"
#include "support/PasteTarget.h"
#include "support/TemporaryEnvironment.h"
#include "support/WavWriter.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <pulse/context.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace {

// CLOCK_MONOTONIC, as the paste target stamps its events: one time line across the two processes.
qint64 nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The steps of one press, as offsets from the key press. Each mark wakes the waiting benchmark.
class Trace
{
public:
    void begin(qint64 origin)
    {
        m_origin = origin;
        m_steps.clear();
    }
    void mark(const std::string &step, qint64 at = nowNs())
    {
        // The first time counts (the first block of samples, for instance).
        if (m_origin && !m_steps.count(step))
            m_steps[step] = double(at - m_origin) / 1e6;
        if (m_wake)
            m_wake();
    }
    bool has(const std::string &step) const { return m_steps.count(step) != 0; }
    const std::map<std::string, double> &steps() const { return m_steps; }
    void setWake(std::function<void()> wake) { m_wake = std::move(wake); }

private:
    qint64 m_origin = 0;
    std::map<std::string, double> m_steps;
    std::function<void()> m_wake;
};

Trace g_trace;
// The first block after a press: the recording's first samples, or at the stop the last ones still in Qt's hands.
const std::string kSamplesDelivered = "samples delivered to the recorder";

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Runs the event loop, as the application's own would, until done() holds or the time is up.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    g_trace.setWake([&] {
        if (done())
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    g_trace.setWake({});
    return done();
}

void spin(int ms)
{
    waitUntil([] { return false; }, ms);
}

// The dictation shortcut (Ctrl+Shift+B) pressed and released through XTest on a connection of its own, like a
// keyboard would: the application's main thread is never held up by the sender.
class ShortcutKeys
{
public:
    bool open()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        auto keycode = [symbols](xcb_keysym_t keysym) {
            xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
            const xcb_keycode_t code = codes ? codes[0] : 0;
            std::free(codes);
            return code;
        };
        m_keys = {keycode(XK_Control_L), keycode(XK_Shift_L), KeyCodeMap::xKeycode(11).value_or(0)};
        xcb_key_symbols_free(symbols);
        return std::all_of(m_keys.begin(), m_keys.end(), [](xcb_keycode_t k) { return k != 0; });
    }
    ~ShortcutKeys()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    // Returns when the server has taken the events; the result is when they were sent.
    qint64 press()
    {
        for (const xcb_keycode_t key : m_keys)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        for (auto key = m_keys.rbegin(); key != m_keys.rend(); ++key)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        const qint64 sentAt = nowNs();
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        return sentAt;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::vector<xcb_keycode_t> m_keys;
};

class TracingCapture : public AudioCapture
{
public:
    explicit TracingCapture(std::unique_ptr<AudioCapture> inner)
        : m_inner(std::move(inner))
    {
    }
    bool start(SampleHandler handler) override
    {
        g_trace.mark("capture start() called");
        const bool started = m_inner->start([handler = std::move(handler)](std::span<const qint16> samples) {
            if (!samples.empty())
                g_trace.mark(kSamplesDelivered);
            handler(samples);
        });
        g_trace.mark("capture start() returned");
        return started;
    }
    void stop() override
    {
        g_trace.mark("capture stop() called");
        m_inner->stop();
        g_trace.mark("capture stop() returned");
    }
    QByteArray deviceId() const override { return m_inner->deviceId(); }
    QString deviceDescription() const override { return m_inner->deviceDescription(); }
    QString errorString() const override { return m_inner->errorString(); }

private:
    std::unique_ptr<AudioCapture> m_inner;
};

class TracingHUD : public HUDManager
{
public:
    void showHUD(ShortcutManager &manager) override
    {
        g_trace.mark("heads-up show begins");
        m_inner.showHUD(manager);
        g_trace.mark("heads-up show returned");
    }
    void hideHUD(std::function<void()> completion) override
    {
        g_trace.mark("heads-up hide begins");
        m_inner.hideHUD(std::move(completion));
        g_trace.mark("heads-up hide returned");
    }
    void cleanup() override { m_inner.cleanup(); }
    void observeScreenChanges() override { m_inner.observeScreenChanges(); }

private:
    RecordingHUDWindowManager m_inner{TimerFactory::system(),
                                      []() -> SoundManager & { return SoundManager::shared(); }};
};

class TracingSound : public SoundCues
{
public:
    bool isEnabled() const override { return m_inner->isEnabled(); }
    bool canPlayAppear() const override { return m_inner->canPlayAppear(); }
    void playAppear() override
    {
        g_trace.mark("start cue begins");
        m_inner->playAppear();
        g_trace.mark("start cue returned");
    }

private:
    std::unique_ptr<SoundCues> m_inner = SoundManager::sharedCues();
};

class TracingPasteboard : public Pasteboard
{
public:
    void setText(const QString &text) override
    {
        g_trace.mark("clipboard set begins");
        m_inner.setText(text);
        g_trace.mark("clipboard set returned");
    }
    QString text() const override { return m_inner.text(); }

private:
    QtPasteboard m_inner;
};

class TracingPaster : public PasteSimulator
{
public:
    bool canPostSyntheticKeys() const override { return m_inner.canPostSyntheticKeys(); }
    void postPaste(const QString &text, Completion done) override
    {
        g_trace.mark("paste begins");
        m_inner.postPaste(text, [done = std::move(done)](bool posted) {
            g_trace.mark("paste keys taken by the server");
            done(posted);
        });
    }

private:
    X11PasteSimulator m_inner{TimerFactory::system()};
};

class TracingNotifier : public Notifier
{
public:
    void requestAuthorization() override { m_inner.requestAuthorization(); }
    void post(const QString &title, const QString &body) override
    {
        g_trace.mark("notification posted");
        m_inner.post(title, body);
    }

private:
    DBusNotifier m_inner{QStringLiteral("Quillvane")};
};

class ImmediateTranscription : public TranscriptionService
{
public:
    void transcribe(const QUrl &, const DictationSettings &, bool, TextCompletion completion) override
    {
        g_trace.mark("transcription called");
        // As every service answers: on the main thread, once the call returned.
        QMetaObject::invokeMethod(
            qApp, [completion] { completion(QStringLiteral("latency")); }, Qt::QueuedConnection);
    }
};

// The paste target asking this process for the clipboard's content, as the X server hands the requests over.
class SelectionRequests : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType == "xcb_generic_event_t" &&
            (static_cast<xcb_generic_event_t *>(message)->response_type & ~0x80) == XCB_SELECTION_REQUEST)
            g_trace.mark("clipboard request " + std::to_string(++count) + " received");
        return false;
    }
    int count = 0;
};

// A second input beside the microphone, as most desktops have (a webcam, a headset); the microphone stays the
// default source.
class SecondInput
{
public:
    // A source hearing an output of its own, as the test desktop's microphone is made: PipeWire's PulseAudio server
    // has no null source.
    bool load()
    {
        return loadModule({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=bench_second_output")}) &&
               loadModule({QStringLiteral("module-remap-source"), QStringLiteral("master=bench_second_output.monitor"),
                           QStringLiteral("source_name=bench_second_input")});
    }
    ~SecondInput()
    {
        for (auto module = m_modules.rbegin(); module != m_modules.rend(); ++module)
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QString::fromUtf8(*module)});
    }

private:
    bool loadModule(const QStringList &arguments)
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), QStringList{QStringLiteral("load-module")} + arguments);
        if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0)
            return false;
        m_modules.push_back(pactl.readAllStandardOutput().trimmed());
        return !m_modules.back().isEmpty();
    }

    std::vector<QByteArray> m_modules;
};

// The test desktop's microphone hears its speaker, and the speaker (a null sink) runs on the schedule of what plays
// into it: a tone played with a short latency makes it hand over audio in blocks of about 20 ms, as a sound card's
// input does. (With the test fixtures' 200 ms playback the first block of a new recording comes anywhere within
// 200 ms, whatever the recorder does.)
class Tone
{
public:
    bool start(const QString &wavPath)
    {
        m_player.start(QStringLiteral("paplay"),
                       {QStringLiteral("--latency-msec=20"),
                        QStringLiteral("--device=") + DesktopServices::speakerName(), wavPath});
        return m_player.waitForStarted(5000);
    }
    ~Tone()
    {
        m_player.kill();
        m_player.waitForFinished(5000);
    }

private:
    QProcess m_player;
};

// Each new playback on the audio server, stamped as this client hears of it, on a connection of its own: the
// moment a cue starts, as the server sees it, whichever way the application asked for it.
class ServerPlaybacks
{
public:
    bool open()
    {
        m_loop = pa_threaded_mainloop_new();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "latency bench");
        pa_context_set_state_callback(
            m_context,
            [](pa_context *context, void *) {
                if (pa_context_get_state(context) == PA_CONTEXT_READY)
                    pa_operation_unref(
                        pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
            },
            nullptr);
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context *, pa_subscription_event_type_t type, uint32_t, void *) {
                if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW)
                    return;
                const qint64 at = nowNs();
                QMetaObject::invokeMethod(qApp, [at] { g_trace.mark("cue playing at the server", at); });
            },
            nullptr);
        return pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0 &&
               pa_threaded_mainloop_start(m_loop) == 0;
    }
    ~ServerPlaybacks()
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_stop(m_loop);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_threaded_mainloop_free(m_loop);
    }

private:
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
};

// Processes spinning on the processors, for as long as the object lives.
class BusyMachine
{
public:
    explicit BusyMachine(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto spinner = std::make_unique<QProcess>();
            spinner->start(QStringLiteral("sha1sum"), {QStringLiteral("/dev/zero")});
            m_spinners.push_back(std::move(spinner));
        }
    }
    ~BusyMachine()
    {
        for (auto &spinner : m_spinners) {
            spinner->kill();
            spinner->waitForFinished(5000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

double loadAverage()
{
    double load = 0.0;
    return getloadavg(&load, 1) == 1 ? load : -1.0;
}

void printSteps(const char *title, const std::vector<std::map<std::string, double>> &runs)
{
    std::map<std::string, std::vector<double>> byStep;
    for (const auto &run : runs) {
        for (const auto &[step, ms] : run)
            byStep[step].push_back(ms);
    }
    std::vector<std::pair<double, std::string>> ordered;
    for (const auto &[step, values] : byStep)
        ordered.emplace_back(median(values), step);
    std::sort(ordered.begin(), ordered.end());
    std::printf("  %s (median and slowest ms after the key press, runs that had the step):\n", title);
    for (const auto &[ms, step] : ordered) {
        const std::vector<double> &values = byStep[step];
        std::printf("    %8.1f %8.1f  %s (%zu)\n", ms, *std::max_element(values.begin(), values.end()), step.c_str(),
                    values.size());
    }
}

} // namespace

int main(int argc, char **argv)
{
    ProcessSetup::prepareEnvironment();
    QApplication app(argc, argv);
    int runs = 10;
    int busy = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc)
            busy = std::max(0, atoi(argv[++i]));
        else
            runs = std::max(1, atoi(argv[i]));
    }
    if (!DesktopServices::requireDisplay() || !DesktopServices::requireAudio()) {
        std::fprintf(stderr, "run inside scripts/test-desktop.sh\n");
        return 1;
    }

    TemporaryEnvironment env;
    SecondInput secondInput;
    if (!secondInput.load()) {
        std::fprintf(stderr, "cannot add a second input\n");
        return 1;
    }
    // The virtual microphone only carries samples while something plays: keep a quiet tone going.
    const QString toneFile = env.root() + "/tone.wav";
    const auto signal = TestAudio::sine(30.0 + 2.0 * runs, 440.0, 0.1f);
    WavWriter::write(toneFile, std::span<const float>(signal));
    Tone tone;
    if (!tone.start(toneFile)) {
        std::fprintf(stderr, "cannot play into the microphone\n");
        return 1;
    }
    ShortcutKeys keys;
    if (!keys.open()) {
        std::fprintf(stderr, "no XTest keyboard\n");
        return 1;
    }
    ServerPlaybacks playbacks;
    if (!playbacks.open()) {
        std::fprintf(stderr, "cannot watch the audio server\n");
        return 1;
    }
    // The cues are loaded by their first user; let that be over before measuring.
    SoundManager sounds(SettingsStore::standard());
    const SharedInstance<SoundManager>::Installation installedSounds(sounds);
    waitUntil([&] { return !sounds.isLoading(); }, 10000);

    X11HotKeyCenter hotKeys;
    X11GlobalEventMonitor monitor;
    TracingPasteboard pasteboard;
    TracingPaster paster;
    TracingNotifier notifier;
    FakeAlertPresenter alerts;
    TracingSound sound;
    ImmediateTranscription transcription;
    DictationDependencies deps;
    deps.hotKeys = &hotKeys;
    deps.eventMonitor = &monitor;
    deps.pasteboard = &pasteboard;
    deps.paster = &paster;
    deps.notifier = &notifier;
    deps.alerts = &alerts;
    deps.settings = &SettingsStore::standard();
    deps.timers = &TimerFactory::system();
    deps.sound = &sound;
    deps.transcription = &transcription;
    deps.makeRecorder = [] {
        return std::make_unique<AudioRecorder>(TimerFactory::system(),
                                               [system = PlatformBackends::makeAudioCaptureFactory()] {
                                                   return std::make_unique<TracingCapture>(system());
                                               });
    };
    deps.makeHUDManager = [] { return std::make_unique<TracingHUD>(); };
    ShortcutManager manager(std::move(deps));
    manager.setAutoDeleteFiles(true);
    QObject::connect(&hotKeys, &HotKeyCenter::hotKeyPressed, [] { g_trace.mark("hot key event handled"); });
    QObject::connect(&manager, &ShortcutManager::isRecordingChanged,
                     [](bool on) { g_trace.mark(on ? "recording state set" : "recording state cleared"); });
    QObject::connect(&manager, &ShortcutManager::isProcessingChanged, [](bool on) {
        if (!on)
            g_trace.mark("transcription result handled");
    });
    QObject::connect(&manager, &ShortcutManager::textDelivered, [] { g_trace.mark("delivery done"); });

    SelectionRequests selectionRequests;
    app.installNativeEventFilter(&selectionRequests);

    const BusyMachine machine(busy);
    if (busy > 0)
        spin(5000); // for the load to build up
    const double loadBefore = loadAverage();
    std::vector<double> toFirstSample, toText;
    std::vector<std::map<std::string, double>> startRuns, stopRuns;
    for (int run = 0; run < runs; ++run) {
        PasteTarget target;
        if (!target.start()) {
            std::fprintf(stderr, "paste target did not start\n");
            return 1;
        }
        const qint64 pressedAt = keys.press();
        g_trace.begin(pressedAt);
        if (!waitUntil([] { return g_trace.has(kSamplesDelivered); }, 10000)) {
            std::fprintf(stderr, "no sample arrived\n");
            return 1;
        }
        spin(300);
        toFirstSample.push_back(g_trace.steps().at(kSamplesDelivered));
        startRuns.push_back(g_trace.steps());

        selectionRequests.count = 0;
        const qint64 stoppedAt = keys.press();
        g_trace.begin(stoppedAt);
        if (!target.waitForText()) {
            std::fprintf(stderr, "no text arrived\n");
            return 1;
        }
        g_trace.mark("text read by the benchmark");
        for (const PasteTarget::Stamp &stamp : target.stamps())
            g_trace.mark("target: " + stamp.what.toStdString(), stamp.atNs);
        stopRuns.push_back(g_trace.steps());
        toText.push_back(g_trace.steps().at("target: text changed"));
        // The heads-up window's fade-out ends the dictation.
        waitUntil([&] { return !manager.isProcessing() && !manager.isRecording(); }, 5000);
        spin(300);
    }
    g_trace.begin(0);

    std::printf("dictation latency over %d runs (median, ms); load average %.1f at the start, %.1f at the end\n", runs,
                loadBefore, loadAverage());
    std::printf("  press -> first samples delivered: %.1f (the first dictation after launch: %.1f)\n",
                median(toFirstSample), toFirstSample.front());
    std::printf("  stop  -> text in target field:    %.1f (includes the 50 ms paste delay)\n", median(toText));
    printSteps("press", startRuns);
    printSteps("press, the first dictation after launch", {startRuns.front()});
    printSteps("stop", stopRuns);
    return 0;
}
