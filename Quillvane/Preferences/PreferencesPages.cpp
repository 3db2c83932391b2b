#include "PreferencesPages.h"

#include "APIConfigurationView.h"
#include "AboutSection.h"
#include "AdvancedSection.h"
#include "Dictation/SoundManager.h"
#include "GeneralSectionFullWidth.h"
#include "Platform/NotificationHub.h"
#include "Platform/TimerFactory.h"
#include "ShortcutsSection.h"
#include "StorageSection.h"

PreferencesPages makePreferencesPages(const PreferencesServices &services)
{
    PreferencesPages pages;
    if (services.shortcutManager) {
        ShortcutManager *controller = services.shortcutManager;
        pages.append({NavigationSection::general, [services] {
                          return new GeneralSectionFullWidth(*services.shortcutManager, services.statistics,
                                                             services.modelDownloads);
                      }});
        pages.append({NavigationSection::advanced, [controller, sound = services.soundManager] {
                          return new AdvancedSection(*controller, sound ? *sound : SoundManager::shared());
                      }});
        pages.append({NavigationSection::shortcuts, [controller] { return new ShortcutsSection(*controller); }});
        pages.append(
            {NavigationSection::about, [controller, privacy = services.privacyPolicy, terms = services.termsOfService] {
                 return new AboutSection(*controller, privacy, terms);
             }});
    }
    pages.append({NavigationSection::storage, [] { return new StorageSection; }});
    if (services.apiConfiguration) {
        NotificationHub *hub = services.notifications ? services.notifications : &NotificationHub::shared();
        TimerFactory *timers = services.timers ? services.timers : &TimerFactory::system();
        pages.append({NavigationSection::apiConfig, [manager = services.apiConfiguration, hub, timers] {
                          return new APIConfigurationView(*manager, *hub, *timers);
                      }});
    }
    return pages;
}
