/*
 * Checks the structure of ggml model files by reading their headers and skipping their weights.
 * checkFile opens a path and hands the device to a caller's check. That check can call readMagic
 * and then checkTensors through one Reader on the same device, and both then share its position.
 * Reader keeps its own offset against the size taken when it was built, so each read is refused
 * before it could pass the end. checkTensors walks the tensor records and erases each name it
 * finds from its own copy of the expected set, and dataSize decides whether a record's type takes
 * the same bytes as the expected one.
 */
#include "GgmlModelReader.h"

#include <QFile>

#include <QtEndian>

#include <ggml.h>

#include <limits>

namespace GgmlModelReader {

namespace {

// checkTensors refuses any name length outside 1..255 before it reads the name.
constexpr qint32 kMaxNameLength = 255;

// A type whose size ggml can tell; removed and unknown numbers have none.
bool isKnownType(qint32 type)
{
    // The range test comes first, so no out-of-range number is cast to ggml_type and passed to
    // ggml.
    return type >= 0 && type < GGML_TYPE_COUNT && ggml_blck_size(ggml_type(type)) > 0 &&
           ggml_type_size(ggml_type(type)) > 0;
}

} // namespace

std::optional<ggml_type> weightType(qint32 ftype)
{
    // Numbers not listed here (4 to 6, negatives, anything above 14) give nothing.
    switch (ftype) {
    case 0:
        return GGML_TYPE_F32;
    case 1:
        return GGML_TYPE_F16;
    case 2:
        return GGML_TYPE_Q4_0;
    case 3:
        return GGML_TYPE_Q4_1;
    case 7:
        return GGML_TYPE_Q8_0;
    case 8:
        return GGML_TYPE_Q5_0;
    case 9:
        return GGML_TYPE_Q5_1;
    case 10:
        return GGML_TYPE_Q2_K;
    case 11:
        return GGML_TYPE_Q3_K;
    case 12:
        return GGML_TYPE_Q4_K;
    case 13:
        return GGML_TYPE_Q5_K;
    case 14:
        return GGML_TYPE_Q6_K;
    default:
        return std::nullopt;
    }
}

QString checkFile(const QString &path, QString (*check)(QIODevice &))
{
    QFile file(path);
    // On failure the check never runs, and the reason carries Qt's own error text.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open the file: %1").arg(file.errorString());
    return check(file);
}

QString readMagic(QIODevice &device, Reader &in, const char *kind)
{
    constexpr quint32 kGgmlMagic = 0x67676d6c;
    // Rewinding to byte 0 needs a random-access device, so a sequential one is refused instead of
    // being read from wherever it stands.
    if (!device.isOpen() || device.isSequential())
        return QStringLiteral("the model is not a readable file");
    if (!device.seek(0))
        return QStringLiteral("cannot read the file");
    quint32 magic = 0;
    // A file shorter than 4 bytes stops here with the Reader's truncation message.
    if (!in.u32(magic))
        return in.truncated();
    // The value is printed as 8 zero-padded hex digits, so a magic of 0x1234 shows as 0x00001234.
    if (magic != kGgmlMagic)
        return QStringLiteral("not a ggml %1 model (magic 0x%2)")
            .arg(QLatin1String(kind))
            .arg(magic, 8, 16, QLatin1Char('0'));
    return {};
}

// The size is fixed when the Reader is built, and remaining() and every bound check compare
// against it.
Reader::Reader(QIODevice &device)
    : m_device(device)
    , m_size(device.size())
{
}

bool Reader::u32(quint32 &value)
{
    char raw[4];
    // The remaining count is tested first, so a short file fails without a partial read, and m_pos
    // only advances on success.
    if (remaining() < 4 || m_device.read(raw, 4) != 4)
        return false;
    m_pos += 4;
    // The bytes are little-endian: 01 00 00 00 reads as 1.
    value = qFromLittleEndian<quint32>(raw);
    return true;
}

bool Reader::i32(qint32 &value)
{
    quint32 raw = 0;
    if (!u32(raw))
        return false;
    // The bits are reinterpreted as two's complement, so 0xFFFFFFFF becomes -1, which the callers'
    // range checks then reject.
    value = qint32(raw);
    return true;
}

bool Reader::bytes(QByteArray &out, qint64 count)
{
    // A negative count, or one that runs past the end, is refused before anything is read.
    if (count < 0 || remaining() < count)
        return false;
    out = m_device.read(count);
    if (out.size() != count)
        return false;
    m_pos += count;
    return true;
}

bool Reader::skip(qint64 count)
{
    if (count < 0 || remaining() < count)
        return false;
    // The position moves first because the large-skip path seeks to the new absolute m_pos.
    m_pos += count;
    // Sequential small skips (a vocabulary) stay in the device's buffer; large ones seek.
    if (count <= 4096)
        return m_device.skip(count) == count;
    return m_device.seek(m_pos);
}

QString Reader::truncated() const
{
    // A failed read leaves m_pos unchanged, so this names the offset where that read started.
    return QStringLiteral("the file ends early (at byte %1)").arg(m_pos);
}

std::optional<qint64> dataSize(const Shape &shape, qint32 type)
{
    if (!isKnownType(type))
        return std::nullopt;
    const qint64 block = ggml_blck_size(ggml_type(type));
    // Rows must split into whole blocks along the innermost extent: with a 32-element block, an
    // extent of 48 gives nothing and 64 gives two blocks per row.
    if (shape[0] % block != 0)
        return std::nullopt;
    qint64 elements = 1;
    for (qint64 n : shape)
        elements *= n;
    // The block count is taken before multiplying: shape {64,2,1,1} with 32-element blocks of 18
    // bytes gives 128/32*18 = 144 bytes.
    return elements / block * qint64(ggml_type_size(ggml_type(type)));
}

QString inRange(const char *name, qint64 value, qint64 low, qint64 high)
{
    if (value >= low && value <= high)
        return {};
    // For example, "dims = 9 is outside 1..4".
    return QStringLiteral("%1 = %2 is outside %3..%4").arg(QLatin1String(name)).arg(value).arg(low).arg(high);
}

QString checkTensors(Reader &in, ExpectedTensors expected)
{
    const qsizetype expectedCount = expected.size();
    // The loop stops only at zero remaining bytes, so the records must end exactly at the end of
    // the file.
    while (in.remaining() > 0) {
        const qint64 recordStart = in.pos();
        qint32 dims = 0, nameLength = 0, type = 0;
        // Fewer than 12 bytes where a record should start counts as stray trailing bytes, not as
        // truncation.
        if (!in.i32(dims) || !in.i32(nameLength) || !in.i32(type))
            return QStringLiteral("%1 stray bytes after the last tensor").arg(in.size() - recordStart);
        if (dims < 0 || dims > 4)
            return QStringLiteral("tensor record at byte %1 has %2 dimensions").arg(recordStart).arg(dims);
        if (nameLength < 1 || nameLength > kMaxNameLength)
            return QStringLiteral("tensor record at byte %1 has a name of %2 bytes").arg(recordStart).arg(nameLength);
        if (!isKnownType(type))
            return QStringLiteral("tensor record at byte %1 has unknown type %2").arg(recordStart).arg(type);

        // Unused dimensions stay 1, which matches the padding of the expected shapes.
        Shape shape{1, 1, 1, 1};
        qint64 elements = 1;
        for (qint32 d = 0; d < dims; ++d) {
            qint32 n = 0;
            if (!in.i32(n))
                return in.truncated();
            if (n < 1)
                return QStringLiteral("tensor record at byte %1 has extent %2").arg(recordStart).arg(n);
            shape[size_t(d)] = n;
            elements *= n;
            // The libraries count elements in 32 bits.
            if (elements > std::numeric_limits<qint32>::max())
                return QStringLiteral("tensor record at byte %1 is too large").arg(recordStart);
        }
        QByteArray name;
        if (!in.bytes(name, nameLength))
            return in.truncated();

        const auto it = expected.constFind(name);
        // Found entries are erased below, so a repeated name fails here too; the name is printed
        // as hex because it may hold any bytes.
        if (it == expected.constEnd())
            return QStringLiteral("unexpected or repeated tensor '%1'").arg(QString::fromLatin1(name.toHex()));
        if (it->shape != shape)
            return QStringLiteral("tensor '%1' has the wrong shape").arg(QString::fromLatin1(name));
        // The library reads as many bytes as its own type takes; the record's type must come to the same.
        const std::optional<qint64> bytes = dataSize(shape, type);
        // Byte sizes are compared, not type numbers, so a record of another type passes when its
        // data takes the same bytes.
        if (!bytes || bytes != dataSize(it->shape, it->type))
            return QStringLiteral("tensor '%1' has the wrong type %2").arg(QString::fromLatin1(name)).arg(type);
        // This fails when the tensor's data would run past the end of the file.
        if (!in.skip(*bytes))
            return QStringLiteral("the file ends inside tensor '%1'").arg(QString::fromLatin1(name));
        expected.erase(it);
    }
    // Missing tensors are counted against the original set, as in "2 of 40 tensors are missing".
    if (!expected.isEmpty())
        return QStringLiteral("%1 of %2 tensors are missing").arg(expected.size()).arg(expectedCount);
    return {};
}

} // namespace GgmlModelReader
