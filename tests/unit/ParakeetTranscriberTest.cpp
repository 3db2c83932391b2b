/*
 * Runs ParakeetTranscriber against FakeParakeetBackend. A fixture builds it with a settings store,
 * a notification hub and a RecordingReporter. Each test writes recordings into a temporary
 * environment and drives transcribe, loadModels, downloadModels, warmUp or hub posts. It then
 * checks what the fake recogniser received, how often the fake loaded each engine, and what the
 * reporter recorded. Results that arrive on other threads are awaited with sleepUntil polling of
 * up to 10 s. Gates on the fake hold a load or a recognition mid-flight, so tests can check what
 * concurrent callers and clean-ups see meanwhile.
 */
#include "Recognition/ParakeetTranscriber.h"
#include "Platform/NotificationHub.h"
#include "Platform/SettingsStore.h"
#include "Recognition/ModelDownloadReporter.h"
#include "support/FakeParakeetBackend.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/WavWriter.h"

#include <QFile>
#include <QMutex>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

// The Parakeet wrapper's logic against a fake recogniser and detector: what reaches the recogniser, when silence is
// removed, what comes back, and how the loads, the download requests and the clean-up after a failure behave.
namespace {

using TestWait::sleepUntil;

// Keeps every reporter call in its own list under one mutex, because the transcriber may report
// from another thread while the test polls. Failure entries are stored as "id: message".
class RecordingReporter : public ModelDownloadReporter
{
public:
    void markDownloaded(const QString &id) override
    {
        QMutexLocker lock(&mutex);
        marked << id;
    }
    void cancelDownload(const QString &id) override
    {
        QMutexLocker lock(&mutex);
        cancelled << id;
    }
    void downloadFailed(const QString &id, const QString &message) override
    {
        QMutexLocker lock(&mutex);
        failed << id + ": " + message;
    }
    void fetchFailed(const QString &id, const QString &message) override
    {
        QMutexLocker lock(&mutex);
        fetchesFailed << id + ": " + message;
    }
    // Each accessor returns a copy taken under the lock, so a poll never reads a list while it is
    // being appended to.
    QStringList failedCopy()
    {
        QMutexLocker lock(&mutex);
        return failed;
    }
    QStringList fetchesFailedCopy()
    {
        QMutexLocker lock(&mutex);
        return fetchesFailed;
    }
    QStringList markedCopy()
    {
        QMutexLocker lock(&mutex);
        return marked;
    }
    QStringList cancelledCopy()
    {
        QMutexLocker lock(&mutex);
        return cancelled;
    }

private:
    QMutex mutex;
    QStringList marked, cancelled, failed, fetchesFailed;
};

// A checksum-mismatch download error, wrapped as a ParakeetError, used to make the recogniser's
// load fail the way a corrupted fetch would.
ParakeetError digestFailure()
{
    return ParakeetError::download(DownloadError::answer(DownloadError::digestMismatch, "Digest mismatch"), "Parakeet");
}

class ParakeetTranscriberTest : public ::testing::Test
{
protected:
    // The raw backend pointer is taken before ownership moves into the transcriber; it stays valid
    // as long as m_transcriber lives.
    void SetUp() override
    {
        auto backend = std::make_unique<FakeParakeetBackend>();
        m_backend = backend.get();
        m_transcriber = std::make_unique<ParakeetTranscriber>(std::move(backend), m_settings,
                                                              ParakeetTranscriber::Options{&m_hub, &m_reporter});
    }

    // A recording of `count` samples, each `value`, behind the canonical header.
    QString recording(qsizetype count, qint16 value = 1000)
    {
        // m_files numbers each file, so every call writes a new one. At 16000 Hz mono, count /
        // 16000 is the length in seconds: 16000 samples is 1 s.
        const QString path = m_env.root() + QStringLiteral("/rec-%1.wav").arg(++m_files);
        const std::vector<qint16> samples(size_t(count), value);
        QString error;
        EXPECT_TRUE(WavWriter::write(path, samples, 16000, 1, &error)) << error.toStdString();
        return path;
    }

    // Writes the bytes exactly as given, with no header added, so the loader can be fed malformed
    // or truncated files.
    QString rawFile(const QByteArray &bytes)
    {
        const QString path = m_env.root() + QStringLiteral("/raw-%1.wav").arg(++m_files);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }

