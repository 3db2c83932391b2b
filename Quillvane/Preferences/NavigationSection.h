#pragma once

#include "Controls/DesignSystem.h"

#include <QList>
#include <QString>

#include <optional>

// The six sections of the preferences window, in the order of the sidebar. The raw value is the title shown and
// the section's identity.
enum class NavigationSection { general, advanced, shortcuts, storage, apiConfig, about };

namespace NavigationSections {

QList<NavigationSection> allCases();
QString rawValue(NavigationSection section);
std::optional<NavigationSection> fromRawValue(const QString &rawValue);
QString icon(NavigationSection section);
DesignSystem::NamedColor color(NavigationSection section);

} // namespace NavigationSections
