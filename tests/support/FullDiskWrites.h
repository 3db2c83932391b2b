#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// While it lives, this process's writes to a file it holds open fail as on a full disk: its descriptor points at
// /dev/full, which answers every write with ENOSPC. The file keeps what was written before, and gets its descriptor
// back when this goes (so what the writer does afterwards, such as finishing a header, reaches it again).
class FullDiskWrites
{
public:
    explicit FullDiskWrites(const QString &path)
    {
        const QString target = QFileInfo(path).canonicalFilePath();
        const QDir descriptors(QStringLiteral("/proc/self/fd"));
        for (const QString &name : descriptors.entryList(QDir::Files | QDir::System)) {
            if (QFileInfo(descriptors.filePath(name)).symLinkTarget() == target) {
                m_fd = name.toInt();
                break;
            }
        }
        if (m_fd < 0) {
            ADD_FAILURE() << qPrintable(path) << " is not open in this process";
            return;
        }
        m_saved = ::dup(m_fd);
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (m_saved < 0 || full < 0 || ::dup2(full, m_fd) < 0)
            ADD_FAILURE() << "cannot point the file at /dev/full: " << std::strerror(errno);
        if (full >= 0)
            ::close(full);
    }
    ~FullDiskWrites()
    {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
    }
    FullDiskWrites(const FullDiskWrites &) = delete;
    FullDiskWrites &operator=(const FullDiskWrites &) = delete;

private:
    int m_fd = -1;
    int m_saved = -1;
};
