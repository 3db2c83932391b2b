/*
 * Loads a Silero voice-activity model through SileroVadContext and checks both outcomes. A model
 * generated once for the whole suite splits synthetic audio into one segment per burst and treats
 * pure silence as no segments. Each damaged or foreign model file has to be flagged by
 * VadModelValidator and refused by load with a model-load error. Damaged copies go into each
 * test's own environment, so the shared model is never touched.
 */
#include "Recognition/SileroVadContext.h"
#include "Recognition/VadModelValidator.h"
#include "support/ModelGenerator.h"
#include "support/TemporaryEnvironment.h"
#include "support/WavWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

// whisper.cpp's Silero detector behind our context: a sound model finds the bursts of sound, a damaged one is
// refused before the library sees it.
namespace {

using namespace ModelGenerator;

class SileroVadContextTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Kept on the heap so the directory and the model in it last until TearDownTestSuite,
        // whose delete removes them.
        s_dir = new QTemporaryDir;
        s_model = s_dir->path() + "/vad.bin";
        QString error;
        ASSERT_TRUE(writeVadModel(s_model, VadModelShape::energy(), 1, &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    // Returns null on any failure, and every failure must also be of kind modelLoad, so the bad
    // files below are checked for the right error, not only for failing.
    static std::shared_ptr<SileroVadContext> load(const QString &path)
    {
        Result<std::shared_ptr<SileroVadContext>, ParakeetError> loaded =
            SileroVadContext::load(path, 1, SileroVadContext::Parameters{});
        if (!loaded) {
            EXPECT_EQ(loaded.error()->kind, ParakeetError::Kind::modelLoad);
            return nullptr;
        }
        return loaded.takeValue();
    }

    // Damaged copies land under the per-test environment root, never next to the shared model.
    QString path(const char *name) const { return m_env.root() + "/" + name; }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QString s_model;
    TemporaryEnvironment m_env;
};

TEST_F(SileroVadContextTest, SpeechBetweenLongPausesGivesOneSegmentPerBurst)
{
    const auto context = load(s_model);
    ASSERT_NE(context, nullptr);
    using namespace TestAudio;
    const std::vector<float> audio =
        concat({silence(2.0), speechBurst(2.0, 0.5f, 1), silence(3.0), speechBurst(1.5, 0.5f, 2), silence(2.0)});
    const Result<std::vector<SpeechSegment>, ParakeetError> segments = context->segments(audio);
    ASSERT_TRUE(segments.hasValue()) << segments.error()->description.toStdString();
    ASSERT_EQ(segments.value().size(), 2u);
    // With the padding of 0.1 s around each burst; the detector's resolution is one 32 ms window.
    EXPECT_NEAR(segments.value()[0].start, 190.0, 5.0);
    EXPECT_NEAR(segments.value()[0].end, 410.0, 5.0);
    EXPECT_NEAR(segments.value()[1].start, 690.0, 5.0);
    EXPECT_NEAR(segments.value()[1].end, 860.0, 5.0);

    const Result<std::vector<SpeechSegment>, ParakeetError> quiet = context->segments(silence(12.0));
    ASSERT_TRUE(quiet.hasValue());
    EXPECT_TRUE(quiet.value().empty());
    std::vector<float> withNaN = silence(1.0);
    // A single NaN sample turns the whole call into a voiceActivity error instead of a result.
    withNaN[10] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(context->segments(withNaN).error()->kind, ParakeetError::Kind::voiceActivity);
}

TEST_F(SileroVadContextTest, DamagedModelsAreRefusedBeforeTheLibraryReadsThem)
{
    EXPECT_EQ(VadModelValidator::problem(s_model), QString());
    // The exact size pins the layout that the patch offsets below are counted in.
    EXPECT_EQ(QFileInfo(s_model).size(), 885098);
    // Builds a case maker that writes a copy of the sound model with bytes overwritten at the
    // given offset.
    const auto patched = [](qint64 offset, QByteArray bytes) {
        return [offset, bytes](const QString &t, QString *e) { return writePatchedCopy(s_model, t, offset, bytes, e); };
    };
    // After the magic: the type's length and 10 bytes, three version numbers, then the dimensions.
    constexpr qint64 kDimensions = 4 + 4 + 10 + 12;
    const struct
    {
        const char *name;
        std::function<bool(const QString &, QString *)> make;
    } cases[] = {
        {"cut by one byte", [](const QString &t, QString *e) { return writeTruncatedCopy(s_model, t, 1, e); }},
        {"bad magic", [](const QString &t, QString *e) { return writeBadMagicCopy(s_model, t, e); }},
        {"damaged header (throws in the loader)",
         [](const QString &t, QString *e) { return writeDamagedHeaderCopy(s_model, t, e); }},
        {"magic only", [](const QString &t, QString *e) { return writeMagicOnly(t, e); }},
        {"a window of 256 samples", patched(kDimensions, le32(256))},
        {"five encoder layers", patched(kDimensions + 8, le32(5))},
        {"a huge type name", patched(4, le32(std::numeric_limits<qint32>::max()))},
        {"a Parakeet model",
         [](const QString &t, QString *e) { return writeParakeetModel(t, ParakeetModelShape::micro(), 1, e); }},
    };
    // Every case has to fail twice: the validator names a problem, and load returns null with a
    // modelLoad error.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path("damaged.bin");
        // Removed first so each case starts with no file at the target.
        QFile::remove(target);
        QString error;
        ASSERT_TRUE(c.make(target, &error)) << error.toStdString();
        EXPECT_FALSE(VadModelValidator::problem(target).isEmpty());
        EXPECT_EQ(load(target), nullptr);
    }
    // A path with no file at all is also a modelLoad error.
    EXPECT_EQ(load(path("missing.bin")), nullptr);
}

} // namespace
