#include "AppDelegate.h"

#include "Dictation/ShortcutManager.h"
#include "Onboarding/FirstLaunchSetup.h"
#include "Onboarding/PrivacyPolicyView.h"
#include "Onboarding/TermsOfServiceView.h"
#include "Preferences/ContentView.h"
#include "Preferences/Controls/WindowPlacement.h"
#include "Preferences/PreferencesContext.h"
#include "UpdaterViewModel.h"

#include "Platform/ConsolePrinter.h"
#include "Platform/NotificationHub.h"
#include "Platform/SettingsStore.h"
#include "Platform/TimerFactory.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>
#include <utility>

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AppDelegate::AppDelegate(const ShellContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_updaterViewModel(std::make_unique<UpdaterViewModel>(context.settings, context.network, context.addresses))
    , m_controllerCleanup([this](std::function<void()> completion) { m_context.shortcutManager.cleanup(completion); })
    , m_terminate([] { QCoreApplication::quit(); })
    , m_firstLaunchDelay(context.timers.singleShot())
    , m_watchdog(context.timers.singleShot())
{
}

AppDelegate::~AppDelegate()
{
    // The windows go first: their event filter is this object.
    m_settingsWindow.reset();
    m_updaterViewModel.reset();
}

void AppDelegate::setControllerCleanup(ControllerCleanup cleanup)
{
    m_controllerCleanup = std::move(cleanup);
}

void AppDelegate::setTerminateHandler(std::function<void()> terminate)
{
    m_terminate = std::move(terminate);
}

void AppDelegate::say(const QString &line)
{
    ConsolePrinter::print(line);
    emit consoleLine(line);
}

// --- Launch ---------------------------------------------------------------------------------------------------

void AppDelegate::applicationDidFinishLaunching()
{
    // A tray application: closing the last window never quits.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::lastWindowClosed, this,
            [this] { say(QStringLiteral("📱 Last window closed - staying in menu bar")); });
    connect(qApp, &QCoreApplication::aboutToQuit, this,
            [this] { say(QStringLiteral("🚪 Application will terminate - final cleanup")); });

    hideSystemWindows();

    // A missing image leaves the item blank; its menu still works.
    m_statusItem = std::make_unique<QSystemTrayIcon>(QIcon(QStringLiteral(":/MenuBarIcon.svg")));
    m_statusItem->setToolTip(QStringLiteral("Quillvane"));
    // Trays that send a plain click (XEmbed) get the menu too: the item has no action of its own.
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_statusMenu)
            m_statusMenu->popup(QCursor::pos());
    });
    setupMenu();
    m_statusItem->show();

    connect(qApp, &QGuiApplication::focusWindowChanged, this, &AppDelegate::windowDidBecomeMain);
    // The quota alert comes during a dictation into another application, mostly while the window is hidden.
    connect(&m_context.notifications, &NotificationHub::SwitchToAPIConfigTab, this, &AppDelegate::showAPIConfiguration);

    const bool hasTray = QSystemTrayIcon::isSystemTrayAvailable();
    if (!hasTray)
        std::fputs("Quillvane: no system tray on this desktop; start Quillvane again to open its preferences.\n",
                   stderr);
    // Without a tray the window is the only way in, so it opens as on a first launch.
    if (!m_context.settings.value(SettingsKeys::hasConfiguredShortcut) || !hasTray)
        m_firstLaunchDelay->start(std::chrono::milliseconds(kFirstLaunchDelayMs), [this] { showWindow(); });
}

void AppDelegate::hideSystemWindows()
{
    say(QStringLiteral("🚫 Hiding all system windows"));
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->windowType() != Qt::Window)
            continue;
        say(QStringLiteral("🚫 Hiding window: ") + window->windowTitle());
        window->hide();
        if (!m_delegatedWindows.contains(window))
            adopt(window);
    }
}

void AppDelegate::handleReopen()
{
    say(QStringLiteral("🧭 App should handle reopen - showing preferences window"));
    showWindow();
}

// --- Menu -----------------------------------------------------------------------------------------------------

