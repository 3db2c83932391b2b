#pragma once

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>

#include <ggml.h>

#include <array>
#include <optional>

// The pieces the model structure checks share: little-endian reads that never pass the end of the file, and the
// walk over the tensor records against the tensors a header implies. Reads headers only, never the weights.
namespace GgmlModelReader {

using Shape = std::array<qint64, 4>; // innermost first, padded with 1

struct ExpectedTensor
{
    Shape shape;
    qint32 type; // a ggml type; the file's record may name another of the same byte size
};
using ExpectedTensors = QHash<QByteArray, ExpectedTensor>;

class Reader
{
public:
    explicit Reader(QIODevice &device);

    qint64 size() const { return m_size; }
    qint64 pos() const { return m_pos; }
    qint64 remaining() const { return m_size - m_pos; }

    bool u32(quint32 &value);
    bool i32(qint32 &value);
    bool bytes(QByteArray &out, qint64 count);
    bool skip(qint64 count);

    QString truncated() const;

private:
    QIODevice &m_device;
    qint64 m_size;
    qint64 m_pos = 0;
};

// Opens the file read-only and runs `check` on it; otherwise says why it could not be opened.
QString checkFile(const QString &path, QString (*check)(QIODevice &));

// Rewinds a readable, seekable device and reads the ggml magic at its start through `in` (made on that device);
// empty when it is there, else what is wrong, naming the model `kind` the file should be.
QString readMagic(QIODevice &device, Reader &in, const char *kind);

// The weight type of each ftype (quantization version removed) that whisper.cpp's converters and quantizer write,
// all-F32 (0) included: an engine that cannot run it refuses it before asking.
std::optional<ggml_type> weightType(qint32 ftype);

// Bytes of a tensor of this shape and ggml type, or nothing when its rows do not split into whole blocks or the
// type is unknown.
std::optional<qint64> dataSize(const Shape &shape, qint32 type);

// Empty when `value` lies in [low, high], else what is wrong with it.
QString inRange(const char *name, qint64 value, qint64 low, qint64 high);

// Reads tensor records to the end of the file: each must be one of `expected`, once, of its shape and byte size,
// and all of them must be there, ending exactly at the end of the file. Empty when they are.
QString checkTensors(Reader &in, ExpectedTensors expected);

} // namespace GgmlModelReader
