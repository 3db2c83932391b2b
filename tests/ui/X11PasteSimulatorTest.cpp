#include "Platform/linux/X11PasteSimulator.h"
#include "Platform/TimerFactory.h"
#include "Platform/linux/PrimarySelectionLoan.h"
#include "Platform/linux/X11Keyboard.h"
#include "support/FakeTimers.h"
#include "support/PasteTarget.h"
#include "support/TerminalWindow.h"
#include "support/Xdotool.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

constexpr int kTimeoutMs = 10000;
const QString kText = QStringLiteral("héllo ✓");
// What the person had selected in another application before the paste.
const QString kSelected = QStringLiteral("selected earlier");

class X11PasteFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(X11Keyboard::qtConnection(), nullptr)
            << "no X11 display: ui tests run inside scripts/test-desktop.sh";
    }
    void TearDown() override
    {
        if (X11Keyboard::qtConnection()) {
            EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "alt", "keyup", "super"}));
        }
    }
};

class X11PasteSimulatorTest : public X11PasteFixture, public ::testing::WithParamInterface<const char *>
{
};

// Modifiers left over from the dictation shortcut would turn the paste into another combination.
TEST_P(X11PasteSimulatorTest, AnotherProcessReceivesTheClipboardText)
{
    X11PasteSimulator paste(TimerFactory::system());
    ASSERT_TRUE(paste.canPostSyntheticKeys());
    PasteTarget target;
    ASSERT_TRUE(target.start());
    // This process owns the clipboard and answers the target's request while the test waits below.
    QGuiApplication::clipboard()->setText(kText);
    if (const QString held = GetParam(); !held.isEmpty()) {
        ASSERT_TRUE(Xdotool::run({"keydown", held}));
    }

    std::optional<bool> posted;
    paste.postPaste(kText, [&](bool outcome) { posted = outcome; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return posted.has_value(); }, kTimeoutMs));
    EXPECT_TRUE(*posted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !target.texts().isEmpty(); }, kTimeoutMs)) << "nothing was pasted";
    EXPECT_EQ(target.texts(), QStringList{kText});
    EXPECT_EQ(target.keys(), QStringList{"Ctrl+V"});

    const auto down = X11Keyboard::keysDown(X11Keyboard::qtConnection());
    const auto map = X11Keyboard::readModifierMap(X11Keyboard::qtConnection());
    for (int keycode = 0; keycode < 256; ++keycode)
        EXPECT_FALSE(down.test(keycode) && map.isModifierKey(keycode)) << "modifier key " << keycode << " still down";
}

INSTANTIATE_TEST_SUITE_P(HeldModifiers, X11PasteSimulatorTest, ::testing::Values("", "alt", "ctrl+shift", "super"),
                         [](const auto &info) {
                             const std::string held = info.param;
                             return held.empty() ? std::string("None")
                                                 : QString::fromStdString(held).remove('+').toStdString();
                         });

// Modifiers that stay down after the synthetic releases make the paste wait on its timers, so the main thread goes
// on meanwhile (animations, input). A modifier still down after half a second cancels the paste. Synthetic releases
// lift every key on the test desktop's server, so the test adds a key that stays down to what the server reports.
class StuckModifierPaste : public X11PasteSimulator
{
public:
    using X11PasteSimulator::X11PasteSimulator;

    bool stuck = true;

protected:
    std::bitset<256> heldModifierKeys(xcb_connection_t *connection, const X11Keyboard::ModifierMap &map) const override
    {
        std::bitset<256> held = X11PasteSimulator::heldModifierKeys(connection, map);
        if (stuck)
            held.set(kLeftAltKeycode);
        return held;
    }

private:
    static constexpr int kLeftAltKeycode = 64;
};

class X11PasteSimulatorWaitTest : public X11PasteFixture
{
protected:
    void SetUp() override
    {
        X11PasteFixture::SetUp();
        ASSERT_TRUE(target.start());
        QGuiApplication::clipboard()->setText(kText);
    }

    FakeTimers timers;
    StuckModifierPaste paste{timers};
    PasteTarget target;
};

TEST_F(X11PasteSimulatorWaitTest, PastesOnceTheModifierIsUpWithoutBlocking)
{
    std::optional<bool> posted;
    paste.postPaste(kText, [&](bool outcome) { posted = outcome; });
    EXPECT_FALSE(posted.has_value()) << "did not wait for the modifier";
    EXPECT_EQ(timers.runningTimers(), 2) << "the wait is not on timers, so it blocks";
    timers.advance(150ms);
    EXPECT_FALSE(posted.has_value());
    paste.stuck = false;
    timers.advance(10ms);
    ASSERT_TRUE(posted.has_value());
    EXPECT_TRUE(*posted);
    EXPECT_EQ(timers.runningTimers(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !target.texts().isEmpty(); }, kTimeoutMs)) << "nothing was pasted";
    EXPECT_EQ(target.texts(), QStringList{kText});
}

