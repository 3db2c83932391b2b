#include "Recognition/ModelCatalogue.h"
#include "support/AppDictation.h"
#include "support/ApplicationProcess.h"
#include "support/DesktopServices.h"
#include "support/LoopbackHttpPeer.h"
#include "support/ModelGenerator.h"
#include "support/SpeechFixtures.h"
#include "support/Xdotool.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/statvfs.h>

// The application itself with its folders on a small disk of their own that fills up in the middle of a dictation,
// on a tmpfs and on ext4: the recording stays whole and holds what came before, the log names the cause, the
// dictation still delivers what was recorded and its notification says that the recording was cut short and why; a
// press while the disk is full starts nothing and leaves nothing; once there is room again, the next dictation
// records whole and its settings are saved. A model download that fills the disk says so in the system's words,
// and leaves nothing behind.
namespace {

using namespace SpeechFixtures;
using AppDictation::kTimeoutMs;

// What the disk keeps free when the dictation starts: about a second and a half of audio.
constexpr qint64 kRoomLeft = 48 * 1024;
const QString kCutShort = QStringLiteral("Recording cut short: the disk is full.");

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

qint64 folderSize(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        bytes += QFileInfo(files.next()).size();
    return bytes;
}

class FullDiskTest : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(DesktopServices::requireAudio());
        ASSERT_TRUE(DesktopServices::requireTrayHost());
        ASSERT_TRUE(DesktopServices::requireNotificationServer());
        ASSERT_TRUE(m_home.isValid());
        ASSERT_FALSE(ApplicationProcess::busNameHasOwner()) << "another Quillvane runs on the test bus";
        m_speech = m_home.filePath(QStringLiteral("speech.wav"));
        const QString failure = makeSpeechWav(
            m_speech, QStringLiteral("A disk that fills up cuts this sentence short, long before its end."));
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

        // The whole home of the application goes onto the disk: its settings, its recordings and its model.
        m_disk = m_home.filePath(QStringLiteral("disk"));
        ASSERT_TRUE(QDir().mkpath(m_disk));
        m_environment = ApplicationProcess::returningUserEnvironment(m_disk);
        // Nothing is downloaded: the engine's model is on the disk already.
        m_environment.insert(QStringLiteral("QUILLVANE_MODEL_HOST_URL"), QStringLiteral("http://127.0.0.1:9"));
        ASSERT_TRUE(QDir().mkpath(models(m_disk)));
        QString error;
        ASSERT_TRUE(ModelGenerator::writeParakeetModel(models(m_disk) + QLatin1Char('/') + parakeet().fileName,
                                                       ModelGenerator::ParakeetModelShape::micro(), 1, &error))
            << error.toStdString();

