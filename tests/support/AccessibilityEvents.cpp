/*
 * Collects AT-SPI events about this process from a Python listener started with this process's
 * pid. The listener writes one JSON object per line to its stdout. start waits for a ready line,
 * then keeps renaming the given window until the listener reports the rename, which proves events
 * are flowing. After that, heard, clear, count and waitFor each call read first. Events are only
 * collected while one of them runs, so waiting has to go through them. The destructor closes the
 * listener's input and reaps it.
 */
#include "AccessibilityEvents.h"

#include "TestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <algorithm>

namespace {

const QString kScript = QStringLiteral(QUILLVANE_SOURCE_DIR "/tests/support/atspi_events.py");
// Debian's own Python, which python3-pyatspi is installed for.
const QString kPython = QStringLiteral("/usr/bin/python3");
// Used separately for the ready wait and for the sync loop, so start can take up to about twice
// this long.
constexpr int kStartTimeoutMs = 20000;
// Window names with this prefix exist only during start's sync and are cleared before it returns.
const QString kSyncPrefix = QStringLiteral("accessibility-events-sync-");

} // namespace

// For example: "object:state-changed:showing 1 push button 'OK' ()".
QString AccessibilityEvents::Event::toString() const
{
    return QStringLiteral("%1 %2 %3 '%4' (%5)").arg(type).arg(detail1).arg(role, name, description);
}

AccessibilityEvents::AccessibilityEvents() = default;

// The listener gets 3 s to exit after its input closes. After that it is killed, and the last wait
// reaps it.
AccessibilityEvents::~AccessibilityEvents()
{
    if (!m_script)
        return;
    m_script->closeWriteChannel();
    if (!m_script->waitForFinished(3000)) {
        m_script->kill();
        m_script->waitForFinished();
    }
}

::testing::AssertionResult AccessibilityEvents::start(QWidget &window)
{
    if (qEnvironmentVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != QLatin1String("1"))
        return ::testing::AssertionFailure() << "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 must be set before the "
                                                "QApplication is made";
    m_script = std::make_unique<QProcess>();
    // The script's stderr goes straight to the test's stderr, which keeps stdout for JSON lines
    // alone.
    m_script->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_script->start(kPython, {kScript, QString::number(QCoreApplication::applicationPid())});
    if (!m_script->waitForStarted())
        return ::testing::AssertionFailure() << qPrintable(kPython) << " did not start";
    // Stops at the first full line, or when the script exits before writing one.
    const bool ready = TestWait::sleepUntil(
        [&] {
            m_pending += m_script->readAllStandardOutput();
            return m_pending.contains('\n') || m_script->state() != QProcess::Running;
        },
        kStartTimeoutMs);
    // An early exit or any other first line fails, reporting whatever was read.
    if (!ready || !m_pending.startsWith(R"({"ready": true})"))
        return ::testing::AssertionFailure() << "the listener did not start: " << m_pending.constData();
    // Drops only the ready line. Events already read after it stay for read().
    m_pending.remove(0, m_pending.indexOf('\n') + 1);

    const QString name = window.accessibleName();
    const auto isSync = [](const Event &e) { return e.name.startsWith(kSyncPrefix); };
    bool heardBack = false;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Each attempt sets a new name (prefix + 0, prefix + 1, …) so that every attempt is a real
    // change. Each waits 200 ms, which allows up to about 100 attempts within the deadline.
    for (int attempt = 0; !heardBack && !deadline.hasExpired(); ++attempt) {
        window.setAccessibleName(kSyncPrefix + QString::number(attempt));
        heardBack = TestWait::sleepUntil([&] { return count(isSync) > 0; }, 200);
    }
    // Restores the name, and clear() drops the sync events along with anything else heard so far.
    window.setAccessibleName(name);
    clear();
    if (!heardBack)
        return ::testing::AssertionFailure() << "the listener never heard this process";
    return ::testing::AssertionSuccess();
}

// Parses only complete lines; a trailing partial line stays in m_pending. A line that is not a
// JSON object becomes an event with empty fields and detail1 0.
void AccessibilityEvents::read()
{
    if (!m_script)
        return;
    m_pending += m_script->readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QJsonObject object = QJsonDocument::fromJson(m_pending.left(end)).object();
        m_pending.remove(0, end + 1);
        Event event;
        event.type = object.value(QStringLiteral("type")).toString();
        event.detail1 = object.value(QStringLiteral("detail1")).toInt();
        event.role = object.value(QStringLiteral("role")).toString();
        event.name = object.value(QStringLiteral("name")).toString();
        event.description = object.value(QStringLiteral("description")).toString();
        m_heard.append(event);
    }
}

QList<AccessibilityEvents::Event> AccessibilityEvents::heard()
{
    read();
    return m_heard;
}

void AccessibilityEvents::clear()
{
    read();
    m_heard.clear();
}

int AccessibilityEvents::count(const Match &match)
{
    read();
    return int(std::count_if(m_heard.cbegin(), m_heard.cend(), match));
}

::testing::AssertionResult AccessibilityEvents::waitFor(const Match &match, const QString &what, int wanted,
                                                        int timeoutMs)
{
    if (TestWait::sleepUntil([&] { return count(match) >= wanted; }, timeoutMs))
        return ::testing::AssertionSuccess();
    QStringList lines;
    for (const Event &event : heard())
        lines.append(event.toString());
    return ::testing::AssertionFailure() << "heard " << count(match) << " of " << wanted << " times "
                                         << qPrintable(what) << "; what was heard:\n"
                                         << qPrintable(lines.join(QLatin1Char('\n')));
}

// detail1 1 on a state-changed event means the state was set, not cleared.
AccessibilityEvents::Match AccessibilityEvents::shown(const QString &role, const QString &name)
{
    return [=](const Event &e) {
        return e.type == QLatin1String("object:state-changed:showing") && e.detail1 == 1 && e.role == role &&
               e.name == name;
    };
}

AccessibilityEvents::Match AccessibilityEvents::focused(const QString &role, const QString &name)
{
    return [=](const Event &e) {
        return (e.type == QLatin1String("object:state-changed:focused") && e.detail1 == 1) && e.role == role &&
               e.name == name;
    };
}
