/*
 * Writes small synthetic model files for tests in a ggml layout: whisper-style and parakeet-style
 * speech models and a voice-activity model, plus damaged copies of any existing file. Each model
 * writer first checks its shape struct through problem(), then streams through one GgmlFile:
 * magic, hyperparameters, mel filters (and, for parakeet, window and durations), vocabulary, then
 * named tensors filled from one seeded Rng in a fixed order. GgmlFile holds the first write error
 * or size mismatch and reports it only from commit(), which then discards the half-written file.
 * writeModel maps the preset names from kinds() to these writers. The damaged-copy helpers read a
 * whole file, cut or overwrite bytes, and save the result through QSaveFile.
 */
#include "ModelGenerator.h"

#include <QFile>
#include <QFloat16>
#include <QSaveFile>
#include <QSysInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <vector>

namespace ModelGenerator {
namespace {

// Places the mel filter centres for both speech writers; the VAD writer does not use it.
constexpr int kSampleRate = 16000;
// Also fixes the filter-bank row width that vocabularyOffset() counts for whisper files.
constexpr int kWhisperFft = 400; // whisper's filter bank covers 201 bins of a 400-point FFT

// Written as the tensor's type tag; only these two tags are ever produced, matching the ftype 0 or
// 1 that problem() accepts.
enum class TensorType : qint32 { F32 = 0, F16 = 1 };

// splitmix64 with Box-Muller on top: the <random> distributions differ between standard libraries, and the
// files must be the same everywhere for a given seed.
class Rng
{
public:
    // The +1 keeps seed 0 from giving a zero state, and because the multiplier is odd, distinct
    // 32-bit seeds always start from distinct states.
    explicit Rng(quint32 seed)
        : m_state(0x9e3779b97f4a7c15ull * (quint64(seed) + 1))
    {
    }

    double uniform()
    {
        // Adding the constant first means each call moves to a new state even when the mixed
        // output is discarded.
        quint64 z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        // Keeps the top 53 bits and scales them by 2^-53, so results lie in [0, 1 - 2^-53] and
        // never reach 1.
        return double(z >> 11) * 0x1.0p-53;
    }

    // Box-Muller fills two outputs per pair of draws; with an odd count the last sine is dropped,
    // so count 3 still uses four uniform() calls and the stream moves as if count were 4.
    std::vector<float> normal(qsizetype count, double stddev)
    {
        std::vector<float> out(static_cast<size_t>(count));
        for (size_t i = 0; i < out.size(); i += 2) {
            // 1 - uniform() lies in (0, 1], so the logarithm never sees zero and the radius stays
            // finite.
            const double radius = stddev * std::sqrt(-2.0 * std::log(1.0 - uniform()));
            const double angle = 2.0 * std::numbers::pi * uniform();
            out[i] = float(radius * std::cos(angle));
            if (i + 1 < out.size())
                out[i + 1] = float(radius * std::sin(angle));
        }
        return out;
    }

    // One draw per value, giving floats in [low, high); the parakeet writer uses it for batch-norm
    // variances.
    std::vector<float> uniform(qsizetype count, double low, double high)
    {
        std::vector<float> out(static_cast<size_t>(count));
        for (float &value : out)
            value = float(low + (high - low) * uniform());
        return out;
    }

private:
    quint64 m_state;
};

// An empty list gives 1, which is how a scalar tensor gets one value; {3, 80, 384} gives 92160.
// Each factor widens to qint64 as it is multiplied.
qint64 elementCount(std::initializer_list<qint32> ne)
{
    qint64 count = 1;
    for (qint32 n : ne)
        count *= n;
    return count;
}

// Gives the constant tensors (norm weights, zero biases, the energy detector's fixed weights).
std::vector<float> filled(qsizetype count, float value)
{
    return std::vector<float>(size_t(count), value);
}

// Streams a ggml file into a QSaveFile, so a failed or abandoned write never leaves a partial model behind.
class GgmlFile
{
public:
    // Only names the target; open() must succeed before any write reaches the file.
    explicit GgmlFile(const QString &path)
        : m_file(path)
    {
    }

    // On failure the message goes to error when it is non-null, and the caller returns false
    // without writing.
    bool open(QString *error)
    {
        if (m_file.open(QIODevice::WriteOnly))
            return true;
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString());
        return false;
    }

    // Both write exactly 4 bytes, least significant first, whatever the host byte order.
    void i32(qint32 value) { putLe(value); }
    void u32(quint32 value) { putLe(value); }

    // Writes only the raw values with no count, so the caller writes any length field the reader
    // expects before the data.
    void floats(const std::vector<float> &values)
    {
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            put(values.data(), qsizetype(values.size() * sizeof(float)));
        } else {
            for (float value : values)
                putLe(value);
        }
    }

    // The byte count comes first as an i32, then the bytes with no terminator: a one-byte token
    // takes 5 bytes in the file.
    void lengthPrefixed(const QByteArray &bytes)
    {
        i32(qint32(bytes.size()));
        put(bytes.constData(), bytes.size());
    }

    // `ne` is innermost first (the numpy shape reversed); an empty `ne` is a scalar, written with n_dims 0.
    void tensor(const QByteArray &name, std::initializer_list<qint32> ne, TensorType type,
                const std::vector<float> &values)
    {
        // Checking before the header means a mismatched tensor writes nothing at all.
        const qint64 count = elementCount(ne);
        if (count != qint64(values.size())) {
            // Storing the message also stops every later put(), so commit() reports this mismatch
            // and drops the file.
            m_failure = QStringLiteral("internal error: %1 has %2 values for %3 elements")
                            .arg(QString::fromLatin1(name))
                            .arg(values.size())
                            .arg(count);
            return;
        }
        // Header order is n_dims, name length, type tag, the dimensions innermost first, then the
        // name bytes and the data.
        i32(qint32(ne.size()));
        i32(qint32(name.size()));
        i32(qint32(type));
        for (qint32 n : ne)
            i32(n);
        put(name.constData(), name.size());
        // Only F32 data goes through floats(); every other tag is converted to half precision
        // here.
        if (type == TensorType::F32) {
            floats(values);
        } else {
            // Converts the whole tensor at once; values outside the half range become infinities
            // in the file.
            std::vector<qfloat16> half(values.size());
            qFloatToFloat16(half.data(), values.data(), qsizetype(values.size()));
            // qfloat16 is the IEEE half bit pattern; the byte order is the host's, so fix it up on big-endian.
            std::vector<quint16> bits(half.size());
            for (size_t i = 0; i < half.size(); ++i) {
                quint16 raw;
                std::memcpy(&raw, &half[i], sizeof raw);
                bits[i] = qToLittleEndian(raw);
            }
            put(bits.data(), qsizetype(bits.size() * sizeof(quint16)));
        }
    }