void AppDelegate::setupMenu()
{
    if (!m_statusMenu) {
        // The actions are made once and retitled on each rebuild, so a rebuild from one of their own triggers
        // never deletes the action that is running.
        m_statusMenu = std::make_unique<QMenu>();
        m_languageItem = m_statusMenu->addAction(QString());
        m_languageItem->setEnabled(false);
        m_engineItem = m_statusMenu->addAction(QString());
        m_engineItem->setEnabled(false);
        m_statusMenu->addSeparator();
        m_pushToTalkItem = m_statusMenu->addAction(QString(), this, &AppDelegate::togglePushToTalk);
        m_statusMenu->addSeparator();
        QAction *preferences = m_statusMenu->addAction(QStringLiteral("Preferences…"), this, &AppDelegate::showWindow);
        preferences->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
        m_statusMenu->addSeparator();
        m_statusMenu->addAction(QStringLiteral("Check for Updates…"), this, &AppDelegate::checkForUpdates);
        m_statusMenu->addSeparator();
        QAction *quit =
            m_statusMenu->addAction(QStringLiteral("Quit Quillvane"), this, &AppDelegate::requestTermination);
        quit->setShortcut(QKeySequence::Quit);
    }
    m_languageItem->setText(QStringLiteral("Language: ") + m_context.shortcutManager.selectedLanguageName());
    m_engineItem->setText(QStringLiteral("Engine: ") + m_context.shortcutManager.selectedEngine().displayName());
    m_pushToTalkItem->setText(m_context.shortcutManager.isPushToTalkEnabled() ? QStringLiteral("✓ Push-to-Talk")
                                                                              : QStringLiteral("Push-to-Talk"));
    if (m_statusItem)
        m_statusItem->setContextMenu(m_statusMenu.get());
}

void AppDelegate::togglePushToTalk()
{
    const bool enabled = !m_context.shortcutManager.isPushToTalkEnabled();
    m_context.shortcutManager.setIsPushToTalkEnabled(enabled);
    say(QStringLiteral("🔧 Push-to-Talk toggled: ") + boolText(enabled));
    setupMenu();
}

void AppDelegate::checkForUpdates()
{
    m_updaterViewModel->checkForUpdates();
}

// --- Preferences window ---------------------------------------------------------------------------------------

void AppDelegate::showWindow()
{
    say(QStringLiteral("🔧 showWindow called"));
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_settingsWindow && m_settingsWindow->isVisible()) {
                say(QStringLiteral("🔧 Window already exists and is visible - bringing to front"));
                m_settingsWindow->raise();
                m_settingsWindow->activateWindow();
                return;
            }
            QMetaObject::invokeMethod(this, &AppDelegate::presentSettingsWindow, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void AppDelegate::presentSettingsWindow()
{
    if (!m_settingsWindow) {
        say(QStringLiteral("🔧 Creating new settings window"));
        createSettingsWindow();
        say(QStringLiteral("🔧 Settings window created"));
    }
    say(QStringLiteral("🔧 Showing settings window"));
    // A hidden window comes back centred; placing it before it shows avoids a visible jump.
    WindowPlacement::centre(m_settingsWindow.get());
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
    say(QStringLiteral("🔧 Settings window should be visible now"));
}

void AppDelegate::createSettingsWindow()
{
    m_settingsWindow = std::make_unique<QWidget>(nullptr, Qt::Window);
    QWidget *window = m_settingsWindow.get();
    window->setWindowTitle(QString::fromLatin1(kPreferencesTitle));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setMaximumSize(ContentView::kMaximumSize);

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    PreferencesContext preferences{m_context.shortcutManager, m_context.settings, m_context.notifications,
                                   m_context.timers};
    preferences.apiConfiguration = m_context.apiConfiguration;
    if (m_context.soundManager)
        preferences.loadSoundCues = [make = m_context.soundManager] { make(); };
    preferences.statsManager = m_context.statsManager;
    preferences.modelDownloads = m_context.modelDownloads;
    preferences.privacyPolicy = [](std::function<void()> done) -> QWidget * {
        return new PrivacyPolicyView(std::move(done));
    };
    preferences.termsOfService = [](std::function<void()> done) -> QWidget * {
        return new TermsOfServiceView(std::move(done));
    };
    if (m_context.documents && m_context.microphoneAccess && m_context.accessibilityTrust) {
        preferences.firstLaunchPage = [context = m_context](std::function<void()> dismiss) -> QWidget * {
            return new FirstLaunchSetup({context.shortcutManager, context.settings, context.microphoneAccess(),
                                         *context.accessibilityTrust, *context.documents, context.timers},
                                        std::move(dismiss));
        };
    }
    m_contentView = new ContentView(preferences);
    if (std::exchange(m_opensOnAPIConfiguration, false))
        m_contentView->setSelectedSection(NavigationSection::apiConfig);
    layout->addWidget(m_contentView);
    // The view states its limits; on a screen with less room the window and the view give way, or the window
    // could not fit at all. Fitted when shown, again once it is on screen in a window manager's frame; after that
    // its screen or that screen's free area changing (a panel comes or goes) only keeps it reachable. Never moved
    // because it was moved, so a person may put it partly off the screen or across two.
    window->resize(kPreferencesSize);
    // The native window is made here (winId), so that its screen can be followed from the start.
    window->winId();
    window->windowHandle()->installEventFilter(this);
    connect(window->windowHandle(), &QWindow::screenChanged, this, &AppDelegate::followScreen);
    followScreen(window->screen());

    // Ctrl+Q quits from the window as from the menu.
    auto *quit = new QAction(window);
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, &AppDelegate::requestTermination);
    window->addAction(quit);

    adopt(window);
}

