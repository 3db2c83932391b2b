#include "WhisperModelValidator.h"

#include "GgmlModelReader.h"

#include <ggml.h>

#include <optional>

using namespace GgmlModelReader;

namespace {

constexpr qint32 kFftBins = 201; // whisper's filter bank covers 201 bins of a 400-point FFT
// Every published whisper model has these context sizes; the library sizes its buffers from them.
constexpr qint32 kAudioContext = 1500;
constexpr qint32 kTextContext = 448;
// Far above anything real (state 1280, 20 heads, 32 layers, tokens of a few dozen bytes, names under 64), low enough
// that nothing derived from them can exhaust memory.
constexpr qint32 kMaxState = 4096;
constexpr qint32 kMaxHeads = 64;
constexpr qint32 kMaxLayers = 64;
constexpr quint32 kMaxTokenLength = 1024;
constexpr qint32 kMinFileTokens = 256; // at least the single-byte tokens

struct Hparams
{
    qint32 nVocab, nAudioCtx, nAudioState, nAudioHead, nAudioLayer, nTextCtx, nTextState, nTextHead, nTextLayer, nMels,
        ftype;
};

// The tensors whisper.cpp creates for these hyper-parameters: it requires every one of them, and no other.
ExpectedTensors expectedTensors(const Hparams &h, ggml_type wtype)
{
    const qint64 a = h.nAudioState, t = h.nTextState;
    const ggml_type convType = GGML_TYPE_F16;
    ExpectedTensors out;
    const auto add = [&](const QByteArray &name, Shape shape, ggml_type type) { out.insert(name, {shape, type}); };
    const auto vector = [&](const QByteArray &name, qint64 n) { add(name, {n, 1, 1, 1}, GGML_TYPE_F32); };
    const auto matrix = [&](const QByteArray &name, qint64 nIn, qint64 nOut) { add(name, {nIn, nOut, 1, 1}, wtype); };
    const auto attention = [&](const QByteArray &p, qint64 n) {
        matrix(p + ".query.weight", n, n);
        vector(p + ".query.bias", n);
        matrix(p + ".key.weight", n, n);
        matrix(p + ".value.weight", n, n);
        vector(p + ".value.bias", n);
        matrix(p + ".out.weight", n, n);
        vector(p + ".out.bias", n);
    };
    const auto block = [&](const QByteArray &p, qint64 n) {
        vector(p + "mlp_ln.weight", n);
        vector(p + "mlp_ln.bias", n);
        matrix(p + "mlp.0.weight", n, 4 * n);
        vector(p + "mlp.0.bias", 4 * n);
        matrix(p + "mlp.2.weight", 4 * n, n);
        vector(p + "mlp.2.bias", n);
        vector(p + "attn_ln.weight", n);
        vector(p + "attn_ln.bias", n);
        attention(p + "attn", n);
    };

    add("encoder.positional_embedding", {a, h.nAudioCtx, 1, 1}, GGML_TYPE_F32);
    add("encoder.conv1.weight", {3, h.nMels, a, 1}, convType);
    add("encoder.conv1.bias", {1, a, 1, 1}, GGML_TYPE_F32);
    add("encoder.conv2.weight", {3, a, a, 1}, convType);
    add("encoder.conv2.bias", {1, a, 1, 1}, GGML_TYPE_F32);
    vector("encoder.ln_post.weight", a);
    vector("encoder.ln_post.bias", a);
    for (int i = 0; i < h.nAudioLayer; ++i)
        block("encoder.blocks." + QByteArray::number(i) + ".", a);

    add("decoder.positional_embedding", {t, h.nTextCtx, 1, 1}, GGML_TYPE_F32);
    matrix("decoder.token_embedding.weight", t, h.nVocab);
    vector("decoder.ln.weight", t);
    vector("decoder.ln.bias", t);
    for (int i = 0; i < h.nTextLayer; ++i) {
        const QByteArray p = "decoder.blocks." + QByteArray::number(i) + ".";
        block(p, t);
        vector(p + "cross_attn_ln.weight", t);
        vector(p + "cross_attn_ln.bias", t);
        attention(p + "cross_attn", t);
    }
    return out;
}

} // namespace

QString WhisperModelValidator::problem(const QString &path)
{
    return checkFile(path, [](QIODevice &device) { return problem(device); });
}

