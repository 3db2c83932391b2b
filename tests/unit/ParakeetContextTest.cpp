#include "Recognition/EngineThreadCount.h"
#include "Recognition/ParakeetContext.h"
#include "Recognition/ParakeetModelValidator.h"
#include "support/FakeProcessorLoad.h"
#include "support/ModelGenerator.h"
#include "support/ProcessThreads.h"
#include "support/TemporaryEnvironment.h"
#include "support/WavWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <limits>

namespace {
// Every thread this process starts, the OpenMP runtime's workers among them.
std::atomic<int> g_threadStarts = 0;
// While set, the calling thread's team of workers ends after every parallel region (every graph the engine runs), as
// if the workers were started for each step: the case the count has to see.
std::atomic<bool> g_endTeamAfterEachRegion = false;
std::atomic<int> g_regions = 0;
} // namespace

// The executable's own definitions come first in the dynamic linker's search, so the shared libraries' calls reach
// them too: libgomp starts its workers from within its library, where a link-time wrap never sees them.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg) noexcept
{
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    ++g_threadStarts;
    return real(thread, attr, start, arg);
}

// ggml enters each parallel region through libgomp (the build requires it).
extern "C" void GOMP_parallel(void (*fn)(void *), void *data, unsigned threads, unsigned flags)
{
    using Parallel = void (*)(void (*)(void *), void *, unsigned, unsigned);
    static const auto real = reinterpret_cast<Parallel>(dlvsym(RTLD_NEXT, "GOMP_parallel", "GOMP_4.0"));
    real(fn, data, threads, flags);
    if (g_endTeamAfterEachRegion) {
        ++g_regions;
        releaseEngineWorkers();
    }
}

