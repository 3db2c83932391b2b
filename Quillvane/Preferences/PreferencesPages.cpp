#include "PreferencesPages.h"

#include "GeneralSectionFullWidth.h"

PreferencesPages makePreferencesPages(const PreferencesServices &services)
{
    PreferencesPages pages;
    if (services.shortcutManager) {
        pages.append({NavigationSection::general, [services] {
                          return new GeneralSectionFullWidth(*services.shortcutManager, services.statistics,
                                                             services.modelDownloads);
                      }});
    }
    return pages;
}
