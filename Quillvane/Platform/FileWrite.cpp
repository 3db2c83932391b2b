#include "FileWrite.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

bool FileWrite::diskFull() const
{
    return error == ENOSPC;
}

FileWrite FileWrite::to(QFileDevice &file, const char *data, qint64 size)
{
    errno = 0;
    const qint64 written = file.write(data, size);
    // Read at once: the file's next call may set it again, or clear the error the file kept.
    const int error = errno;
    if (written == size)
        return {written, 0, {}};
    return {written, error, error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : file.errorString()};
}