// whisper.cpp's Parakeet recogniser behind our context: generated models load and run, damaged ones are refused
// before the library sees them, and audio the library would mishandle never reaches it.
namespace {

using namespace ModelGenerator;

constexpr int kThreads = 2;

class ParakeetContextTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_model = s_dir->path() + "/micro.bin";
        QString error;
        ASSERT_TRUE(writeParakeetModel(s_model, ParakeetModelShape::micro(), 1, &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static std::shared_ptr<ParakeetContext> load(const QString &path)
    {
        Result<std::shared_ptr<ParakeetContext>, ParakeetError> loaded = ParakeetContext::load(path, kThreads);
        if (!loaded) {
            EXPECT_EQ(loaded.error()->kind, ParakeetError::Kind::modelLoad);
            return nullptr;
        }
        return loaded.takeValue();
    }

    QString path(const char *name) const { return m_env.root() + "/" + name; }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_model;
    TemporaryEnvironment m_env;
};

TEST_F(ParakeetContextTest, GeneratedModelsPassTheCheckAndLoad)
{
    const struct
    {
        const char *name;
        ParakeetModelShape shape;
    } cases[] = {
        {"micro, all F32", ParakeetModelShape::micro()},
        {"published front end, F16", ParakeetModelShape::realFrontEnd()},
        {"micro, F16",
         [] {
             auto shape = ParakeetModelShape::micro();
             shape.ftype = 1;
             return shape;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString model = path("model.bin");
        QString error;
        ASSERT_TRUE(writeParakeetModel(model, c.shape, 3, &error)) << error.toStdString();
        EXPECT_EQ(ParakeetModelValidator::problem(model), QString());
        const auto context = load(model);
        ASSERT_NE(context, nullptr);
        EXPECT_TRUE(context->isLoaded());
    }
}

// Each of these either fails cleanly in the library or crashes, hangs or runs away with memory there; none may
// reach it.
TEST_F(ParakeetContextTest, DamagedModelsAreRefusedBeforeTheLibraryReadsThem)
{
    const auto shape = ParakeetModelShape::micro();
    const qint64 size = QFileInfo(s_model).size();
    const auto patched = [](qint64 offset, QByteArray bytes) {
        return [offset, bytes](const QString &t, QString *e) { return writePatchedCopy(s_model, t, offset, bytes, e); };
    };
    const auto hparam = [](int index) { return kHparamsOffset + 4 * index; };
    const struct
    {
        const char *name;
        std::function<bool(const QString &, QString *)> make;
    } cases[] = {
        {"missing", [](const QString &, QString *) { return true; }},
        {"cut by one byte", [](const QString &t, QString *e) { return writeTruncatedCopy(s_model, t, 1, e); }},
        {"cut mid-file", [size](const QString &t, QString *e) { return writeTruncatedCopy(s_model, t, size / 2, e); }},
        {"bad magic", [](const QString &t, QString *e) { return writeBadMagicCopy(s_model, t, e); }},
        {"damaged header", [](const QString &t, QString *e) { return writeDamagedHeaderCopy(s_model, t, e); }},
        {"magic only", [](const QString &t, QString *e) { return writeMagicOnly(t, e); }},
        {"ftype out of range", patched(kParakeetFtypeOffset, le32(31))},
        {"audio context of a billion frames", patched(hparam(1), le32(1000000000))},
        {"odd state", patched(hparam(2), le32(9))},
        {"subsampling factor 4", patched(hparam(8), le32(4))},
        {"no durations", patched(hparam(13), le32(0))},
        {"vocabulary count not n_vocab", patched(shape.vocabularyOffset(), le32(shape.nVocab - 1))},
        {"huge token length", patched(shape.vocabularyOffset() + 4, le32(std::numeric_limits<qint32>::max()))},
        {"stray bytes after the last tensor",
         [](const QString &t, QString *e) {
             if (!writePatchedCopy(s_model, t, 0, {}, e))
                 return false;
             QFile file(t);
             return file.open(QIODevice::Append) && file.write("garbage") == 7;
         }},
        {"a whisper model",
         [](const QString &t, QString *e) { return writeWhisperModel(t, WhisperModelShape::micro(), 1, e); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path("damaged.bin");
        QFile::remove(target);
        QString error;
        ASSERT_TRUE(c.make(target, &error)) << error.toStdString();
        EXPECT_FALSE(ParakeetModelValidator::problem(target).isEmpty());
        EXPECT_EQ(load(target), nullptr);
    }
}

TEST_F(ParakeetContextTest, AGeneratedModelRecognisesTheSameTextEveryTime)
{
    const auto context = load(s_model);
    ASSERT_NE(context, nullptr);
    const auto speech = TestAudio::concat({TestAudio::speechBurst(1.5, 0.5f, 7), TestAudio::silence(0.5)});
    const Result<QString, ParakeetError> first = context->transcribe(speech);
    ASSERT_TRUE(first.hasValue()) << first.error()->description.toStdString();
    EXPECT_FALSE(first.value().trimmed().isEmpty()) << "a random model still emits tokens";
    const Result<QString, ParakeetError> second = context->transcribe(speech);
    ASSERT_TRUE(second.hasValue());
    EXPECT_EQ(second.value(), first.value());
}

// The thread count is chosen for each recognition from what the processor load tells just then; a busy machine
// runs it on the fewest threads, and it still succeeds.
TEST_F(ParakeetContextTest, EachRecognitionAsksTheProcessorLoad)
{
    const auto load = std::make_shared<FakeProcessorLoad>(8.0);
    auto loaded = ParakeetContext::load(s_model, 4, load);
    ASSERT_TRUE(loaded.hasValue());
    const auto context = loaded.takeValue();
    EXPECT_EQ(load->askCount(), 0);
    const auto speech = TestAudio::concat({TestAudio::speechBurst(1.5, 0.5f, 7), TestAudio::silence(0.5)});
    const Result<QString, ParakeetError> idle = context->transcribe(speech);
    ASSERT_TRUE(idle.hasValue());
    EXPECT_EQ(load->askCount(), 1);
    load->setFreeCpus(0.0);
    const Result<QString, ParakeetError> busy = context->transcribe(speech);
    ASSERT_TRUE(busy.hasValue());
    EXPECT_EQ(load->askCount(), 2);
}

// The decoder runs a few small graphs for every step of the audio, hundreds in a few seconds. Workers started for
// each graph and joined after it cost more than the graphs themselves and made a short dictation several times
// slower on two threads than on one; the engine's workers are started once for a run and kept between its graphs.
TEST_F(ParakeetContextTest, ARecognitionStartsNoThreadForEachStepOfTheDecoder)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one CPU: the library runs on the calling thread alone";
    const auto context = load(s_model);
    ASSERT_NE(context, nullptr);
    const auto threadStartsOfARecognition = [&](double seconds) {
        const auto speech = TestAudio::concat({TestAudio::speechBurst(seconds, 0.5f, 7), TestAudio::silence(0.5)});
        const int before = g_threadStarts;
        EXPECT_TRUE(context->transcribe(speech).hasValue());
        return g_threadStarts - before;
    };
    const int shorter = threadStartsOfARecognition(1.5);
    // Another length, as the next dictation has, with more than twice the steps.
    const int longer = threadStartsOfARecognition(4.0);
    EXPECT_EQ(longer, shorter);
    EXPECT_LE(longer, 2 * (kThreads - 1)) << "the spectrogram's helpers and one team of workers";
}

// The count sees the workers the OpenMP runtime starts from its own library: with the team ended after every graph,
// each graph's worker is counted.
TEST_F(ParakeetContextTest, TheThreadCountSeesWorkersStartedForEachGraph)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one CPU: the library runs on the calling thread alone";
    const auto context = load(s_model);
    ASSERT_NE(context, nullptr);
    const int before = g_threadStarts;
    g_regions = 0;
    g_endTeamAfterEachRegion = true;
    const bool recognised = context->transcribe(TestAudio::speechBurst(1.5, 0.5f, 7)).hasValue();
    g_endTeamAfterEachRegion = false;
    ASSERT_TRUE(recognised);
    EXPECT_GT(g_regions, 10);
    EXPECT_GE(g_threadStarts - before, g_regions * (kThreads - 1));
}

// An idle team of workers left on this thread would slow every other engine thread's runs (see WhisperContextTest).
TEST_F(ParakeetContextTest, ARecognitionLeavesNoWorkerThreadsBehind)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one CPU: the library runs on the calling thread alone";
    const qsizetype before = threadsOfThisProcess();
    const auto context = load(s_model);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(threadsOfThisProcess(), before) << "after load";
    ASSERT_TRUE(context->transcribe(TestAudio::speechBurst(1.5, 0.5f, 7)).hasValue());
    EXPECT_EQ(threadsOfThisProcess(), before);
}

TEST_F(ParakeetContextTest, EmptyShortOrNonFiniteAudioIsRefused)
{
    const auto context = load(s_model);
    ASSERT_NE(context, nullptr);
    std::vector<float> withNaN(16000, 0.1f), withInf(16000, 0.1f);
    withNaN[500] = std::numeric_limits<float>::quiet_NaN();
    withInf[9000] = -std::numeric_limits<float>::infinity();
    const struct
    {
        const char *name;
        std::vector<float> samples;
    } cases[] = {
        {"empty", {}},
        {"one sample short of 0.1 s", std::vector<float>(ParakeetContext::kMinimumSamples - 1, 0.1f)},
        {"NaN", withNaN},
        {"infinity", withInf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QString, ParakeetError> text = context->transcribe(c.samples);
        ASSERT_FALSE(text.hasValue());
        EXPECT_EQ(text.error()->kind, ParakeetError::Kind::recognition);
    }
    EXPECT_TRUE(context->transcribe(std::vector<float>(ParakeetContext::kMinimumSamples, 0.1f)).hasValue());
}

TEST_F(ParakeetContextTest, AReleasedContextFailsInsteadOfRunning)
{
    const auto context = load(s_model);
    ASSERT_NE(context, nullptr);
    context->release();
    EXPECT_FALSE(context->isLoaded());
    const Result<QString, ParakeetError> text = context->transcribe(TestAudio::speechBurst(1.0, 0.5f, 1));
    ASSERT_FALSE(text.hasValue());
    EXPECT_EQ(text.error()->kind, ParakeetError::Kind::recognition);
    context->release(); // twice is harmless
}

} // namespace
