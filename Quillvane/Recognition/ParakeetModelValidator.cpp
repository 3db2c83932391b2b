/*
 * Checks a Parakeet model file by reading its header through the GgmlModelReader helpers,
 * returning the first problem found as text or an empty string. problem(QIODevice) reads the magic
 * and fifteen 32-bit hyper-parameters, then the mel filter bank, window, duration table and
 * vocabulary in that order, bounding each count before skipping the bytes it implies.
 * hparamsProblem checks the hyper-parameters against ranges and divisibility rules.
 * expectedTensors derives the name, shape and type of each tensor those hyper-parameters imply and
 * hands that set to checkTensors along with the reader.
 */
#include "ParakeetModelValidator.h"

#include "GgmlModelReader.h"

#include <ggml.h>

#include <optional>

using namespace GgmlModelReader;

namespace {

// The encoder's three stride-2 convolutions are built in; the header only repeats their factor.
constexpr qint32 kSubsamplingFactor = 8;
// Bounds far above the published model (8192 tokens, 1024 state, 8 heads, 24 layers, 128 mels, a 512-point FFT,
// 5000 frames of context, 256 subsampling channels, kernel 9, 640 prediction units in 2 layers, 5 durations up to
// 4, 10 tokens per step), low enough that nothing the library sizes from them can exhaust memory.
constexpr qint32 kMaxVocabulary = 65536;
constexpr qint32 kMaxAudioContext = 8192;
constexpr qint32 kMaxState = 4096;
constexpr qint32 kMaxHeads = 64;
constexpr qint32 kMaxLayers = 64;
constexpr qint32 kMaxMels = 256;
constexpr qint32 kMaxFft = 4096;
constexpr qint32 kMaxChannels = 1024;
constexpr qint32 kMaxKernel = 63;
constexpr qint32 kMaxPredictionLayers = 8;
constexpr qint32 kMaxDurations = 64;
// Caps each value in the duration table; kMaxDurations caps how many values there are.
constexpr quint32 kMaxDurationValue = 1024;
constexpr qint32 kMaxTokensPerStep = 100;
// Caps the byte length of one vocabulary entry, so with kMaxVocabulary the vocabulary can claim at
// most 64 MiB to skip.
constexpr quint32 kMaxTokenLength = 1024;

// Fields are in the order the header stores them; problem reads them in this same order, so
// reordering one without the other misreads the file.
struct Hparams
{
    qint32 nVocab, nAudioCtx, nAudioState, nAudioHead, nAudioLayer, nMels, ftype, nFft, subsamplingFactor,
        nSubsamplingChannels, nConvKernel, nPredDim, nPredLayers, nTdtDurations, nMaxTokens;
};

QString hparamsProblem(const Hparams &h)
{
    // All thirteen range checks are built first, and the first non-empty message in this order
    // wins; ftype and the subsampling factor are checked elsewhere.
    for (const QString &p : {
             inRange("n_vocab", h.nVocab, 1, kMaxVocabulary),
             inRange("n_audio_ctx", h.nAudioCtx, ParakeetModelValidator::kMinimumAudioContext, kMaxAudioContext),
             inRange("n_audio_state", h.nAudioState, 2, kMaxState),
             inRange("n_audio_head", h.nAudioHead, 1, kMaxHeads),
             inRange("n_audio_layer", h.nAudioLayer, 1, kMaxLayers),
             inRange("n_mels", h.nMels, kSubsamplingFactor, kMaxMels),
             inRange("n_fft", h.nFft, 2, kMaxFft),
             inRange("n_subsampling_channels", h.nSubsamplingChannels, 1, kMaxChannels),
             inRange("n_conv_kernel", h.nConvKernel, 1, kMaxKernel),
             inRange("n_pred_dim", h.nPredDim, 1, kMaxState),
             inRange("n_pred_layers", h.nPredLayers, 1, kMaxPredictionLayers),
             inRange("n_tdt_durations", h.nTdtDurations, 1, kMaxDurations),
             inRange("n_max_tokens", h.nMaxTokens, 1, kMaxTokensPerStep),
         }) {
        if (!p.isEmpty())
            return p;
    }
    // Runs only after the ranges hold, so nAudioHead is at least 1 in the modulo below and nMels
    // is at least 8.
    if (h.subsamplingFactor != kSubsamplingFactor)
        return QStringLiteral("subsampling factor %1 is not %2").arg(h.subsamplingFactor).arg(kSubsamplingFactor);
    // 128 mels pass (128 / 8 = 16), but 100 fail; expectedTensors divides nMels by the factor and
    // needs it exact.
    if (h.nMels % kSubsamplingFactor != 0)
        return QStringLiteral("n_mels = %1 does not divide by the subsampling factor").arg(h.nMels);
    // Relative positions take sine and cosine halves of the state, which the heads share out.
    if (h.nAudioState % 2 != 0 || h.nAudioState % h.nAudioHead != 0)
        return QStringLiteral("n_audio_state = %1 is odd or does not divide between %2 heads")
            .arg(h.nAudioState)
            .arg(h.nAudioHead);
    // Kernel 9 passes, while kernel 8 is rejected.
    if (h.nConvKernel % 2 == 0)
        return QStringLiteral("n_conv_kernel = %1 is even").arg(h.nConvKernel);
    return {};
}

// The tensors whisper.cpp's Parakeet loader creates for these hyper-parameters: it requires every one of them, and
// no other.
ExpectedTensors expectedTensors(const Hparams &h, ggml_type wtype)
{
    // Held as qint64 so the products below are computed in 64 bits.
    const qint64 state = h.nAudioState, channels = h.nSubsamplingChannels, pred = h.nPredDim;
    // K-quant blocks do not divide the prediction width of the published model: those tensors stay F32.
    const qint64 block = ggml_blck_size(wtype);
    // Block size 1 (F32, F16) keeps wtype; a 256-value block with pred 640 leaves 128 over, so
    // every tensor sized by pred is expected as F32.
    const ggml_type predType = block > 1 && pred % block != 0 ? GGML_TYPE_F32 : wtype;

    ExpectedTensors out;
    // Shapes list four dimensions, innermost first, padded with 1; matrix(name, in, n) gives {in,
    // n, 1, 1}.
    const auto add = [&](const QByteArray &name, Shape shape, ggml_type type) { out.insert(name, {shape, type}); };
    const auto vector = [&](const QByteArray &name, qint64 n) { add(name, {n, 1, 1, 1}, GGML_TYPE_F32); };
    const auto matrix = [&](const QByteArray &name, qint64 in, qint64 n, ggml_type type) {
        add(name, {in, n, 1, 1}, type);
    };
    const auto norm = [&](const QByteArray &prefix) {
        vector(prefix + ".weight", state);
        vector(prefix + ".bias", state);
    };

    // With 128 mels and 256 channels this expects 16 × 256 = 4096 inputs by state outputs.
    matrix("encoder.pre_encode.out.weight", h.nMels / kSubsamplingFactor * channels, state, wtype);
    vector("encoder.pre_encode.out.bias", state);
    // Five convolution records: 3 and 6 are 1 × 1 across all channels; 0, 2 and 5 are 3 × 3 with
    // one input channel.
    for (const char *conv : {"0", "2", "3", "5", "6"}) {
        const QByteArray prefix = QByteArray("encoder.pre_encode.conv.") + conv;
        const bool pointwise = qstrcmp(conv, "3") == 0 || qstrcmp(conv, "6") == 0;
        add(prefix + ".weight", pointwise ? Shape{1, 1, channels, channels} : Shape{3, 3, 1, channels}, GGML_TYPE_F32);
        add(prefix + ".bias", {1, 1, channels, 1}, GGML_TYPE_F32);
    }

    // Each encoder layer adds 29 records under "encoder.layers.<i>.".
    for (qint32 i = 0; i < h.nAudioLayer; ++i) {
        const QByteArray p = "encoder.layers." + QByteArray::number(i) + ".";
        norm(p + "norm_feed_forward1");
        matrix(p + "feed_forward1.linear1.weight", state, 4 * state, wtype);
        matrix(p + "feed_forward1.linear2.weight", 4 * state, state, wtype);
        norm(p + "norm_conv");
        // The first pointwise convolution doubles the width: state 1024 gives 2048 outputs.
        matrix(p + "conv.pointwise_conv1.weight", state, 2 * state, wtype);
        matrix(p + "conv.depthwise_conv.weight", h.nConvKernel, state, GGML_TYPE_F32);
        for (const char *field : {"weight", "bias", "running_mean", "running_var"})
            vector(p + "conv.batch_norm." + field, state);
        add(p + "conv.batch_norm.num_batches_tracked", {1, 1, 1, 1}, GGML_TYPE_I32);
        matrix(p + "conv.pointwise_conv2.weight", state, state, wtype);
        norm(p + "norm_self_att");
        // One bias row per head: state 1024 over 8 heads gives 128 × 8, exact because
        // hparamsProblem required divisibility.
        matrix(p + "self_attn.pos_bias_u", state / h.nAudioHead, h.nAudioHead, GGML_TYPE_F32);
        matrix(p + "self_attn.pos_bias_v", state / h.nAudioHead, h.nAudioHead, GGML_TYPE_F32);
        for (const char *projection : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"})
            matrix(p + "self_attn." + projection + ".weight", state, state, wtype);
        norm(p + "norm_feed_forward2");
        matrix(p + "feed_forward2.linear1.weight", state, 4 * state, wtype);
        matrix(p + "feed_forward2.linear2.weight", 4 * state, state, wtype);
        norm(p + "norm_out");
    }

    // One embedding row and one joint output more than the vocabulary: the blank token.
    matrix("decoder.prediction.embed.weight", pred, qint64(h.nVocab) + 1, predType);
    // Each prediction layer has two 4 × pred weight matrices (640 gives 2560) and a single bias
    // vector.
    for (qint32 i = 0; i < h.nPredLayers; ++i) {
        const QByteArray n = QByteArray::number(i);
        matrix("decoder.prediction.dec_rnn.lstm.weight_ih_l" + n, pred, 4 * pred, predType);
        matrix("decoder.prediction.dec_rnn.lstm.weight_hh_l" + n, pred, 4 * pred, predType);
        vector("decoder.prediction.dec_rnn.lstm.bias_h_l" + n, 4 * pred);
    }
    // Vocabulary, durations and the blank: 8192 + 5 + 1 = 8198 joint outputs.
    const qint64 jointOutputs = qint64(h.nVocab) + h.nTdtDurations + 1;
    matrix("joint.pred.weight", pred, pred, predType);
    vector("joint.pred.bias", pred);
    matrix("joint.enc.weight", state, pred, wtype);
    vector("joint.enc.bias", pred);
    matrix("joint.joint_net.2.weight", pred, jointOutputs, predType);
    vector("joint.joint_net.2.bias", jointOutputs);
    return out;
}

} // namespace

// Hands the path to checkFile with the device overload as the check.
QString ParakeetModelValidator::problem(const QString &path)
{
    return checkFile(path, [](QIODevice &device) { return problem(device); });
}

QString ParakeetModelValidator::problem(QIODevice &device)
{
    Reader in(device);
    if (const QString p = readMagic(device, in, "Parakeet"); !p.isEmpty())
        return p;

    // Zero-initialised so no field is left indeterminate.
    Hparams h{};
    for (qint32 *field : {&h.nVocab, &h.nAudioCtx, &h.nAudioState, &h.nAudioHead, &h.nAudioLayer, &h.nMels, &h.ftype,
                          &h.nFft, &h.subsamplingFactor, &h.nSubsamplingChannels, &h.nConvKernel, &h.nPredDim,
                          &h.nPredLayers, &h.nTdtDurations, &h.nMaxTokens}) {
        // The first short read ends the check with the reader's truncation message.
        if (!in.i32(*field))
            return in.truncated();
    }
    if (const QString p = hparamsProblem(h); !p.isEmpty())
        return p;
    // The quantization version rides in the thousands of the ftype.
    const qint32 quantizationVersion = h.ftype / GGML_QNT_VERSION_FACTOR;
    // Factor 1000 splits ftype 2001 into version 2 and weight code 1; a negative ftype is
    // rejected, since its quotient and remainder would be negative.
    if (h.ftype < 0 || quantizationVersion > GGML_QNT_VERSION)
        return QStringLiteral("ftype %1 is out of range").arg(h.ftype);
    // weightType yields nothing for a code with no Parakeet weight type.
    const std::optional<ggml_type> wtype = weightType(h.ftype % GGML_QNT_VERSION_FACTOR);
    if (!wtype)
        return QStringLiteral("ftype %1 is not a Parakeet weight type").arg(h.ftype);

    qint32 filterMels = 0, filterBins = 0;
    if (!in.i32(filterMels) || !in.i32(filterBins))
        return in.truncated();
    // The bank must be n_mels × (n_fft / 2 + 1): a 512-point FFT with 128 mels gives 128 × 257.
    if (filterMels != h.nMels || filterBins != h.nFft / 2 + 1)
        return QStringLiteral("mel filters are %1 x %2, expected %3 x %4")
            .arg(filterMels)
            .arg(filterBins)
            .arg(h.nMels)
            .arg(h.nFft / 2 + 1);
    // Four bytes per value: 128 × 257 × 4 = 131,584 bytes skipped unread.
    if (!in.skip(qint64(filterMels) * filterBins * 4))
        return in.truncated();

    qint32 window = 0;
    if (!in.i32(window))
        return in.truncated();
    // The window may not be longer than the FFT; its samples are skipped at four bytes each.
    if (const QString p = inRange("window length", window, 1, h.nFft); !p.isEmpty())
        return p;
    if (!in.skip(qint64(window) * 4))
        return in.truncated();

    // Each duration is read and bounded, but not kept.
    for (qint32 i = 0; i < h.nTdtDurations; ++i) {
        quint32 duration = 0;
        if (!in.u32(duration))
            return in.truncated();
        if (duration > kMaxDurationValue)
            return QStringLiteral("duration %1 is %2").arg(i).arg(duration);
    }

    // The blank token's id is the file's token count, and the embedding and joint tensors are sized by n_vocab:
    // the two must agree.
    qint32 tokenCount = 0;
    if (!in.i32(tokenCount))
        return in.truncated();
    // Requiring equality also bounds the loop below by kMaxVocabulary.
    if (tokenCount != h.nVocab)
        return QStringLiteral("vocabulary of %1 tokens for n_vocab %2").arg(tokenCount).arg(h.nVocab);
    for (qint32 i = 0; i < tokenCount; ++i) {
        quint32 length = 0;
        if (!in.u32(length))
            return in.truncated();
        // Checked before the skip, so no single entry can move the reader more than 1024 bytes.
        if (length > kMaxTokenLength)
            return QStringLiteral("token %1 claims %2 bytes").arg(i).arg(length);
        if (!in.skip(length))
            return in.truncated();
    }

    // The reader now sits at the first tensor record, so the layout must have been consumed in
    // exactly this order.
    return checkTensors(in, expectedTensors(h, *wtype));
}
