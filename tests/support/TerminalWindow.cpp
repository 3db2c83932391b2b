/*
 * Launches xterm or lxterminal with a shell that puts its terminal in raw mode and then runs cat
 * into a file in a private temporary folder, so tests read what the terminal sent as bytes.
 * start() waits in turn for the process, for its window found by a unique title through xdotool,
 * and for the ready file that marks the raw mode. Only then does it focus the window, if asked to.
 * The destructor ends the process.
 */
#include "TerminalWindow.h"

#include "Xdotool.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTest>

#include <atomic>

namespace {

constexpr int kTimeoutMs = 10000;

// Raw and without echo: every byte goes to cat as it comes, and none is taken by the terminal driver (in its usual
// mode it takes Ctrl+V as "the next key literally"). "ready" says that the mode is set.
const QString kProgram = QStringLiteral("stty raw -echo && : > ready && exec cat > received");

// The window of the process's own title, once it is on screen.
QString windowTitled(const QString &title)
{
    QProcess search;
    // --sync makes xdotool wait until a matching window exists, and the anchored name matches the
    // whole title only; the first id printed is taken, and the result is empty when the search
    // timed out or found none.
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
    if (!search.waitForFinished(kTimeoutMs)) {
        search.kill();
        search.waitForFinished();
        return {};
    }
    return QString::fromLatin1(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

TerminalWindow::TerminalWindow(Emulator emulator)
    : m_emulator(emulator)
{
}

TerminalWindow::~TerminalWindow()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // terminate() asks it to quit; kill() follows if it has not quit after 10 s, and the last wait
    // reaps it.
    if (!m_process.waitForFinished(kTimeoutMs))
        m_process.kill();
    m_process.waitForFinished();
}

::testing::AssertionResult TerminalWindow::start(bool focus)
{
    if (!m_folder.isValid())
        return ::testing::AssertionFailure() << "no temporary folder";
    // The process id and a counter shared by every TerminalWindow make each title unique, so the
    // search finds this window and no other.
    static std::atomic<int> started = 0;
    const QString title =
        QStringLiteral("Quillvane test terminal %1-%2").arg(QCoreApplication::applicationPid()).arg(++started);
    QStringList arguments;
    if (m_emulator == Emulator::xterm) {
        m_process.setProgram(QStringLiteral("xterm"));
        arguments = {QStringLiteral("-u8"), QStringLiteral("-title"), title,   QStringLiteral("-e"),
                     QStringLiteral("sh"),  QStringLiteral("-c"),     kProgram};
    } else {
        // A process of its own rather than a window of an lxterminal already running.
        m_process.setProgram(QStringLiteral("lxterminal"));
        // kProgram holds no single quote, so wrapping it in single quotes keeps it one argument to
        // sh.
        arguments = {QStringLiteral("--no-remote"), QStringLiteral("--title=") + title,
                     QStringLiteral("--working-directory=") + m_folder.path(),
                     QStringLiteral("--command=sh -c '%1'").arg(kProgram)};
    }
    m_process.setArguments(arguments);
    // The program's relative paths ready and received resolve here, which is where start() and
    // received() look for them.
    m_process.setWorkingDirectory(m_folder.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_process.setProcessEnvironment(environment);
    // What it says about fonts or the accessibility bus is noise here.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(m_folder.filePath(QStringLiteral("terminal.log")));
    m_process.start();
    if (!m_process.waitForStarted(kTimeoutMs))
        return ::testing::AssertionFailure()
               << m_process.program().toStdString() << ": " << m_process.errorString().toStdString();
    m_windowId = windowTitled(title);
    if (m_windowId.isEmpty())
        return ::testing::AssertionFailure() << m_process.program().toStdString() << " never showed its window";
    // The window can show before the shell has set raw mode; keys sent earlier would reach the
    // terminal driver in its usual mode.
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(m_folder.filePath(QStringLiteral("ready"))); }, kTimeoutMs))
        return ::testing::AssertionFailure()
               << "the program in " << m_process.program().toStdString() << " never started";
    if (!focus)
        return ::testing::AssertionSuccess();
    return Xdotool::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_windowId});
}

QByteArray TerminalWindow::received() const
{
    QFile file(m_folder.filePath(QStringLiteral("received")));
    // Empty until cat has created the file; the whole file is read on each call.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

::testing::AssertionResult TerminalWindow::waitForBytes(qsizetype count, int timeoutMs) const
{
    // Polls received() under the event loop; the failure shows the bytes that did arrive, in hex.
    if (QTest::qWaitFor([&] { return received().size() >= count; }, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the terminal's program got " << received().toHex(' ').toStdString()
                                         << ", not " << count << " bytes";
}
