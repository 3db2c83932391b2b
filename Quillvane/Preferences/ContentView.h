#pragma once

#include "FirstLaunchSheet.h"
#include "PreferencesPage.h"

#include <QPointer>
#include <QWidget>

class ContentPanel;
class NavigationSidebar;
class NotificationHub;
class SettingsStore;
struct PreferencesContext;

// The root view of the preferences window: the sidebar of sections beside the panel that shows the selected one.
// It states its own size limits (1000–1400 by 850–1200) for the host window to take; on a screen with less room
// than the minimum, the minimum gives way to the room and the panel's scroll area takes the rest. Each time it comes on
// screen it shows the first-launch sheet when the setup has not been completed, and a "SwitchToAPIConfigTab" request
// selects the API configuration. Everything is laid out and localised as English.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{1000, 850};
    static constexpr QSize kIdealSize{1200, 950};
    static constexpr QSize kMaximumSize{1400, 1200};

    // The window's sections (makePreferencesPages) over the context's managers, and its first-launch page.
    explicit ContentView(const PreferencesContext &context, QWidget *parent = nullptr);
    ContentView(PreferencesPages pages, SettingsStore &settings, NotificationHub &notifications,
                FirstLaunchSheet::PageFactory firstLaunchPage = {}, QWidget *parent = nullptr);

    NavigationSection selectedSection() const { return m_selected; }
    void setSelectedSection(NavigationSection section);
    bool showFirstLaunchSetup() const { return m_showFirstLaunchSetup; }

    NavigationSidebar *sidebar() const { return m_sidebar; }
    ContentPanel *panel() const { return m_panel; }
    FirstLaunchSheet *firstLaunchSheet() const { return m_sheet; }

    // Shows the sheet when "HasConfiguredShortcut" is not true, and a setup under way whatever it is.
    void checkFirstLaunch();

    QSize sizeHint() const override { return kIdealSize; }
    // The room the view's window has on screen: its screen's available area less the window's frame. The
    // minimum size is the smaller of kMinimumSize and this room; the primary screen's available area until told.
    void setAvailableRoom(QSize room);
    QSize availableRoom() const { return m_room; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void followApplicationPalette();
    void setShowFirstLaunchSetup(bool show);

    SettingsStore &m_settings;
    FirstLaunchSheet::PageFactory m_firstLaunchPage;
    NavigationSection m_selected = NavigationSection::general;
    bool m_showFirstLaunchSetup = false;
    NavigationSidebar *m_sidebar;
    ContentPanel *m_panel;
    QPointer<FirstLaunchSheet> m_sheet;
    QSize m_room;
};