QString WhisperModelValidator::problem(QIODevice &device)
{
    Reader in(device);
    if (const QString p = readMagic(device, in, "whisper"); !p.isEmpty())
        return p;

    Hparams h{};
    for (qint32 *field : {&h.nVocab, &h.nAudioCtx, &h.nAudioState, &h.nAudioHead, &h.nAudioLayer, &h.nTextCtx,
                          &h.nTextState, &h.nTextHead, &h.nTextLayer, &h.nMels, &h.ftype}) {
        if (!in.i32(*field))
            return in.truncated();
    }
    // 51864 English-only, 51865 multilingual, 51866 large-v3 (one more language): the special token ids derive
    // from it, so no other value works.
    if (h.nVocab < 51864 || h.nVocab > 51866)
        return QStringLiteral("n_vocab = %1 is not a whisper vocabulary").arg(h.nVocab);
    if (h.nAudioCtx != kAudioContext || h.nTextCtx != kTextContext)
        return QStringLiteral("context sizes %1/%2 are not whisper's").arg(h.nAudioCtx).arg(h.nTextCtx);
    if (h.nMels != 80 && h.nMels != 128)
        return QStringLiteral("n_mels = %1 is not 80 or 128").arg(h.nMels);
    for (const QString &p :
         {inRange("n_audio_state", h.nAudioState, 1, kMaxState), inRange("n_audio_head", h.nAudioHead, 1, kMaxHeads),
          inRange("n_audio_layer", h.nAudioLayer, 1, kMaxLayers), inRange("n_text_state", h.nTextState, 1, kMaxState),
          inRange("n_text_head", h.nTextHead, 1, kMaxHeads), inRange("n_text_layer", h.nTextLayer, 1, kMaxLayers)}) {
        if (!p.isEmpty())
            return p;
    }
    if (h.nAudioState != h.nTextState)
        return QStringLiteral("the audio and text state sizes differ");
    if (h.nAudioState % h.nAudioHead != 0 || h.nTextState % h.nTextHead != 0)
        return QStringLiteral("the state size does not divide between the heads");
    // The quantization version rides in the thousands of the ftype.
    const qint32 quantizationVersion = h.ftype / GGML_QNT_VERSION_FACTOR;
    const qint32 ftype = h.ftype % GGML_QNT_VERSION_FACTOR;
    if (h.ftype < 0 || quantizationVersion > GGML_QNT_VERSION)
        return QStringLiteral("ftype %1 is out of range").arg(h.ftype);
    // All-F32 loads, then aborts the process in the first encode.
    if (ftype == 0)
        return QStringLiteral("all-F32 models (ftype 0) are not supported");
    const std::optional<ggml_type> wtype = weightType(ftype);
    if (!wtype)
        return QStringLiteral("ftype %1 is not a whisper weight type").arg(h.ftype);

    qint32 filterMels = 0, filterBins = 0;
    if (!in.i32(filterMels) || !in.i32(filterBins))
        return in.truncated();
    if (filterMels != h.nMels || filterBins != kFftBins)
        return QStringLiteral("mel filters are %1 x %2, expected %3 x %4")
            .arg(filterMels)
            .arg(filterBins)
            .arg(h.nMels)
            .arg(kFftBins);
    if (!in.skip(qint64(filterMels) * filterBins * 4))
        return in.truncated();

    qint32 tokenCount = 0;
    if (!in.i32(tokenCount))
        return in.truncated();
    if (tokenCount < kMinFileTokens || tokenCount > h.nVocab)
        return QStringLiteral("vocabulary of %1 tokens for n_vocab %2").arg(tokenCount).arg(h.nVocab);
    // The decoder looks the blank token up by its text, and a vocabulary without it throws out of the library in the
    // first transcription. Every real one has it (id 220).
    bool hasBlank = false;
    for (qint32 i = 0; i < tokenCount; ++i) {
        quint32 length = 0;
        if (!in.u32(length))
            return in.truncated();
        if (length > kMaxTokenLength)
            return QStringLiteral("token %1 claims %2 bytes").arg(i).arg(length);
        if (length == 1) {
            QByteArray token;
            if (!in.bytes(token, 1))
                return in.truncated();
            hasBlank = hasBlank || token == " ";
        } else if (!in.skip(length)) {
            return in.truncated();
        }
    }
    if (!hasBlank)
        return QStringLiteral("the vocabulary has no blank token \" \"");

    return checkTensors(in, expectedTensors(h, *wtype));
}
