#include "Recognition/WhisperContext.h"
#include "Recognition/RecognitionStop.h"
#include "Recognition/WhisperModelValidator.h"
#include "support/FakeProcessorLoad.h"
#include "support/ModelGenerator.h"
#include "support/ProcessThreads.h"
#include "support/TemporaryEnvironment.h"
#include "support/WavWriter.h"

#include <QFile>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <whisper.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {
// What each run of the library through our context returned.
std::vector<int> g_codes;
// Called as each run begins, while the library works: where a quit arrives.
std::function<void()> g_whileRunning;
} // namespace

// The test links with --wrap=whisper_full: our context's calls come here (on its executor's thread).
extern "C" int __real_whisper_full(whisper_context *context, whisper_full_params params, const float *samples,
                                   int count);
extern "C" int __wrap_whisper_full(whisper_context *context, whisper_full_params params, const float *samples,
                                   int count)
{
    if (g_whileRunning)
        g_whileRunning();
    g_codes.push_back(__real_whisper_full(context, params, samples, count));
    return g_codes.back();
}

// Loads a model past the structure check, to reach what the library itself does with files the check refuses.
class WhisperContextTestAccess
{
public:
    static std::shared_ptr<WhisperContext> loadUnchecked(const QString &path)
    {
        std::shared_ptr<WhisperContext> context(new WhisperContext);
        if (!context->loadOnExecutor(path, false))
            return nullptr;
        return context;
    }
};

namespace {

// One micro model per test binary: the damaged copies are all made from it.
class WhisperContextTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_model = s_dir->path() + "/micro.bin";
        QString error;
        ASSERT_TRUE(ModelGenerator::writeWhisperModel(s_model, ModelGenerator::WhisperModelShape::micro(), 1, &error))
            << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static std::shared_ptr<WhisperContext> load(const QString &path)
    {
        return WhisperContext::createContext(path).result();
    }

    QString path(const char *name) const { return m_env.root() + "/" + name; }

