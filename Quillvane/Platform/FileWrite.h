#pragma once

#include <QString>

class QFileDevice;

// One write to a file, and why it was cut short in the system's own words. QFile keeps no error for a write that
// stopped part way (a disk that filled up in the middle of it): its errorString() then says "Unknown error".
struct FileWrite
{
    qint64 written = 0; // what reached the file; -1 when the write failed before anything did
    int error = 0;      // the system's error number of a write cut short; 0 when complete, or when it gave none
    QString reason;     // empty when complete

    bool complete() const { return reason.isEmpty(); }
    bool diskFull() const;

    static FileWrite to(QFileDevice &file, const char *data, qint64 size);
};
