/*
 * Runs the helper paste-target program and reads its stdout line protocol: ready, text, key,
 * primary and at. The lines are collected into lists, and every accessor first drains the complete
 * lines waiting on the pipe. start() must succeed first, because it waits for the window id and
 * then focuses that window through xdotool.
 */
#include "PasteTarget.h"

#include "Xdotool.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTest>
#include <QTimer>

namespace {
constexpr int kTimeoutMs = 10000;
}

PasteTarget::~PasteTarget()
{
    // Closing its input makes it quit; kill it only if it does not. It may still be fetching a paste from this
    // process, which answers meanwhile.
    m_process.closeWriteChannel();
    // qWaitFor keeps processing events, so this process can still answer the target's clipboard
    // requests while it waits. The target is killed after 10 s.
    if (!QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, kTimeoutMs))
        m_process.kill();
    m_process.waitForFinished();
}

::testing::AssertionResult PasteTarget::start(const QStringList &arguments)
{
    m_process.setProgram(QStringLiteral(QUILLVANE_PASTE_TARGET_PATH));
    m_process.setArguments(arguments);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(kTimeoutMs))
        return ::testing::AssertionFailure() << "paste target: " << m_process.errorString().toStdString();
    // The comma operator drains the pending lines first, then tests whether a "ready <id>" line
    // has arrived.
    if (!QTest::qWaitFor([&] { return readLines(), !m_windowId.isEmpty(); }, kTimeoutMs))
        return ::testing::AssertionFailure() << "the paste target never showed its window";
    // --sync waits until the focus has really moved, so the keystrokes that follow reach the
    // target.
    return Xdotool::run({"windowfocus", "--sync", m_windowId});
}

QStringList PasteTarget::texts()
{
    readLines();
    return m_texts;
}

::testing::AssertionResult PasteTarget::waitForText(int timeoutMs)
{
    // An event loop wakes on new output, on process exit or on the timeout, whichever comes first.
    if (texts().isEmpty()) {
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, [&] {
            if (!texts().isEmpty())
                loop.quit();
        });
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!texts().isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "nothing reached the paste target";
}

QStringList PasteTarget::keys()
{
    readLines();
    return m_keys;
}

QStringList PasteTarget::primarySelections()
{
    readLines();
    return m_primarySelections;
}

// Reads the selection as this process sees it, not as the target reports it.
QString PasteTarget::primarySelection()
{
    return QGuiApplication::clipboard()->text(QClipboard::Selection);
}

::testing::AssertionResult PasteTarget::waitForPrimarySelection(const QString &text, int timeoutMs)
{
    if (QTest::qWaitFor([&] { return primarySelection() == text; }, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the primary selection holds " << primarySelection().toStdString();
}

QList<PasteTarget::Stamp> PasteTarget::stamps()
{
    readLines();
    return m_stamps;
}

void PasteTarget::readLines()
{
    while (m_process.canReadLine()) {
        // canReadLine guarantees a complete line, so chopped(1) removes exactly its newline.
        const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
        if (line.startsWith("ready "))
            m_windowId = line.mid(6);
        else if (line.startsWith("text "))
            m_texts << line.mid(5);
        else if (line.startsWith("key "))
            m_keys << line.mid(4);
        else if (line.startsWith("primary "))
            m_primarySelections << line.mid(8);
        else if (line.startsWith("at "))
            m_stamps.append({line.section(' ', 2), line.section(' ', 1, 1).toLongLong()});
    }
}