    // m_file.commit() runs only when no failure was recorded, so a recorded failure never replaces
    // the target.
    bool commit(QString *error)
    {
        if (m_failure.isEmpty() && m_file.commit())
            return true;
        if (error) {
            *error = m_failure.isEmpty()
                         ? QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString())
                         : m_failure;
        }
        // Drops the temporary file for both a recorded failure and a failed commit, leaving any
        // earlier file at the path as it was.
        m_file.cancelWriting();
        return false;
    }

private:
    // Serves i32, u32 and the per-float path on big-endian hosts, converting into a local buffer
    // before writing.
    template <typename T> void putLe(T value)
    {
        char bytes[sizeof(T)];
        qToLittleEndian(value, bytes);
        put(bytes, sizeof(T));
    }

    // After the first failed write later calls are skipped, so the reported message names the
    // first error and not a follow-on one.
    void put(const void *data, qsizetype size)
    {
        if (m_failure.isEmpty() && m_file.write(static_cast<const char *>(data), size) != size)
            m_failure = QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString());
    }

    QSaveFile m_file;
    QString m_failure;
};

// ("encoder.blocks.", 2, ".") gives "encoder.blocks.2."; the parakeet writer passes "" as suffix
// where the name goes on after the number.
QByteArray layerName(const char *prefix, int layer, const char *suffix)
{
    return QByteArray(prefix) + QByteArray::number(layer) + suffix;
}

// The mel filter bank librosa builds by default (Slaney mel scale, Slaney area normalisation): what whisper's
// converter stores and what NeMo uses for parakeet. Row-major [nMels][nFft / 2 + 1].
std::vector<float> slaneyMelFilters(int nMels, int nFft, int sampleRate)
{
    // The scale is linear below 1000 Hz at 200/3 Hz per mel, so 1000 Hz is mel 15, and logarithmic
    // above with ln(6.4)/27 per mel.
    constexpr double minLogHz = 1000.0;
    constexpr double hzPerMel = 200.0 / 3.0;
    constexpr double minLogMel = minLogHz / hzPerMel;
    const double logStep = std::log(6.4) / 27.0;
    const auto hzToMel = [&](double hz) {
        return hz < minLogHz ? hz / hzPerMel : minLogMel + std::log(hz / minLogHz) / logStep;
    };
    const auto melToHz = [&](double mel) {
        return mel < minLogMel ? mel * hzPerMel : minLogHz * std::exp(logStep * (mel - minLogMel));
    };

    const int nBins = nFft / 2 + 1;
    // At 16 kHz the top is 8000 Hz: 15 + ln(8) / (ln(6.4)/27) is about 45.25 mel.
    const double maxMel = hzToMel(sampleRate / 2.0);
    // nMels + 2 edges evenly spaced in mel from 0 to the top, then converted back to Hz; filter m
    // spans edges m to m + 2.
    std::vector<double> edges(size_t(nMels) + 2);
    for (size_t i = 0; i < edges.size(); ++i)
        edges[i] = melToHz(maxMel * double(i) / double(nMels + 1));

    std::vector<float> out(size_t(nMels) * size_t(nBins));
    for (int m = 0; m < nMels; ++m) {
        const double low = edges[size_t(m)], centre = edges[size_t(m) + 1], high = edges[size_t(m) + 2];
        // Scales each triangle by 2 over its width in Hz, so wider high-frequency filters get
        // lower peaks.
        const double norm = 2.0 / (high - low);
        for (int k = 0; k < nBins; ++k) {
            // Bin k sits at k * sampleRate / nFft: 40 Hz per bin for a 400-point FFT at 16 kHz.
            const double hz = double(k) * sampleRate / nFft;
            // The smaller of the rising and falling slopes is the triangle; it is 1 at the centre
            // and negative outside, which the clamp below turns into 0.
            const double weight = std::min((hz - low) / (centre - low), (high - hz) / (high - centre));
            out[size_t(m) * size_t(nBins) + size_t(k)] = float(std::max(0.0, weight) * norm);
        }
    }
    return out;
}

