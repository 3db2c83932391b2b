// Start-up and idle cost of the application shell: how long from starting the binary until its tray item is
// registered with the tray, how much resident memory the idle application holds (no speech model loaded), and how
// long a SIGTERM takes to end it. Median of several runs.
//
// Needs a tray host, so run it inside the test desktop:
//   QUILLVANE_BUILD_DIR=build scripts/test-desktop.sh -- build/bench/ShellStartupBench [runs]

#include "Platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

namespace {

// Upper bound for each wait: process start, tray registration and exit after SIGTERM. If any wait
// exceeds it, that run fails, and so does the whole bench.
constexpr int kTimeoutMs = 10000;
// Memory is sampled this long after the tray item appears. The summary prints the delay next to
// the resident figure.
constexpr int kIdleMs = 1000;

// Notes the moment a tray item is registered.
class WatcherSpy : public QObject
{
    Q_OBJECT

public:
    // Every StatusNotifierItemRegistered signal on the session bus lands in items, whatever
    // process sent it, so callers must filter by owner.
    WatcherSpy()
    {
        QDBusConnection::sessionBus().connect(
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("StatusNotifierItemRegistered"), this,
            SLOT(registered(QString)));
    }

    QStringList items;

public slots:
    void registered(const QString &item) { items << item; }
};

// Parses the VmRSS line of /proc/<pid>/status. For example, "VmRSS:   51234 kB" gives 51234.
// Returns -1 if the file cannot be opened or has no such line.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The registered string is cut at its first slash to get the bus service name. The bus daemon's
// PID for that service must equal the launched process, so tray items from other programs do not
// count.
bool isOwnedBy(const QString &item, qint64 pid)
{
    const QString service = item.section(QLatin1Char('/'), 0, 0);
    return qint64(QDBusConnection::sessionBus().interface()->servicePid(service).value()) == pid;
}

// Takes the vector by value, so sorting leaves the caller's copy intact. An even count averages
// the middle pair: {3,1,4,2} gives (2+3)/2 = 2.5. Needs at least one value; main always supplies
// one per run.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Run
{
    double readyMs = 0;
    double residentMiB = 0;
    double quitMs = 0;
};

bool runOnce(const QProcessEnvironment &environment, WatcherSpy &spy, Run &run)
{
    // Drops registrations seen in the previous run, so an earlier item cannot satisfy this run's
    // wait.
    spy.items.clear();
    QProcess app;
    app.setProgram(QStringLiteral(QUILLVANE_APP_PATH));
    app.setProcessEnvironment(environment);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());

    // Started before app.start(), so readyMs includes spawning the process.
    QElapsedTimer clock;
    clock.start();
    app.start();
    if (!app.waitForStarted(kTimeoutMs))
        return false;
    const qint64 pid = app.processId();
    // qWaitFor keeps running the event loop while it polls, which is what lets the spy's slot
    // receive the signal.
    const auto ready = [&] {
        return std::any_of(spy.items.cbegin(), spy.items.cend(), [&](const QString &i) { return isOwnedBy(i, pid); });
    };
    if (!QTest::qWaitFor(ready, kTimeoutMs)) {
        std::fprintf(stderr, "the tray never saw the item (is a tray host running?)\n");
        app.kill();
        app.waitForFinished();
        return false;
    }
    run.readyMs = double(clock.nsecsElapsed()) / 1e6;

    // Waiting with qWait rather than sleeping keeps bus signals flowing in the meantime.
    QTest::qWait(kIdleMs);
    run.residentMiB = double(residentKiB(pid)) / 1024.0;

    // Restarted so quitMs covers only the time from SIGTERM to exit. A crash, a nonzero exit code
    // or a timeout all count as failure.
    clock.restart();
    ::kill(pid_t(pid), SIGTERM);
    if (!app.waitForFinished(kTimeoutMs) || app.exitStatus() != QProcess::NormalExit || app.exitCode() != 0) {
        std::fprintf(stderr, "the application did not exit cleanly on SIGTERM\n");
        app.kill();
        app.waitForFinished();
        return false;
    }
    run.quitMs = double(clock.nsecsElapsed()) / 1e6;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Defaults to 7 runs. A non-numeric or non-positive argument converts to 0 or less and is
    // raised to 1.
    const int runs = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "no session bus: run this inside scripts/test-desktop.sh\n");
        return 1;
    }

    // A configured installation with no update feed: no window opens and nothing goes to the network.
    QTemporaryDir home;
    // Points the XDG folders at subfolders of a temporary home. The app then sees only the
    // settings written below, and the user's real configuration is untouched.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(folder), home.filePath(QString::fromLatin1(folder)));
    environment.insert(QStringLiteral("QUILLVANE_UPDATE_FEED_URL"), QString());
    {
        // Scoped so the store is synced and destroyed before any run launches the app that reads
        // this file.
        SettingsStore settings(home.filePath(QStringLiteral("XDG_CONFIG_HOME/com.quillvane.Quillvane.conf")));
        settings.setValue(SettingsKeys::hasConfiguredShortcut, true);
        settings.sync();
    }

    // A single spy, connected once, serves all runs; runOnce clears it at the start of each.
    WatcherSpy spy;
    std::vector<double> ready, resident, quit;
    for (int i = 0; i < runs; ++i) {
        Run run;
        // Any failed run ends the bench with status 1 and prints no summary.
        if (!runOnce(environment, spy, run))
            return 1;
        ready.push_back(run.readyMs);
        resident.push_back(run.residentMiB);
        quit.push_back(run.quitMs);
        std::printf("run %d: tray ready %.1f ms, resident %.1f MiB, quit %.1f ms\n", i + 1, run.readyMs,
                    run.residentMiB, run.quitMs);
    }
    // Each figure is shown as its median with the minimum and maximum across runs.
    std::printf("\n%d runs, median (min-max)\n", runs);
    std::printf("start to tray ready:   %7.1f ms  (%.1f-%.1f)\n", median(ready),
                *std::min_element(ready.begin(), ready.end()), *std::max_element(ready.begin(), ready.end()));
    std::printf("idle resident memory:  %7.1f MiB (%.1f-%.1f), %d ms after ready\n", median(resident),
                *std::min_element(resident.begin(), resident.end()),
                *std::max_element(resident.begin(), resident.end()), kIdleMs);
    std::printf("SIGTERM to exit:       %7.1f ms  (%.1f-%.1f)\n", median(quit),
                *std::min_element(quit.begin(), quit.end()), *std::max_element(quit.begin(), quit.end()));
    return 0;
}

#include "ShellStartupBench.moc"
