#include "Platform/DeviceSerialSource.h"
#include "Platform/PlatformBackends.h"
#include "Platform/SettingsStore.h"
#include "Services/UsageStatistics.h"
#include "support/DesktopDictationController.h"
#include "support/DesktopServices.h"
#include "support/PasteTarget.h"
#include "support/SpeechFixtures.h"
#include "support/TemporaryEnvironment.h"
#include "support/Xdotool.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

// Usage statistics from real dictations on the test desktop: each launch records into the settings file, and a
// later process reads the totals of both.
namespace {

using namespace SpeechFixtures;

constexpr int kTimeoutMs = 15000;
constexpr qint64 kBytesPerSecond = 16000 * 2;

class FixedTranscription : public TranscriptionService
{
public:
    explicit FixedTranscription(QString text)
        : m_text(std::move(text))
    {
    }
    // Answers on the main thread after the call returns, as the real service does.
    void transcribe(const QUrl &audioURL, const DictationSettings &, bool, TextCompletion completion) override
    {
        files.append(audioURL.toLocalFile());
        QMetaObject::invokeMethod(
            qApp, [completion, text = m_text] { completion(text); }, Qt::QueuedConnection);
    }
    QStringList files;

private:
    QString m_text;
};

// The totals as a new process of the application reads them from the settings file.
QJsonObject totalsReadByAnotherProcess(const QString &settingsFile)
{
    QProcess reader;
    reader.start(QStringLiteral(QUILLVANE_STATS_READER_PATH), {settingsFile});
    if (!reader.waitForFinished(kTimeoutMs) || reader.exitCode() != 0) {
        ADD_FAILURE() << "the reader failed: " << reader.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

TEST(StatisticsEndToEndTest, DictationsOfTwoLaunchesAddUpInTheSettingsFile)
{
    ASSERT_TRUE(DesktopServices::requireDisplay());
    ASSERT_TRUE(DesktopServices::requireAudio());
    TemporaryEnvironment env;
    env.setEnv("QUILLVANE_AUDIO_INPUT", DesktopServices::microphoneId());
    PasteTarget target;
    ASSERT_TRUE(target.start());

    const QString texts[] = {QStringLiteral("dictated words"), QStringLiteral("and\tthree  more")};
    const int words[] = {2, 3};
    double audioSeconds = 0, savedSeconds = 0;
    for (int launch = 0; launch < 2; ++launch) {
        SCOPED_TRACE(launch);
        // A new start of the application: its settings read afresh, the migration, the controller.
        env.reopenSettings();
        const auto serial = PlatformBackends::makeDeviceSerialSource();
        UsageStatistics statistics(SettingsStore::standard(), *serial);
        FixedTranscription transcription(texts[launch]);
        DesktopDictationController desktop(&transcription, PlatformBackends::makeAudioCaptureFactory(), &statistics);
        ShortcutManager &manager = *desktop.manager;
        ASSERT_TRUE(manager.isDictationHotKeyRegistered());

        ASSERT_TRUE(Xdotool::run({"key", "ctrl+shift+b"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return manager.isRecording(); }, kTimeoutMs));
        // About a second of microphone input on disk before the stop.
        const QString recording = manager.audioRecorder().audioFileURL().toLocalFile();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(recording).size() > kBytesPerSecond; }, kTimeoutMs));
        ASSERT_TRUE(Xdotool::run({"key", "ctrl+shift+b"}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return target.texts().size() == launch + 1; }, kTimeoutMs));
        // The field keeps what the first launch pasted.
        EXPECT_TRUE(target.texts().last().endsWith(texts[launch] + " ")) << target.texts().last().toStdString();

        // The recording's length as an independent reader sees it.
        ASSERT_EQ(transcription.files, QStringList{recording});
        const ToolRun soxi = runTool(QStringLiteral("soxi"), {QStringLiteral("-D"), recording});
        ASSERT_TRUE(soxi.ok) << soxi.err.toStdString();
        const double seconds = soxi.out.toDouble();
        audioSeconds += seconds;
        // Typing time at 40 words a minute with 40 % on top, less the time spent speaking.
        savedSeconds += std::max(0.0, words[launch] * 60.0 / 40 * 1.4 - seconds);
    }
    ASSERT_GT(audioSeconds, 2.0);

    const QString settingsFile = SettingsStore::standard().fileName();
    env.reopenSettings();
    const QJsonObject totals = totalsReadByAnotherProcess(settingsFile);
    EXPECT_EQ(totals.value("totalTranscriptions").toInteger(), 2);
    EXPECT_EQ(totals.value("totalWordCount").toInteger(), 5);
    EXPECT_NEAR(totals.value("totalAudioDurationSeconds").toDouble(), audioSeconds, 0.01);
    EXPECT_NEAR(totals.value("totalTimeSavedSeconds").toDouble(), savedSeconds, 0.01);

    // Nothing readable in the file: no plain names or numbers of the totals.
    QFile file(settingsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    EXPECT_FALSE(contents.contains("stats_")) << contents.toStdString();
    EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "b"}));
}

} // namespace
