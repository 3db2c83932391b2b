#pragma once

#include <QString>

class QFileDevice;

// An exclusive lock on an open file, so that two processes sharing a folder (a second instance started without a
// session bus, or two machines with one home folder over the network) do not write the same file at once. The
// system drops it when the process ends, so a killed process leaves no stale lock behind. Advisory: it keeps out
// only those who ask for it too.
class FileLock
{
public:
    enum class Outcome {
        locked,        // by this object
        heldElsewhere, // by another process, or by another open file of this one
        unavailable,   // the file system keeps no locks: nothing is locked, but isNamedBy() still answers
        failed,        // the file is not open
    };

    FileLock() = default;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();

    // Tries, without waiting, to lock the file open in `file`. The lock outlives closing `file`: it lasts until
    // release() or this object goes. A lock held before is released first.
    Outcome tryLock(const QFileDevice &file);
    void release();

    // Whether `path` names the file this object locked (or found unlockable) now: false once that file was removed,
    // renamed or replaced by another at that path.
    bool isNamedBy(const QString &path) const;

private:
    int m_descriptor = -1; // our own duplicate of the file's, which holds the lock
};