// GPT-2's byte-level BPE numbers the printable bytes first, then the rest in order; so id 220 is ' '.
QByteArray whisperToken(int id)
{
    // Built once on first use: 188 printable bytes (33-126, 161-172, 174-255) get ids 0-187, the
    // other 68 follow in byte order, so byte 0 is id 188 and byte 32 is id 220.
    static const std::vector<char> byteOrder = [] {
        std::vector<char> order;
        const auto printable = [](int b) { return (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174; };
        for (int b = 0; b < 256; ++b) {
            if (printable(b))
                order.push_back(char(b));
        }
        for (int b = 0; b < 256; ++b) {
            if (!printable(b))
                order.push_back(char(b));
        }
        return order;
    }();
    // Ids below 256 map to one byte each, so every byte value has exactly one token.
    if (id < 256)
        return QByteArray(1, byteOrder[size_t(id)]);

    // Made-up merges: distinct lowercase words, every other one with a leading space as in real BPE output.
    const int k = id - 256;
    // Starting at 26 makes the base-26 number at least two digits, and the first digit is never
    // 'a'.
    int n = k / 2 + 26; // at least two letters, so no merge repeats a single-byte token
    QByteArray word;
    while (n > 0) {
        word.prepend(char('a' + n % 26));
        n /= 26;
    }
    // Even offsets get the leading space, odd offsets the bare word.
    return k % 2 == 0 ? " " + word : word;
}

// SentencePiece-style pieces after the three control tokens the loader looks up by name: single letters first
// (as whisper.cpp's own test model), then word-initial pieces marked with U+2581, each with the shape's next word
// ending.
QByteArray parakeetToken(int id, const ParakeetModelShape &shape)
{
    // Ids 0, 1 and 2 are these names in this order; the joint bias below pushes exactly these
    // three ids down.
    static const QByteArray controls[] = {"<unk>", "<s>", "</s>"};
    if (id < 3)
        return controls[id];
    const int j = id - 3;
    // problem() keeps nLetterTokens within 0..26, so the letter stays within 'a'..'z'.
    if (j < shape.nLetterTokens)
        return QByteArray(1, char('a' + j));
    // The do-while gives "a" for n 0, so the first word piece has a letter; with nLetterTokens 26,
    // id 29 gives j 26, n 0, and the piece "a" plus the first ending.
    int n = j - shape.nLetterTokens;
    QByteArray word;
    do {
        word.prepend(char('a' + n % 26));
        n /= 26;
    } while (n > 0);
    // Endings cycle by index, so piece i takes ending i modulo the number of endings; with no
    // endings the bare word is used.
    if (!shape.wordEndings.empty())
        word += shape.wordEndings[size_t(j - shape.nLetterTokens) % shape.wordEndings.size()];
    // The three bytes are the UTF-8 form of the word-start marker named above, prefixed to every
    // non-control, non-letter piece.
    return "\xE2\x96\x81" + word;
}

QString positiveProblem(std::initializer_list<std::pair<const char *, qint32>> fields)
{
    // Reports the first non-positive field in list order; an empty result means all are positive.
    for (const auto &[name, value] : fields) {
        if (value <= 0)
            return QStringLiteral("%1 must be positive (is %2)").arg(QLatin1String(name)).arg(value);
    }
    return {};
}

// The operands are qint64, so a product of two 32-bit sizes cannot overflow; 4 * 384 by 384 is
// 589,824. Negative sizes are ruled out earlier by positiveProblem.
bool fitsInt32(qint64 a, qint64 b)
{
    return a * b <= std::numeric_limits<qint32>::max();
}

// Always false, so callers can return its result directly.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// The error state is checked after readAll() because a read can fail partway and still hand back
// some bytes.
bool readWhole(const QString &path, QByteArray *bytes, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return true;
}

// QSaveFile replaces the target only if open, the full write and commit all succeed; otherwise the
// old file stays.
bool writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

} // namespace

// ---- whisper ----

WhisperModelShape WhisperModelShape::micro()
{
    // Returns the struct's default member values unchanged.
    return {};
}

// Overrides only state, head and layer counts (384 / 6 gives 64 per head); every other field keeps
// its default.
WhisperModelShape WhisperModelShape::tinyDims()
{
    WhisperModelShape shape;
    shape.nAudioState = shape.nTextState = 384;
    shape.nAudioHead = shape.nTextHead = 6;
    shape.nAudioLayer = shape.nTextLayer = 4;
    return shape;
}

qint64 WhisperModelShape::vocabularyOffset() const
{
    // Counts the 11 hyperparameters, the two filter dimensions and nMels * 201 floats, matching
    // the write order in writeWhisperModel; nMels 80 gives kHparamsOffset + 64,372.
    return kHparamsOffset + 11 * 4 + 2 * 4 + qint64(nMels) * (kWhisperFft / 2 + 1) * 4;
}

QString WhisperModelShape::problem() const
{
    // Positivity comes first, so the divisibility checks below never divide by zero.
    if (QString p = positiveProblem({{"n_audio_ctx", nAudioCtx},
                                     {"n_audio_state", nAudioState},
                                     {"n_audio_head", nAudioHead},
                                     {"n_audio_layer", nAudioLayer},
                                     {"n_text_ctx", nTextCtx},
                                     {"n_text_state", nTextState},
                                     {"n_text_head", nTextHead},
                                     {"n_text_layer", nTextLayer},
                                     {"n_mels", nMels}});
        !p.isEmpty())
        return p;
    if (nVocab < 51864)
        return QStringLiteral("n_vocab %1 is below 51864; the special token ids would fall outside it").arg(nVocab);
    if (nAudioState != nTextState)
        return QStringLiteral("whisper.cpp needs n_audio_state == n_text_state");
    // Whole heads are needed; 384 state over 6 heads passes, 384 over 5 fails.
    if (nAudioState % nAudioHead != 0 || nTextState % nTextHead != 0)
        return QStringLiteral("the state size must divide evenly between the heads");
    if (ftype != 0 && ftype != 1)
        return QStringLiteral("ftype %1 is not written by this generator (0 = F32, 1 = F16)").arg(ftype);
    // The loader counts elements in int32.
    if (!fitsInt32(nTextState, nVocab) || !fitsInt32(4LL * nAudioState, nAudioState) ||
        !fitsInt32(nAudioState, nAudioCtx) || !fitsInt32(nTextState, nTextCtx))
        return QStringLiteral("dimensions too large for the ggml file format");
    return {};
}

