#pragma once

#include <QLoggingCategory>

#include <exception>

// The one boundary between an engine and the C++ library behind it (whisper.cpp, its Parakeet recogniser, its
// voice-activity detector). The libraries throw on input they cannot handle (a lookup by key, an allocation); an
// exception must never leave a library call, because on a worker thread it ends the process. Every call goes
// through here, and a throw becomes that call's failure, logged under the caller's category with its prefix.
using LogCategory = const QLoggingCategory &(*)();

template <typename Call>
bool libraryCall(LogCategory category, const char *prefix, const char *name, Call &&call) noexcept
{
    try {
        call();
        return true;
    } catch (const std::exception &e) {
        qCCritical(category, "%s%s threw: %s", prefix, name, e.what());
    } catch (...) {
        qCCritical(category, "%s%s threw", prefix, name);
    }
    return false;
}
