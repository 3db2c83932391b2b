#pragma once

#include <QString>

class QIODevice;

// Checks that a file is a whole, well-formed Parakeet TDT model in whisper.cpp's ggml layout before the library
// reads it. The library trusts its input: out-of-range dimensions abort the process or make it allocate without
// bound, and a file cut inside its last tensor loads and runs on garbage. So this walks the whole layout (header,
// mel filters, window, durations, vocabulary, every tensor record against the tensors the header implies) and
// requires the records to end exactly at the end of the file. It reads headers only, never the weights.
class ParakeetModelValidator
{
public:
    // The shortest audio context taken, in spectrogram frames of 10 ms: one second. Windows of less would run the
    // library on too little audio (a single frame divides by zero there) and a long recording thousands of times.
    static constexpr int kMinimumAudioContext = 100;

    // Empty when the model is sound, otherwise what is wrong with it (for the log; holds no user data).
    static QString problem(const QString &path);
    // The same check on an open, seekable device, which it leaves positioned anywhere.
    static QString problem(QIODevice &device);
};
