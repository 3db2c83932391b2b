#include "PreferencesPages.h"

#include "GeneralSectionFullWidth.h"
#include "PreferencesContext.h"

PreferencesPages makePreferencesPages(const PreferencesContext &context)
{
    PreferencesPages pages;
    pages.append({NavigationSection::general, [context] {
                      return new GeneralSectionFullWidth(context.shortcutManager, context.statsManager,
                                                         context.modelDownloads);
                  }});
    return pages;
}