void AppDelegate::showAPIConfiguration()
{
    if (m_isTerminating)
        return;
    // A window that exists follows the request itself; one made from now on starts on that section.
    if (!m_settingsWindow)
        m_opensOnAPIConfiguration = true;
    showWindow();
}

// --- Windows --------------------------------------------------------------------------------------------------

void AppDelegate::windowDidBecomeMain(QWindow *window)
{
    if (!window)
        return;
    QWidget *widget = nullptr;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *candidate : windows) {
        if (candidate->windowHandle() == window)
            widget = candidate;
    }
    // Dialogs, menus and tool windows keep their own closing: a dialog that is hidden instead of closed would
    // lose its answer.
    if (!widget || widget->windowType() != Qt::Window)
        return;
    say(QStringLiteral("🔍 New window detected: ") + widget->windowTitle());
    if (m_delegatedWindows.contains(widget))
        return;
    say(QStringLiteral("🔧 Assigning delegate to new window"));
    adopt(widget);
}

void AppDelegate::adopt(QWidget *window)
{
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->installEventFilter(this);
    m_delegatedWindows.insert(window);
    connect(window, &QObject::destroyed, this, [this](QObject *object) { m_delegatedWindows.remove(object); });
}

void AppDelegate::followScreen(QScreen *screen)
{
    disconnect(m_screenConnection);
    if (screen) {
        m_screenConnection = connect(screen, &QScreen::availableGeometryChanged, this,
                                     [this] { fitSettingsWindow(Placement::KeepReachable); });
    }
    fitSettingsWindow(Placement::KeepReachable);
}

