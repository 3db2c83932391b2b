/*
 * Lays out the preferences root as a zero-margin row of the navigation sidebar and the content
 * panel, with the panel taking all spare width. setSelectedSection keeps the view's, the sidebar's
 * and the panel's section in step, whether a sidebar click or a hub request calls it. A change of
 * the application palette rebuilds the design system's palette. Showing the view runs
 * checkFirstLaunch, which keeps at most one first-launch sheet and forgets it when it finishes.
 */
#include "ContentView.h"

#include "ContentPanel.h"
#include "Controls/DesignSystem.h"
#include "NavigationSidebar.h"
#include "Platform/NotificationHub.h"
#include "Platform/SettingsStore.h"
#include "PreferencesContext.h"
#include "PreferencesPages.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QScreen>
#include <QShowEvent>

#include <utility>

ContentView::ContentView(const PreferencesContext &context, QWidget *parent)
    : ContentView(makePreferencesPages(context), context.settings, context.notifications, context.firstLaunchPage,
                  parent)
{
}

ContentView::ContentView(PreferencesPages pages, SettingsStore &settings, NotificationHub &notifications,
                         FirstLaunchSheet::PageFactory firstLaunchPage, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_firstLaunchPage(std::move(firstLaunchPage))
{
    setObjectName(QStringLiteral("contentView"));
    setLocale(QLocale(QLocale::English));
    followApplicationPalette();
    setMaximumSize(kMaximumSize);
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen the room is kMaximumSize, which leaves the minimum at kMinimumSize.
    setAvailableRoom(screen ? screen->availableSize() : kMaximumSize);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_sidebar = new NavigationSidebar(m_selected, this);
    m_panel = new ContentPanel(std::move(pages), m_selected, this);
    layout->addWidget(m_sidebar);
    layout->addWidget(m_panel, 1);

    connect(m_sidebar, &NavigationSidebar::sectionClicked, this, &ContentView::setSelectedSection);
    connect(&notifications, &NotificationHub::SwitchToAPIConfigTab, this,
            [this] { setSelectedSection(NavigationSection::apiConfig); });
}

void ContentView::setAvailableRoom(QSize room)
{
    m_room = room;
    // E.g. a room of 1280 by 800 gives a minimum of 1000 by 800.
    setMinimumSize(kMinimumSize.boundedTo(room));
}

void ContentView::setSelectedSection(NavigationSection section)
{
    // A repeated section stops here, so the panel's view is not rebuilt.
    if (section == m_selected)
        return;
    m_selected = section;
    m_sidebar->setSelectedSection(section);
    m_panel->setSelectedSection(section);
}

void ContentView::followApplicationPalette()
{
    // Our colour table in the application's appearance.
    setPalette(DesignSystem::palette(DesignSystem::appearance(QApplication::palette())));
}

void ContentView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange)
        followApplicationPalette();
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the window comes back, not when a child appears.
    if (!event->spontaneous())
        checkFirstLaunch();
}

void ContentView::checkFirstLaunch()
{
    // A setup under way comes back as it was, whatever the flag says: only the setup's finish closes it.
    if (m_sheet) {
        setShowFirstLaunchSetup(true);
        return;
    }
    setShowFirstLaunchSetup(!m_settings.value(SettingsKeys::hasConfiguredShortcut));
}

void ContentView::setShowFirstLaunchSetup(bool show)
{
    m_showFirstLaunchSetup = show;
    // Clearing the flag closes no sheet; only the sheet's finish does.
    if (!show)
        return;
    if (!m_sheet) {
        m_sheet = new FirstLaunchSheet(m_firstLaunchPage, this);
        connect(m_sheet, &QDialog::finished, this, [this] {
            // m_sheet is cleared before deletion so that the next check goes by the setting;
            // deleteLater waits until the finished signal has returned.
            m_showFirstLaunchSetup = false;
            // Forgotten at once: a finished setup never comes back.
            if (FirstLaunchSheet *finished = std::exchange(m_sheet, nullptr))
                finished->deleteLater();
        });
    }
    // open() shows the sheet window-modal and returns at once.
    m_sheet->open();
}