bool writeWhisperModel(const QString &path, const WhisperModelShape &shape, quint32 seed, QString *error)
{
    // The shape is checked before the QSaveFile opens, so an invalid shape leaves the target path
    // untouched.
    if (const QString problem = shape.problem(); !problem.isEmpty())
        return fail(error, QStringLiteral("invalid whisper model shape: %1").arg(problem));

    GgmlFile out(path);
    if (!out.open(error))
        return false;

    out.u32(kGgmlMagic);
    // These 11 values and their order must match the 11 * 4 bytes vocabularyOffset() counts.
    for (qint32 value : {shape.nVocab, shape.nAudioCtx, shape.nAudioState, shape.nAudioHead, shape.nAudioLayer,
                         shape.nTextCtx, shape.nTextState, shape.nTextHead, shape.nTextLayer, shape.nMels, shape.ftype})
        out.i32(value);

    // The filter bank's two dimensions precede its floats; the row width is fixed at 201 whatever
    // the shape.
    out.i32(shape.nMels);
    out.i32(kWhisperFft / 2 + 1);
    out.floats(slaneyMelFilters(shape.nMels, kWhisperFft, kSampleRate));

    // The same fileTokenCount() gives both the stored count and the number of tokens written, so
    // the two always agree.
    out.i32(shape.fileTokenCount());
    for (int id = 0; id < shape.fileTokenCount(); ++id)
        out.lengthPrefixed(whisperToken(id));

    // Weights scaled by 1/sqrt(fan-in) and unit layer norms keep activations near unit size through any depth,
    // so even random models decode finite (if meaningless) text.
    Rng rng(seed);
    // Only the large matrices follow ftype; biases, norms and positional embeddings are always
    // F32.
    const TensorType wtype = shape.ftype == 1 ? TensorType::F16 : TensorType::F32;
    // Every tensor draws from the one Rng in write order, so reordering or adding a tensor changes
    // all later values for a seed; stddev 1/sqrt(nIn) is about 0.051 for 384.
    const auto matrix = [&](const QByteArray &name, qint32 nIn, qint32 nOut) {
        out.tensor(name, {nIn, nOut}, wtype, rng.normal(qsizetype(nIn) * nOut, 1.0 / std::sqrt(double(nIn))));
    };
    const auto bias = [&](const QByteArray &name, qint32 n) {
        out.tensor(name, {n}, TensorType::F32, rng.normal(n, 0.02));
    };
    // Unit weights and zero biases make every layer norm an identity after normalising.
    const auto layerNorm = [&](const QByteArray &prefix, qint32 n) {
        out.tensor(prefix + ".weight", {n}, TensorType::F32, filled(n, 1.0f));
        out.tensor(prefix + ".bias", {n}, TensorType::F32, filled(n, 0.0f));
    };
    const auto attention = [&](const QByteArray &prefix, qint32 n) {
        matrix(prefix + ".query.weight", n, n);
        bias(prefix + ".query.bias", n);
        matrix(prefix + ".key.weight", n, n); // no key bias in whisper
        matrix(prefix + ".value.weight", n, n);
        bias(prefix + ".value.bias", n);
        matrix(prefix + ".out.weight", n, n);
        bias(prefix + ".out.bias", n);
    };
    // The prefix already ends in ".", so names come out as "encoder.blocks.0.mlp_ln.weight".
    const auto mlp = [&](const QByteArray &prefix, qint32 n) {
        layerNorm(prefix + "mlp_ln", n);
        matrix(prefix + "mlp.0.weight", n, 4 * n);
        bias(prefix + "mlp.0.bias", 4 * n);
        matrix(prefix + "mlp.2.weight", 4 * n, n);
        bias(prefix + "mlp.2.bias", n);
    };

    const qint32 audio = shape.nAudioState;
    const qint32 text = shape.nTextState;
    // Conv weights follow the matrix type; conv biases are [1, n_state] F32, as the converter reshapes them.
    out.tensor("encoder.positional_embedding", {audio, shape.nAudioCtx}, TensorType::F32,
               rng.normal(qsizetype(audio) * shape.nAudioCtx, 0.02));
    // Kernel width 3 innermost, then input mels, then output channels; fan-in is 3 * nMels.
    out.tensor("encoder.conv1.weight", {3, shape.nMels, audio}, wtype,
               rng.normal(3LL * shape.nMels * audio, 1.0 / std::sqrt(3.0 * shape.nMels)));
    out.tensor("encoder.conv1.bias", {1, audio}, TensorType::F32, rng.normal(audio, 0.02));
    out.tensor("encoder.conv2.weight", {3, audio, audio}, wtype,
               rng.normal(3LL * audio * audio, 1.0 / std::sqrt(3.0 * audio)));
    out.tensor("encoder.conv2.bias", {1, audio}, TensorType::F32, rng.normal(audio, 0.02));
    // Each encoder block writes norm, attention and MLP in that order, the order the draws are
    // made in.
    for (int i = 0; i < shape.nAudioLayer; ++i) {
        const QByteArray prefix = layerName("encoder.blocks.", i, ".");
        layerNorm(prefix + "attn_ln", audio);
        attention(prefix + "attn", audio);
        mlp(prefix, audio);
    }
    layerNorm("encoder.ln_post", audio);

    out.tensor("decoder.positional_embedding", {text, shape.nTextCtx}, TensorType::F32,
               rng.normal(qsizetype(text) * shape.nTextCtx, 0.02));
    out.tensor("decoder.token_embedding.weight", {text, shape.nVocab}, wtype,
               rng.normal(qsizetype(text) * shape.nVocab, 1.0 / std::sqrt(double(text))));
    // Decoder blocks add the cross-attention norm and projections between self-attention and MLP.
    for (int i = 0; i < shape.nTextLayer; ++i) {
        const QByteArray prefix = layerName("decoder.blocks.", i, ".");
        layerNorm(prefix + "attn_ln", text);
        attention(prefix + "attn", text);
        layerNorm(prefix + "cross_attn_ln", text);
        attention(prefix + "cross_attn", text);
        mlp(prefix, text);
    }
    layerNorm("decoder.ln", text);

    // Any earlier write failure or tensor size mismatch surfaces only here.
    return out.commit(error);
}

// ---- parakeet ----

ParakeetModelShape ParakeetModelShape::micro()
{
    // Returns the struct's default member values unchanged.
    return {};
}

// 128 mels over a 512-point FFT with a 400-sample window and F16 matrices; fields not set here
// keep their defaults.
ParakeetModelShape ParakeetModelShape::realFrontEnd()
{
    ParakeetModelShape shape;
    shape.nVocab = 64;
    shape.nAudioState = 16;
    shape.nMels = 128;
    shape.ftype = 1;
    shape.nFft = 512;
    shape.nWindow = 400;
    shape.nConvKernel = 9;
    shape.nPredDim = 16;
    shape.nPredLayers = 2;
    shape.nTdtDurations = 5;
    shape.nMaxTokens = 10;
    return shape;
}

