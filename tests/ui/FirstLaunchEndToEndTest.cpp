/*
 * Launches the built application as its own process under a throwaway home directory. It finds
 * windows by title with xdotool, reads screen colours with the import tool, and clicks at points
 * taken from a FirstLaunchSetup laid out inside the test. The walk learns that a step was reached
 * from the progress bar's colour, and learns the recorded shortcut from the settings file the
 * application writes. It then quits the process with SIGTERM. A second process on the same home
 * must show no window, and must make a recording when the shortcut is pressed.
 */
#include "Onboarding/AgreementRow.h"
#include "Onboarding/CheckboxButton.h"
#include "Onboarding/FirstLaunchSetup.h"
#include "Platform/SettingsStore.h"
#include "Preferences/ShortcutRecorder.h"
#include "support/DesktopServices.h"
#include "support/SetupSurroundings.h"
#include "support/TestArtifacts.h"
#include "support/TrayHost.h"
#include "support/Xdotool.h"

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

// A first launch of the application itself on the test desktop, walked with real clicks and key presses.
namespace {

constexpr int kTimeoutMs = 15000;
// Titles are regular expressions for xdotool's --name search; they are anchored so that a title
// which merely contains them does not match.
const QString kSetupTitle = QStringLiteral("^Quillvane Setup$");
const QString kPreferencesTitle = QStringLiteral("^Quillvane - Preferences$");

QString output(const QString &program, const QStringList &arguments)
{
    // Returns the trimmed standard output, or an empty string if the program has not finished
    // within ten seconds; standard error and the exit code are not read.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString visibleWindow(const QString &title)
{
    // When several windows match, only the first id is kept; an empty result means none is
    // visible.
    return output(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", title}).section('\n', 0, 0);
}

QPoint windowOrigin(const QString &id)
{
    // The --shell output carries X= and Y= lines; a missing one gives 0 for that coordinate,
    // because toInt on an empty capture yields 0.
    const QString shell = output(QStringLiteral("xdotool"), {"getwindowgeometry", "--shell", id});
    const QRegularExpression x(QStringLiteral("X=(\\d+)")), y(QStringLiteral("Y=(\\d+)"));
    return QPoint(x.match(shell).captured(1).toInt(), y.match(shell).captured(1).toInt());
}

// The colour the screen shows at a point of the window (read from the root window: the window's own contents read
// black on this X server).
QColor pixel(const QString &id, QPoint point)
{
    // point is in the window's coordinates, so the window's screen origin is added. A 1x1 crop of
    // the root then reads that one screen pixel, and its text output holds a #RRGGBB value;
    // without one, the colour is invalid.
    const QPoint at = windowOrigin(id) + point;
    const QString text = output(QStringLiteral("import"), {"-silent", "-window", "root", "-crop",
                                                           QStringLiteral("1x1+%1+%2").arg(at.x()).arg(at.y()),
                                                           "+repage", "-depth", "8", "txt:-"});
    const QRegularExpressionMatch hex = QRegularExpression(QStringLiteral("#([0-9A-Fa-f]{6})")).match(text);
    return hex.hasMatch() ? QColor(QLatin1Char('#') + hex.captured(1)) : QColor();
}

bool isGrey(const QColor &color)
{
    // Grey means the channels spread by less than 30: (128, 128, 128) spreads 0 and is grey, while
    // (48, 112, 208) spreads 160 and is not.
    return std::max({color.red(), color.green(), color.blue()}) - std::min({color.red(), color.green(), color.blue()}) <
           30;
}

// The whole screen, for the failure message.
QString screenshot(const QString &name)
{
    // The path is returned whether or not import succeeded; it only names the file in the failure
    // message.
    const QString path = TestArtifacts::directory() + QStringLiteral("/first-launch-end-to-end-%1.png").arg(name);
    QProcess::execute(QStringLiteral("import"), {"-silent", "-window", "root", path});
    return path;
}

class App
{
public:
    explicit App(const QProcessEnvironment &environment)
    {
        // The application starts as soon as the App is built. Its standard error goes to the
        // test's own, and its standard output is kept for lines().
        m_process.setProgram(QStringLiteral(QUILLVANE_APP_PATH));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~App()
    {
        // Only a process still running is killed, so an App that has already quit ends quietly.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kTimeoutMs);
        }
    }
    bool started() { return m_process.waitForStarted(kTimeoutMs); }
    bool ready()
    {
        // Ready means the tray host lists an item owned by this process id.
        return QTest::qWaitFor([&] { return !TrayHost::itemOfProcess(m_process.processId()).isEmpty(); }, kTimeoutMs);
    }
    QStringList lines()
    {
        // Only whole lines are taken, and chopped(1) drops their newline; a partial line stays
        // buffered until it is complete. Lines gather across calls, so each call returns every
        // line seen so far.
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).chopped(1);
        return m_lines;
    }
    bool quit()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        return m_process.waitForFinished(kTimeoutMs) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

// Where the setup's controls lie in its sheet, step by step: the same setup laid out here, with every permission
// granted so each control is where the walk needs it.
struct Layout
{
    // Points in the setup sheet's own coordinates: Continue, the microphone button on step 1, the
    // shortcut field on step 3, and the two agreement boxes on the last step.
    QPoint next, microphone, recorder, terms, privacy;
};

Layout referenceLayout()
{
    // Both permissions are granted so that none of the steps passed here holds the walk back.
    SetupSurroundings surroundings;
    surroundings.microphone.status = MicrophoneAccess::Status::authorized;
    surroundings.accessibility.trusted = true;
    FirstLaunchSetup setup(surroundings.services(), [] {});
    setup.show();
    auto centre = [&](QWidget *widget) { return widget->mapTo(&setup, widget->rect().center()); };
    Layout layout;
    layout.next = centre(setup.nextButton());
    setup.goToNextStep();
    layout.microphone = centre(setup.findChild<QWidget *>(QStringLiteral("setup.microphoneButton")));
    setup.goToNextStep();
    setup.goToNextStep();
    layout.recorder = centre(setup.findChild<ShortcutRecorder *>()->field());
    setup.goToNextStep();
    setup.goToNextStep();
    layout.terms = centre(setup.findChild<AgreementRow *>(QStringLiteral("setup.termsRow"))->checkbox());
    layout.privacy = centre(setup.findChild<AgreementRow *>(QStringLiteral("setup.privacyRow"))->checkbox());
    // Continue must sit at the same place on the last step as on the first, so the one point in
    // next serves every step.
    EXPECT_EQ(setup.nextButton()->mapTo(&setup, setup.nextButton()->rect().center()), layout.next);
    return layout;
}

class FirstLaunchEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each ASSERT here stops the test before any application starts when the desktop lacks a
        // display, a tray host or audio.
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(DesktopServices::requireTrayHost());
        ASSERT_TRUE(DesktopServices::requireAudio());
        ASSERT_TRUE(m_home.isValid());
        m_environment = QProcessEnvironment::systemEnvironment();
        // The three XDG folders point into the temporary home, so the first process sees a first
        // launch and the second sees what the first one stored.
        for (const char *folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            m_environment.insert(QString::fromLatin1(folder), m_home.filePath(QString::fromLatin1(folder)));
        m_environment.insert(QStringLiteral("QUILLVANE_UPDATE_FEED_URL"), QString());
        // The application is pointed at the test desktop's microphone through its audio input
        // variable.
        m_environment.insert(QStringLiteral("QUILLVANE_AUDIO_INPUT"),
                             QString::fromUtf8(DesktopServices::microphoneId()));
    }

    // The stored settings as the application wrote them.
    SettingsStore settings() const
    {
        // A new store is read on every call, so polling it picks up whatever the running
        // application has written since.
        return SettingsStore(m_home.filePath(QStringLiteral("XDG_CONFIG_HOME/com.quillvane.Quillvane.conf")));
    }

    QStringList recordings() const
    {
        return QDir(m_home.filePath(QStringLiteral("XDG_DATA_HOME/com.quillvane.Quillvane/recordings")))
            .entryList({QStringLiteral("*.wav")}, QDir::Files);
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
};

TEST_F(FirstLaunchEndToEndTest, AFirstLaunchIsWalkedThroughAndTheRecordedShortcutDictatesAtTheNextStart)
{
    // The reference layout is made in this process before the application starts; its points are
    // right only if the application's sheet lays out the same way.
    const Layout layout = referenceLayout();
    App first(m_environment);
    ASSERT_TRUE(first.started());
    QString sheet;
    // The wait both checks that the setup window opened and stores its id in sheet; on failure,
    // the application's output so far is printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(sheet = visibleWindow(kSetupTitle)).isEmpty(); }, kTimeoutMs))
        << qPrintable(first.lines().join('\n'));
    EXPECT_FALSE(visibleWindow(kPreferencesTitle).isEmpty());
    EXPECT_TRUE(first.lines().contains(QStringLiteral("🔧 Showing settings window")));
    ASSERT_TRUE(Xdotool::run({"windowfocus", "--sync", sheet}));
    // The origin is read once, so the walk relies on the sheet staying where it is.
    const QPoint origin = windowOrigin(sheet);

    auto click = [&](QPoint at) {
        const QPoint screen = origin + at;
        // No --sync: it waits for a motion, and there is none when the pointer is already there.
        return Xdotool::run({"mousemove", QString::number(screen.x()), QString::number(screen.y()), "click", "1"});
    };
    // The progress bar's stretch for a step turns from the grey track to the step's colour once it is shown.
    auto reached = [&](int step) {
        // The point lies in the middle of the step's sixth of the span from x 40 to x 560, 22
        // pixels down. With integer division, step 0 gives x 83 and step 5 gives x 516.
        const QPoint segment(40 + 520 * (2 * step + 1) / 12, 22);
        QColor seen;
        // Polls the screen until the pixel is no longer grey. The last colour seen and a full
        // screenshot go into the failure message.
        if (QTest::qWaitFor([&] { return !isGrey(seen = pixel(sheet, segment)); }, kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "step " << step << ": " << qPrintable(seen.name()) << " at " << segment.x() << "," << segment.y()
               << "; screen in " << qPrintable(screenshot(QStringLiteral("step-%1").arg(step)));
    };
    // An ASSERT inside this lambda leaves only the lambda, so a failed step is reported and the
    // test carries on to its next line.
    auto next = [&](int to) {
        ASSERT_TRUE(click(layout.next));
        ASSERT_TRUE(reached(to));
    };

    ASSERT_TRUE(reached(0));
    next(1);
    // The microphone: the grant opens the test desktop's input and the button turns green.
    ASSERT_TRUE(click(layout.microphone));
    QColor button;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The fill above the label.
            button = pixel(sheet, layout.microphone + QPoint(0, -14));
            // Green must beat red by more than 40: (60, 180, 80) passes, and a red fill such as
            // (200, 60, 50) does not.
            return button.green() > button.red() + 40;
        },
        kTimeoutMs))
        << qPrintable(button.name()) << " at " << layout.microphone.x() << "," << layout.microphone.y() - 14
        << "; screen in " << qPrintable(screenshot(QStringLiteral("microphone")));
    next(2);
    // XTEST is there: granted on arrival.
    next(3);
    ASSERT_TRUE(click(layout.recorder));
    // The click on the field starts recording, and Ctrl+Alt+D is then typed into it.
    ASSERT_TRUE(Xdotool::run({"key", "ctrl+alt+d"}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The settings file is polled for the exact stored bytes of the new shortcut. 2304 is
            // 0x900, the value the in-process tests expect for the same combination.
            return settings().data(QStringLiteral("CustomShortcut")) == QByteArray(R"({"keyCode":2,"modifiers":2304})");
        },
        kTimeoutMs));
    // Stored and registered, but the setup is done only at its finish.
    EXPECT_FALSE(settings().value(SettingsKeys::hasConfiguredShortcut));
    next(4);
    next(5);
    ASSERT_TRUE(click(layout.terms));
    ASSERT_TRUE(click(layout.privacy));
    // On the last step this click is Get Started; the setup window must then close and the
    // finished flag must be written.
    ASSERT_TRUE(click(layout.next));
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleWindow(kSetupTitle).isEmpty(); }, kTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings().value(SettingsKeys::hasConfiguredShortcut); }, kTimeoutMs));
    EXPECT_EQ(settings().data(QStringLiteral("CustomShortcut")), QByteArray(R"({"keyCode":2,"modifiers":2304})"));
    ASSERT_TRUE(first.quit());

    // The next start opens no window, and the shortcut records.
    App second(m_environment);
    ASSERT_TRUE(second.started());
    // With no window to wait for, the tray item is what shows the second start is ready for the
    // key press.
    ASSERT_TRUE(second.ready());
    // No recording exists yet, so the one found after the key press was made by this start.
    ASSERT_TRUE(recordings().isEmpty());
    ASSERT_TRUE(Xdotool::run({"key", "ctrl+alt+d"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recordings().isEmpty(); }, kTimeoutMs))
        << qPrintable(second.lines().join('\n'));
    // After a second press, neither window may be visible and the window-showing log line must be
    // absent.
    ASSERT_TRUE(Xdotool::run({"key", "ctrl+alt+d"}));
    EXPECT_TRUE(visibleWindow(kPreferencesTitle).isEmpty());
    EXPECT_TRUE(visibleWindow(kSetupTitle).isEmpty());
    EXPECT_FALSE(second.lines().contains(QStringLiteral("🔧 showWindow called")));
    EXPECT_TRUE(second.quit());
}

} // namespace
