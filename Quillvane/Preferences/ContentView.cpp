#include "ContentView.h"

#include "ContentPanel.h"
#include "Controls/DesignSystem.h"
#include "NavigationSidebar.h"
#include "Platform/NotificationHub.h"
#include "Platform/SettingsStore.h"
#include "PreferencesContext.h"
#include "PreferencesPages.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QShowEvent>

ContentView::ContentView(const PreferencesContext &context, FirstLaunchSheet::PageFactory firstLaunchPage,
                         QWidget *parent)
    : ContentView(makePreferencesPages(context), context.settings, context.notifications, std::move(firstLaunchPage),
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
    setMinimumSize(kMinimumSize);
    setMaximumSize(kMaximumSize);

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

void ContentView::setSelectedSection(NavigationSection section)
{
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
    setShowFirstLaunchSetup(!m_settings.value(SettingsKeys::hasConfiguredShortcut));
}

void ContentView::setShowFirstLaunchSetup(bool show)
{
    m_showFirstLaunchSetup = show;
    if (show) {
        if (!m_sheet) {
            m_sheet = new FirstLaunchSheet(m_firstLaunchPage, this);
            connect(m_sheet, &QDialog::finished, this, [this] {
                m_showFirstLaunchSetup = false;
                if (m_sheet)
                    m_sheet->deleteLater();
            });
        }
        m_sheet->open();
    } else if (m_sheet) {
        m_sheet->dismiss();
    }
}
