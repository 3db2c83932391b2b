#pragma once

#include <QString>

// Where the application keeps its files: the XDG data folder plus a folder named by the application
// identifier, with "recordings" and "Models" below it.
namespace AppFolder {

inline constexpr const char *kFallbackIdentifier = "com.fernwickhollow.parlomint";

// The identifier set by the executable at start (the desktop application id), or the fallback when none is set.
QString bundleIdentifier();
void setBundleIdentifier(const QString &identifier);

// "<XDG data home>/<identifier>". Never created here.
QString path();
QString recordingsPath();
QString modelsPath();

} // namespace AppFolder
