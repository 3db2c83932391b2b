/*
 * Checks that generated model files have the byte layout the loaders expect. The parameterised
 * test reads the magic number and then the header for each format. It then walks every tensor
 * record with Reader until the data runs out, and compares the record count, names and shapes with
 * what is expected. The fixture writes each file into a temporary directory through writeModel.
 * Further tests check that the seed alone fixes the bytes, that the damaged-copy helpers change
 * only the bytes they name, and that specs the generator refuses produce an error and no file.
 */
#include "support/ModelGenerator.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Walks generated files the way whisper.cpp's loaders do, without the library: every header field in place and
// every tensor record accounted for up to the last byte. The integration test proves the library accepts them.
namespace {

using namespace ModelGenerator;

// A file that cannot be opened yields an empty array, so the first i32() overruns, returns 0 and
// the magic check fails.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Little-endian fields in order; reading past the end yields zeros and marks the read as overrun.
class Reader
{
public:
    explicit Reader(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }

    // take() always returns at least four bytes, so the decode never reads beyond its buffer and a
    // short read gives 0.
    qint32 i32() { return qFromLittleEndian<qint32>(take(4).constData()); }
    QByteArray bytes(qint64 count) { return take(count); }
    // A negative length read from damaged data sets the overrun flag through take() instead of
    // being used as a count.
    QByteArray lengthPrefixed() { return take(i32()); }
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    bool overrun() const { return m_overrun; }

private:
    QByteArray take(qint64 count)
    {
        // On any bad request the position jumps to the end, so atEnd() also becomes true and
        // readTensors stops after this record.
        if (count < 0 || m_pos + count > m_bytes.size()) {
            m_overrun = true;
            m_pos = m_bytes.size();
            // The zero buffer is at least four bytes so i32() can decode it. For example, take(2)
            // past the end gives four zeros and take(-3) gives four.
            return QByteArray(std::max<qint64>(count, 4), '\0');
        }
        const QByteArray out = m_bytes.mid(m_pos, count);
        m_pos += count;
        return out;
    }

    QByteArray m_bytes;
    qint64 m_pos = 0;
    bool m_overrun = false;
};

// One record as read, with type 0 or 1 and dims in file order; the data bytes are skipped and not
// kept.
struct Tensor
{
    QByteArray name;
    qint32 type;
    std::vector<qint32> ne;
};

// The records from here to the end of the file; F32 and F16 data only.
std::vector<Tensor> readTensors(Reader &in)
{
    std::vector<Tensor> out;
    // A record that overruns is still pushed, and the caller then reports the overrun.
    while (!in.atEnd() && !in.overrun()) {
        const qint32 nDims = in.i32();
        const qint32 nameLength = in.i32();
        // The record order is n_dims, name length and type, then the dims, the name and the data.
        // A braced initialiser evaluates left to right, so type is read third.
        Tensor tensor{{}, in.i32(), {}};
        EXPECT_TRUE(nDims >= 0 && nDims <= 4) << nDims;
        EXPECT_TRUE(tensor.type == 0 || tensor.type == 1) << tensor.type;
        // With zero dims the product stays 1, so a scalar still skips one element of data.
        qint64 elements = 1;
        for (int i = 0; i < nDims; ++i) {
            tensor.ne.push_back(in.i32());
            elements *= tensor.ne.back();
        }
        tensor.name = in.bytes(nameLength);
        // The data size is the element count times 2 for type 1 (F16), otherwise times 4. For
        // example, ne {64, 3} as F32 skips 768 bytes.
        in.bytes(elements * (tensor.type == 1 ? 2 : 4));
        out.push_back(tensor);
    }
    return out;
}

// Chooses which header parser runs before the shared tensor walk.
enum class Format { Whisper, Parakeet, Vad };

struct LayoutCase
{
    const char *kind;
    Format format;
    // The number of tensor records the file must hold.
    size_t tensorCount;
};

class ModelFilesTest : public ::testing::Test
{
protected:
    // The path is built from kind and seed, so writing the same kind and seed again overwrites the
    // same file. The path is returned even when writing failed.
    QString write(const QString &kind, quint32 seed = 1)
    {
        const QString path = m_dir.filePath(kind + QString::number(seed) + ".bin");
        QString error;
        EXPECT_TRUE(writeModel(kind, path, seed, &error)) << error.toStdString();
        return path;
    }

