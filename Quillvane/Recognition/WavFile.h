#pragma once

#include "WavInfo.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class QFileDevice;

// WAV files, the one place that knows their layout: the recorder writes 16 kHz mono 16-bit PCM with the canonical
// 44-byte header and keeps its sizes current, the engines and the sound cues read any RIFF WAVE file by walking its
// chunks. Sizes read from a file may be anything: nothing is allocated by them, and a file never reads past its end.
// Stateless; safe from any thread.
class WavFile
{
public:
    static constexpr qint64 kCanonicalHeaderSize = 44;
    static constexpr quint16 kFormatPcm = 1;
    static constexpr quint16 kFormatFloat = 3;
    static constexpr quint16 kFormatExtensible = 0xFFFE;

    WavFile() = delete;

    // The header facts; nothing when the file is missing or not a RIFF WAVE file with "fmt " and "data" chunks.
    static std::optional<WavInfo> readInfo(const QString &path);

    // Little-endian 16-bit samples from `offset` on: `count` of them, or all to the end of the file (a trailing odd
    // byte is no sample). Nothing when the file cannot be read or holds fewer than `count`.
    static std::optional<std::vector<qint16>> readPcm16(const QString &path, qint64 offset,
                                                        std::optional<qint64> count = std::nullopt);
    // Little-endian 32-bit floats, `count` of them from `offset` on, as they are stored; nothing as above.
    static std::optional<std::vector<float>> readFloat32(const QString &path, qint64 offset, qint64 count);

    // The data chunk's samples as floats, full scale at -1.0 and 1.0, channels interleaved as stored: PCM of 8
    // (unsigned), 16, 24 or 32 bits, or 32-bit floats; a trailing partial sample is dropped. Nothing when the file
    // cannot be read or holds another format.
    static std::optional<std::vector<float>> readNormalizedSamples(const QString &path, const WavInfo &info);

    // The canonical 44-byte header of a 16-bit PCM file ("fmt " then "data"), for dataBytes of samples.
    static QByteArray canonicalHeader(quint32 dataBytes, quint32 sampleRate, quint16 channels);
    // Writes the sizes of a canonical header for dataBytes of samples (at most 2^32 - 37, so the RIFF size fits)
    // into the open file, whose position it keeps. False when the file refused a write.
    static bool patchSizes(QFileDevice &file, quint32 dataBytes);

private:
    static std::optional<QByteArray> readBytes(const QString &path, qint64 offset, std::optional<qint64> size);
};
