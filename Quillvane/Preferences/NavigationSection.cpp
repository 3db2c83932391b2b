/*
 * Maps each NavigationSection to its title, symbol name and colour with exhaustive switches.
 * allCases fixes the sidebar's order, and fromRawValue turns a title back into its section by
 * searching that list.
 */
#include "NavigationSection.h"

namespace NavigationSections {

QList<NavigationSection> allCases()
{
    // This order is the order the sidebar creates its rows in, and so the order the arrow keys
    // move through.
    return {NavigationSection::general, NavigationSection::advanced,  NavigationSection::shortcuts,
            NavigationSection::storage, NavigationSection::apiConfig, NavigationSection::about};
}

QString rawValue(NavigationSection section)
{
    switch (section) {
    case NavigationSection::general:
        return QStringLiteral("General");
    case NavigationSection::advanced:
        return QStringLiteral("Advanced");
    case NavigationSection::shortcuts:
        return QStringLiteral("Shortcuts");
    case NavigationSection::storage:
        return QStringLiteral("Storage");
    case NavigationSection::apiConfig:
        return QStringLiteral("API Config");
    case NavigationSection::about:
        return QStringLiteral("About");
    }
    // Reached only for a value outside the enum; the empty string then matches no section in
    // fromRawValue.
    return {};
}

std::optional<NavigationSection> fromRawValue(const QString &raw)
{
    // A linear, case-sensitive comparison: "API Config" matches but "api config" gives no section.
    for (NavigationSection section : allCases()) {
        if (rawValue(section) == raw)
            return section;
    }
    return std::nullopt;
}

QString icon(NavigationSection section)
{
    switch (section) {
    case NavigationSection::general:
        // Symbol names that the rows hand to SymbolIcon for drawing.
        return QStringLiteral("gearshape");
    case NavigationSection::advanced:
        return QStringLiteral("sparkles");
    case NavigationSection::shortcuts:
        return QStringLiteral("keyboard");
    case NavigationSection::storage:
        return QStringLiteral("folder.fill");
    case NavigationSection::apiConfig:
        return QStringLiteral("key.fill");
    case NavigationSection::about:
        return QStringLiteral("info.circle");
    }
    return {};
}

DesignSystem::NamedColor color(NavigationSection section)
{
    using DesignSystem::NamedColor;
    switch (section) {
    case NavigationSection::general:
        return NamedColor::blue;
    case NavigationSection::advanced:
        return NamedColor::green;
    case NavigationSection::shortcuts:
        return NamedColor::purple;
    case NavigationSection::storage:
        return NamedColor::orange;
    case NavigationSection::apiConfig:
        return NamedColor::red;
    case NavigationSection::about:
        return NamedColor::gray;
    }
    // A value outside the enum falls back to blue.
    return NamedColor::blue;
}

} // namespace NavigationSections
