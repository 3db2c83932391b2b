#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

// Writes speech-model files in whisper.cpp's ggml layouts (whisper, parakeet TDT, Silero VAD) with seeded random or
// crafted weights, so tests can load and run real library code without downloading models. The same shape and seed
// always give the same bytes. Every writer replaces its target atomically and reports failures through `error`.
namespace ModelGenerator {

inline constexpr quint32 kGgmlMagic = 0x67676d6c; // "lmgg" on disk

// Byte offsets of header fields that validation tests like to corrupt (all int32, little-endian).
inline constexpr qint64 kHparamsOffset = 4;
inline constexpr qint64 kWhisperFtypeOffset = kHparamsOffset + 10 * 4;
inline constexpr qint64 kParakeetFtypeOffset = kHparamsOffset + 6 * 4;

struct WhisperModelShape
{
    qint32 nVocab = 51865; // 51865 multilingual, 51864 English-only: the special token ids derive from it
    qint32 nAudioCtx = 1500;
    qint32 nAudioState = 64;
    qint32 nAudioHead = 2;
    qint32 nAudioLayer = 1;
    qint32 nTextCtx = 448;
    qint32 nTextState = 64;
    qint32 nTextHead = 2;
    qint32 nTextLayer = 1;
    qint32 nMels = 80;
    qint32 ftype = 1; // 1 = F16 matrices; 0 = all F32, which loads but aborts in the first encode's conv

    // State 64, 2 heads, one encoder and one decoder layer: ~8 MB, decodes a full window in under a second.
    static WhisperModelShape micro();
    // The dimensions of the real "tiny" model (384 state, 6 heads, 4+4 layers): ~78 MB like the real file.
    static WhisperModelShape tinyDims();

    bool isMultilingual() const { return nVocab >= 51865; }
    // Entries in the file's token table; the loader synthesises the special tokens above them.
    qint32 fileTokenCount() const { return isMultilingual() ? 50257 : 50256; }
    // Offset of the token-table count (the first token's length field follows it).
    qint64 vocabularyOffset() const;
    // Empty when these dimensions can be written, otherwise what is wrong with it.
    QString problem() const;
};

struct ParakeetModelShape
{
    qint32 nVocab = 10;
    qint32 nAudioCtx = 3200;
    qint32 nAudioState = 8;
    qint32 nAudioHead = 2;
    qint32 nAudioLayer = 1;
    qint32 nMels = 16;
    qint32 ftype = 0; // 0 = all F32 as whisper.cpp's own test model; 1 = F16 matrices as the published model
    qint32 nFft = 64;
    qint32 subsamplingFactor = 8;
    qint32 nSubsamplingChannels = 4;
    qint32 nConvKernel = 3;
    qint32 nPredDim = 8;
    qint32 nPredLayers = 1;
    qint32 nTdtDurations = 2;
    qint32 nMaxTokens = 5;
    qint32 nWindow = 64; // analysis window length, at most nFft
    // The vocabulary after <unk>, <s> and </s>: this many single letters that continue a word ("a", "b"...), then
    // pieces that start one ("▁a", "▁b"... "▁ba"...), which the library writes with a space before them.
    qint32 nLetterTokens = 26;
    // The joint network always chooses the first word piece and a duration of 0, whatever it hears: the decoder
    // writes nMaxTokens pieces at every step of the audio, the longest recognition a model of these dimensions makes.
    bool writesAtEveryStep = false;
    // Appended in turn to the pieces that start words ("▁aà", "▁bŠ"...); none: ASCII pieces.
    std::vector<QByteArray> wordEndings;

    // The dimensions of whisper.cpp's models/generate-parakeet-test-model.py.
    static ParakeetModelShape micro();
    // The published v3 front end (128 mels, 512-point FFT, 400-sample window, durations 0..4, kernel 9, two LSTM
    // prediction layers, F16) in front of a small encoder and joint network.
    static ParakeetModelShape realFrontEnd();
    // Every dimension of the published TDT 0.6B v3 model (8192 tokens, 1024 state, 8 heads, 24 layers, 256
    // subsampling channels, 640 prediction units), F16: about 1.2 GB, for benchmarks.
    static ParakeetModelShape v3Dims();

    qint64 vocabularyOffset() const;
    QString problem() const;
};

struct VadModelShape
{
    enum class Weights {
        // Seeded random weights: the speech probability sits near the 0.5 threshold whatever the input, so the
        // segments are arbitrary; for load-and-run tests.
        Random,
        // A loudness detector: the mean STFT magnitude drives the output, so silence gives no segment and each
        // burst of sound (separated by more than ~0.2 s of quiet) gives one segment.
        Energy,
    };

    Weights weights = Weights::Random;
    // Energy only: scales the mean STFT magnitude before the squashing. At the default, white noise above about
    // -45 dBFS RMS and tones above about -30 dBFS peak count as speech; digital silence and noise below -55 dBFS
    // RMS stay under 0.1.
    float energyGain = 20.0f;

    static VadModelShape random() { return {}; }
    static VadModelShape energy() { return {Weights::Energy}; }
};

bool writeWhisperModel(const QString &path, const WhisperModelShape &shape, quint32 seed, QString *error = nullptr);
bool writeParakeetModel(const QString &path, const ParakeetModelShape &shape, quint32 seed, QString *error = nullptr);
// The layout and size (885,098 bytes) of the published ggml-silero-v5.1.2/v6.2.0 files.
bool writeVadModel(const QString &path, const VadModelShape &shape, quint32 seed, QString *error = nullptr);

// Named presets for the command-line tool and table-driven tests: whisper-micro, whisper-tiny, parakeet-micro,
// parakeet-real, parakeet-v3, vad-random, vad-energy.
QStringList kinds();
bool writeModel(const QString &kind, const QString &path, quint32 seed, QString *error = nullptr);

// Damaged copies for validation tests. Each reads `source` and writes `target`; the source is never touched.
// How whisper.cpp 1.9.1 takes them is noted with each, so tests know what a validator must catch first.

// The last `bytesRemoved` bytes dropped. Clean failure only when a tensor header is lost: a cut anywhere inside the
// last tensor's data (even all of it) loads and runs on garbage weights.
bool writeTruncatedCopy(const QString &source, const QString &target, qint64 bytesRemoved, QString *error = nullptr);
// The magic replaced by "GGUF", the mistake users actually make: a newer-style file in place of a ggml one. Every
// loader refuses it cleanly.
bool writeBadMagicCopy(const QString &source, const QString &target, QString *error = nullptr);
// The 32 bytes after the magic overwritten with 0xA5, so every leading header field reads as 0xA5A5A5A5 (< 0).
// All three loaders abort the process (ggml assertion, or an uncaught exception in the VAD loader).
bool writeDamagedHeaderCopy(const QString &source, const QString &target, QString *error = nullptr);
// `bytes` written over the copy at `offset`, for any other targeted damage (an ftype, a token length...).
bool writePatchedCopy(const QString &source, const QString &target, qint64 offset, const QByteArray &bytes,
                      QString *error = nullptr);
// A 32-bit field as the model files store it (little-endian), for writePatchedCopy.
QByteArray le32(qint32 value);
// A file holding nothing but the four magic bytes. Parakeet refuses it cleanly; whisper and the VAD abort.
bool writeMagicOnly(const QString &target, QString *error = nullptr);

} // namespace ModelGenerator
