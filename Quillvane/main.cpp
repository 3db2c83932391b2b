#include "Platform/AppFolder.h"
#include "Platform/ProcessSetup.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the application through the event loop, so shutdown runs as for "Quit".
void installTerminationHandlers(QApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        [[maybe_unused]] const auto read = ::read(g_signalPipe[0], &byte, 1);
        app.quit();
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
    // A tray application: closing the last window never quits.
    app.setQuitOnLastWindowClosed(false);
    installTerminationHandlers(app);

    return app.exec();
}