    // The micro model with its blank token (id 220, " ") spelt "_": the structure is sound, but the decoder
    // looks " " up by its text.
    static bool writeRenamedBlankCopy(const QString &target, QString *error)
    {
        const auto shape = ModelGenerator::WhisperModelShape::micro();
        // The count, then each single-byte token as its length (1) and its byte.
        const qint64 blank = shape.vocabularyOffset() + 4 + 220 * 5 + 4;
        QFile source(s_model);
        if (!source.open(QIODevice::ReadOnly) || !source.seek(blank) || source.read(1) != " ") {
            *error = QStringLiteral("token 220 of the generated model is not a blank");
            return false;
        }
        return ModelGenerator::writePatchedCopy(s_model, target, blank, "_", error);
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_model;
    TemporaryEnvironment m_env;
};

TEST_F(WhisperContextTest, LanguageParameterFollowsTheTable)
{
    const struct
    {
        std::optional<QString> language;
        std::optional<QByteArray> parameter; // nothing: null pointer, the library detects
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("auto"), std::nullopt},
        {QStringLiteral("Auto"), QByteArray("Auto")}, // case-sensitive: only "auto" means detection
        {QStringLiteral(""), QByteArray("")},         // the explicit branch, with an empty code
        {QStringLiteral("en"), QByteArray("en")},
        {QStringLiteral("ko"), QByteArray("ko")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(WhisperContext::languageParameter(c.language), c.parameter);
    }
}

// Every damaged file must come back as a load failure, never a crash or a runaway allocation: whisper.cpp alone
// loads the first two silently, aborts on the header cases and allocates without bound on the token length.
TEST_F(WhisperContextTest, DamagedModelsFailToLoadAndTheProcessSurvives)
{
    const auto shape = ModelGenerator::WhisperModelShape::micro();
    const qint64 size = QFileInfo(s_model).size();
    using namespace ModelGenerator;
    const struct
    {
        const char *name;
        std::function<bool(const QString &target, QString *error)> make;
    } cases[] = {
        {"missing", [](const QString &, QString *) { return true; }},
        {"empty", [size](const QString &t, QString *e) { return writeTruncatedCopy(s_model, t, size, e); }},
        {"cut by one byte", [](const QString &t, QString *e) { return writeTruncatedCopy(s_model, t, 1, e); }},
        {"cut inside the last tensor",
         [](const QString &t, QString *e) { return writeTruncatedCopy(s_model, t, 100, e); }},
        {"cut mid-file", [size](const QString &t, QString *e) { return writeTruncatedCopy(s_model, t, size / 2, e); }},
        {"bad magic", [](const QString &t, QString *e) { return writeBadMagicCopy(s_model, t, e); }},
        {"damaged header", [](const QString &t, QString *e) { return writeDamagedHeaderCopy(s_model, t, e); }},
        {"magic only", [](const QString &t, QString *e) { return writeMagicOnly(t, e); }},
        {"ftype out of range",
         [](const QString &t, QString *e) { return writePatchedCopy(s_model, t, kWhisperFtypeOffset, le32(31), e); }},
        {"huge token length",
         [shape](const QString &t, QString *e) {
             return writePatchedCopy(s_model, t, shape.vocabularyOffset() + 4, le32(std::numeric_limits<qint32>::max()),
                                     e);
         }},
        {"stray bytes after the last tensor",
         [](const QString &t, QString *e) {
             if (!writePatchedCopy(s_model, t, 0, {}, e))
                 return false;
             QFile file(t);
             return file.open(QIODevice::Append) && file.write("garbage") == 7;
         }},
        {"blank token renamed (throws in the first transcription)",
         [](const QString &t, QString *e) { return writeRenamedBlankCopy(t, e); }},
        {"all-F32 model (aborts on first encode)",
         [](const QString &t, QString *e) {
             auto f32 = WhisperModelShape::micro();
             f32.ftype = 0;
             return writeWhisperModel(t, f32, 1, e);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path("damaged.bin");
        QFile::remove(target);
        QString error;
        ASSERT_TRUE(c.make(target, &error)) << error.toStdString();
        if (QFileInfo::exists(target)) {
            EXPECT_FALSE(WhisperModelValidator::problem(target).isEmpty());
        }
        EXPECT_EQ(load(target), nullptr);
    }
}

TEST_F(WhisperContextTest, ASoundModelLoadsAndHoldsNoSegmentsBeforeItsFirstRun)
{
    EXPECT_EQ(WhisperModelValidator::problem(s_model), QString());
    const auto context = load(s_model);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->isLoaded());
    EXPECT_EQ(context->getTranscription().result(), QString());
    EXPECT_FALSE(context->loadModel(s_model).result()) << "an instance loads once";
}

// The thread count is chosen for each run from what the processor load tells just then; a busy machine runs it on
// the fewest threads, and it still succeeds.
TEST_F(WhisperContextTest, EachRunAsksTheProcessorLoad)
{
    const auto load = std::make_shared<FakeProcessorLoad>(8.0);
    const auto context = WhisperContext::createContext(s_model, load).result();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(load->askCount(), 0);
    const auto speech = TestAudio::speechBurst(1.0, 0.5f, 7);
    ASSERT_TRUE(context->transcribe(speech, QStringLiteral("en"), 4, WhisperDecoding::plain()).result().hasValue());
    EXPECT_EQ(load->askCount(), 1);
    load->setFreeCpus(0.0);
    ASSERT_TRUE(context->transcribe(speech, QStringLiteral("en"), 4, WhisperDecoding::plain()).result().hasValue());
    EXPECT_EQ(load->askCount(), 2);
}

// Each engine thread that keeps an idle team of workers counts against the CPUs for all of them: once the teams
// outnumber the CPUs the workers sleep between steps instead of spinning, and every run takes about twice as long.
TEST_F(WhisperContextTest, ARunLeavesNoWorkerThreadsBehind)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one CPU: the library runs on the calling thread alone";
    const qsizetype before = threadsOfThisProcess();
    const auto context = load(s_model);
    ASSERT_NE(context, nullptr);
    const qsizetype loaded = threadsOfThisProcess();
    EXPECT_LE(loaded, before + 1) << "a load starts the context's own thread, and no team";
    const auto speech = TestAudio::speechBurst(1.0, 0.5f, 7);
    ASSERT_TRUE(context->transcribe(speech, QStringLiteral("en"), 2, WhisperDecoding::plain()).result().hasValue());
    EXPECT_EQ(threadsOfThisProcess(), loaded);
}

// Audio the library would mishandle never reaches it. Without a guard, no samples make whisper_full decode the
// previous spectrogram again and return the previous recording's text.
TEST_F(WhisperContextTest, EmptyShortOrNonFiniteAudioIsRefused)
{
    const auto context = load(s_model);
    ASSERT_NE(context, nullptr);
    const auto speech = TestAudio::speechBurst(1.0, 0.5f, 7);
    const auto first = context->transcribe(speech, QStringLiteral("en"), 1, WhisperDecoding::plain()).result();
    ASSERT_TRUE(first.hasValue());
    ASSERT_FALSE(first.value().isEmpty()) << "the plain decoding of a random model prints something";

    std::vector<float> withNaN(16000, 0.1f), withInf(16000, 0.1f);
    withNaN[500] = std::numeric_limits<float>::quiet_NaN();
    withInf[9000] = -std::numeric_limits<float>::infinity();
    const struct
    {
        const char *name;
        std::vector<float> samples;
    } cases[] = {
        {"empty", {}},
        {"one sample short of 0.1 s", std::vector<float>(WhisperContext::kMinimumSamples - 1, 0.1f)},
        {"NaN", withNaN},
        {"infinity", withInf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(WhisperContext::samplesProblem(c.samples).isEmpty());
        EXPECT_FALSE(context->fullTranscribe(c.samples, QStringLiteral("en"), 1).result());
        const auto result = context->transcribe(c.samples, QStringLiteral("en"), 1).result();
        EXPECT_EQ(result.error(), WhisperCppError::transcriptionFailed);
    }
    EXPECT_TRUE(WhisperContext::samplesProblem(std::vector<float>(WhisperContext::kMinimumSamples, 0.0f)).isEmpty());
}

// An exception thrown inside whisper.cpp must not reach the executor's thread, where it ends the process: it is the
// failure of that one call, and the context stays usable for the calls that follow.
TEST_F(WhisperContextTest, AnExceptionInsideTheLibraryFailsTheRunNotTheProcess)
{
    const QString renamed = path("renamed-blank.bin");
    QString error;
    ASSERT_TRUE(writeRenamedBlankCopy(renamed, &error)) << error.toStdString();
    const auto context = WhisperContextTestAccess::loadUnchecked(renamed);
    ASSERT_NE(context, nullptr) << "the library itself accepts the vocabulary";

    const auto speech = TestAudio::speechBurst(1.0, 0.5f, 7);
    for (const auto &decoding : {WhisperDecoding::plain(), WhisperDecoding()}) {
        EXPECT_EQ(context->transcribe(speech, QStringLiteral("en"), 1, decoding).result().error(),
                  WhisperCppError::transcriptionFailed);
        EXPECT_FALSE(context->fullTranscribe(speech, std::nullopt, 1, decoding).result());
    }
    context->getTranscription().result(); // still answers
    EXPECT_TRUE(context->isLoaded());
}

// The application quits during a run: the library ends it at its next check (its abort callback) and the run fails.
// From then on no run and no load begins.
TEST_F(WhisperContextTest, AQuitEndsTheRunUnderWay)
{
    const auto stop = std::make_shared<RecognitionStop>();
    const auto context = WhisperContext::createContext(s_model, {}, stop).result();
    ASSERT_NE(context, nullptr);
    const auto speech = TestAudio::speechBurst(1.0, 0.5f, 7);

    g_codes.clear();
    g_whileRunning = [&stop] { stop->request(); };
    const auto stopped = context->transcribe(speech, QStringLiteral("en"), 1, WhisperDecoding::plain()).result();
    g_whileRunning = nullptr;
    EXPECT_EQ(stopped.error(), WhisperCppError::transcriptionFailed);
    ASSERT_EQ(g_codes.size(), 1u);
    EXPECT_NE(g_codes[0], 0) << "the library ran the stopped run to its end";

    EXPECT_FALSE(context->fullTranscribe(speech, QStringLiteral("en"), 1).result());
    EXPECT_EQ(g_codes.size(), 1u) << "a run began after the stop";
    EXPECT_EQ(WhisperContext::createContext(s_model, {}, stop).result(), nullptr);
}

} // namespace
