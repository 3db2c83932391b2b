/*
 * Reads and writes RIFF WAVE files through QFile and Qt's little-endian helpers. readInfo walks
 * the chunk list to fill a WavInfo with the format fields and the data chunk's offset and clamped
 * size. The sample readers all go through readBytes, which checks the offset and length against
 * the file's size before reading, so no allocation follows an unchecked header size.
 * canonicalHeader builds the fixed 44-byte header for 16-bit PCM, and patchSizes rewrites its two
 * size fields in place as data grows.
 */
#include "WavFile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <limits>

std::optional<WavInfo> WavFile::readInfo(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The 12-byte RIFF header is "RIFF", a 4-byte size that is not used here, then "WAVE".
    const QByteArray riff = file.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return std::nullopt;

    // A chunk that would end past the end of the file ends the search.
    const qint64 fileSize = file.size();
    WavInfo info;
    bool haveFormat = false;
    // Each pass reads one 8-byte chunk header and either returns at "data" or seeks past the body;
    // the loop ends only by returning, so a file without a data chunk fails when the header read
    // comes up short at its end.
    while (true) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return std::nullopt;
        const QByteArray id = header.left(4);
        // Read as unsigned 32 bits into a 64-bit value, so a size such as 0xFFFFFFFF stays
        // positive and the sums below cannot overflow.
        const qint64 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const qint64 body = file.pos();
        // The data body itself is never read here, and a "fmt " chunk must have come first, so a
        // returned info always carries format fields.
        if (id == "data") {
            if (!haveFormat)
                return std::nullopt;
            // For a 1000-byte file whose data body starts at 44 and whose size field says
            // 0xFFFFFFFF, dataSize below becomes 956.
            info.dataOffset = body;
            // A header left unpatched (size 0 or larger than the file) must not inflate the duration.
            info.dataSize = std::min(size, fileSize - body);
            return info;
        }
        const qint64 next = body + size + (size & 1); // chunks are padded to an even length
        if (size > fileSize - body)
            return std::nullopt;
        if (id == "fmt ") {
            // An extended format chunk is read for its first 16 bytes only; the seek at the end of
            // the pass skips the rest, and formatTag then holds the extensible tag.
            constexpr qint64 kFormatFields = 16; // what follows (an extension's size and fields) is not needed
            if (size < kFormatFields)
                return std::nullopt;
            const QByteArray fmt = file.read(kFormatFields);
            if (fmt.size() != kFormatFields)
                return std::nullopt;
            const char *d = fmt.constData();
            // Offset 12 holds the block alignment, which is not kept.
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

// Reads exactly size bytes from offset, or everything from offset to the end when size is absent;
// the length is compared with the file size first, so a huge requested size is refused without
// allocating.
std::optional<QByteArray> WavFile::readBytes(const QString &path, qint64 offset, std::optional<qint64> size)
{
    QFile file(path);
    if (offset < 0 || (size && *size < 0) || !file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return std::nullopt;
    const qint64 available = std::max<qint64>(0, file.size() - offset);
    if (size && *size > available)
        return std::nullopt;
    // A read returning fewer bytes than wanted fails the call instead of giving a short array.
    const qint64 wanted = size.value_or(available);
    QByteArray bytes = file.read(wanted);
    if (bytes.size() != wanted)
        return std::nullopt;
    return bytes;
}

std::optional<std::vector<float>> WavFile::readNormalizedSamples(const QString &path, const WavInfo &info)
{
    const int bytesPerSample = info.bitsPerSample / 8;
    // Integer PCM of 1 to 4 whole bytes, or floats of exactly 32 bits; every other tag, the
    // extensible one included, and widths such as 12 bits yield nothing.
    const bool integer =
        info.formatTag == kFormatPcm && info.bitsPerSample % 8 == 0 && bytesPerSample >= 1 && bytesPerSample <= 4;
    const bool floating = info.formatTag == kFormatFloat && info.bitsPerSample == 32;
    if (!integer && !floating)
        return std::nullopt;
    const std::optional<QByteArray> bytes = readBytes(path, info.dataOffset, info.dataSize);
    if (!bytes)
        return std::nullopt;
    // Integer division drops a trailing partial sample: 10 bytes of 24-bit audio give 3 samples.
    std::vector<float> samples(size_t(bytes->size() / bytesPerSample));
    const auto *data = reinterpret_cast<const uchar *>(bytes->constData());
    for (size_t i = 0; i < samples.size(); ++i) {
        const uchar *at = data + i * bytesPerSample;
        if (floating) {
            samples[i] = qFromLittleEndian<float>(at);
        } else if (bytesPerSample == 1) {
            // 0 maps to -1.0, 128 to 0 and 255 to about 0.992.
            samples[i] = (int(at[0]) - 128) / 128.0f; // 8-bit WAV samples are unsigned
        } else {
            // The sample's bytes into the top of a 32-bit value, which keeps its sign.
            quint32 value = 0;
            // For 24-bit bytes 00 00 80 (-8388608) the shifts are 8, 16 and 24, giving 0x80000000,
            // which as qint32 is -2^31 and divides to exactly -1.0.
            for (int b = 0; b < bytesPerSample; ++b)
                value |= quint32(at[b]) << (8 * (4 - bytesPerSample + b));
            // Dividing by 2^31 scales every width alike: the most negative value maps to -1.0, the
            // largest positive to just below 1.0.
            samples[i] = float(double(qint32(value)) / 2147483648.0);
        }
    }
    return samples;
}

std::optional<std::vector<qint16>> WavFile::readPcm16(const QString &path, qint64 offset, std::optional<qint64> count)
{
    // A count becomes count * 2 bytes; counts above half of qint64's maximum are refused before
    // that product could overflow.
    std::optional<QByteArray> bytes;
    if (count)
        bytes = *count <= std::numeric_limits<qint64>::max() / 2 ? readBytes(path, offset, *count * 2) : std::nullopt;
    else
        bytes = readBytes(path, offset, std::nullopt);
    if (!bytes)
        return std::nullopt;
    // Without a count a trailing odd byte is dropped by this division; with one, readBytes already
    // made the length exactly count * 2.
    std::vector<qint16> samples(size_t(bytes->size() / 2));
    // No samples, no copy: an empty vector's storage may be null, which the copy must never be handed.
    if (!samples.empty())
        qFromLittleEndian<qint16>(bytes->constData(), qsizetype(samples.size()), samples.data());
    return samples;
}

std::optional<std::vector<float>> WavFile::readFloat32(const QString &path, qint64 offset, qint64 count)
{
    // Negative counts, and counts whose byte length count * 4 would overflow, are refused before
    // readBytes is asked.
    if (count < 0 || count > std::numeric_limits<qint64>::max() / 4)
        return std::nullopt;
    const std::optional<QByteArray> bytes = readBytes(path, offset, count * 4);
    if (!bytes)
        return std::nullopt;
    std::vector<float> samples(static_cast<size_t>(count));
    // Each float is converted from its own 4-byte offset by qFromLittleEndian, so the byte array's
    // alignment does not matter.
    for (qint64 i = 0; i < count; ++i)
        samples[size_t(i)] = qFromLittleEndian<float>(bytes->constData() + 4 * i);
    return samples;
}

// RIFF header in bytes 0 to 11, the 16-byte fmt chunk with its 8-byte header in 12 to 35, the data
// header in 36 to 43; the RIFF size counts everything after its own field, hence 36 plus the data.
// Bits per sample is fixed at 16, so mono at 16000 Hz gives a block alignment of 2 and a byte rate
// of 32000.
QByteArray WavFile::canonicalHeader(quint32 dataBytes, quint32 sampleRate, quint16 channels)
{
    char header[kCanonicalHeaderSize];
    const quint16 blockAlign = quint16(channels * 2);
    std::memcpy(header, "RIFF", 4);
    qToLittleEndian<quint32>(36 + dataBytes, header + 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, header + 16); // fmt chunk size
    qToLittleEndian<quint16>(kFormatPcm, header + 20);
    qToLittleEndian<quint16>(channels, header + 22);
    qToLittleEndian<quint32>(sampleRate, header + 24);
    qToLittleEndian<quint32>(sampleRate * blockAlign, header + 28); // byte rate
    qToLittleEndian<quint16>(blockAlign, header + 32);
    qToLittleEndian<quint16>(16, header + 34); // bits per sample
    std::memcpy(header + 36, "data", 4);
    qToLittleEndian<quint32>(dataBytes, header + 40);
    return QByteArray(header, kCanonicalHeaderSize);
}

bool WavFile::patchSizes(QFileDevice &file, quint32 dataBytes)
{
    // Remembered so the final seek puts the file back where writing left off.
    const qint64 end = file.pos();
    char riffSize[4];
    char dataSize[4];
    // Summed in 64 bits and stored as 32; within the stated bound of 2^32 - 37 bytes the result is
    // exact.
    qToLittleEndian(quint32(36 + quint64(dataBytes)), riffSize);
    qToLittleEndian(dataBytes, dataSize);
    // Offsets 4 and 40 are the RIFF and data size fields that canonicalHeader lays out; the chain
    // stops at the first seek or write that fails.
    return file.seek(4) && file.write(riffSize, 4) == 4 && file.seek(40) && file.write(dataSize, 4) == 4 &&
           file.seek(end);
}
