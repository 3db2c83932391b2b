/*
 * Checks that shortcuts, stored as a key code plus modifiers, are displayed and fired by key
 * position under the test desktop's current X keyboard layout. The fixture reads the desktop's
 * layout and variant with setxkbmap -query, lets each test switch layouts, and restores the saved
 * ones afterwards. One test only reads display strings across layouts; the other registers hot
 * keys with X11HotKeyCenter, types them with xdotool and matches the signals to the registered
 * ids.
 */
#include "Core/CustomShortcut.h"
#include "Platform/linux/X11HotKeyCenter.h"
#include "Platform/linux/X11Keyboard.h"
#include "support/DesktopServices.h"
#include "support/Xdotool.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// cmd stands for the Control modifier in these tests.
constexpr quint32 cmd = CustomShortcut::ctrlModifier;
constexpr quint32 shift = CustomShortcut::shiftModifier;

::testing::AssertionResult setxkbmap(const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("setxkbmap"), arguments);
    // Fails if setxkbmap runs past 10 s, crashes or exits non-zero; the failure message carries
    // its standard error.
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return ::testing::AssertionFailure() << "setxkbmap " << arguments.join(' ').toStdString()
                                             << " failed: " << process.readAllStandardError().toStdString();
    // Output is filled only on success.
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return ::testing::AssertionSuccess();
}

// Switches the test desktop's keyboard layout; the one it had comes back when the test ends, whatever happened.
class KeyboardLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        QString query;
        ASSERT_TRUE(setxkbmap({QStringLiteral("-query")}, &query));
        const auto field = [&](const char *name) {
            // Matches a line like "layout: us" anywhere in the query output and captures its first
            // non-blank token; a missing line gives an empty string.
            return QRegularExpression(QStringLiteral("^%1:\\s*(\\S+)$").arg(QLatin1String(name)),
                                      QRegularExpression::MultilineOption)
                .match(query)
                .captured(1);
        };
        m_layout = field("layout");
        m_variant = field("variant");
        // An empty layout stops the test here, and TearDown then restores nothing.
        ASSERT_FALSE(m_layout.isEmpty()) << query.toStdString();
    }
    void TearDown() override
    {
        if (m_layout.isEmpty())
            return;
        // The saved variant is passed along with the layout, so a layout-and-variant pair comes
        // back as it was.
        EXPECT_TRUE(setxkbmap({QStringLiteral("-layout"), m_layout, QStringLiteral("-variant"), m_variant}));
        // Releases Control and Shift so no modifier stays held down for later tests.
        EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift"}));
    }

    ::testing::AssertionResult useLayout(const QString &layout)
    {
        return setxkbmap({QStringLiteral("-layout"), layout});
    }

    QString m_layout;
    QString m_variant;
};

// Shortcuts are grabbed by key position; they are shown with what the layout prints on that key.
TEST_F(KeyboardLayoutTest, ShortcutsShowTheKeyOfTheCurrentLayout)
{
    const struct
    {
        const char *layout;
        CustomShortcut shortcut;
        QString text;
    } cases[] = {
        {"us", {0, cmd}, QStringLiteral("Ctrl+A")},
        {"fr", {0, cmd}, QStringLiteral("Ctrl+Q")},
        {"fr", {46, cmd | shift}, QStringLiteral("Ctrl+Shift+,")},
        {"fr", {18, cmd}, QStringLiteral("Ctrl+1")},
        {"de", {16, cmd}, QStringLiteral("Ctrl+Z")},
        {"de", {49, cmd}, QStringLiteral("Ctrl+Space")},
        {"ru", {11, cmd | shift}, QStringLiteral("Ctrl+Shift+B")},
    };
    for (const auto &c : cases) {
        // Each case switches the layout before asking for the display string; the same key code 0
        // shows A under us and Q under fr.
        ASSERT_TRUE(useLayout(QString::fromLatin1(c.layout)));
        EXPECT_EQ(c.shortcut.displayString(), c.text) << c.layout;
    }
}

// The key shown is the key grabbed: under a French layout, the shortcuts shown as Ctrl+Q and Ctrl+Shift+A fire on
// the keys that type q and a.
TEST_F(KeyboardLayoutTest, TheKeyShownIsTheKeyThatFires)
{
    ASSERT_TRUE(useLayout(QStringLiteral("fr")));
    const CustomShortcut q(0, cmd);
    const CustomShortcut a(12, cmd | shift);
    ASSERT_EQ(q.displayString(), QStringLiteral("Ctrl+Q"));
    ASSERT_EQ(a.displayString(), QStringLiteral("Ctrl+Shift+A"));
    // Lets QSignalSpy store the HotKeyId argument of hotKeyPressed.
    qRegisterMetaType<HotKeyId>();
    X11HotKeyCenter center;
    // A zero return means registration failed; ids 1 and 2 tell the two presses apart.
    ASSERT_NE(center.registerHotKey(q.keyCode, q.modifiers, {fourCharCode("QVHK"), 1}), 0u);
    ASSERT_NE(center.registerHotKey(a.keyCode, a.modifiers, {fourCharCode("QVHK"), 2}), 0u);
    QSignalSpy pressed(&center, &HotKeyCenter::hotKeyPressed);
    ASSERT_TRUE(Xdotool::run({"key", "ctrl+q", "ctrl+shift+a"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressed.count() >= 2; }, 5000)) << pressed.count() << " presses";
    // Presses arrive in typing order, so the first signal is the Ctrl+Q key's and the second the
    // other one's.
    EXPECT_EQ(pressed.at(0).at(0).value<HotKeyId>().id, 1u);
    EXPECT_EQ(pressed.at(1).at(0).value<HotKeyId>().id, 2u);
}

} // namespace