// Builds on realFrontEnd, so the front end and durations stay as set there, with only the model
// sizes raised.
ParakeetModelShape ParakeetModelShape::v3Dims()
{
    ParakeetModelShape shape = realFrontEnd();
    shape.nVocab = 8192;
    shape.nAudioCtx = 5000;
    shape.nAudioState = 1024;
    shape.nAudioHead = 8;
    shape.nAudioLayer = 24;
    shape.nSubsamplingChannels = 256;
    shape.nPredDim = 640;
    return shape;
}

qint64 ParakeetModelShape::vocabularyOffset() const
{
    // Adds 15 hyperparameters, two filter dimensions, the filters, the window length and floats,
    // and one u32 per duration; realFrontEnd gives kHparamsOffset + 133,276.
    return kHparamsOffset + 15 * 4 + 2 * 4 + qint64(nMels) * (nFft / 2 + 1) * 4 + 4 + qint64(nWindow) * 4 +
           qint64(nTdtDurations) * 4;
}

QString ParakeetModelShape::problem() const
{
    if (QString p = positiveProblem({{"n_audio_ctx", nAudioCtx},
                                     {"n_audio_state", nAudioState},
                                     {"n_audio_head", nAudioHead},
                                     {"n_audio_layer", nAudioLayer},
                                     {"n_mels", nMels},
                                     {"n_fft", nFft},
                                     {"n_subsampling_channels", nSubsamplingChannels},
                                     {"n_conv_kernel", nConvKernel},
                                     {"n_pred_dim", nPredDim},
                                     {"n_pred_layers", nPredLayers},
                                     {"n_tdt_durations", nTdtDurations},
                                     {"n_max_tokens", nMaxTokens},
                                     {"window length", nWindow}});
        !p.isEmpty())
        return p;
    // The three control tokens take ids 0 to 2, so a smaller vocabulary would leave no room for
    // them.
    if (nVocab < 3)
        return QStringLiteral("n_vocab must leave room for <unk>, <s> and </s>");
    if (nLetterTokens < 0 || nLetterTokens > 26)
        return QStringLiteral("between 0 and 26 single-letter tokens");
    // The encoder graph hard-codes three stride-2 convolutions but sizes its output layer with n_mels / factor.
    if (subsamplingFactor != 8 || nMels % 8 != 0)
        return QStringLiteral("the subsampling factor must be 8 and n_mels a multiple of 8");
    // Relative positions are split into sine and cosine halves of the state.
    if (nAudioState % nAudioHead != 0 || nAudioState % 2 != 0)
        return QStringLiteral("n_audio_state must be even and divide evenly between the heads");
    // The window is stored as its own array and is not padded here, so it must fit inside one FFT
    // frame.
    if (nWindow > nFft)
        return QStringLiteral("the window (%1) must not be longer than the FFT (%2)").arg(nWindow).arg(nFft);
    if (ftype != 0 && ftype != 1)
        return QStringLiteral("ftype %1 is not written by this generator (0 = F32, 1 = F16)").arg(ftype);
    // The largest tensors are the feed-forward matrices and the joint output layer of nVocab + 1 +
    // durations rows.
    if (!fitsInt32(4LL * nAudioState, nAudioState) || !fitsInt32(nPredDim, qint64(nVocab) + nTdtDurations + 1))
        return QStringLiteral("dimensions too large for the ggml file format");
    return {};
}

