#include "Recognition/ParakeetContext.h"
#include "Recognition/AudioWindows.h"
#include "Recognition/EngineThreadCount.h"
#include "Recognition/ParakeetModelValidator.h"
#include "Recognition/RecognitionStop.h"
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

#include <parakeet.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <limits>
#include <utility>

namespace {
// Every thread this process starts, the OpenMP runtime's workers among them.
std::atomic<int> g_threadStarts = 0;
// While set, the calling thread's team of workers ends after every parallel region (every graph the engine runs), as
// if the workers were started for each step: the case the count has to see.
std::atomic<bool> g_endTeamAfterEachRegion = false;
std::atomic<int> g_regions = 0;
} // namespace

namespace {
// Every run of the library's recogniser this process made through our context: its samples, and what it returned.
std::vector<std::span<const float>> g_runs;
std::vector<int> g_codes;
// Called as each run begins, while the library works: where a quit arrives.
std::function<void()> g_whileRunning;
} // namespace

// The test links with --wrap=parakeet_full: our context's calls come here.
extern "C" int __real_parakeet_full(parakeet_context *context, parakeet_full_params params, const float *samples,
                                    int count);
extern "C" int __wrap_parakeet_full(parakeet_context *context, parakeet_full_params params, const float *samples,
                                    int count)
{
    g_runs.emplace_back(samples, size_t(std::max(count, 0)));
    if (g_whileRunning)
        g_whileRunning();
    g_codes.push_back(__real_parakeet_full(context, params, samples, count));
    return g_codes.back();
}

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
        {"micro, a second of audio context",
         [] {
             auto shape = ParakeetModelShape::micro();
             shape.nAudioCtx = ParakeetModelValidator::kMinimumAudioContext;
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
        // Windows of a few samples: the library divides by zero frames, and a long recording takes thousands of runs.
        {"audio context of one frame", patched(hparam(1), le32(1))},
        {"audio context just under a second",
         patched(hparam(1), le32(ParakeetModelValidator::kMinimumAudioContext - 1))},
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

// A model with an audio context of 4 s, so that a recording of a few times that stays quick to recognise.
constexpr qint32 kShortContext = 400; // spectrogram frames of 10 ms
constexpr size_t kContextSamples = size_t(kShortContext) * 160;

ParakeetModelShape shortContext(qint32 letterTokens, qint32 vocabulary)
{
    ParakeetModelShape shape = ParakeetModelShape::micro();
    shape.nAudioCtx = kShortContext;
    shape.nLetterTokens = letterTokens;
    shape.nVocab = vocabulary;
    return shape;
}

// Speech bursts of 0.9 to 1.5 s, each after a silence of 0.3 to 0.8 s, about 16 s in all: four times the short
// context. `silences`: where each silence lies, in samples.
std::vector<float> burstsAndSilences(std::vector<std::pair<size_t, size_t>> &silences)
{
    const double bursts[] = {1.2, 1.5, 0.9, 1.4, 1.1, 1.5, 1.3, 1.0, 1.5, 1.2, 0.9};
    const double pauses[] = {0.4, 0.7, 0.3, 0.8, 0.5, 0.6, 0.4, 0.7, 0.5, 0.3, 0.6};
    std::vector<float> audio;
    for (size_t i = 0; i < std::size(bursts); ++i) {
        const std::vector<float> quiet = TestAudio::silence(pauses[i]);
        silences.emplace_back(audio.size(), audio.size() + quiet.size());
        audio.insert(audio.end(), quiet.begin(), quiet.end());
        const std::vector<float> burst = TestAudio::speechBurst(bursts[i], 0.5f, 40 + quint32(i));
        audio.insert(audio.end(), burst.begin(), burst.end());
    }
    return audio;
}

// whisper.cpp's recogniser called directly, without our context: one run of it on a model, as the reference.
class LibraryRecogniser
{
public:
    explicit LibraryRecogniser(const QString &model)
    {
        parakeet_context_params params = parakeet_context_default_params();
        params.use_gpu = false;
        m_context.reset(parakeet_init_from_file_with_params(QFile::encodeName(model).constData(), params));
    }

    // Greedy, no context, the threads our context runs with; false when the library failed.
    bool run(std::span<const float> samples)
    {
        if (!m_context)
            return false;
        parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
        params.n_threads = engineThreadCount(kThreads);
        params.no_context = true;
        const int rc = __real_parakeet_full(m_context.get(), params, samples.data(), int(samples.size()));
        releaseEngineWorkers();
        return rc == 0;
    }
    QByteArray text() const
    {
        QByteArray text;
        for (int i = 0; i < parakeet_full_n_segments(m_context.get()); ++i)
            text += parakeet_full_get_segment_text(m_context.get(), i);
        return text;
    }
    std::vector<parakeet_token_data> tokens() const
    {
        std::vector<parakeet_token_data> tokens;
        for (int i = 0; i < parakeet_full_n_segments(m_context.get()); ++i) {
            for (int t = 0; t < parakeet_full_n_tokens(m_context.get(), i); ++t)
                tokens.push_back(parakeet_full_get_token_data(m_context.get(), i, t));
        }
        return tokens;
    }

private:
    std::unique_ptr<parakeet_context, void (*)(parakeet_context *)> m_context{nullptr, parakeet_free};
};

// Where in `audio` each run of the library began and ended, in samples.
std::vector<std::pair<size_t, size_t>> runsWithin(std::span<const float> audio)
{
    std::vector<std::pair<size_t, size_t>> runs;
    for (const std::span<const float> run : g_runs) {
        const size_t begin = size_t(run.data() - audio.data());
        runs.emplace_back(begin, begin + run.size());
    }
    return runs;
}

// A recording several times the model's context is recognised in windows no longer than it, one run of the library
// each, cut at the pauses between its speech segments; its text is the windows' texts, each recognised on its own,
// joined as the library joins words: a space before a window that begins with a word, none before one that
// continues a word, whatever letter the text before ends in.
TEST_F(ParakeetContextTest, LongAudioIsRecognisedInWindowsOfTheModelsContextCutInSilences)
{
    const struct
    {
        const char *name;
        ParakeetModelShape shape;
        const char *separator;
    } cases[] = {
        {"pieces that start words", shortContext(0, 12), " "},
        {"letters that continue words", shortContext(26, 10), ""},
        // Their UTF-8 ends in 0xA0 or 0x85, which as Latin-1 are NO-BREAK SPACE and NEXT LINE.
        {"pieces that start words and end in letters outside ASCII",
         [] {
             ParakeetModelShape shape = shortContext(0, 12);
             shape.wordEndings = {"à", "Š", "Р", "ą", "Å", "υ", "х"};
             return shape;
         }(),
         " "},
    };
    std::vector<std::pair<size_t, size_t>> silences;
    const std::vector<float> audio = burstsAndSilences(silences);
    ASSERT_GT(audio.size(), 3 * kContextSamples);
    std::vector<size_t> pauses;
    for (const auto &[begin, end] : silences)
        pauses.push_back((begin + end) / 2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString model = path("short-context.bin");
        QString error;
        ASSERT_TRUE(writeParakeetModel(model, c.shape, 5, &error)) << error.toStdString();
        const auto context = load(model);
        ASSERT_NE(context, nullptr);

        g_runs.clear();
        const Result<QString, ParakeetError> text = context->transcribe(audio, pauses);
        ASSERT_TRUE(text.hasValue()) << text.error()->description.toStdString();
        const std::vector<std::pair<size_t, size_t>> runs = runsWithin(audio);
        ASSERT_GE(runs.size(), 4u);
        EXPECT_EQ(runs.front().first, 0u);
        EXPECT_EQ(runs.back().second, audio.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_LT(runs[i].second - runs[i].first, kContextSamples);
            if (i == 0)
                continue;
            EXPECT_EQ(runs[i].first, runs[i - 1].second) << "consecutive: nothing lost, nothing heard twice";
            const size_t cut = runs[i].first;
            EXPECT_TRUE(std::any_of(silences.begin(), silences.end(),
                                    [cut](auto silence) { return cut > silence.first && cut < silence.second; }))
                << "the cut at sample " << cut << " lies in speech";
        }

        QString expected;
        int spoken = 0;
        for (const auto &[begin, end] : runs) {
            const Result<QString, ParakeetError> alone =
                context->transcribe(std::span(audio).subspan(begin, end - begin));
            ASSERT_TRUE(alone.hasValue());
            if (alone.value().isEmpty())
                continue;
            expected += (expected.isEmpty() ? "" : c.separator) + alone.value();
            ++spoken;
        }
        EXPECT_GE(spoken, 3) << "a random model still emits tokens";
        EXPECT_EQ(text.value().toStdString(), expected.toStdString());
    }
}

// With the places where nobody speaks known (the joins between the detector's speech segments), the windows end
// there: each at the latest that keeps it within the context.
TEST_F(ParakeetContextTest, KnownPausesAreWhereLongAudioIsCut)
{
    const QString model = path("short-context.bin");
    ASSERT_TRUE(writeParakeetModel(model, shortContext(26, 10), 5));
    const auto context = load(model);
    ASSERT_NE(context, nullptr);
    std::vector<std::pair<size_t, size_t>> silences;
    const std::vector<float> audio = burstsAndSilences(silences);
    // Every other silence's middle: the others are as quiet, but unknown.
    std::vector<size_t> pauses;
    for (size_t i = 1; i < silences.size(); i += 2)
        pauses.push_back((silences[i].first + silences[i].second) / 2);

    g_runs.clear();
    ASSERT_TRUE(context->transcribe(audio, pauses).hasValue());
    const std::vector<std::pair<size_t, size_t>> runs = runsWithin(audio);
    ASSERT_GE(runs.size(), 4u);
    for (size_t i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t cut = runs[i].first;
        EXPECT_EQ(runs[i - 1].second, cut);
        EXPECT_TRUE(std::find(pauses.begin(), pauses.end(), cut) != pauses.end()) << cut;
        const auto next = std::upper_bound(pauses.begin(), pauses.end(), cut);
        if (next != pauses.end()) {
            EXPECT_GE(*next - runs[i - 1].first, kContextSamples) << "a later pause would have fitted";
        }
    }
    EXPECT_EQ(runs.back().second, audio.size());
}

// Audio under the context is recognised exactly as before windows existed: one run of the library on all of it,
// the very text the library gives. One sample more and it takes two.
TEST_F(ParakeetContextTest, AudioUnderTheContextIsOneRunWithTheLibrarysOwnText)
{
    const QString model = path("short-context.bin");
    ASSERT_TRUE(writeParakeetModel(model, shortContext(0, 12), 5));
    const auto context = load(model);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->windowSamples(), kContextSamples - 1);
    std::vector<std::pair<size_t, size_t>> silences;
    const std::vector<float> all = burstsAndSilences(silences);
    const std::span<const float> under = std::span(all).first(kContextSamples - 1);

    g_runs.clear();
    const Result<QString, ParakeetError> text = context->transcribe(under);
    ASSERT_TRUE(text.hasValue());
    ASSERT_EQ(runsWithin(under), (std::vector<std::pair<size_t, size_t>>{{0, under.size()}}));

    LibraryRecogniser library(model);
    ASSERT_TRUE(library.run(under));
    const QByteArray expected = library.text();
    EXPECT_FALSE(expected.isEmpty());
    EXPECT_EQ(text.value(), QString::fromUtf8(expected));

    g_runs.clear();
    ASSERT_TRUE(context->transcribe(std::span(all).first(kContextSamples)).hasValue());
    EXPECT_EQ(g_runs.size(), 2u);
}

// With no pause known, a window ends where the recogniser ended a word: it takes the whole context, and the next
// window starts where the library, on that window alone, ended a word at least the margin before the window's end;
// the audio after that word is heard again. So no window begins inside a word the one before it heard.
TEST_F(ParakeetContextTest, WithoutPausesEachWindowStartsWhereTheLibraryEndedAWord)
{
    const QString model = path("short-context.bin");
    // Letters that continue words and pieces that start them: words of one or more pieces.
    ASSERT_TRUE(writeParakeetModel(model, shortContext(4, 12), 5));
    const auto context = load(model);
    ASSERT_NE(context, nullptr);
    LibraryRecogniser library(model);
    std::vector<std::pair<size_t, size_t>> silences;
    const std::vector<float> audio = burstsAndSilences(silences);

    g_runs.clear();
    ASSERT_TRUE(context->transcribe(audio).hasValue());
    const std::vector<std::pair<size_t, size_t>> runs = runsWithin(audio);
    ASSERT_GE(runs.size(), 4u);
    EXPECT_EQ(runs.front().first, 0u);
    EXPECT_EQ(runs.back().second, audio.size());
    const size_t margin = AudioWindows::wordMargin(context->windowSamples());
    for (size_t i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        const auto [begin, end] = runs[i - 1];
        EXPECT_EQ(end - begin, context->windowSamples());
        ASSERT_TRUE(library.run(std::span(audio).subspan(begin, end - begin)));
        const std::vector<parakeet_token_data> tokens = library.tokens();
        std::vector<size_t> wordEnds;
        for (size_t t = 0; t < tokens.size(); ++t) {
            if (t + 1 == tokens.size() || tokens[t + 1].is_word_start)
                wordEnds.push_back(size_t(tokens[t].t1) * PARAKEET_HOP_LENGTH);
        }
        const size_t start = runs[i].first - begin;
        EXPECT_TRUE(std::find(wordEnds.begin(), wordEnds.end(), start) != wordEnds.end())
            << "the window starts " << start << " samples into the one before, where no word ended";
        EXPECT_LE(start + margin, end - begin);
    }
}

// The windows of one recording share what a recognition has: one thread count, asked of the processor load once, and
// one team of workers, ended once after the last window.
TEST_F(ParakeetContextTest, TheWindowsOfARecordingShareItsThreadCountAndItsWorkers)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one CPU: the library runs on the calling thread alone";
    const QString model = path("short-context.bin");
    ASSERT_TRUE(writeParakeetModel(model, shortContext(26, 10), 5));
    const auto load = std::make_shared<FakeProcessorLoad>(8.0);
    auto loaded = ParakeetContext::load(model, kThreads, load);
    ASSERT_TRUE(loaded.hasValue());
    const auto context = loaded.takeValue();
    std::vector<std::pair<size_t, size_t>> silences;
    const std::vector<float> audio = burstsAndSilences(silences);
    const qsizetype threadsBefore = threadsOfThisProcess();
    const auto threadStarts = [&](std::span<const float> samples) {
        const int before = g_threadStarts;
        g_runs.clear();
        EXPECT_TRUE(context->transcribe(samples).hasValue());
        return g_threadStarts - before;
    };

    const int one = threadStarts(std::span(audio).first(2 * 16000));
    EXPECT_EQ(load->askCount(), 1);
    const int windowed = threadStarts(audio);
    const int windows = int(g_runs.size());
    ASSERT_GE(windows, 4);
    EXPECT_EQ(load->askCount(), 2) << "asked once for all the windows";
    // Each run starts the spectrogram's helpers anew; the team of workers is started once.
    EXPECT_LE(windowed, one + (windows - 1) * (kThreads - 1));
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore) << "the team ended after the last window";
}

