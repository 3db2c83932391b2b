#pragma once

#include "ShellContext.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>

#include <functional>
#include <memory>

class ContentView;

class QAction;
class QMenu;
class QScreen;
class QSystemTrayIcon;
class QWidget;
class QWindow;
class Timer;
class UpdaterViewModel;

// The application shell: the tray item and its menu, the preferences window (made once, then hidden rather than
// closed), its opening on the first launch and on a reopen, and a quit that waits for the dictation controller's
// cleanup, or 2 s at most. Each step prints a console line on standard output. Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFirstLaunchDelayMs = 500;
    static constexpr int kCleanupTimeoutMs = 2000;
    // The first size of the preferences window, within the limits its view states.
    static constexpr QSize kPreferencesSize{1000, 900};
    static constexpr const char *kPreferencesTitle = "Quillvane - Preferences";

    // Tears the controller down and calls the completion when done (on the main thread, or never).
    using ControllerCleanup = std::function<void(std::function<void()> completion)>;

    // Everything in the context outlives this object. Creates the updater, which starts its checks.
    explicit AppDelegate(const ShellContext &context, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Seams for tests. The cleanup defaults to the controller's cleanup(); the termination, which ends the process
    // once the cleanup allows it, to QCoreApplication::quit().
    void setControllerCleanup(ControllerCleanup cleanup);
    void setTerminateHandler(std::function<void()> terminate);

    // Puts the tray item up, adopts the windows and, on a first launch, opens the preferences window 0.5 s later.
    void applicationDidFinishLaunching();
    // Another start of the application while this one runs.
    void handleReopen();
    // "Quit Quillvane", Ctrl+Q, SIGTERM and SIGINT. Hides everything at once and ends the process when the
    // controller's cleanup completes or 2 s have passed, whichever is first; later requests change nothing.
    void requestTermination();

    // Builds the tray menu from the controller's current settings. The menu is a snapshot: it changes only here.
    void setupMenu();
    void togglePushToTalk();
    void showWindow();
    // The translation service's way to the DeepL key ("SwitchToAPIConfigTab"): shows and raises the window, which
    // selects its API configuration, also when the window is hidden or not made yet.
    void showAPIConfiguration();
    void checkForUpdates();

    QSystemTrayIcon *statusItem() const { return m_statusItem.get(); }
    QMenu *statusMenu() const { return m_statusMenu.get(); }
    QWidget *settingsWindow() const { return m_settingsWindow.get(); }
    bool isTerminating() const { return m_isTerminating; }
    UpdaterViewModel &updaterViewModel() const { return *m_updaterViewModel; }

signals:
    // Every console line, as it is printed.
    void consoleLine(const QString &line);
    void terminationStarted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void say(const QString &line);
    void hideSystemWindows();
    void windowDidBecomeMain(QWindow *window);
    void adopt(QWidget *window);
    bool windowShouldClose(QWidget *window);
    void presentSettingsWindow();
    void createSettingsWindow();
    // How a window is fitted: wholly inside its screen's free area (when shown), or only kept reachable, never
    // grown (when the screen or its free area changed: WindowPlacement::keptReachable).
    enum class Placement { KeepInside, KeepReachable };
    void followScreen(QScreen *screen);
    void fitSettingsWindow(Placement placement);
    void cleanUpForTermination();
    void replyToTermination(const QString &line);

    ShellContext m_context;
    // The menu outlives the item that shows it.
    std::unique_ptr<QMenu> m_statusMenu;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    QAction *m_languageItem = nullptr;
    QAction *m_engineItem = nullptr;
    QAction *m_pushToTalkItem = nullptr;
    std::unique_ptr<QWidget> m_settingsWindow;
    ContentView *m_contentView = nullptr;
    // Shown, but not yet exposed in its window manager's frame.
    bool m_placementPending = false;
    QMetaObject::Connection m_screenConnection;
    bool m_isTerminating = false;
    // The window to be made shows the API configuration first.
    bool m_opensOnAPIConfiguration = false;
    std::unique_ptr<UpdaterViewModel> m_updaterViewModel;

    // Windows whose closing this object decides.
    QSet<QObject *> m_delegatedWindows;
    ControllerCleanup m_controllerCleanup;
    std::function<void()> m_terminate;
    std::unique_ptr<Timer> m_firstLaunchDelay;
    std::unique_ptr<Timer> m_watchdog;
    bool m_terminationReplied = false;
};
