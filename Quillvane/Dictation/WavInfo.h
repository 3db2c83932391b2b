#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The format facts of a PCM WAV file, read from its header without loading the samples.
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

    // Nothing when the file is missing or not a RIFF WAVE file with "fmt " and "data" chunks.
    static std::optional<WavInfo> read(const QString &path);

    static constexpr int kCanonicalHeaderSize = 44;
    // The canonical 44-byte header of a 16-bit PCM file ("fmt " then "data"), for dataBytes of samples.
    static QByteArray canonicalHeader(quint32 dataBytes, quint32 sampleRate, quint16 channels);
};
