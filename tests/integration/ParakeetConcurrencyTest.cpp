#include "Platform/SettingsStore.h"
#include "Recognition/LibraryParakeetBackend.h"
#include "Recognition/ParakeetContext.h"
#include "Recognition/ParakeetTranscriber.h"
#include "support/ModelGenerator.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/WavWriter.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The wrapper's tasks overlapping on the real library, as a dictation makes them: the warm-up started with the
// recording, the transcription after it, a download request, and the transcription manager's clean-up after a
// failure, in every order. Nothing may be freed while in use; run under the sanitizer build
// (-DQUILLVANE_SANITIZE=ON) this shows any use after free.
namespace {

class ParakeetConcurrencyTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QDir().mkpath(s_dir->path() + "/parakeet");
        QDir().mkpath(s_dir->path() + "/vad");
        QString error;
        ASSERT_TRUE(ModelGenerator::writeParakeetModel(s_dir->path() + "/parakeet/ggml-parakeet-tdt-0.6b-v3-q8_0.bin",
                                                       ModelGenerator::ParakeetModelShape::micro(), 1, &error));
        ASSERT_TRUE(ModelGenerator::writeVadModel(s_dir->path() + "/vad/ggml-silero-v5.1.2.bin",
                                                  ModelGenerator::VadModelShape::energy(), 1, &error));
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    std::unique_ptr<ParakeetTranscriber> makeTranscriber()
    {
        LibraryParakeetBackend::Options options;
        options.recognizerDirectory = s_dir->path() + "/parakeet";
        options.detectorDirectory = s_dir->path() + "/vad";
        options.modelHost = QUrl(QStringLiteral("http://127.0.0.1:9"));
        options.recognizerThreads = 1;
        options.detectorThreads = 1;
        return std::make_unique<ParakeetTranscriber>(std::make_unique<LibraryParakeetBackend>(options), m_settings,
                                                     ParakeetTranscriber::Options{});
    }

    QString recording(const char *name, double speechSeconds)
    {
        const QString path = m_env.root() + "/" + name;
        const auto audio = TestAudio::concat(
            {TestAudio::silence(1.0), TestAudio::speechBurst(speechSeconds, 0.5f, 3), TestAudio::silence(1.0)});
        EXPECT_TRUE(WavWriter::write(path, audio));
        return path;
    }

    static inline QTemporaryDir *s_dir = nullptr;
    TemporaryEnvironment m_env;
    SettingsStore m_settings{m_env.configHome() + "/settings.conf"};
};

TEST_F(ParakeetConcurrencyTest, WarmUpTranscriptionAndCleanUpRaceWithoutFreeingWhatIsInUse)
{
    const QString shortRecording = recording("short.wav", 1.5); // no silence removal
    const QString longRecording = recording("long.wav", 9.0);   // with silence removal
    const auto transcriber = makeTranscriber();
    int succeeded = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        QList<QFuture<Result<QString, ParakeetError>>> texts;
        std::atomic<int> answered = 0;
        // The order of the overlapping calls changes from round to round.
        switch (round % 4) {
        case 0:
            transcriber->warmUp();
            texts << transcriber->transcribe(longRecording);
            transcriber->releaseAfterFailure();
            texts << transcriber->transcribe(shortRecording);
            break;
        case 1:
            texts << transcriber->transcribe(shortRecording) << transcriber->transcribe(longRecording);
            transcriber->releaseAfterFailure();
            transcriber->warmUp();
            transcriber->releaseAfterFailure();
            break;
        case 2:
            transcriber->handleDownloadRequest(QStringLiteral("parakeet-tdt-0.6b"));
            texts << transcriber->transcribe(longRecording);
            transcriber->releaseAfterFailure();
            break;
        case 3:
            // As the transcription manager drives it: the clean-up comes from the completion, on the main thread.
            transcriber->transcribe(shortRecording, [&](std::optional<QString>) {
                transcriber->releaseAfterFailure();
                ++answered;
            });
            texts << transcriber->transcribe(longRecording);
            transcriber->warmUp();
            break;
        }
        for (auto &text : texts) {
            text.waitForFinished();
            const Result<QString, ParakeetError> result = text.result();
            // A transcription whose engine was released under it fails; it never crashes or reads freed memory.
            if (result)
                ++succeeded;
            else
                EXPECT_EQ(result.error()->kind, ParakeetError::Kind::recognition)
                    << result.error()->description.toStdString();
        }
        if (round % 4 == 3) { // the completion comes on this thread's event loop
            ASSERT_TRUE(TestWait::sleepUntil([&] { return answered > 0; }, 60000));
        }
    }
    EXPECT_GT(succeeded, 0);
    // Still usable afterwards.
    const Result<QString, ParakeetError> last = transcriber->transcribe(shortRecording).result();
    EXPECT_TRUE(last.hasValue());
}

TEST_F(ParakeetConcurrencyTest, ReleasesWaitForTheTranscriptionsOfTheirContext)
{
    Result<std::shared_ptr<ParakeetContext>, ParakeetError> loaded =
        ParakeetContext::load(s_dir->path() + "/parakeet/ggml-parakeet-tdt-0.6b-v3-q8_0.bin", 1);
    ASSERT_TRUE(loaded.hasValue());
    const std::shared_ptr<ParakeetContext> context = loaded.takeValue();
    const std::vector<float> audio = TestAudio::speechBurst(2.0, 0.5f, 5);
    std::atomic<int> ran = 0, refused = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                if (context->transcribe(audio))
                    ++ran;
                else
                    ++refused;
            }
        });
    }
    threads.emplace_back([&] {
        while (ran == 0)
            std::this_thread::yield();
        context->release();
    });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_GT(ran, 0);
    EXPECT_EQ(ran + refused, 20);
    EXPECT_FALSE(context->isLoaded());
}

} // namespace
