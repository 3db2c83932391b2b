/*
 * Writes each line with its newline in one fwrite and flushes at once.
 */
#include "ConsolePrinter.h"

#include <cstdio>

namespace ConsolePrinter {

void print(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace ConsolePrinter
