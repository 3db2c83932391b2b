#pragma once

#include <QString>

// The console lines of the shell and the sound manager ("🔧 showWindow called", "✅ [SoundManager] ..."), on standard
// output. Each line goes out whole and at once: under a service manager or a test, standard output is a pipe.
namespace ConsolePrinter {

void print(const QString &line);

} // namespace ConsolePrinter
