/*
 * Maps a key's configuration status to the symbol, text and optional named colour shown for it. It
 * then turns that colour into a concrete one for a given widget's appearance and palette.
 */
#include "APIStatusStyle.h"

#include <QWidget>

APIStatusStyle APIStatusStyle::of(const APIConfigurationStatus &status)
{
    using DesignSystem::NamedColor;
    using Kind = APIConfigurationStatus::Kind;
    switch (status.kind()) {
    case Kind::notConfigured:
        return {QStringLiteral("exclamationmark.circle"), QStringLiteral("Not configured"), std::nullopt};
    case Kind::configured:
        return {QStringLiteral("checkmark.circle"), QStringLiteral("Configured ✓"), NamedColor::green};
    case Kind::testing:
        return {QStringLiteral("clock.circle"), QStringLiteral("Testing connection..."), NamedColor::blue};
    case Kind::testSuccess:
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Connected ✓"), NamedColor::green};
    case Kind::testFailure:
        // The failure text is the status's message after a fixed prefix, so an empty message shows
        // just "Error: ".
        return {QStringLiteral("xmark.circle.fill"), QStringLiteral("Error: ") + status.message(), NamedColor::red};
    case Kind::keyringLocked:
        // Reload (or Test & Save) asks the keyring again, and it brings up its unlock prompt.
        return {QStringLiteral("exclamationmark.triangle"), QStringLiteral("Keyring locked: press Reload to unlock"),
                NamedColor::orange};
    }
    // Reached only when the kind matches none of the cases above; the result has an empty symbol
    // and text and no colour.
    return {};
}

QColor APIStatusStyle::resolved(const QWidget *widget) const
{
    // With no named colour (not configured, or the empty fallback) the secondary label colour
    // comes from the widget's palette, so the widget must not be null. Otherwise the named colour
    // is resolved for the widget's appearance.
    return color ? DesignSystem::textColor(*color, DesignSystem::appearance(widget))
                 : DesignSystem::secondaryLabel(widget->palette());
}
