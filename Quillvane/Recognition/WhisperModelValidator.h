#pragma once

#include <QString>

class QIODevice;

// Checks that a file is a whole, well-formed whisper ggml model before whisper.cpp reads it. The library trusts
// its input: a damaged header aborts the process, a huge token length makes it allocate without bound, a file cut
// inside its last tensor loads and runs on garbage, and a vocabulary without the blank token throws in the first
// transcription. So this walks the whole layout (header, mel filters, vocabulary, every tensor record against the
// tensors the header implies) and requires the records to end exactly at the end of the file. It reads headers
// only, never the weights.
class WhisperModelValidator
{
public:
    // Empty when the model is sound, otherwise what is wrong with it (for the log; holds no user data).
    static QString problem(const QString &path);
    // The same check on an open, seekable device, which it leaves positioned anywhere.
    static QString problem(QIODevice &device);
};
