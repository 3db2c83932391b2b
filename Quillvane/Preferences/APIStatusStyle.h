#pragma once

#include "Controls/DesignSystem.h"
#include "Services/APIConfigurationStatus.h"

#include <QString>

#include <optional>

// How a key's status is shown: its symbol, text and colour (a named colour, or the secondary label colour when
// none), the same on the service card and in the key sheet.
struct APIStatusStyle
{
    QString symbol;
    QString text;
    std::optional<DesignSystem::NamedColor> color;

    static APIStatusStyle of(const APIConfigurationStatus &status);
    QColor resolved(const QWidget *widget) const;
};
