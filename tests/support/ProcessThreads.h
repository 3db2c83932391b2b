#pragma once

#include <QDir>

// The threads this process has now, as the kernel lists them.
inline qsizetype threadsOfThisProcess()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}
