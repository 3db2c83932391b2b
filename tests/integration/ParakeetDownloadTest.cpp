#include "Platform/NotificationHub.h"
#include "Platform/SettingsStore.h"
#include "Recognition/LibraryParakeetBackend.h"
#include "Recognition/ModelDownloadManager.h"
#include "Recognition/ParakeetTranscriber.h"
#include "Recognition/VerifiedFileDownload.h"
#include "support/FakeTimers.h"
#include "support/LoopbackHttpPeer.h"
#include "support/ModelGenerator.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The Parakeet models asked for from an engine card, as the application wires it: the download manager posts the
// request, the wrapper fetches both files from a scripted loopback model host, loads them and reports back.
namespace {

using namespace std::chrono_literals;
using Response = LoopbackHttpPeer::Response;
using TestWait::sleepUntil;

const QString kParakeet = QStringLiteral("parakeet-tdt-0.6b");
constexpr const char *kRecognizerPath = "/ggml-org/parakeet-GGUF/resolve/main/ggml-parakeet-tdt-0.6b-v3-q8_0.bin";
constexpr const char *kDetectorPath = "/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin";
const QByteArray kOtherFile = "a file the user keeps beside the models";

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ParakeetDownloadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Generated models stand in for the published files: the recogniser's size and digest are pinned for the
        // test, the detector's checked by its structure and bound, as in the published table.
        QTemporaryDir dir;
        QString error;
        ASSERT_TRUE(ModelGenerator::writeParakeetModel(dir.path() + "/p.bin",
                                                       ModelGenerator::ParakeetModelShape::micro(), 1, &error));
        ASSERT_TRUE(
            ModelGenerator::writeVadModel(dir.path() + "/v.bin", ModelGenerator::VadModelShape::energy(), 1, &error));
        s_recognizer = fileBytes(dir.path() + "/p.bin");
        s_detector = fileBytes(dir.path() + "/v.bin");
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_peer.isListening()) << m_peer.errorString().toStdString();
        QDir().mkpath(m_models + "/parakeet");
        QFile other(m_models + "/parakeet/notes.txt");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly) && other.write(kOtherFile) == kOtherFile.size());
    }

    void serve(const QList<Response> &recognizer)
    {
        m_peer.clearRoutes();
        m_peer.clearRequests();
        m_peer.setRouteSequence("GET", kRecognizerPath, recognizer);
        m_peer.setRoute("GET", kDetectorPath, Response::text(200, s_detector, "application/octet-stream"));
    }

    // The manager and the wrapper as the application makes them.
    void build(int inactivityMs = 2000)
    {
        m_manager = std::make_unique<ModelDownloadManager>(
            ModelDownloadManager::Options{m_models, &m_hub, &m_timers, [this] { return m_timers.now(); }});
        LibraryParakeetBackend::Options options;
        options.recognizerModel.size = s_recognizer.size();
        options.recognizerModel.digest = FileDigest{
            QCryptographicHash::Sha256, QCryptographicHash::hash(s_recognizer, QCryptographicHash::Sha256).toHex()};
        options.recognizerDirectory = m_models + "/parakeet";
        options.detectorDirectory = m_models + "/vad";
        options.modelHost = m_peer.baseUrl();
        options.downloadLimits.inactivityTimeoutMs = inactivityMs;
        options.recognizerThreads = 2;
        options.detectorThreads = 1;
        m_transcriber =
            std::make_unique<ParakeetTranscriber>(std::make_unique<LibraryParakeetBackend>(options), m_settings,
                                                  ParakeetTranscriber::Options{&m_hub, m_manager.get()});
    }

    // The served recogniser with one bit flipped: the right size, the wrong digest.
    static QByteArray withWrongDigest()
    {
        QByteArray wrong = s_recognizer;
        wrong[wrong.size() / 2] = char(wrong[wrong.size() / 2] ^ 0x01);
        return wrong;
    }
    // Half the file, then silence for a minute.
    static Response stallingMidBody()
    {
        Response stalled = Response::text(200, s_recognizer, "application/octet-stream");
        stalled.chunkSize = s_recognizer.size() / 2;
        stalled.chunkInterval = 60s;
        return stalled;
    }
    // 1.25 s of a constant tone behind a 44-byte header.
    QString speechRecording() const
    {
        const QString wav = m_env.root() + "/speech.wav";
        QFile file(wav);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(44, '\0') + QByteArray(2 * 20000, '\x10'));
        return wav;
    }

    QString recognizerFile() const { return m_models + "/parakeet/ggml-parakeet-tdt-0.6b-v3-q8_0.bin"; }
    QString detectorFile() const { return m_models + "/vad/ggml-silero-v5.1.2.bin"; }
    QStringList files(const QString &folder) const
    {
        return QDir(m_models + "/" + folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // Until the manager has left the downloading state (finishing counts as left once it is cleared).
    bool waitForOutcome()
    {
        return sleepUntil(
            [&] {
                if (m_manager->isModelDownloaded(kParakeet)) {
                    m_timers.advance(500ms);
                    return !m_manager->isModelDownloading(kParakeet);
                }
                return m_manager->isDownloading().contains(kParakeet) && !m_manager->isModelDownloading(kParakeet);
            },
            20000);
    }

    static inline QByteArray s_recognizer, s_detector;
    TemporaryEnvironment m_env;
    const QString m_models = m_env.root() + "/Models";
    SettingsStore m_settings{m_env.configHome() + "/settings.conf"};
    LoopbackHttpPeer m_peer;
    FakeTimers m_timers;
    NotificationHub m_hub;
    std::unique_ptr<ModelDownloadManager> m_manager;
    std::unique_ptr<ParakeetTranscriber> m_transcriber; // before the manager goes: it reports to it
    void TearDown() override
    {
        m_transcriber.reset();
        m_manager.reset();
    }
};

TEST_F(ParakeetDownloadTest, ADownloadInstallsBothModelsLoadsThemAndMarksTheModelDownloaded)
{
    serve({Response::text(200, s_recognizer, "application/octet-stream")});
    build();
    m_manager->startDownload(kParakeet);
    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(m_manager->isModelDownloaded(kParakeet));
    EXPECT_TRUE(fileBytes(recognizerFile()) == s_recognizer);
    EXPECT_TRUE(fileBytes(detectorFile()) == s_detector);
    EXPECT_EQ(files("parakeet"), (QStringList{"ggml-parakeet-tdt-0.6b-v3-q8_0.bin", "notes.txt"}));
    EXPECT_EQ(files("vad"), QStringList{"ggml-silero-v5.1.2.bin"});
    EXPECT_TRUE(m_transcriber->recognizer() && m_transcriber->voiceActivityDetector());
    EXPECT_EQ(m_peer.requestCount(), 2);

    // A new manager finds the model on disk.
    m_transcriber.reset();
    build();
    EXPECT_TRUE(m_manager->isModelDownloaded(kParakeet));
}

TEST_F(ParakeetDownloadTest, FailuresCancelInTheManagerAndLeaveNothingPartial)
{
    const QByteArray wrong = withWrongDigest();
    Response truncated = Response::text(200, s_recognizer, "application/octet-stream");
    truncated.truncateAt = s_recognizer.size() / 3;
    const Response stalled = stallingMidBody();
    const struct
    {
        const char *name;
        Response response;
    } cases[] = {
        {"not found", Response::text(404, "Entry not found")},
        {"cut short", truncated},
        {"wrong digest", Response::text(200, wrong, "application/octet-stream")},
        {"stalls mid-body", stalled},
        {"stalls before answering", Response::stalled()},
    };
    // An earlier detector file stays as it is.
    QDir().mkpath(m_models + "/vad");
    QFile earlier(detectorFile());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly) && earlier.write(s_detector) == s_detector.size());
    earlier.close();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serve({c.response});
        build(500);
        m_manager->startDownload(kParakeet);
        ASSERT_TRUE(waitForOutcome());
        EXPECT_FALSE(m_manager->isModelDownloaded(kParakeet));
        EXPECT_FALSE(m_manager->progress(kParakeet));
        EXPECT_EQ(files("parakeet"), QStringList{"notes.txt"});
        EXPECT_EQ(fileBytes(m_models + "/parakeet/notes.txt"), kOtherFile);
        EXPECT_TRUE(fileBytes(detectorFile()) == s_detector);
        EXPECT_FALSE(m_transcriber->recognizer());
        EXPECT_GE(m_peer.requestCount(), 1);
        m_transcriber.reset();
        m_manager.reset();
    }
}