bool writeParakeetModel(const QString &path, const ParakeetModelShape &shape, quint32 seed, QString *error)
{
    // Checked before opening, so an invalid shape never creates or replaces a file.
    if (const QString problem = shape.problem(); !problem.isEmpty())
        return fail(error, QStringLiteral("invalid parakeet model shape: %1").arg(problem));

    GgmlFile out(path);
    if (!out.open(error))
        return false;

    out.u32(kGgmlMagic);
    // These 15 values and their order must match the 15 * 4 bytes in vocabularyOffset().
    for (qint32 value : {shape.nVocab, shape.nAudioCtx, shape.nAudioState, shape.nAudioHead, shape.nAudioLayer,
                         shape.nMels, shape.ftype, shape.nFft, shape.subsamplingFactor, shape.nSubsamplingChannels,
                         shape.nConvKernel, shape.nPredDim, shape.nPredLayers, shape.nTdtDurations, shape.nMaxTokens})
        out.i32(value);

    out.i32(shape.nMels);
    out.i32(shape.nFft / 2 + 1);
    out.floats(slaneyMelFilters(shape.nMels, shape.nFft, kSampleRate));

    // A symmetric Hann window, as NeMo's feature extractor uses.
    std::vector<float> window(size_t(shape.nWindow), 1.0f);
    // The nWindow > 1 test skips the loop for a one-sample window, which keeps 1.0 and avoids
    // dividing by zero; with 400 samples both ends are 0.
    for (int i = 0; shape.nWindow > 1 && i < shape.nWindow; ++i)
        window[size_t(i)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (shape.nWindow - 1)));
    out.i32(shape.nWindow);
    out.floats(window);

    // Durations are stored as 0, 1, ..., n - 1: five durations give 0 to 4.
    for (int d = 0; d < shape.nTdtDurations; ++d)
        out.u32(quint32(d));

    out.i32(shape.nVocab);
    for (int id = 0; id < shape.nVocab; ++id)
        out.lengthPrefixed(parakeetToken(id, shape));

    Rng rng(seed);
    const TensorType wtype = shape.ftype == 1 ? TensorType::F16 : TensorType::F32;
    // Fan-in is passed separately because for convolutions it is not the innermost dimension.
    const auto weights = [&](const QByteArray &name, std::initializer_list<qint32> ne, TensorType type, double fanIn) {
        out.tensor(name, ne, type, rng.normal(elementCount(ne), 1.0 / std::sqrt(fanIn)));
    };
    const auto values = [&](const QByteArray &name, qint32 n, float value) {
        out.tensor(name, {n}, TensorType::F32, filled(n, value));
    };
    // Small random F32 values (stddev 0.02) for biases and other side parameters.
    const auto small = [&](const QByteArray &name, std::initializer_list<qint32> ne) {
        out.tensor(name, ne, TensorType::F32, rng.normal(elementCount(ne), 0.02));
    };
    const auto norm = [&](const QByteArray &prefix, qint32 n) {
        values(prefix + ".weight", n, 1.0f);
        values(prefix + ".bias", n, 0.0f);
    };

    const qint32 state = shape.nAudioState;
    const qint32 channels = shape.nSubsamplingChannels;
    // Three stride-2 convolutions leave nMels / 8 frequency rows per channel: v3Dims gives 128 / 8
    // * 256 = 4096 features.
    const qint32 preEncodeFeatures = shape.nMels / shape.subsamplingFactor * channels;
    const qint32 pred = shape.nPredDim;

    // Names, order and shapes as models/generate-parakeet-test-model.py writes them.
    weights("encoder.pre_encode.out.weight", {preEncodeFeatures, state}, wtype, preEncodeFeatures);
    small("encoder.pre_encode.out.bias", {state});
    // Conv 0 is a full 1->C 3x3 convolution, 2 and 5 are depthwise 3x3, 3 and 6 pointwise C->C.
    for (int conv : {0, 2, 3, 5, 6}) {
        const QByteArray prefix = layerName("encoder.pre_encode.conv.", conv, "");
        // Pointwise layers have fan-in C, the 3x3 layers fan-in 9 since each output sees one input
        // channel.
        if (conv == 3 || conv == 6)
            weights(prefix + ".weight", {1, 1, channels, channels}, TensorType::F32, channels);
        else
            weights(prefix + ".weight", {3, 3, 1, channels}, TensorType::F32, 9);
        // Bias is shaped {1, 1, C, 1} so it lines up with the convolution output's channel axis.
        small(prefix + ".bias", {1, 1, channels, 1});
    }

    for (int i = 0; i < shape.nAudioLayer; ++i) {
        const QByteArray p = layerName("encoder.layers.", i, ".");
        norm(p + "norm_feed_forward1", state);
        weights(p + "feed_forward1.linear1.weight", {state, 4 * state}, wtype, state);
        weights(p + "feed_forward1.linear2.weight", {4 * state, state}, wtype, 4 * state);

        norm(p + "norm_conv", state);
        weights(p + "conv.pointwise_conv1.weight", {state, 2 * state}, wtype, state);
        // Depthwise kernels stay F32 whatever ftype is.
        weights(p + "conv.depthwise_conv.weight", {shape.nConvKernel, state}, TensorType::F32, shape.nConvKernel);
        values(p + "conv.batch_norm.weight", state, 1.0f);
        small(p + "conv.batch_norm.bias", {state});
        small(p + "conv.batch_norm.running_mean", {state});
        // The graph divides by sqrt(running_var) with no epsilon: keep it well away from zero.
        out.tensor(p + "conv.batch_norm.running_var", {state}, TensorType::F32, rng.uniform(state, 0.5, 1.5));
        // Int64 in PyTorch and I32 in the loader, but tagged F32 (same size) as the reference script does;
        // an I32 tag crashes parakeet-quantize.
        values(p + "conv.batch_norm.num_batches_tracked", 1, 0.0f);
        weights(p + "conv.pointwise_conv2.weight", {state, state}, wtype, state);

        norm(p + "norm_self_att", state);
        // problem() ensures this divides evenly: v3Dims gives 1024 / 8 = 128.
        const qint32 headDim = state / shape.nAudioHead;
        small(p + "self_attn.pos_bias_u", {headDim, shape.nAudioHead});
        small(p + "self_attn.pos_bias_v", {headDim, shape.nAudioHead});
        // Five square projections, each with fan-in state.
        for (const char *projection : {"linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"})
            weights(p + "self_attn." + projection + ".weight", {state, state}, wtype, state);

        norm(p + "norm_feed_forward2", state);
        weights(p + "feed_forward2.linear1.weight", {state, 4 * state}, wtype, state);
        weights(p + "feed_forward2.linear2.weight", {4 * state, state}, wtype, 4 * state);

        norm(p + "norm_out", state);
    }

    // Row nVocab of the embedding is the blank token. LSTM gates are stored in (i, f, o, g) order with the two
    // biases folded into one; random weights make the order moot.
    weights("decoder.prediction.embed.weight", {pred, shape.nVocab + 1}, wtype, pred);
    for (int i = 0; i < shape.nPredLayers; ++i) {
        // One input and one recurrent matrix per layer, each 4 * pred wide for the four gates.
        weights(layerName("decoder.prediction.dec_rnn.lstm.weight_ih_l", i, ""), {pred, 4 * pred}, wtype, pred);
        weights(layerName("decoder.prediction.dec_rnn.lstm.weight_hh_l", i, ""), {pred, 4 * pred}, wtype, pred);
        // One bias of 4 * pred per layer.
        small(layerName("decoder.prediction.dec_rnn.lstm.bias_h_l", i, ""), {4 * pred});
    }

    // Token logits for ids 0..nVocab-1, blank at nVocab, then one logit per duration: realFrontEnd
    // gives 64 + 1 + 5 = 70.
    const qint32 jointOutputs = shape.nVocab + 1 + shape.nTdtDurations;
    weights("joint.pred.weight", {pred, pred}, wtype, pred);
    small("joint.pred.bias", {pred});
    weights("joint.enc.weight", {state, pred}, wtype, state);
    small("joint.enc.bias", {pred});
    weights("joint.joint_net.2.weight", {pred, jointOutputs}, wtype, pred);
    // A trained model never predicts the control tokens, and they print as nothing: keep random ones off them so
    // the decoded text shows that tokens came out.
    std::vector<float> jointBias = rng.normal(jointOutputs, 0.02);
    // Minus 4 is about 200 standard deviations of the 0.02 noise, so these three logits stay far
    // below the rest.
    for (int id = 0; id < 3; ++id)
        jointBias[size_t(id)] -= 4.0f;
    // nVocab > 3 keeps index 3 a real piece rather than the blank at index nVocab.
    if (shape.writesAtEveryStep && shape.nVocab > 3) {
        jointBias[3] += 50.0f;                        // the first piece after <unk>, <s> and </s>
        jointBias[size_t(shape.nVocab) + 1] += 50.0f; // duration 0: the decoder stays on the step
    }
    out.tensor("joint.joint_net.2.bias", {jointOutputs}, TensorType::F32, jointBias);

    // Any failure recorded while writing is reported here and the file is dropped.
    return out.commit(error);
}