    // Blocks until the asynchronous transcription finishes, so each test reads its result
    // synchronously.
    Result<QString, ParakeetError> transcribe(const QString &path)
    {
        QFuture<Result<QString, ParakeetError>> future = m_transcriber->transcribe(path);
        future.waitForFinished();
        return future.result();
    }

    // What the recogniser was given, per call.
    std::vector<std::vector<float>> heard() const
    {
        // Empty until a recogniser has been made, so size comparisons also work before the first
        // load.
        auto recognizer = m_backend->lastRecognizer();
        return recognizer ? recognizer->receivedCopy() : std::vector<std::vector<float>>();
    }

    TemporaryEnvironment m_env;
    SettingsStore m_settings{m_env.configHome() + "/settings.conf"};
    NotificationHub m_hub;
    RecordingReporter m_reporter;
    FakeParakeetBackend *m_backend = nullptr;
    // Declared after the hub, reporter and settings it points at, so it is destroyed before them.
    std::unique_ptr<ParakeetTranscriber> m_transcriber;
    int m_files = 0;
};

// 15999 samples is one sample short of 1 s. The test expects empty text with no recogniser call
// for it, and the fake's answer for 16000 and 16001.
TEST_F(ParakeetTranscriberTest, OneSecondIsTheShortestRecordingRecognised)
{
    const struct
    {
        qsizetype samples;
        bool recognised;
    } cases[] = {{15999, false}, {16000, true}, {16001, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.samples);
        // Taken per case because the same recogniser keeps collecting calls across the cases.
        const size_t before = heard().size();
        const Result<QString, ParakeetError> text = transcribe(recording(c.samples));
        ASSERT_TRUE(text.hasValue());
        EXPECT_EQ(text.value(), c.recognised ? QStringLiteral("recognised text") : QString());
        EXPECT_EQ(heard().size(), before + (c.recognised ? 1 : 0));
    }
}

TEST_F(ParakeetTranscriberTest, SilenceIsRemovedFromTenSecondsOnUnlessTheSwitchHoldsFalse)
{
    // The detector finds speech from 1 s to 3 s: the recogniser hears 2 s instead of the whole recording.
    m_backend->detectorAnswer = std::vector<SpeechSegment>{{100.0f, 300.0f}};
    // At 16 kHz, 159840 samples is 9.99 s and 160000 is 10 s. The segment 100–300 cs is samples
    // 16000 to 48000, which is the 32000 the recogniser hears when silence is removed.
    const struct
    {
        const char *name;
        qsizetype samples;
        std::optional<QVariant> stored; // absent: nothing stored
        bool removed;
    } cases[] = {
        {"9.99 s, absent", 159840, std::nullopt, false},
        {"9.99 s, true", 159840, QVariant(true), false},
        {"10 s, absent", 160000, std::nullopt, true},
        {"10 s, Boolean false", 160000, QVariant(false), false},
        {"10 s, Boolean true", 160000, QVariant(true), true},
        {"10 s, the text \"false\"", 160000, QVariant(QStringLiteral("false")), false},
        {"10 s, the text \"true\"", 160000, QVariant(QStringLiteral("true")), true},
        // Not Booleans, so on, although the store's generic Boolean read takes them as false.
        {"10 s, the text \"no\"", 160000, QVariant(QStringLiteral("no")), true},
        {"10 s, the number 0", 160000, QVariant(0), true},
        {"10 s, the text \"FALSE\"", 160000, QVariant(QStringLiteral("FALSE")), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Stores the raw QVariant under the key's name, so the transcriber's own reading of it is
        // what gets tested; remove() brings back the absent case.
        if (c.stored)
            m_settings.setValue(SettingsStore::nameOf(SettingsKeys::isVADEnabled), *c.stored);
        else
            m_settings.remove(SettingsKeys::isVADEnabled);
        const size_t before = heard().size();
        const Result<QString, ParakeetError> text = transcribe(recording(c.samples));
        ASSERT_TRUE(text.hasValue());
        ASSERT_EQ(heard().size(), before + 1);
        // Either the 2 s of detected speech or every sample of the recording.
        EXPECT_EQ(heard().back().size(), c.removed ? 32000u : size_t(c.samples));
    }
}

// Goes through a real INI file rather than setValue. Only the literal false turns the switch off;
// an empty value, 0, no and the @ByteArray form all leave it on.
TEST_F(ParakeetTranscriberTest, TheSwitchReadFromTheSettingsFileIsOffOnlyForFalse)
{
    const struct
    {
        QByteArray line; // empty: no entry
        bool enabled;
    } cases[] = {{"", true},
                 {"IsVADEnabled=false", false},
                 {"IsVADEnabled=true", true},
                 {"IsVADEnabled=0", true},
                 {"IsVADEnabled=no", true},
                 {"IsVADEnabled=", true},
                 {"IsVADEnabled=@ByteArray(false)", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // One path is rewritten for every case, and Truncate makes sure no earlier line survives
        // into the next case.
        const QString path = m_env.root() + "/written.conf";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[General]\n" + c.line + "\n");
        file.close();
        // A new store per case, so nothing read from an earlier file carries over.
        const SettingsStore written(path);
        EXPECT_EQ(ParakeetTranscriber::isVoiceActivityEnabled(written), c.enabled);
    }
}

TEST_F(ParakeetTranscriberTest, SpeechSegmentsAreJoinedInOrderWithinTheRecording)
{
    // 12 s is 192000 samples, and each sample holds its own index, so the joined vectors show
    // exactly which ranges were taken and in what order. A segment from 1195 cs starts at sample
    // 191200, so clamping leaves the last 800.
    std::vector<float> samples(16000 * 12);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i);
    const auto joined = [&](std::vector<SpeechSegment> segments) {
        return ParakeetTranscriber::joinSegments(samples, segments);
    };
    // Centiseconds to samples: 1 cs is 160 samples.
    std::vector<float> expected(samples.begin() + 160, samples.begin() + 320);
    expected.insert(expected.end(), samples.begin() + 1600, samples.begin() + 1760);
    // 1–2 cs is samples 160 to 320, and 10–11 cs is samples 1600 to 1760.
    EXPECT_EQ(joined({{1.0f, 2.0f}, {10.0f, 11.0f}}), expected);
    // Past the end (the detector pads to whole windows): clamped to the recording.
    EXPECT_EQ(joined({{1195.0f, 1300.0f}}), std::vector<float>(samples.end() - 800, samples.end()));
    // Empty, reversed, wholly outside or not a number: nothing.
    EXPECT_TRUE(joined({{5.0f, 5.0f}, {7.0f, 6.0f}, {1300.0f, 1400.0f}, {-5.0f, 0.0f}, {NAN, NAN}}).empty());
    EXPECT_TRUE(joined({}).empty());

    // Where one segment meets the next in the joined samples; an empty segment meets nothing.
    std::vector<size_t> joins;
    // Traced: 160 samples from 1–2 cs, nothing and no join from 5–5, 160 more from 10–11 (join at
    // 160), then 320 from 20–22 (join at 320), which totals 640.
    EXPECT_EQ(
        ParakeetTranscriber::joinSegments(samples, {{1.0f, 2.0f}, {5.0f, 5.0f}, {10.0f, 11.0f}, {20.0f, 22.0f}}, &joins)
            .size(),
        640u);
    EXPECT_EQ(joins, (std::vector<size_t>{160, 320}));
}

// What the recogniser hears, and where in it nobody speaks (the joins of the speech segments, where a recording
// longer than the recogniser's context is cut).
TEST_F(ParakeetTranscriberTest, TheDetectorsResultDecidesWhatIsRecognised)
{
    // 176000 samples is 11 s. Segment 0–100 cs gives 16000 samples, 200–250 gives 8000 and 500–650
    // gives 24000, so the pauses fall at the running totals 16000 and 24000. A segment at 2000 cs
    // starts at 20 s, beyond the recording.
    const struct
    {
        const char *name;
        Result<std::vector<SpeechSegment>, ParakeetError> segments;
        size_t heard;
        std::vector<size_t> pauses;
    } cases[] = {
        {"two segments", std::vector<SpeechSegment>{{0.0f, 100.0f}, {500.0f, 650.0f}}, 16000u + 24000u, {16000u}},
        {"three segments",
         std::vector<SpeechSegment>{{0.0f, 100.0f}, {200.0f, 250.0f}, {500.0f, 650.0f}},
         16000u + 8000u + 24000u,
         {16000u, 24000u}},
        {"no speech: the whole recording", std::vector<SpeechSegment>(), 176000u, {}},
        {"nothing inside the recording: the whole recording",
         std::vector<SpeechSegment>{{2000.0f, 2100.0f}},
         176000u,
         {}},
        {"the detector fails: the whole recording",
         ParakeetError{ParakeetError::Kind::voiceActivity, QStringLiteral("failed")},
         176000u,
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_transcriber->releaseAfterFailure(); // a fresh detector with this answer
        m_backend->detectorAnswer = c.segments;
        const Result<QString, ParakeetError> text = transcribe(recording(176000));
        ASSERT_TRUE(text.hasValue());
        ASSERT_FALSE(heard().empty());
        EXPECT_EQ(heard().back().size(), c.heard);
        // The pause list of the latest recogniser call.
        EXPECT_EQ(m_backend->lastRecognizer()->receivedPausesCopy().back(), c.pauses);
    }
}

// The detector fails, so the 10 s recording is heard whole and no detector is kept. Once the
// failure is cleared, the next transcription makes one (second load) and hears 0–200 cs, which is
// 32000 samples. A third transcription makes no further load.
TEST_F(ParakeetTranscriberTest, ADetectorThatCannotBeMadeLeavesTheWholeRecordingAndIsTriedAgain)
{
    m_backend->failDetector(ParakeetError{ParakeetError::Kind::modelDownload, QStringLiteral("offline")});
    ASSERT_TRUE(transcribe(recording(160000)).hasValue());
    EXPECT_EQ(heard().back().size(), 160000u);
    EXPECT_EQ(m_backend->detectorLoads, 1);
    EXPECT_FALSE(m_transcriber->voiceActivityDetector());

    m_backend->failDetector(std::nullopt);
    m_backend->detectorAnswer = std::vector<SpeechSegment>{{0.0f, 200.0f}};
    ASSERT_TRUE(transcribe(recording(160000)).hasValue());
    EXPECT_EQ(heard().back().size(), 32000u);
    EXPECT_EQ(m_backend->detectorLoads, 2);
    // Made once, then kept.
    ASSERT_TRUE(transcribe(recording(160000)).hasValue());
    EXPECT_EQ(m_backend->detectorLoads, 2);
}

// Whitespace-only and empty answers become the empty text; any other answer keeps its surrounding
// whitespace. Each case starts from a fresh load after the clean-up.
TEST_F(ParakeetTranscriberTest, TheRecognisersTextComesBackUntrimmedUnlessItIsBlank)
{
    const struct
    {
        QString answer;
        QString expected;
    } cases[] = {{" \n\t ", ""}, {"", ""}, {"  spaced words \n", "  spaced words \n"}, {"word", "word"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        m_transcriber->releaseAfterFailure();
        m_backend->recognizerAnswer = c.answer;
        const Result<QString, ParakeetError> text = transcribe(recording(16000));
        ASSERT_TRUE(text.hasValue());
        EXPECT_EQ(text.value(), c.expected);
    }
}

TEST_F(ParakeetTranscriberTest, RecordingsAreReadAsSixteenBitSamplesAfterA44ByteHeader)
{
    // Never inspected, so its content does not matter: the data starts at byte 44 whatever
    // precedes it.
    const QByteArray header(44, 'h'); // never inspected
    const auto samplesOf = [&](const QByteArray &data) {
        return ParakeetTranscriber::loadAudioSamples(rawFile(header + data));
    };
    const auto le16 = [](qint16 value) {
        QByteArray bytes(2, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };

    const Result<std::vector<float>, ParakeetError> values =
        samplesOf(le16(-32768) + le16(32767) + le16(1) + le16(0) + le16(-1));
    ASSERT_TRUE(values.hasValue());
    // Samples are divided by 32767, and the test expects -32768 to come out as exactly -1 rather
    // than slightly below it.
    EXPECT_EQ(values.value(), (std::vector<float>{-1.0f, 1.0f, 1.0f / 32767.0f, 0.0f, -1.0f / 32767.0f}));

    const struct
    {
        const char *name;
        QByteArray bytes;
        std::optional<size_t> samples; // absent: invalidAudioData
    } files[] = {
        {"empty", "", std::nullopt},
        {"43 bytes", header.left(43), std::nullopt},
        {"44 bytes, the header alone", header, std::nullopt},
        {"45 bytes", header + "x", 0u},
        {"46 bytes", header + le16(7), 1u},
        {"odd data length", header + le16(7) + le16(8) + "x", 2u},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        const Result<std::vector<float>, ParakeetError> read = ParakeetTranscriber::loadAudioSamples(rawFile(f.bytes));
        if (f.samples) {
            ASSERT_TRUE(read.hasValue());
            EXPECT_EQ(read.value().size(), *f.samples);
        } else {
            ASSERT_FALSE(read.hasValue());
            EXPECT_EQ(read.error()->asrError(), ASRError::invalidAudioData);
        }
    }
    // A file that cannot be opened fails the same way as a truncated one.
    EXPECT_EQ(ParakeetTranscriber::loadAudioSamples(m_env.root() + "/missing.wav").error()->asrError(),
              ASRError::invalidAudioData);
}

// The missing file and the bare header fail before recognition. The 45 and 46 byte files load 0
// and 1 samples, far below the 16000 needed, so they give the empty text.
TEST_F(ParakeetTranscriberTest, UnreadableAndTooShortRecordingsNeverReachTheRecogniser)
{
    const struct
    {
        const char *name;
        QString path;
        std::optional<ASRError> error; // absent: the empty text
    } cases[] = {
        {"missing", m_env.root() + "/missing.wav", ASRError::invalidAudioData},
        {"44 bytes", rawFile(QByteArray(44, 'h')), ASRError::invalidAudioData},
        {"45 bytes", rawFile(QByteArray(45, 'h')), std::nullopt},
        {"46 bytes", rawFile(QByteArray(46, 'h')), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QString, ParakeetError> text = transcribe(c.path);
        if (c.error) {
            ASSERT_FALSE(text.hasValue());
            EXPECT_EQ(text.error()->asrError(), *c.error);
        } else {
            ASSERT_TRUE(text.hasValue());
            EXPECT_EQ(text.value(), QString());
        }
    }
    // Confirms that no case, not even the successful ones, reached a recogniser.
    EXPECT_TRUE(heard().empty());
}

// A failed load is returned with its own kind and leaves no recogniser kept. A failure of
// recognition itself is also passed back with its kind.
TEST_F(ParakeetTranscriberTest, FailuresOfTheRecogniserAndOfItsLoadComeBackAsFailures)
{
    m_backend->failRecognizer(ParakeetError{ParakeetError::Kind::modelDownload, QStringLiteral("offline")});
    Result<QString, ParakeetError> text = transcribe(recording(16000));
    ASSERT_FALSE(text.hasValue());
    EXPECT_EQ(text.error()->kind, ParakeetError::Kind::modelDownload);
    EXPECT_FALSE(m_transcriber->recognizer());

    m_backend->failRecognizer(std::nullopt);
    m_backend->recognizerAnswer = ParakeetError{ParakeetError::Kind::recognition, QStringLiteral("failed")};
    text = transcribe(recording(16000));
    ASSERT_FALSE(text.hasValue());
    EXPECT_EQ(text.error()->kind, ParakeetError::Kind::recognition);

    // The manager's side: nothing on any failure.
    std::optional<std::optional<QString>> answered;
    // The callback may run on another thread. The outer optional records whether it was called at
    // all, and the inner one records what it was given.
    QMutex mutex;
    m_transcriber->transcribe(recording(16000), [&](std::optional<QString> result) {
        QMutexLocker lock(&mutex);
        answered = result;
    });
    ASSERT_TRUE(sleepUntil(
        [&] {
            QMutexLocker lock(&mutex);
            return answered.has_value();
        },
        10000));
    // The inner optional is empty: the callback form reports a failure only as no text.
    EXPECT_FALSE(*answered);
}

TEST_F(ParakeetTranscriberTest, OneLoadAtATimeAndLaterCallersTakeItsResult)
{
    // The closed gate holds the warm-up's load. Waiting for its arrival makes sure the load is
    // under way before the other two callers come.
    m_backend->recognizerGate.close();
    m_transcriber->warmUp();
    ASSERT_TRUE(m_backend->recognizerGate.waitForArrivals(1));
    // Both come while the warm-up is loading.
    QFuture<std::optional<ParakeetError>> load = m_transcriber->loadModels();
    QFuture<Result<QString, ParakeetError>> text = m_transcriber->transcribe(recording(16000));
    m_backend->recognizerGate.open();
    load.waitForFinished();
    text.waitForFinished();
    EXPECT_FALSE(load.result());
    ASSERT_TRUE(text.result().hasValue());
    // All three callers were served by a single load, and the load reports no error.
    EXPECT_EQ(m_backend->recognizerLoads, 1);
    // Loaded once per process until a failure clean-up.
    ASSERT_FALSE(m_transcriber->loadModels().result());
    EXPECT_EQ(m_backend->recognizerLoads, 1);
}

TEST_F(ParakeetTranscriberTest, TheCleanUpDropsTheEnginesButNotFromUnderATranscription)
{
    m_backend->detectorAnswer = std::vector<SpeechSegment>{{0.0f, 100.0f}};
    ASSERT_TRUE(transcribe(recording(160000)).hasValue());
    // The 10 s recording makes the transcription load both the recogniser and the detector.
    const std::shared_ptr<FakeSpeechRecognizer> first = m_backend->lastRecognizer();
    ASSERT_TRUE(m_transcriber->recognizer() && m_transcriber->voiceActivityDetector());

    // A transcription holds the recogniser when the clean-up comes.
    first->gate.close();
    QFuture<Result<QString, ParakeetError>> running = m_transcriber->transcribe(recording(16000));
    // Returns once the new recognition is inside the recogniser and held by the gate.
    ASSERT_TRUE(first->gate.waitForArrivals(2));
    m_transcriber->releaseAfterFailure();
    EXPECT_FALSE(m_transcriber->recognizer());
    EXPECT_FALSE(m_transcriber->voiceActivityDetector());
    first->gate.open();
    running.waitForFinished();
    EXPECT_TRUE(running.result().hasValue());
    // The recogniser was released only after the running transcription let go of it, and the fake
    // saw no use after that release.
    EXPECT_FALSE(first->usedAfterRelease);
    // Released once nothing uses it.
    EXPECT_TRUE(sleepUntil([&] { return first->released.load(); }, 10000));

    // The next use loads both again.
    ASSERT_TRUE(transcribe(recording(160000)).hasValue());
    // Both engines were loaded again, and the recogniser is a new object.
    EXPECT_EQ(m_backend->recognizerLoads, 2);
    EXPECT_EQ(m_backend->detectorLoads, 2);
    EXPECT_NE(m_backend->lastRecognizer(), first);
}

TEST_F(ParakeetTranscriberTest, DownloadRequestsLoadBothModelsAndReportTheNameTheyCameWith)
{
    // Only a string payload starts a download: the number and the null variant are ignored, and
    // the mark carries the string unchanged.
    m_hub.postDownloadParakeetModel(QVariant(42));
    m_hub.postDownloadParakeetModel(QVariant());
    m_hub.postDownloadParakeetModel(QStringLiteral("any name at all"));
    ASSERT_TRUE(sleepUntil([&] { return !m_reporter.markedCopy().isEmpty(); }, 10000));
    EXPECT_EQ(m_reporter.markedCopy(), QStringList{"any name at all"});
    EXPECT_TRUE(m_reporter.cancelledCopy().isEmpty());
    EXPECT_EQ(m_backend->recognizerLoads, 1);
    EXPECT_EQ(m_backend->detectorLoads, 1);
    EXPECT_TRUE(m_transcriber->recognizer() && m_transcriber->voiceActivityDetector());
}

// When the detector fails, downloadModels still reports no error and keeps the recogniser. When
// the recogniser fails, the request is reported through downloadFailed with "Download failed." and
// nothing is marked.
TEST_F(ParakeetTranscriberTest, ADownloadFailsWithItsRecogniserButNotWithItsDetector)
{
    m_backend->failDetector(ParakeetError{ParakeetError::Kind::modelDownload, QStringLiteral("offline")});
    ASSERT_FALSE(m_transcriber->downloadModels().result());
    EXPECT_TRUE(m_transcriber->recognizer());
    EXPECT_FALSE(m_transcriber->voiceActivityDetector());

    m_transcriber->releaseAfterFailure();
    m_backend->failRecognizer(ParakeetError{ParakeetError::Kind::modelDownload, QStringLiteral("offline")});
    m_hub.postDownloadParakeetModel(QStringLiteral("parakeet-tdt-0.6b"));
    ASSERT_TRUE(sleepUntil([&] { return !m_reporter.failedCopy().isEmpty(); }, 10000));
    EXPECT_EQ(m_reporter.failedCopy(), QStringList{"parakeet-tdt-0.6b: Download failed."});
    EXPECT_TRUE(m_reporter.markedCopy().isEmpty());
}

// A dictation's failed load is reported through fetchFailed, under the model id with the error's
// summary, and not as a failed or cancelled download.
TEST_F(ParakeetTranscriberTest, ADictationsFailedFetchIsToldToTheCardAndOnlyARequestTriesAgain)
{
    m_backend->failRecognizer(digestFailure());
    const Result<QString, ParakeetError> text = transcribe(recording(16000));
    ASSERT_FALSE(text.hasValue());
    EXPECT_EQ(text.error()->summary(), QStringLiteral("Download failed: the file did not match its checksum."));
    // As a dictation's: the download manager keeps a download the card asked for meanwhile showing.
    ASSERT_TRUE(sleepUntil([&] { return !m_reporter.fetchesFailedCopy().isEmpty(); }, 10000));
    EXPECT_EQ(m_reporter.fetchesFailedCopy().first(),
              QStringLiteral("parakeet-tdt-0.6b: Download failed: the file did not match its checksum."));
    EXPECT_TRUE(m_reporter.failedCopy().isEmpty());
    EXPECT_TRUE(m_reporter.cancelledCopy().isEmpty());
    // Dictations never ask for failed fetches to be tried again; the person's request does.
    m_transcriber->warmUp();
    EXPECT_EQ(m_backend->retries, 0);
    m_hub.postDownloadParakeetModel(QStringLiteral("parakeet-tdt-0.6b"));
    // Checked straight after the post with no wait, so the request asks for the retry before the
    // post returns.
    EXPECT_EQ(m_backend->retries, 1);
}

// The gate's arrival count carries over between cases, hence the running arrivals counter. With a
// warm-up already loading, the request joins that load, so the cancel stops nothing and the
// finished load is marked. With the request alone, its load is waited for first, and the cancel
// stops it once.
TEST_F(ParakeetTranscriberTest, CancelStopsTheRequestedDownloadUnlessADictationWaitsForIt)
{
    const struct
    {
        const char *name;
        bool dictationWaits;
    } cases[] = {{"requested only", false}, {"a warm-up waits too", true}};
    int arrivals = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_transcriber->releaseAfterFailure();
        const int stopsBefore = m_backend->stops;
        const int cancelledBefore = int(m_reporter.cancelledCopy().size());
        m_backend->recognizerGate.close();
        if (c.dictationWaits) {
            m_transcriber->warmUp();
            ASSERT_TRUE(m_backend->recognizerGate.waitForArrivals(++arrivals));
        }
        m_hub.postDownloadParakeetModel(QStringLiteral("parakeet-tdt-0.6b"));
        if (!c.dictationWaits) {
            ASSERT_TRUE(m_backend->recognizerGate.waitForArrivals(++arrivals));
        }
        m_hub.postCancelModelDownload(QStringLiteral("parakeet-tdt-0.6b"));
        // Another model's cancel is not ours to act on.
        m_hub.postCancelModelDownload(QStringLiteral("ggml-small"));
        // Read without waiting after the posts, so acting on the cancel, or refusing to, happens
        // during the post.
        EXPECT_EQ(m_backend->stops, stopsBefore + (c.dictationWaits ? 0 : 1));
        m_backend->recognizerGate.open();
        if (c.dictationWaits) {
            // The transfer went on: the dictation has its model, and the card may say so.
            ASSERT_TRUE(sleepUntil([&] { return m_reporter.markedCopy().size() == 1; }, 10000));
            EXPECT_TRUE(m_transcriber->recognizer());
            EXPECT_EQ(m_reporter.cancelledCopy().size(), cancelledBefore);
        } else {
            // The card already shows the cancel: nothing more is reported, not even what the load finished with.
            ASSERT_TRUE(sleepUntil([&] { return m_transcriber->recognizer() != nullptr; }, 10000));
            EXPECT_TRUE(m_reporter.markedCopy().isEmpty());
            EXPECT_EQ(m_reporter.cancelledCopy().size(), cancelledBefore);
        }
        // Neither case reports a failure, whether the load was stopped or went on.
        EXPECT_TRUE(m_reporter.failedCopy().isEmpty());
    }
}

} // namespace