TEST_F(ParakeetDownloadTest, ADetectorFileThatIsNotASileroModelIsNotInstalled)
{
    QByteArray damaged = s_detector;
    damaged[40] = char(damaged[40] ^ 0x7f); // inside the header's dimensions
    const struct
    {
        const char *name;
        QByteArray body;
    } cases[] = {
        {"an error page served as 200", "<html>Entry not found</html>"},
        {"a damaged header", damaged},
        {"over the 2 MB bound", QByteArray(2000000, '\0')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serve({Response::text(200, s_recognizer, "application/octet-stream")});
        m_peer.setRoute("GET", kDetectorPath, Response::text(200, c.body, "application/octet-stream"));
        build();
        m_manager->startDownload(kParakeet);
        ASSERT_TRUE(waitForOutcome());
        // The detector is optional: the download as a whole succeeds, and the detector is fetched again later.
        EXPECT_TRUE(m_manager->isModelDownloaded(kParakeet));
        EXPECT_TRUE(m_transcriber->recognizer());
        EXPECT_FALSE(m_transcriber->voiceActivityDetector());
        EXPECT_TRUE(files("vad").isEmpty()) << files("vad").join(' ').toStdString();
        m_transcriber.reset();
        m_manager.reset();
        QFile::remove(recognizerFile());
    }
}

TEST_F(ParakeetDownloadTest, CancelStopsTheTransferAndRemovesItsPartialFileUnlessADictationWaits)
{
    const struct
    {
        const char *name;
        bool dictationWaits;
    } cases[] = {{"requested from the card only", false}, {"a dictation's warm-up waits too", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Half the file, then nothing for a while: the transfer is under way when "Cancel" comes.
        Response slow = Response::text(200, s_recognizer, "application/octet-stream");
        slow.chunkSize = s_recognizer.size() / 2 + 1;
        slow.chunkInterval = 1500ms;
        serve({slow});
        build();
        if (c.dictationWaits)
            m_transcriber->warmUp();
        m_manager->startDownload(kParakeet);
        ASSERT_TRUE(m_peer.waitForRequests(1));
        ASSERT_TRUE(sleepUntil([&] { return files("parakeet").size() == 2; }, 5000));
        const QString partial = files("parakeet").first();
        EXPECT_TRUE(VerifiedFileDownload::isPartialFile(recognizerFile(), partial)) << partial.toStdString();

        m_manager->stopDownload(kParakeet);
        ASSERT_TRUE(sleepUntil([&] { return !m_manager->isModelDownloading(kParakeet); }, 5000));
        if (c.dictationWaits) {
            // Only the card stopped showing it: the dictation gets its model, and then the card says so.
            ASSERT_TRUE(sleepUntil([&] { return m_manager->isModelDownloaded(kParakeet); }, 20000));
            EXPECT_TRUE(m_transcriber->recognizer());
            EXPECT_TRUE(fileBytes(recognizerFile()) == s_recognizer);
        } else {
            // Stopped: nothing of it stays, and the card never says "Downloaded".
            ASSERT_TRUE(sleepUntil([&] { return files("parakeet") == QStringList{"notes.txt"}; }, 5000));
            EXPECT_FALSE(m_manager->isModelDownloaded(kParakeet));
            EXPECT_FALSE(m_manager->failureMessage(kParakeet));
            // Asked for again, it is a new transfer.
            serve({Response::text(200, s_recognizer, "application/octet-stream")});
            m_manager->startDownload(kParakeet);
            ASSERT_TRUE(sleepUntil([&] { return m_manager->isModelDownloading(kParakeet); }, 5000));
            ASSERT_TRUE(waitForOutcome());
            EXPECT_TRUE(m_manager->isModelDownloaded(kParakeet));
            EXPECT_TRUE(fileBytes(recognizerFile()) == s_recognizer);
        }
        m_transcriber.reset();
        m_manager.reset();
        QFile::remove(recognizerFile());
    }
}

TEST_F(ParakeetDownloadTest, AFailingHostGetsOneRequestUntilDownloadIsPressed)
{
    const QByteArray wrong = withWrongDigest();
    const Response stalled = stallingMidBody();
    const struct
    {
        const char *name;
        Response response;
        QString shown;
    } cases[] = {
        {"wrong digest", Response::text(200, wrong, "application/octet-stream"),
         "Download failed: the file did not match its checksum."},
        {"stalls mid-body", stalled, "Download failed: the model host stopped sending."},
    };
    const QString wav = speechRecording();
    const auto recognizerRequests = [&] {
        int count = 0;
        for (const LoopbackHttpPeer::Request &request : m_peer.requests())
            count += request.path() == kRecognizerPath ? 1 : 0;
        return count;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serve({c.response});
        build(500);
        for (int dictation = 1; dictation <= 2; ++dictation) {
            SCOPED_TRACE(dictation);
            // As a dictation runs it: the warm-up at the recording's start, the transcription at its end, and the
            // transcription manager's clean-up after the failure.
            m_transcriber->warmUp();
            std::optional<std::optional<QString>> answered;
            m_transcriber->transcribe(wav, [&](std::optional<QString> text) { answered = text; });
            ASSERT_TRUE(sleepUntil([&] { return answered.has_value(); }, 20000));
            EXPECT_FALSE(*answered);
            m_transcriber->releaseAfterFailure();
            EXPECT_EQ(recognizerRequests(), 1);
            ASSERT_TRUE(sleepUntil([&] { return m_manager->failureMessage(kParakeet).has_value(); }, 5000));
            EXPECT_EQ(m_manager->failureMessage(kParakeet), c.shown);
        }
        // "Download" on the card tries again, once.
        m_manager->startDownload(kParakeet);
        EXPECT_FALSE(m_manager->failureMessage(kParakeet));
        ASSERT_TRUE(m_peer.waitForRequests(2, 10s));
        ASSERT_TRUE(sleepUntil([&] { return m_manager->failureMessage(kParakeet).has_value(); }, 20000));
        EXPECT_EQ(recognizerRequests(), 2);
        EXPECT_EQ(m_manager->failureMessage(kParakeet), c.shown);
        EXPECT_FALSE(m_manager->isModelDownloading(kParakeet));
        EXPECT_EQ(files("parakeet"), QStringList{"notes.txt"});
        m_transcriber.reset();
        m_manager.reset();
    }
}

// A dictation's failed fetch reaches the card queued, here only after the person pressed "Download": the card shows
// the new download, with its progress, until that download ends as its transfer does.
TEST_F(ParakeetDownloadTest, ADictationsLateFailureLeavesTheDownloadAskedForSinceShowing)
{
    Response slow = Response::text(200, s_recognizer, "application/octet-stream");
    slow.chunkSize = s_recognizer.size() / 2 + 1;
    slow.chunkInterval = 100ms;
    serve({Response::text(200, withWrongDigest(), "application/octet-stream"), slow});
    build();
    QFuture<std::optional<ParakeetError>> first = m_transcriber->loadModels();
    ASSERT_TRUE(sleepUntil([&] { return first.isFinished() && m_manager->failureMessage(kParakeet); }, 20000));

    // A later dictation's load fails at once, and its report waits in the queue while "Download" is pressed.
    ASSERT_TRUE(m_transcriber->loadModels().result());
    m_manager->startDownload(kParakeet);
    ASSERT_TRUE(m_peer.waitForRequests(2));
    EXPECT_TRUE(m_manager->isModelDownloading(kParakeet));
    EXPECT_FALSE(m_manager->failureMessage(kParakeet));
    m_timers.advance(1s);
    EXPECT_GT(m_manager->progress(kParakeet).value_or(0), 0.0);

    ASSERT_TRUE(waitForOutcome());
    EXPECT_TRUE(m_manager->isModelDownloaded(kParakeet));
    EXPECT_FALSE(m_manager->failureMessage(kParakeet));
    EXPECT_EQ(files("parakeet"), (QStringList{"ggml-parakeet-tdt-0.6b-v3-q8_0.bin", "notes.txt"}));
}

TEST_F(ParakeetDownloadTest, ATranscriptionWithoutModelsDownloadsThemFirst)
{
    serve({Response::text(200, s_recognizer, "application/octet-stream")});
    build();
    const QString wav = speechRecording();
    // The transfer runs on this thread's event loop, as on the application's main thread.
    QFuture<Result<QString, ParakeetError>> future = m_transcriber->transcribe(wav);
    ASSERT_TRUE(sleepUntil([&] { return future.isFinished(); }, 20000));
    const Result<QString, ParakeetError> text = future.result();
    ASSERT_TRUE(text.hasValue()) << text.error()->description.toStdString();
    EXPECT_TRUE(fileBytes(recognizerFile()) == s_recognizer);
    // Under 10 s: the detector is neither needed nor fetched.
    EXPECT_EQ(m_peer.requestCount(), 1);
}

TEST_F(ParakeetDownloadTest, GoingAwayDuringATransferEndsItAndLeavesNothing)
{
    serve({Response::stalled()});
    build(60000);
    m_transcriber->warmUp();
    ASSERT_TRUE(m_peer.waitForRequests(1));
    m_transcriber.reset(); // returns although the transfer would take a minute to time out
    EXPECT_EQ(files("parakeet"), QStringList{"notes.txt"});
}

} // namespace