TEST_F(X11PasteSimulatorWaitTest, GivesUpWhenTheModifierStaysDown)
{
    std::optional<bool> posted;
    paste.postPaste(kText, [&](bool outcome) { posted = outcome; });
    timers.advance(499ms);
    EXPECT_FALSE(posted.has_value());
    timers.advance(1ms);
    ASSERT_TRUE(posted.has_value());
    EXPECT_FALSE(*posted);
    EXPECT_EQ(timers.runningTimers(), 0);
    // Nothing reached the target; a paste would have arrived within milliseconds.
    QTest::qWait(200);
    EXPECT_TRUE(target.texts().isEmpty());
}

// Destroyed while it waits (the application quits): the paste and its outcome are dropped.
TEST_F(X11PasteSimulatorWaitTest, DestroyedWhileWaitingPostsNothing)
{
    auto waiting = std::make_unique<StuckModifierPaste>(timers);
    bool reported = false;
    waiting->postPaste(kText, [&](bool) { reported = true; });
    waiting->stuck = false;
    waiting.reset();
    timers.advance(700ms);
    QTest::qWait(200);
    EXPECT_FALSE(reported);
    EXPECT_TRUE(target.texts().isEmpty());
}

// Posts the paste of kText, which the clipboard holds. On timers that never move, a selection lent to the paste goes
// back only because the paste fetched it.
::testing::AssertionResult pasteAtOnce(X11PasteSimulator &paste)
{
    QGuiApplication::clipboard()->setText(kText);
    std::optional<bool> posted;
    paste.postPaste(kText, [&](bool outcome) { posted = outcome; });
    if (!posted.has_value())
        return ::testing::AssertionFailure() << "the paste waited";
    if (!*posted)
        return ::testing::AssertionFailure() << "nothing was posted";
    return ::testing::AssertionSuccess();
}

// A terminal running a program that reads what it is sent: the dictated text arrives as text, not as the control
// character that Ctrl+V is there (0x16); xterm's paste reads the primary selection, which holds what the person had
// selected again once xterm has fetched the text.
struct TerminalCase
{
    const char *name;
    TerminalWindow::Emulator emulator;
    // The input focus on the window inside the top-level one (xterm's text area) rather than on the top-level one.
    bool focusInside = false;
};

void PrintTo(const TerminalCase &c, std::ostream *os)
{
    *os << c.name;
}

class TerminalPasteTest : public X11PasteFixture, public ::testing::WithParamInterface<TerminalCase>
{
};

TEST_P(TerminalPasteTest, TheProgramInTheTerminalGetsTheText)
{
    PasteTarget selection;
    ASSERT_TRUE(selection.start({"--primary", kSelected}));
    TerminalWindow terminal(GetParam().emulator);
    ASSERT_TRUE(terminal.start());
    if (GetParam().focusInside) {
        xcb_connection_t *connection = X11Keyboard::qtConnection();
        const X11Keyboard::Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, terminal.windowId().toUInt()), nullptr));
        ASSERT_TRUE(tree && xcb_query_tree_children_length(tree.get()) > 0);
        const QString inside = QString::number(xcb_query_tree_children(tree.get())[0]);
        ASSERT_TRUE(Xdotool::run({"windowfocus", "--sync", inside}));
    }

    FakeTimers timers;
    X11PasteSimulator paste(timers);
    ASSERT_TRUE(pasteAtOnce(paste));
    const QByteArray expected = kText.toUtf8();
    EXPECT_TRUE(terminal.waitForBytes(expected.size()));
    EXPECT_EQ(terminal.received().toHex(' '), expected.toHex(' '));
    EXPECT_TRUE(PasteTarget::waitForPrimarySelection(kSelected));
    EXPECT_EQ(timers.runningTimers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalPasteTest,
                         ::testing::Values(TerminalCase{"xterm", TerminalWindow::Emulator::xterm},
                                           TerminalCase{"xtermTextArea", TerminalWindow::Emulator::xterm, true},
                                           TerminalCase{"lxterminal", TerminalWindow::Emulator::lxterminal}),
                         [](const auto &info) { return std::string(info.param.name); });

// Other applications, as a window of their class that records the keys it gets: the combination each pastes with,
// also while modifiers of the dictation shortcut are still held. One that pastes the primary selection finds the text
// there, and what the person had selected is back once it fetched it.
struct ApplicationCase
{
    const char *name;
    // Its WM_CLASS; none: the line edit's own (a Qt application).
    QStringList windowClass;
    const char *held;
    const char *keys;
    bool readsPrimarySelection;
};

void PrintTo(const ApplicationCase &c, std::ostream *os)
{
    *os << c.name;
}

class ApplicationPasteTest : public X11PasteFixture, public ::testing::WithParamInterface<ApplicationCase>
{
};

