#pragma once

#include <QtGlobal>

// The format facts of a WAV file, as WavFile reads them from its header.
struct WavInfo
{
    quint16 formatTag = 0;
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint32 byteRate = 0;
    quint16 bitsPerSample = 0;
    qint64 dataOffset = 0;
    qint64 dataSize = 0; // as far as the file really holds it

    double durationSeconds() const { return byteRate ? double(dataSize) / byteRate : 0.0; }
};