// ---- Silero VAD ----

bool writeVadModel(const QString &path, const VadModelShape &shape, quint32 seed, QString *error)
{
    // These constants fix every VAD dimension; the shape struct only picks the weight mode and
    // gain.
    constexpr qint32 kFilterLength = 256; // STFT frame; the hop is the LSTM input size, 128
    constexpr qint32 kBins = kFilterLength / 2 + 1;
    constexpr qint32 kHidden = 128;
    struct Conv
    {
        qint32 in, out, kernel;
    };
    // Each layer's input count equals the previous output count, starting from the 129 STFT bins.
    constexpr Conv kEncoder[] = {{kBins, 128, 3}, {128, 64, 3}, {64, 64, 3}, {64, 128, 3}};

    // Written as !(gain > 0 && finite), so NaN is also rejected; random weights need no check.
    if (shape.weights == VadModelShape::Weights::Energy && !(shape.energyGain > 0 && std::isfinite(shape.energyGain)))
        return fail(error, QStringLiteral("invalid VAD model shape: the energy gain must be positive"));

    GgmlFile out(path);
    if (!out.open(error))
        return false;

    out.u32(kGgmlMagic);
    // The file starts with the magic, then a length-prefixed model name and a three-part version.
    out.lengthPrefixed("silero-16k");
    for (qint32 versionPart : {6, 2, 0})
        out.i32(versionPart);
    out.i32(512); // samples per probability
    out.i32(64);  // context samples (read, unused by the graph)
    // The number of encoder layers, each described by the in, out, kernel triples that follow.
    out.i32(4);
    for (const Conv &conv : kEncoder) {
        out.i32(conv.in);
        out.i32(conv.out);
        out.i32(conv.kernel);
    }
    for (qint32 value : {kHidden, kHidden, kHidden, 1}) // LSTM input, LSTM hidden, final conv in, final conv out
        out.i32(value);

    const bool energy = shape.weights == VadModelShape::Weights::Energy;
    // In energy mode no draw is ever made, so the file does not depend on the seed.
    Rng rng(seed);

    // The energy detector. Each encoder conv sums its three taps of the channel mean (weights 1/in); with their
    // strides and zero padding that leaves every channel holding 3:4:4:2 times the mean STFT magnitude of the four
    // frames in the window, total weight 13. The LSTM keeps only its cell gate, fed gain * m where m is that
    // weighted mean (the 1/13 is folded into its weights), with the input and output gates open and the forget
    // gate shut: h = tanh(tanh(gain * m)). The output is sigmoid(12 h - 6): 0.0025 for silence, towards 0.96 for
    // a clear sound.
    for (int i = 0; i < 4; ++i) {
        // Energy mode gives every tap 1/in, so each output is the sum over taps of the input
        // channel mean: 1/129 for the first layer.
        const Conv &conv = kEncoder[i];
        const qint64 count = qint64(conv.kernel) * conv.in * conv.out;
        const double fanIn = double(conv.kernel) * conv.in;
        out.tensor(layerName("_model.encoder.", i, ".reparam_conv.weight"), {conv.kernel, conv.in, conv.out},
                   TensorType::F16,
                   energy ? filled(count, float(1.0 / conv.in)) : rng.normal(count, 1.0 / std::sqrt(fanIn)));
        out.tensor(layerName("_model.encoder.", i, ".reparam_conv.bias"), {conv.out}, TensorType::F32,
                   energy ? filled(conv.out, 0.0f) : rng.normal(conv.out, 0.02));
    }

    // Gate rows in PyTorch order i, f, g, o; the weight rows are kHidden inputs wide.
    constexpr qint64 kGates = 4 * kHidden;
    // Row r of a weight matrix is gate r / 128, unit r % 128, and each row is 128 inputs wide.
    std::vector<float> inputWeights = energy ? filled(kGates * kHidden, 0.0f) : rng.normal(kGates * kHidden, 0.1);
    std::vector<float> hiddenWeights = energy ? filled(kGates * kHidden, 0.0f) : rng.normal(kGates * kHidden, 0.1);
    std::vector<float> inputBias = energy ? filled(kGates, 0.0f) : rng.normal(kGates, 0.1);
    std::vector<float> hiddenBias = energy ? filled(kGates, 0.0f) : rng.normal(kGates, 0.1);
    if (energy) {
        // Index kHidden + unit is a forget-gate row and 3 * kHidden + unit an output-gate row;
        // only the cell-gate rows starting at 2 * kHidden get input weights.
        for (qint64 unit = 0; unit < kHidden; ++unit) {
            inputBias[size_t(unit)] = 10.0f;               // input gate open
            inputBias[size_t(kHidden + unit)] = -10.0f;    // forget gate shut
            inputBias[size_t(3 * kHidden + unit)] = 10.0f; // output gate open
            // Each weight is gain / 1664, so summing 128 inputs that each hold 13 times the
            // weighted mean gives gain times that mean.
            for (qint64 in = 0; in < kHidden; ++in)        // cell gate: gain * mean of the inputs
                inputWeights[size_t((2 * kHidden + unit) * kHidden + in)] = shape.energyGain / (13 * kHidden);
        }
    }
    // In energy mode the recurrent weights and biases stay all zero, so the previous output never
    // feeds back.
    out.tensor("_model.decoder.rnn.weight_ih", {kHidden, kGates}, TensorType::F32, inputWeights);
    out.tensor("_model.decoder.rnn.weight_hh", {kHidden, kGates}, TensorType::F32, hiddenWeights);
    out.tensor("_model.decoder.rnn.bias_ih", {kGates}, TensorType::F32, inputBias);
    out.tensor("_model.decoder.rnn.bias_hh", {kGates}, TensorType::F32, hiddenBias);

    // The converter squeezes these: the weight becomes 1-D and the one-element bias a scalar with n_dims 0.
    out.tensor("_model.decoder.decoder.2.weight", {kHidden}, TensorType::F16,
               energy ? filled(kHidden, 12.0f / kHidden) : rng.normal(kHidden, 1.0 / std::sqrt(double(kHidden))));
    // An empty shape writes n_dims 0 and elementCount gives 1, matching the one-element value.
    out.tensor("_model.decoder.decoder.2.bias", {}, TensorType::F32, {energy ? -6.0f : 0.0f});

    // Forward STFT basis, [258 out][1 in][256 taps]: the real parts of bins 0..128, then the imaginary parts.
    std::vector<float> basis(size_t(2 * kBins * kFilterLength));
    if (energy) {
        for (int bin = 0; bin < kBins; ++bin) {
            for (int n = 0; n < kFilterLength; ++n) {
                // This Hann divides by 256, not 255, unlike the symmetric parakeet window above.
                const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / kFilterLength);
                const double angle = 2.0 * std::numbers::pi * bin * n / kFilterLength;
                basis[size_t(bin * kFilterLength + n)] = float(hann * std::cos(angle));
                // The imaginary rows are offset by kBins and hold the negative sine.
                basis[size_t((kBins + bin) * kFilterLength + n)] = float(-hann * std::sin(angle));
            }
        }
    } else {
        basis = rng.normal(qsizetype(basis.size()), 1.0 / 16.0);
    }
    // Stored F16 with taps innermost, one input channel and 258 output rows.
    out.tensor("_model.stft.forward_basis_buffer", {kFilterLength, 1, 2 * kBins}, TensorType::F16, basis);

    // Any recorded failure is reported here and the file is dropped.
    return out.commit(error);
}