TEST_P(ApplicationPasteTest, TheApplicationGetsItsPasteCombination)
{
    const ApplicationCase &application = GetParam();
    PasteTarget selection;
    ASSERT_TRUE(selection.start({"--primary", kSelected}));
    PasteTarget target;
    ASSERT_TRUE(target.start(application.windowClass.isEmpty() ? QStringList()
                                                               : QStringList{"--wm-class"} + application.windowClass));
    if (const QString held = application.held; !held.isEmpty()) {
        ASSERT_TRUE(Xdotool::run({"keydown", held}));
    }

    FakeTimers timers;
    X11PasteSimulator paste(timers);
    ASSERT_TRUE(pasteAtOnce(paste));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !target.keys().isEmpty() &&
                   (!application.readsPrimarySelection || !target.primarySelections().isEmpty());
        },
        kTimeoutMs))
        << "no keys arrived";
    EXPECT_EQ(target.keys(), QStringList{application.keys});
    if (application.readsPrimarySelection) {
        EXPECT_EQ(target.primarySelections(), QStringList{kText});
    }
    EXPECT_TRUE(PasteTarget::waitForPrimarySelection(kSelected));
    EXPECT_EQ(timers.runningTimers(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Applications, ApplicationPasteTest,
    ::testing::Values(ApplicationCase{"QtField", {}, "", "Ctrl+V", false},
                      ApplicationCase{"Konsole", {"konsole", "konsole"}, "", "Ctrl+Shift+V", false},
                      ApplicationCase{"KonsoleWithAltHeld", {"konsole", "konsole"}, "alt", "Ctrl+Shift+V", false},
                      ApplicationCase{"Emacs", {"emacs", "Emacs"}, "", "Shift+Ins", true},
                      ApplicationCase{"EmacsWithCtrlShiftHeld", {"emacs", "Emacs"}, "ctrl+shift", "Shift+Ins", true},
                      ApplicationCase{"Gvim", {"gvim", "Gvim"}, "", "Shift+Ins", true}),
    [](const auto &info) { return std::string(info.param.name); });

// A selection lent to a paste that never fetches it (the keys did not paste there, or the focus moved) goes back
// after a while, unless something newer was selected meanwhile: that stays, whoever selected it.
struct LoanCase
{
    const char *name;
    // What the primary selection held before; empty: nothing.
    QString before;
    enum Meanwhile { nothing, anotherPaste, selectedElsewhere, selectedHere } meanwhile;
    QString after;
};

void PrintTo(const LoanCase &c, std::ostream *os)
{
    *os << c.name;
}

class PrimarySelectionLoanTest : public X11PasteFixture, public ::testing::WithParamInterface<LoanCase>
{
};

TEST_P(PrimarySelectionLoanTest, WhatWasSelectedComesBackUnlessSomethingNewerWas)
{
    const LoanCase &loanCase = GetParam();
    QClipboard *clipboard = QGuiApplication::clipboard();
    PasteTarget holder;
    if (loanCase.before.isEmpty()) {
        clipboard->setText(QStringLiteral("owned here"), QClipboard::Selection);
        clipboard->clear(QClipboard::Selection);
    } else {
        ASSERT_TRUE(holder.start({"--primary", loanCase.before}));
    }
    ASSERT_EQ(PasteTarget::primarySelection(), loanCase.before);

    FakeTimers timers;
    PrimarySelectionLoan loan(timers);
    ASSERT_TRUE(loan.lend(kText));
    EXPECT_EQ(PasteTarget::primarySelection(), kText);
    PasteTarget newer;
    switch (loanCase.meanwhile) {
    case LoanCase::nothing:
        break;
    case LoanCase::anotherPaste:
        ASSERT_TRUE(loan.lend(QStringLiteral("second paste")));
        break;
    case LoanCase::selectedElsewhere:
        ASSERT_TRUE(newer.start({"--primary", loanCase.after}));
        break;
    case LoanCase::selectedHere:
        clipboard->setText(loanCase.after, QClipboard::Selection);
        break;
    }

    timers.advance(std::chrono::milliseconds(PrimarySelectionLoan::kGiveBackAfterMs - 1));
    EXPECT_TRUE(loan.isOpen());
    timers.advance(1ms);
    EXPECT_FALSE(loan.isOpen());
    EXPECT_EQ(PasteTarget::primarySelection(), loanCase.after);
}

INSTANTIATE_TEST_SUITE_P(Loans, PrimarySelectionLoanTest,
                         ::testing::Values(LoanCase{"TheSelectionComesBack", kSelected, LoanCase::nothing, kSelected},
                                           LoanCase{"NoSelectionIsNoneAgain", QString(), LoanCase::nothing, QString()},
                                           LoanCase{"TwoPastesGiveBackWhatCameBeforeTheFirst", kSelected,
                                                    LoanCase::anotherPaste, kSelected},
                                           LoanCase{"ANewerSelectionElsewhereStays", kSelected,
                                                    LoanCase::selectedElsewhere, QStringLiteral("selected meanwhile")},
                                           LoanCase{"ANewerSelectionHereStays", kSelected, LoanCase::selectedHere,
                                                    QStringLiteral("selected here meanwhile")}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
