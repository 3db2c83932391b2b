/*
 * Builds the sections the preferences window shows, appended in this order: General, Advanced,
 * Shortcuts, About, Storage, API Config. Each factory captures its own copy of the context, whose
 * references and pointers still lead to the root's managers, so a view built long after this call
 * reaches the same managers. Advanced is appended only when a sound-cue loader is given, and API
 * Config only when a key manager is.
 */
#include "PreferencesPages.h"

#include "APIConfigurationView.h"
#include "AboutSection.h"
#include "AdvancedSection.h"
#include "GeneralSectionFullWidth.h"
#include "PreferencesContext.h"
#include "ShortcutsSection.h"
#include "StorageSection.h"

PreferencesPages makePreferencesPages(const PreferencesContext &context)
{
    PreferencesPages pages;
    // The stats and downloads pointers are passed as they are, null included; the General view
    // leaves those parts out when they are null.
    pages.append({NavigationSection::general, [context] {
                      return new GeneralSectionFullWidth(context.shortcutManager, context.statsManager,
                                                         context.modelDownloads);
                  }});
    if (context.loadSoundCues) {
        pages.append({NavigationSection::advanced, [context] {
                          // Called on every build of the section, before its view exists, so the
                          // cues are loaded by the time the section is on screen.
                          context.loadSoundCues();
                          return new AdvancedSection(context.shortcutManager, context.settings);
                      }});
    }
    pages.append({NavigationSection::shortcuts, [context] { return new ShortcutsSection(context.shortcutManager); }});
    pages.append({NavigationSection::about, [context] {
                      return new AboutSection(context.shortcutManager, context.privacyPolicy, context.termsOfService);
                  }});
    // Storage needs no manager, so its factory captures nothing.
    pages.append({NavigationSection::storage, [] { return new StorageSection; }});
    if (context.apiConfiguration) {
        // The captured pointer is the one checked non-null above, so dereferencing it when the
        // view is built is covered by that check.
        pages.append({NavigationSection::apiConfig, [context] {
                          return new APIConfigurationView(*context.apiConfiguration, context.notifications,
                                                          context.timers);
                      }});
    }
    return pages;
}
