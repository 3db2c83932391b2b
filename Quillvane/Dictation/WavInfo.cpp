#include "WavInfo.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

std::optional<WavInfo> WavInfo::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray riff = file.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;

    // Sizes come from the file and may be anything: nothing is allocated by them, and a chunk that would end past
    // the end of the file ends the search.
    const qint64 fileSize = file.size();
    WavInfo info;
    bool haveFormat = false;
    while (true) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return std::nullopt;
        const QByteArray id = header.left(4);
        const qint64 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const qint64 body = file.pos();
        if (id == "data") {
            if (!haveFormat)
                return std::nullopt;
            info.dataOffset = body;
            // A header left unpatched (size 0 or larger than the file) must not inflate the duration.
            info.dataSize = std::min(size, fileSize - body);
            return info;
        }
        const qint64 next = body + size + (size & 1); // chunks are padded to an even length
        if (size > fileSize - body)
            return std::nullopt;
        if (id == "fmt ") {
            constexpr qint64 kFormatFields = 16; // what follows (an extension's size and fields) is not needed
            if (size < kFormatFields)
                return std::nullopt;
            const QByteArray fmt = file.read(kFormatFields);
            if (fmt.size() != kFormatFields)
                return std::nullopt;
            const char *d = fmt.constData();
            info.formatTag = qFromLittleEndian<quint16>(d);
            info.channels = qFromLittleEndian<quint16>(d + 2);
            info.sampleRate = qFromLittleEndian<quint32>(d + 4);
            info.byteRate = qFromLittleEndian<quint32>(d + 8);
            info.bitsPerSample = qFromLittleEndian<quint16>(d + 14);
            haveFormat = true;
        }
        // An empty chunk is skipped like any other; a pad byte missing at the very end is no fault.
        if (!file.seek(std::min(next, fileSize)))
            return std::nullopt;
    }
}

QByteArray WavInfo::canonicalHeader(quint32 dataBytes, quint32 sampleRate, quint16 channels)
{
    char header[kCanonicalHeaderSize];
    const quint16 blockAlign = quint16(channels * 2);
    std::memcpy(header, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, header + 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, header + 16); // fmt chunk size
    qToLittleEndian<quint16>(1, header + 20);  // PCM
    qToLittleEndian<quint16>(channels, header + 22);
    qToLittleEndian<quint32>(sampleRate, header + 24);
    qToLittleEndian<quint32>(sampleRate * blockAlign, header + 28); // byte rate
    qToLittleEndian<quint16>(blockAlign, header + 32);
    qToLittleEndian<quint16>(16, header + 34); // bits per sample
    std::memcpy(header + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, header + 40);
    return QByteArray(header, kCanonicalHeaderSize);
}