void AppDelegate::fitSettingsWindow(Placement placement)
{
    QWidget *window = m_settingsWindow.get();
    QScreen *screen = window ? window->screen() : nullptr;
    if (!screen)
        return;
    const QMargins frame = WindowPlacement::frameMargins(window);
    const QRect available = screen->availableGeometry();
    const QRect room = available - frame;
    if (placement == Placement::KeepReachable) {
        // Its limits only lower and it only shrinks, within where it is: a window that grew back, or whose middle
        // went to another screen, would change its screen again, without end between monitors of different sizes.
        m_contentView->setAvailableRoom(room.size().boundedTo(m_contentView->availableRoom()));
        window->setMinimumSize(ContentView::kMinimumSize.boundedTo(m_contentView->availableRoom()));
        const QRect kept = WindowPlacement::keptReachable(window->geometry(), frame, available);
        if (kept != window->geometry())
            window->setGeometry(kept);
        return;
    }
    m_contentView->setAvailableRoom(room.size());
    window->setMinimumSize(ContentView::kMinimumSize.boundedTo(room.size()));
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room.size()));
    if (!window->isVisible() || frame.isNull())
        return;
    // Shown, a window that does not fit below its title bar comes back inside the free area. Measured from the
    // client area and the frame just read: the widget's own idea of its frame may be older.
    const QRect placed = window->geometry().marginsAdded(frame);
    if (!available.contains(placed)) {
        const QPoint frameTopLeft = WindowPlacement::centredIn(available, placed.size()).topLeft();
        window->setGeometry(QRect(frameTopLeft + QPoint(frame.left(), frame.top()), window->size()));
    }
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (m_settingsWindow && watched == m_settingsWindow.get() && event->type() == QEvent::Show) {
        fitSettingsWindow(Placement::KeepInside);
        m_placementPending = true;
    }
    // A window manager puts its frame around the window before the window is exposed, and the frame counts
    // for the placement of the show. A move, by the person or the window manager, changes nothing here.
    if (m_settingsWindow && watched == m_settingsWindow->windowHandle() && event->type() == QEvent::Expose &&
        m_placementPending && m_settingsWindow->windowHandle()->isExposed()) {
        m_placementPending = false;
        fitSettingsWindow(Placement::KeepInside);
    }
    if (!m_delegatedWindows.contains(watched))
        return false;
    switch (event->type()) {
    case QEvent::Close:
        if (!windowShouldClose(static_cast<QWidget *>(watched))) {
            event->ignore();
            return true;
        }
        say(QStringLiteral("🔧 Settings window closing"));
        return false;
    case QEvent::WindowActivate:
        say(QStringLiteral("🔧 Window became key"));
        return false;
    case QEvent::WindowDeactivate:
        say(QStringLiteral("🔧 Window resigned key"));
        return false;
    default:
        return false;
    }
}

bool AppDelegate::windowShouldClose(QWidget *window)
{
    say(QStringLiteral("🪟 Window attempting to close - isTerminating: ") + boolText(m_isTerminating));
    if (m_isTerminating) {
        say(QStringLiteral("🪟 App is terminating - allowing window to close"));
        return true;
    }
    say(QStringLiteral("🪟 Normal close - hiding instead"));
    QPointer<QWidget> target(window);
    QMetaObject::invokeMethod(
        this,
        [this, target] {
            if (!target)
                return;
            target->hide();
            say(QStringLiteral("🪟 Window hidden - app stays in menu bar"));
        },
        Qt::QueuedConnection);
    return false;
}

// --- Termination ----------------------------------------------------------------------------------------------

void AppDelegate::requestTermination()
{
    if (m_isTerminating)
        return;
    say(QStringLiteral("🚪 Application should terminate - starting async cleanup"));
    m_isTerminating = true;
    emit terminationStarted();
    QMetaObject::invokeMethod(this, &AppDelegate::cleanUpForTermination, Qt::QueuedConnection);
}

void AppDelegate::cleanUpForTermination()
{
    if (m_settingsWindow)
        m_settingsWindow->hide();
    m_updaterViewModel->hideWindow();
    if (m_statusItem) {
        m_statusItem->hide();
        m_statusItem.reset();
    }
    say(QStringLiteral("🚪 Basic cleanup completed"));

    m_watchdog->start(std::chrono::milliseconds(kCleanupTimeoutMs),
                      [this] { replyToTermination(QStringLiteral("🚪 Cleanup timeout reached - replying terminate")); });
    QPointer<AppDelegate> self(this);
    m_controllerCleanup([self] {
        if (self)
            self->replyToTermination(QStringLiteral("🚪 Full cleanup completed - replying terminate"));
    });
}

void AppDelegate::replyToTermination(const QString &line)
{
    // The first reply ends the process; the other one must not end it a second time.
    if (m_terminationReplied)
        return;
    m_terminationReplied = true;
    m_watchdog->stop();
    say(line);
    m_terminate();
}
