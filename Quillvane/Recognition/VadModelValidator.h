#pragma once

#include <QString>

class QIODevice;

// Checks that a file is a whole Silero voice-activity model in whisper.cpp's ggml layout before the library reads
// it. The library builds its network for exactly the published dimensions and trusts the header: other values make
// it abort or throw out of the loader. So this requires those dimensions, every tensor record of its shape and
// size, and the records to end exactly at the end of the file.
class VadModelValidator
{
public:
    // Empty when the model is sound, otherwise what is wrong with it (for the log; holds no user data).
    static QString problem(const QString &path);
    static QString problem(QIODevice &device);
};