// ---- presets ----

QStringList kinds()
{
    // writeModel accepts exactly these names, and its error message lists them in this order.
    return {QStringLiteral("whisper-micro"), QStringLiteral("whisper-tiny"), QStringLiteral("parakeet-micro"),
            QStringLiteral("parakeet-real"), QStringLiteral("parakeet-v3"),  QStringLiteral("vad-random"),
            QStringLiteral("vad-energy")};
}

// Matching is exact and case-sensitive; an unknown kind writes nothing and returns an error that
// lists the known kinds.
bool writeModel(const QString &kind, const QString &path, quint32 seed, QString *error)
{
    if (kind == QLatin1String("whisper-micro"))
        return writeWhisperModel(path, WhisperModelShape::micro(), seed, error);
    if (kind == QLatin1String("whisper-tiny"))
        return writeWhisperModel(path, WhisperModelShape::tinyDims(), seed, error);
    if (kind == QLatin1String("parakeet-micro"))
        return writeParakeetModel(path, ParakeetModelShape::micro(), seed, error);
    if (kind == QLatin1String("parakeet-real"))
        return writeParakeetModel(path, ParakeetModelShape::realFrontEnd(), seed, error);
    if (kind == QLatin1String("parakeet-v3"))
        return writeParakeetModel(path, ParakeetModelShape::v3Dims(), seed, error);
    if (kind == QLatin1String("vad-random"))
        return writeVadModel(path, VadModelShape::random(), seed, error);
    if (kind == QLatin1String("vad-energy"))
        return writeVadModel(path, VadModelShape::energy(), seed, error);
    return fail(error,
                QStringLiteral("unknown model kind '%1' (known: %2)").arg(kind, kinds().join(QStringLiteral(", "))));
}

// ---- damaged copies ----

bool writeTruncatedCopy(const QString &source, const QString &target, qint64 bytesRemoved, QString *error)
{
    QByteArray bytes;
    if (!readWhole(source, &bytes, error))
        return false;
    // Removing 0 bytes gives an exact copy and removing the whole size gives an empty file;
    // anything outside that range writes nothing.
    if (bytesRemoved < 0 || bytesRemoved > bytes.size())
        return fail(error,
                    QStringLiteral("cannot remove %1 bytes from a %2-byte file").arg(bytesRemoved).arg(bytes.size()));
    // Bytes are removed from the end, so the header stays intact and only trailing data goes.
    bytes.chop(bytesRemoved);
    return writeWhole(target, bytes, error);
}

bool writePatchedCopy(const QString &source, const QString &target, qint64 offset, const QByteArray &patch,
                      QString *error)
{
    QByteArray bytes;
    if (!readWhole(source, &bytes, error))
        return false;
    // The patch must lie wholly inside the file; an empty patch at offset equal to the size still
    // passes.
    if (offset < 0 || offset + patch.size() > bytes.size())
        return fail(error, QStringLiteral("a %1-byte patch at %2 does not fit a %3-byte file")
                               .arg(patch.size())
                               .arg(offset)
                               .arg(bytes.size()));
    // Same-length replacement, so the copy keeps the source's size and only the patched bytes
    // differ.
    bytes.replace(offset, patch.size(), patch);
    return writeWhole(target, bytes, error);
}

bool writeBadMagicCopy(const QString &source, const QString &target, QString *error)
{
    // The writers put the magic first, so this changes only the first four bytes.
    return writePatchedCopy(source, target, 0, QByteArrayLiteral("GGUF"), error);
}

bool writeDamagedHeaderCopy(const QString &source, const QString &target, QString *error)
{
    // Overwrites the eight 32-bit fields starting at kHparamsOffset with one repeated byte.
    return writePatchedCopy(source, target, kHparamsOffset, QByteArray(32, char(0xA5)), error);
}

bool writeMagicOnly(const QString &target, QString *error)
{
    // Gives a 4-byte file holding only the magic, in the same byte order GgmlFile writes.
    char magic[4];
    qToLittleEndian(kGgmlMagic, magic);
    return writeWhole(target, QByteArray(magic, 4), error);
}

// Builds 4-byte little-endian patches for writePatchedCopy: le32(1) gives 01 00 00 00.
QByteArray le32(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

} // namespace ModelGenerator