        m_launcher = {QStringLiteral(QUILLVANE_SMALL_DISK_PATH), QString::fromLatin1(GetParam()),
                      QString::number(folderSize(m_disk) / 1024 + 4096), m_disk, QStringLiteral("--")};
        QProcess probe;
        probe.start(m_launcher.first(), m_launcher.mid(1) << QStringLiteral("true"));
        ASSERT_TRUE(probe.waitForFinished(kTimeoutMs));
        if (probe.exitCode() == 77)
            GTEST_SKIP() << "no " << GetParam()
                         << " of the test's own here: " << probe.readAllStandardError().trimmed().toStdString();
        ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    }

    void TearDown() override { EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "b"})); }

    static ModelFile parakeet()
    {
        return *ModelCatalogue::find(QString::fromLatin1(ModelCatalogue::kParakeetIdentifier));
    }
    // The Parakeet model's folder on the disk, under that view of it.
    static QString models(const QString &disk)
    {
        return ApplicationProcess::appFolder(disk) + QStringLiteral("/Models/") +
               ModelCatalogue::folderName(ModelEngine::parakeet);
    }

    void launch()
    {
        app = std::make_unique<ApplicationProcess>(m_environment, QProcess::MergedChannels);
        app->setLauncher(m_launcher);
        ASSERT_TRUE(app->start());
        ASSERT_TRUE(app->waitUntilReady());
        // The disk as the application sees it, from outside its mount namespace.
        m_view = QStringLiteral("/proc/%1/root%2").arg(app->processId()).arg(m_disk);
    }

    qint64 bytesAvailable() const
    {
        struct statvfs disk = {};
        if (statvfs(QFile::encodeName(m_view).constData(), &disk) != 0)
            return -1;
        return qint64(disk.f_bavail) * qint64(disk.f_frsize);
    }

    // Fills the disk with a file of its own until only that much is left.
    ::testing::AssertionResult fillLeaving(qint64 room)
    {
        QFile filler(m_view + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return ::testing::AssertionFailure() << "cannot fill the disk: " << qPrintable(filler.errorString());
        const QByteArray block(64 * 1024, '\0');
        for (qint64 left = bytesAvailable() - room; left > 0; left -= block.size()) {
            if (filler.write(block.constData(), std::min<qint64>(left, block.size())) < 0)
                return ::testing::AssertionFailure() << "cannot fill the disk: " << qPrintable(filler.errorString());
        }
        filler.close();
        if (bytesAvailable() > room)
            return ::testing::AssertionFailure() << bytesAvailable() << " bytes are left, not " << room;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult startDictation(QString *recording)
    {
        return AppDictation::startDictation(m_view, recording) << "; printed:\n" << qPrintable(app->lines().join('\n'));
    }

    ::testing::AssertionResult dictate(QString *recording)
    {
        if (auto started = startDictation(recording); !started)
            return started;
        DesktopServices::MicrophonePlayback playback;
        if (auto spoken = AppDictation::speak(playback, m_speech); !spoken)
            return spoken;
        return AppDictation::stopDictation([this] { return app->answers(); });
    }

    // The body of the next notification of a dictation (the settings have notifications of their own).
    ::testing::AssertionResult nextDictationNotification(QString *body)
    {
        const auto bodies = [this] {
            QStringList found;
            for (const auto &notification : DesktopServices::recordedNotifications(app->processId()))
                if (notification.summary == QLatin1String("Quillvane"))
                    found << notification.body;
            return found;
        };
        if (!QTest::qWaitFor([&] { return bodies().size() > m_dictationNotifications; }, kTimeoutMs))
            return ::testing::AssertionFailure() << "the dictation posted no notification; printed:\n"
                                                 << qPrintable(app->lines().join('\n'));
        *body = bodies().at(m_dictationNotifications++);
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir m_home;
    QString m_speech;
    QString m_disk;
    QString m_view;
    QProcessEnvironment m_environment;
    QStringList m_launcher;
    qsizetype m_dictationNotifications = 0;
    std::unique_ptr<ApplicationProcess> app;
};

TEST_P(FullDiskTest, ADiskFullMidRecordingKeepsWhatCameBeforeAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(fillLeaving(kRoomLeft));

    QString recording;
    ASSERT_TRUE(dictate(&recording));
    EXPECT_TRUE(AppDictation::isWholeWav(recording));
    const qint64 recorded = QFileInfo(recording).size() - 44;
    EXPECT_GT(recorded, 0);
    EXPECT_LT(recorded, qint64(wavSamples(m_speech).size()) * 2) << "the disk did not fill up";
    QString body;
    ASSERT_TRUE(nextDictationNotification(&body));
    EXPECT_EQ(body.toStdString(), "Transcribed text pasted!\n" + kCutShort.toStdString());
    QStringList log = app->lines();
    EXPECT_EQ(log.filter(QStringLiteral("Writing")).filter(systemText(ENOSPC)).size(), 1) << qPrintable(log.join('\n'));
    EXPECT_TRUE(log.filter(QStringLiteral("Unknown error")).isEmpty()) << qPrintable(log.join('\n'));
    // The dictation's statistics could not be saved either.
    EXPECT_EQ(log.filter(QStringLiteral("Cannot save the settings")).filter(QStringLiteral("the disk is full")).size(),
              1)
        << qPrintable(log.join('\n'));

    // Still full at the press: nothing starts and no file is left.
    const QStringList before = AppDictation::recordings(m_view);
    ASSERT_TRUE(AppDictation::press());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !app->lines().filter(QStringLiteral("Not started")).isEmpty(); }, kTimeoutMs))
        << qPrintable(app->lines().join('\n'));
    EXPECT_TRUE(QTest::qWaitFor([] { return !AppDictation::headsUpShown(); }, kTimeoutMs));
    EXPECT_TRUE(app->answers());
    EXPECT_EQ(AppDictation::recordings(m_view), before);

    // Room again: the next dictation records the whole speech, and says nothing more.
    ASSERT_TRUE(QFile::remove(m_view + QStringLiteral("/filler")));
    ASSERT_TRUE(dictate(&recording));
    EXPECT_TRUE(AppDictation::isWholeWav(recording));
    EXPECT_GE(bestCorrelation(wavSamples(m_speech), samplesAfterCanonicalHeader(recording)), 0.9);
    ASSERT_TRUE(nextDictationNotification(&body));
    EXPECT_EQ(body.toStdString(), "Transcribed text pasted!");

    app->signal(SIGTERM);
    EXPECT_TRUE(app->waitForExit(0));
    log = app->lines();
    EXPECT_EQ(log.filter(QStringLiteral("Writing")).size(), 1) << qPrintable(log.join('\n'));
    EXPECT_EQ(log.filter(QStringLiteral("The settings are saved")).size(), 1) << qPrintable(log.join('\n'));
}

TEST_P(FullDiskTest, AModelDownloadThatFillsTheDiskSaysSoAndLeavesNothing)
{
    // A fresh install: the first dictation downloads the model, which is far bigger than the room on the disk.
    ASSERT_TRUE(QFile::remove(models(m_disk) + QLatin1Char('/') + parakeet().fileName));
    LoopbackHttpPeer host;
    ASSERT_TRUE(host.isListening()) << qPrintable(host.errorString());
    host.setRoute("GET", ModelCatalogue::downloadUrl(host.baseUrl(), parakeet()).path().toUtf8(),
                  LoopbackHttpPeer::Response::zeroes(*parakeet().size));
    m_environment.insert(QStringLiteral("QUILLVANE_MODEL_HOST_URL"), host.baseUrl().toString());
    ASSERT_NO_FATAL_FAILURE(launch());

    QString recording;
    ASSERT_TRUE(startDictation(&recording));
    // The engine card's words, which the download manager logs as it shows them.
    const QString told = QStringLiteral("Download failed: the file could not be saved (%1).").arg(systemText(ENOSPC));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !app->lines().filter(QStringLiteral("download of")).filter(told).isEmpty(); }, kTimeoutMs))
        << qPrintable(app->lines().join('\n'));
    EXPECT_EQ(host.requestCount(), 1);
    EXPECT_TRUE(app->lines().filter(QStringLiteral("Unknown error")).isEmpty()) << qPrintable(app->lines().join('\n'));
    EXPECT_EQ(QDir(models(m_view)).entryList(QDir::Files | QDir::Hidden), QStringList{});

    app->signal(SIGTERM);
    EXPECT_TRUE(app->waitForExit(0));
}

INSTANTIATE_TEST_SUITE_P(Filesystems, FullDiskTest, ::testing::Values("tmpfs", "ext4"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
