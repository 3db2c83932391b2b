/*
 * Asks a Python AT-SPI probe, started with this process's pid, about this process's accessibility
 * tree. Requests go over its stdin one line each, and each answer is one JSON line on its stdout.
 * ask is the only channel: tree, focused, find, act and waitForFocus all build on it. start only
 * succeeds once a "tree" request is answered, because the application joins the bus registry some
 * time after its first window shows. The destructor sends "quit", closes the input, and kills the
 * probe after 3 s.
 */
#include "AccessibilityProbe.h"

#include "TestWait.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// How long ask waits for each answer.
constexpr int kAnswerTimeoutMs = 20000;
const QString kScript = QStringLiteral(QUILLVANE_SOURCE_DIR "/tests/support/atspi_probe.py");
// Debian's own Python, which python3-pyatspi is installed for (another python3 may come first on PATH).
const QString kPython = QStringLiteral("/usr/bin/python3");

// Keys that are missing come out as empty strings, depth 0 and empty lists.
AccessibilityProbe::Node nodeFrom(const QJsonObject &object)
{
    AccessibilityProbe::Node node;
    node.path = object.value(QStringLiteral("path")).toString();
    node.depth = object.value(QStringLiteral("depth")).toInt();
    node.role = object.value(QStringLiteral("role")).toString();
    node.name = object.value(QStringLiteral("name")).toString();
    node.description = object.value(QStringLiteral("description")).toString();
    for (const QJsonValue &state : object.value(QStringLiteral("states")).toArray())
        node.states.append(state.toString());
    for (const QJsonValue &action : object.value(QStringLiteral("actions")).toArray())
        node.actions.append(action.toString());
    return node;
}

} // namespace

QString AccessibilityProbe::Node::toString() const
{
    return QStringLiteral("%1 '%2' (%3) [%4]").arg(role, name, description, states.join(QLatin1Char(' ')));
}

AccessibilityProbe::AccessibilityProbe() = default;

AccessibilityProbe::~AccessibilityProbe()
{
    if (!m_script)
        return;
    // The probe is asked to quit, and gets 3 s before it is killed.
    m_script->write("quit\n");
    m_script->closeWriteChannel();
    if (!m_script->waitForFinished(3000)) {
        m_script->kill();
        m_script->waitForFinished();
    }
}

::testing::AssertionResult AccessibilityProbe::start()
{
    // Without this variable set before the QApplication, the probe would find no tree for this
    // process.
    if (qEnvironmentVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != QLatin1String("1"))
        return ::testing::AssertionFailure() << "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 must be set before the "
                                                "QApplication is made";
    m_script = std::make_unique<QProcess>();
    m_script->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_script->start(kPython,
                    {kScript, QString::number(QCoreApplication::applicationPid())});
    if (!m_script->waitForStarted())
        return ::testing::AssertionFailure() << qPrintable(kPython) << " did not start: " << qPrintable(m_script->errorString());
    // The application registers with the bus's registry shortly after its first window shows.
    QString error;
    // Retries until a tree comes back or 10 s pass. The last error is kept for the failure
    // message.
    const bool seen = TestWait::sleepUntil([&] { return ask(QStringLiteral("tree"), &error).has_value(); }, 10000);
    if (!seen)
        return ::testing::AssertionFailure() << "the accessibility tree could not be read: " << qPrintable(error);
    return ::testing::AssertionSuccess();
}

// error must not be null: it is written on every failure path. A probe that is not running fails
// at once, without writing to it.
std::optional<QJsonObject> AccessibilityProbe::ask(const QString &request, QString *error)
{
    if (!m_script || m_script->state() != QProcess::Running) {
        *error = QStringLiteral("the probe is not running");
        return std::nullopt;
    }
    m_script->write(request.toUtf8() + '\n');
    const bool answered = TestWait::sleepUntil(
        [&] {
            m_pending += m_script->readAllStandardOutput();
            return m_pending.contains('\n') || m_script->state() != QProcess::Running;
        },
        kAnswerTimeoutMs);
    // The probe exiting without a complete line counts as no answer.
    if (!answered || !m_pending.contains('\n')) {
        *error = QStringLiteral("no answer to '%1'").arg(request);
        return std::nullopt;
    }
    const qsizetype end = m_pending.indexOf('\n');
    const QByteArray line = m_pending.left(end);
    // Only the first line is consumed. Any further lines stay buffered for the next ask.
    m_pending.remove(0, end + 1);
    const QJsonObject answer = QJsonDocument::fromJson(line).object();
    // An answer carrying an "error" key counts as a failure, with that key's text as the reason.
    if (answer.contains(QStringLiteral("error"))) {
        *error = answer.value(QStringLiteral("error")).toString();
        return std::nullopt;
    }
    return answer;
}

// A failed request adds a non-fatal test failure and returns an empty list, so callers go on with
// no nodes.
QList<AccessibilityProbe::Node> AccessibilityProbe::tree()
{
    QString error;
    const std::optional<QJsonObject> answer = ask(QStringLiteral("tree"), &error);
    QList<Node> nodes;
    if (!answer) {
        ADD_FAILURE() << "accessibility tree: " << qPrintable(error);
        return nodes;
    }
    for (const QJsonValue &node : answer->value(QStringLiteral("nodes")).toArray())
        nodes.append(nodeFrom(node.toObject()));
    return nodes;
}

// A failed request adds a test failure. An answer with no "node" object means nothing has focus,
// which returns empty without any failure.
std::optional<AccessibilityProbe::Node> AccessibilityProbe::focused()
{
    QString error;
    const std::optional<QJsonObject> answer = ask(QStringLiteral("focused"), &error);
    if (!answer) {
        ADD_FAILURE() << "accessibility focus: " << qPrintable(error);
        return std::nullopt;
    }
    const QJsonValue node = answer->value(QStringLiteral("node"));
    if (!node.isObject())
        return std::nullopt;
    return nodeFrom(node.toObject());
}

::testing::AssertionResult AccessibilityProbe::waitForFocus(const QString &role, const QString &name, int timeoutMs)
{
    // Every poll sends a fresh "focused" request. The last answer is kept for the failure message.
    std::optional<Node> last;
    const bool found = TestWait::sleepUntil(
        [&] {
            last = focused();
            return last && last->role == role && last->name == name;
        },
        timeoutMs);
    if (found)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected the focus on " << qPrintable(role) << " '" << qPrintable(name)
                                         << "', it is on "
                                         << (last ? qPrintable(last->toString()) : "nothing");
}

// An empty role or name matches any node. Each call fetches the whole tree once.
QList<AccessibilityProbe::Node> AccessibilityProbe::find(const QString &role, const QString &name)
{
    QList<Node> matches;
    for (const Node &node : tree()) {
        if ((role.isEmpty() || node.role == role) && (name.isEmpty() || node.name == name))
            matches.append(node);
    }
    return matches;
}

::testing::AssertionResult AccessibilityProbe::act(const Node &node, const QString &action)
{
    QString error;
    // The request is "do", the node's path and the action. The path comes from an earlier tree, so
    // the node must still be there.
    const std::optional<QJsonObject> answer = ask(QStringLiteral("do %1 %2").arg(node.path, action), &error);
    if (!answer)
        return ::testing::AssertionFailure()
               << qPrintable(action) << " on " << qPrintable(node.toString()) << ": " << qPrintable(error);
    // Counts as success only when "done" is true; a missing key counts as refused.
    if (!answer->value(QStringLiteral("done")).toBool())
        return ::testing::AssertionFailure() << qPrintable(node.toString()) << " refused " << qPrintable(action);
    return ::testing::AssertionSuccess();
}
