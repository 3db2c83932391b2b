#include "PreferencesPages.h"

#include "GeneralSectionFullWidth.h"
#include "PreferencesContext.h"

PreferencesPages makePreferencesPages(const PreferencesContext &context)
{
    PreferencesPages pages;
    pages.append({NavigationSection::general, [context] {
                      return new GeneralSectionFullWidth(context.shortcutManager, context.statistics,
                                                         context.modelDownloads);
                  }});
    return pages;
}
