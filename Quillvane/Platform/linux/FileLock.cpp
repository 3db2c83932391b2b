#include "Platform/FileLock.h"

#include <QFile>
#include <QFileDevice>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// flock() rather than fcntl() locks: it belongs to the open file, not to the process, so closing another descriptor
// of the same file elsewhere in the process does not drop it, and two open files in one process exclude each other.
// On NFS, Linux maps it onto the server's byte-range locks, so it holds between machines too.

FileLock::~FileLock()
{
    release();
}

FileLock::Outcome FileLock::tryLock(const QFileDevice &file)
{
    release();
    if (file.handle() < 0)
        return Outcome::failed;
    const int descriptor = ::fcntl(file.handle(), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0)
        return Outcome::failed;
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_descriptor = descriptor;
        return Outcome::locked;
    }
    if (errno == EWOULDBLOCK) {
        ::close(descriptor);
        return Outcome::heldElsewhere;
    }
    // ENOLCK, EINVAL, EOPNOTSUPP: a file system without locks.
    m_descriptor = descriptor;
    return Outcome::unavailable;
}

void FileLock::release()
{
    if (m_descriptor < 0)
        return;
    // Explicitly: the file's own descriptor may still be open, and the lock belongs to both.
    ::flock(m_descriptor, LOCK_UN);
    ::close(m_descriptor);
    m_descriptor = -1;
}

bool FileLock::isNamedBy(const QString &path) const
{
    if (m_descriptor < 0)
        return false;
    struct stat open = {};
    struct stat named = {};
    if (::fstat(m_descriptor, &open) != 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}