    QTemporaryDir m_dir;
};

class ModelFileLayoutTest : public ModelFilesTest, public ::testing::WithParamInterface<LayoutCase>
{
};

TEST_P(ModelFileLayoutTest, HeaderAndTensorRecordsFillTheFileExactly)
{
    const LayoutCase c = GetParam();
    const QByteArray bytes = readAll(write(QString::fromLatin1(c.kind)));
    Reader in(bytes);
    // The magic is read signed and compared as unsigned.
    ASSERT_EQ(quint32(in.i32()), kGgmlMagic);

    if (c.format == Format::Whisper) {
        const WhisperModelShape shape = WhisperModelShape::micro();
        std::vector<qint32> hparams;
        // The eleven hparams come in the order the initialiser below lists them.
        for (int i = 0; i < 11; ++i)
            hparams.push_back(in.i32());
        EXPECT_EQ(hparams, (std::vector<qint32>{shape.nVocab, shape.nAudioCtx, shape.nAudioState, shape.nAudioHead,
                                                shape.nAudioLayer, shape.nTextCtx, shape.nTextState, shape.nTextHead,
                                                shape.nTextLayer, shape.nMels, shape.ftype}));
        // The mel filter bank has 80 rows of 201 float32 values: 80 * 201 * 4 = 64320 bytes
        // skipped.
        EXPECT_EQ(in.i32(), 80);
        EXPECT_EQ(in.i32(), 201);
        in.bytes(80 * 201 * 4);
        // ASSERT here, because a wrong count would misalign every later read.
        ASSERT_EQ(in.i32(), 50257);
        QList<QByteArray> tokens;
        for (int i = 0; i < 50257; ++i)
            tokens << in.lengthPrefixed();
        // The blank-suppression step looks up " " and expects id 220; ids 0-255 are the 256 single bytes.
        EXPECT_EQ(tokens[220], " ");
        // The first 256 tokens must be 256 different one-byte strings, so each single byte value
        // has exactly one id.
        QSet<QByteArray> singleBytes(tokens.begin(), tokens.begin() + 256);
        EXPECT_EQ(singleBytes.size(), 256);
        for (const QByteArray &token : singleBytes)
            EXPECT_EQ(token.size(), 1);
        EXPECT_EQ(QSet<QByteArray>(tokens.begin(), tokens.end()).size(), tokens.size()) << "duplicate tokens";
    } else if (c.format == Format::Parakeet) {
        // Any Parakeet kind other than parakeet-micro is checked against realFrontEnd().
        const ParakeetModelShape shape =
            QByteArray(c.kind) == "parakeet-micro" ? ParakeetModelShape::micro() : ParakeetModelShape::realFrontEnd();
        std::vector<qint32> hparams;
        // Fifteen hparams, in the order listed below.
        for (int i = 0; i < 15; ++i)
            hparams.push_back(in.i32());
        EXPECT_EQ(hparams,
                  (std::vector<qint32>{shape.nVocab, shape.nAudioCtx, shape.nAudioState, shape.nAudioHead,
                                       shape.nAudioLayer, shape.nMels, shape.ftype, shape.nFft, shape.subsamplingFactor,
                                       shape.nSubsamplingChannels, shape.nConvKernel, shape.nPredDim, shape.nPredLayers,
                                       shape.nTdtDurations, shape.nMaxTokens}));
        EXPECT_EQ(in.i32(), shape.nMels);
        // The filter bank has one column per FFT bin up to Nyquist. For example, an nFft of 512
        // gives 257 columns.
        EXPECT_EQ(in.i32(), shape.nFft / 2 + 1);
        in.bytes(qint64(shape.nMels) * (shape.nFft / 2 + 1) * 4);
        // The window length is stored, followed by that many float32 values.
        EXPECT_EQ(in.i32(), shape.nWindow);
        in.bytes(shape.nWindow * 4);
        // The TDT duration table must hold 0, 1, ..., nTdtDurations - 1.
        for (int d = 0; d < shape.nTdtDurations; ++d)
            EXPECT_EQ(in.i32(), d);
        ASSERT_EQ(in.i32(), shape.nVocab);
        // The loader finds these by name.
        EXPECT_EQ(in.lengthPrefixed(), "<unk>");
        EXPECT_EQ(in.lengthPrefixed(), "<s>");
        EXPECT_EQ(in.lengthPrefixed(), "</s>");
        // Every token after the three special ones must be non-empty.
        for (int i = 3; i < shape.nVocab; ++i)
            EXPECT_FALSE(in.lengthPrefixed().isEmpty());
    } else {
        // A length-prefixed model name comes first, then 3 + 2 + 1 + 4 * 3 + 4 = 22 ints.
        EXPECT_EQ(in.lengthPrefixed(), "silero-16k");
        std::vector<qint32> header;
        for (int i = 0; i < 3 + 2 + 1 + 4 * 3 + 4; ++i)
            header.push_back(in.i32());
        EXPECT_EQ(header, (std::vector<qint32>{6, 2,  0,  512, 64, 4,   129, 128, 3,   128, 64,
                                               3, 64, 64, 3,   64, 128, 3,   128, 128, 128, 1}));
        // The same size as the published ggml-silero files.
        EXPECT_EQ(bytes.size(), 885098);
    }
    // Stops here, because after an overrun every further read returns zeros and the tensor walk
    // would mean nothing.
    ASSERT_FALSE(in.overrun()) << "header runs past the end of the file";

    const std::vector<Tensor> tensors = readTensors(in);
    // No overrun together with atEnd() means the records fill the file to its last byte.
    EXPECT_FALSE(in.overrun()) << "the last tensor runs past the end of the file";
    EXPECT_EQ(tensors.size(), c.tensorCount);
    QSet<QByteArray> names;
    for (const Tensor &tensor : tensors) {
        // Tensor names must be unique.
        EXPECT_FALSE(names.contains(tensor.name)) << "duplicate " << tensor.name.toStdString();
        names.insert(tensor.name);
        // I32-tagged, this one crashes parakeet-quantize.
        if (tensor.name.endsWith(".num_batches_tracked")) {
            // These counters must be F32 with a single element.
            EXPECT_EQ(tensor.type, 0);
            EXPECT_EQ(tensor.ne, std::vector<qint32>{1});
        }
    }
    // This check applies to VAD files only.
    if (c.format == Format::Vad) {
        // The converter squeezes the one-element output bias to a scalar: n_dims 0.
        ASSERT_TRUE(names.contains("_model.decoder.decoder.2.bias"));
        for (const Tensor &tensor : tensors) {
            if (tensor.name == "_model.decoder.decoder.2.bias") {
                EXPECT_TRUE(tensor.ne.empty());
            }
        }
    }
}

// whisper: 7 encoder globals + 15 per encoder layer + 4 decoder globals + 24 per decoder layer.
// parakeet: 12 pre-encode + 29 per encoder layer + embedding + 3 per LSTM layer + 6 joint. VAD: 15.
INSTANTIATE_TEST_SUITE_P(Kinds, ModelFileLayoutTest,
                         ::testing::Values(LayoutCase{"whisper-micro", Format::Whisper, 7 + 15 + 4 + 24},
                                           LayoutCase{"parakeet-micro", Format::Parakeet, 12 + 29 + 1 + 3 + 6},
                                           LayoutCase{"parakeet-real", Format::Parakeet, 12 + 29 + 1 + 2 * 3 + 6},
                                           LayoutCase{"vad-random", Format::Vad, 15},
                                           LayoutCase{"vad-energy", Format::Vad, 15}),
                         [](const auto &info) {
                             // gtest parameter names accept only letters, digits and underscores,
                             // so '-' becomes '_'.
                             return QString::fromLatin1(info.param.kind).replace('-', '_').toStdString();
                         });

TEST_F(ModelFilesTest, TheSeedAloneDecidesTheWeights)
{
    // Each kind is written with seed 7 twice and with seed 8 once.
    for (const char *kind : {"whisper-micro", "parakeet-micro", "vad-random"}) {
        SCOPED_TRACE(kind);
        const QByteArray first = readAll(write(kind, 7));
        // This rewrites the same path, so equality shows the second run produced identical bytes.
        EXPECT_EQ(readAll(write(kind, 7)), first);
        const QByteArray other = readAll(write(kind, 8));
        // Another seed changes the weights but keeps the same size.
        EXPECT_EQ(other.size(), first.size());
        EXPECT_NE(other, first);
    }
}

// Each helper writes to the same target, which is overwritten each time, and is compared against
// the untouched source.
TEST_F(ModelFilesTest, DamagedCopiesChangeOnlyWhatTheyClaim)
{
    const QString source = write("vad-random");
    const QByteArray original = readAll(source);
    const QString target = m_dir.filePath("damaged.bin");
    QString error;

    ASSERT_TRUE(writeTruncatedCopy(source, target, 1, &error)) << error.toStdString();
    // Truncating by 1 drops only the last byte.
    EXPECT_EQ(readAll(target), original.chopped(1));

    ASSERT_TRUE(writeBadMagicCopy(source, target, &error)) << error.toStdString();
    // Only the four magic bytes are replaced.
    EXPECT_EQ(readAll(target), "GGUF" + original.mid(4));

    ASSERT_TRUE(writeDamagedHeaderCopy(source, target, &error)) << error.toStdString();
    // Bytes 4 to 35, which are 32 bytes, become 0xA5, and the rest is unchanged.
    EXPECT_EQ(readAll(target), original.left(4) + QByteArray(32, char(0xA5)) + original.mid(36));

    ASSERT_TRUE(writePatchedCopy(source, target, 8, "xy", &error)) << error.toStdString();
    // Two bytes at offset 8 are overwritten in place, so the length does not change.
    EXPECT_EQ(readAll(target), original.left(8) + "xy" + original.mid(10));

    // The file holds only the four magic bytes, which match the source's first four.
    ASSERT_TRUE(writeMagicOnly(target, &error)) << error.toStdString();
    EXPECT_EQ(readAll(target), original.left(4));

    EXPECT_EQ(readAll(source), original) << "the source must never change";

    // Requests that cannot be met fail with a reason and create nothing.
    const QString untouched = m_dir.filePath("never-written.bin");
    // The attempts are: truncating beyond the size, a negative amount, a two-byte patch that
    // starts one byte before the end, and a missing source.
    const std::function<bool(QString *)> impossible[] = {
        [&](QString *e) { return writeTruncatedCopy(source, untouched, original.size() + 1, e); },
        [&](QString *e) { return writeTruncatedCopy(source, untouched, -1, e); },
        [&](QString *e) { return writePatchedCopy(source, untouched, original.size() - 1, "ab", e); },
        [&](QString *e) { return writeBadMagicCopy(m_dir.filePath("missing.bin"), untouched, e); },
    };
    for (const auto &attempt : impossible) {
        // The error is cleared so each attempt must set its own reason.
        error.clear();
        EXPECT_FALSE(attempt(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFile::exists(untouched));
    }
}

TEST_F(ModelFilesTest, SpecsTheLoaderCannotUseAreRefusedWithoutWritingAFile)
{
    const QString path = m_dir.filePath("refused.bin");
    // The factory captures path by reference and the change by value. The returned callable
    // applies the change to the micro shape and then writes it.
    const auto whisper = [&](auto change) {
        return [&, change](QString *e) {
            WhisperModelShape shape = WhisperModelShape::micro();
            change(shape);
            return writeWhisperModel(path, shape, 1, e);
        };
    };
    const auto parakeet = [&](auto change) {
        return [&, change](QString *e) {
            ParakeetModelShape shape = ParakeetModelShape::micro();
            change(shape);
            return writeParakeetModel(path, shape, 1, e);
        };
    };
    const std::function<bool(QString *)> refused[] = {
        whisper([](WhisperModelShape &s) { s.nTextState = 32; }),   // the loader asserts equal states
        whisper([](WhisperModelShape &s) { s.nVocab = 1000; }),     // special ids would fall outside
        whisper([](WhisperModelShape &s) { s.nAudioHead = 3; }),    // 64 does not split into 3 heads
        whisper([](WhisperModelShape &s) { s.ftype = 2; }),         // quantised: not generated
        parakeet([](ParakeetModelShape &s) { s.nWindow = 65; }),    // window longer than the FFT
        parakeet([](ParakeetModelShape &s) { s.nMels = 20; }),      // not a multiple of the subsampling
        parakeet([](ParakeetModelShape &s) { s.nPredLayers = 0; }), // no prediction network
        [&](QString *e) {
            return writeVadModel(path, {VadModelShape::Weights::Energy, -1.0f}, 1, e);
        },
        [&](QString *e) { return writeModel("whisper-huge", path, 1, e); },
        [&](QString *e) { return writeModel("whisper-micro", m_dir.filePath("no/such/folder/x.bin"), 1, e); },
    };
    // SCOPED_TRACE(i) shows which entry of refused failed.
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        QString error;
        EXPECT_FALSE(refused[i](&error));
        EXPECT_FALSE(error.isEmpty());
        // No refused attempt creates the file, so one path serves every case.
        EXPECT_FALSE(QFile::exists(path));
    }
}

} // namespace
