/*
 * Validates a voice-activity model file field by field. problem(path) hands problem(device) to
 * checkFile, and problem(device) reads in order: the magic, a length-bounded model type name that
 * is skipped, three version fields that are ignored, then the nineteen header dimensions, each
 * compared exactly with kDimensions. The tensor records are then checked by checkTensors against
 * the table expectedTensors builds. Each step returns the first problem it finds, and an empty
 * string means none.
 */
#include "VadModelValidator.h"

#include "GgmlModelReader.h"

#include <ggml.h>

#include <array>

using namespace GgmlModelReader;

namespace {

constexpr qint32 kMaxTypeName = 64;

// The header after the model type and version, as the converter writes it for Silero v5 and v6: window and context
// samples, four encoder convolutions (in, out, kernel), the LSTM's input and hidden sizes, the final convolution's.
constexpr std::array<qint32, 19> kDimensions = {512, 64, 4,  129, 128, 3,   128, 64,  3, 64,
                                                64,  3,  64, 128, 3,   128, 128, 128, 1};

ExpectedTensors expectedTensors()
{
    ExpectedTensors out;
    const auto add = [&](const QByteArray &name, Shape shape, ggml_type type) { out.insert(name, {shape, type}); };
    for (int i = 0; i < 4; ++i) {
        // Each encoder convolution's triple starts at 3 + 3*i: for i = 1, kDimensions[6..8] are
        // 128, 64, 3, giving a weight {3, 128, 64, 1} and a bias {64, 1, 1, 1}.
        const qint32 *conv = &kDimensions[size_t(3 + 3 * i)];
        const QByteArray p = "_model.encoder." + QByteArray::number(i) + ".reparam_conv.";
        add(p + "weight", {conv[2], conv[0], conv[1], 1}, GGML_TYPE_F16);
        add(p + "bias", {conv[1], 1, 1, 1}, GGML_TYPE_F32);
    }
    // The LSTM tensors use literal sizes rather than kDimensions; 512 is four times the hidden
    // size 128.
    add("_model.decoder.rnn.weight_ih", {128, 512, 1, 1}, GGML_TYPE_F32);
    add("_model.decoder.rnn.weight_hh", {128, 512, 1, 1}, GGML_TYPE_F32);
    add("_model.decoder.rnn.bias_ih", {512, 1, 1, 1}, GGML_TYPE_F32);
    add("_model.decoder.rnn.bias_hh", {512, 1, 1, 1}, GGML_TYPE_F32);
    add("_model.decoder.decoder.2.weight", {128, 1, 1, 1}, GGML_TYPE_F16);
    add("_model.decoder.decoder.2.bias", {1, 1, 1, 1}, GGML_TYPE_F32);
    add("_model.stft.forward_basis_buffer", {256, 1, 258, 1}, GGML_TYPE_F16);
    return out;
}

} // namespace

QString VadModelValidator::problem(const QString &path)
{
    return checkFile(path, [](QIODevice &device) { return problem(device); });
}

QString VadModelValidator::problem(QIODevice &device)
{
    Reader in(device);
    if (const QString p = readMagic(device, in, "voice-activity"); !p.isEmpty())
        return p;

    qint32 typeLength = 0;
    if (!in.i32(typeLength))
        return in.truncated();
    // A corrupt length is reported as out of range rather than skipped.
    if (const QString p = inRange("model type length", typeLength, 0, kMaxTypeName); !p.isEmpty())
        return p;
    if (!in.skip(typeLength))
        return in.truncated();
    for (int part = 0; part < 3; ++part) { // the version, any
        qint32 ignored = 0;
        if (!in.i32(ignored))
            return in.truncated();
    }
    for (size_t i = 0; i < kDimensions.size(); ++i) {
        qint32 value = 0;
        if (!in.i32(value))
            return in.truncated();
        // A mismatch names the field's index: a window of 256 reports "header field 0 is 256,
        // expected 512".
        if (value != kDimensions[i])
            return QStringLiteral("header field %1 is %2, expected %3").arg(i).arg(value).arg(kDimensions[i]);
    }
    return checkTensors(in, expectedTensors());
}
