#include "Shell/AppDelegate.h"
#include "Shell/ApplicationRoot.h"
#include "Platform/AppFolder.h"
#include "Platform/PlatformBackends.h"
#include "Platform/ProcessSetup.h"
#include "Platform/SettingsStore.h"
#include "Platform/SingleInstance.h"
#include "Recognition/RecognitionStop.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QIcon>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long after a quit request the speech engines may take to end what they were doing: a quarter of the quit's
// 2 s, so that the process is gone well within them even on a busy machine. The libraries check between the steps of
// a computation, so a recognition ends in milliseconds unless one step runs on (a window's encoder, the
// voice-activity step over a long recording, a model load), which nothing can interrupt and which takes seconds.
constexpr int kRecognitionStopMs = AppDelegate::kCleanupTimeoutMs / 4;

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the application through the event loop, by the same path as "Quit Quillvane".
void installTerminationHandlers(AppDelegate &delegate)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &delegate);
    QObject::connect(notifier, &QSocketNotifier::activated, &delegate, [&delegate] {
        char byte;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[0], &byte, 1);
        delegate.requestTermination();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    ProcessSetup::prepareEnvironment();

    QApplication::setApplicationName(QStringLiteral("Quillvane"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLVANE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("com.quillvane.Quillvane"));
    AppFolder::setBundleIdentifier(QStringLiteral("com.quillvane.Quillvane"));

    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/AppLogo.svg")));

    // Starting the application again while it runs opens the running one's preferences window.
    const std::unique_ptr<SingleInstance> instance = PlatformBackends::makeSingleInstance();
    QString busError;
    switch (instance->claim(&busError)) {
    case SingleInstance::Role::primary:
        break;
    case SingleInstance::Role::secondary:
        if (!instance->requestShowPreferences(&busError)) {
            std::fprintf(stderr, "Quillvane is already running but did not answer: %s\n", qPrintable(busError));
            return 1;
        }
        std::fputs("Quillvane is already running: its preferences window was brought up.\n", stderr);
        return 0;
    case SingleInstance::Role::alone:
        std::fprintf(stderr, "Quillvane: no session bus (%s); a second start will not be noticed.\n",
                     qPrintable(busError));
        break;
    }

    // Everything shared, the dictation controller last, then the shell around it.
    ApplicationRoot root;
    AppDelegate delegate(root.shellContext());
    root.setMainWindow([&delegate] { return delegate.settingsWindow(); });
    QObject::connect(instance.get(), &SingleInstance::showPreferencesRequested, &delegate, &AppDelegate::handleReopen);
    // A start from now on must run by itself rather than ask this quitting process for a window.
    QObject::connect(&delegate, &AppDelegate::terminationStarted, instance.get(), &SingleInstance::release);
    // Nor may it find this process still holding a model: the recognitions under way end now.
    QDeadlineTimer recognitionsEnd(QDeadlineTimer::Forever);
    const auto stopRecognitions = [&root, &recognitionsEnd] {
        if (recognitionsEnd.isForever())
            recognitionsEnd.setRemainingTime(kRecognitionStopMs);
        root.recognitionStop().request();
    };
    QObject::connect(&delegate, &AppDelegate::terminationStarted, &delegate, stopRecognitions);
    installTerminationHandlers(delegate);
    delegate.applicationDidFinishLaunching();

    const int status = app.exec();
    stopRecognitions();
    if (!root.recognitionStop().waitUntilIdle(recognitionsEnd)) {
        // A step inside a library is still running and cannot be interrupted; the objects it uses must not be
        // destroyed under it, and waiting for it would hold the quit. The process ends here, with the settings saved
        // (the recording was finished by the controller's cleanup).
        std::fputs("Quillvane: a recognition step was still running; quitting without waiting for it.\n", stderr);
        root.settings().sync();
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}