// The application quits during a long recognition: the library's run under way ends at its next check (its abort
// callback), no window after it runs, and the recognition fails rather than give the text of the windows before.
// From then on nothing runs and nothing loads.
TEST_F(ParakeetContextTest, AQuitEndsTheRunUnderWayAndTheWindowsAfterIt)
{
    const QString model = path("short-context.bin");
    ASSERT_TRUE(writeParakeetModel(model, shortContext(0, 12), 5));
    const auto stop = std::make_shared<RecognitionStop>();
    auto loaded = ParakeetContext::load(model, kThreads, {}, stop);
    ASSERT_TRUE(loaded.hasValue());
    const auto context = loaded.takeValue();
    std::vector<std::pair<size_t, size_t>> silences;
    const std::vector<float> audio = burstsAndSilences(silences);

    g_runs.clear();
    g_codes.clear();
    g_whileRunning = [&stop] {
        if (g_runs.size() == 2)
            stop->request();
    };
    const Result<QString, ParakeetError> text = context->transcribe(audio);
    g_whileRunning = nullptr;
    ASSERT_FALSE(text.hasValue());
    EXPECT_EQ(text.error()->kind, ParakeetError::Kind::recognition);
    ASSERT_EQ(g_codes.size(), 2u) << "a window ran after the stop";
    EXPECT_EQ(g_codes[0], 0);
    EXPECT_NE(g_codes[1], 0) << "the library ran the stopped window to its end";

    g_runs.clear();
    EXPECT_FALSE(context->transcribe(audio).hasValue());
    EXPECT_TRUE(g_runs.empty());
    EXPECT_FALSE(ParakeetContext::load(model, kThreads, {}, stop).hasValue());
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
