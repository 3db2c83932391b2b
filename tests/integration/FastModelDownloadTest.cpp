#include "Recognition/ModelCatalogue.h"
#include "Recognition/VerifiedFileDownload.h"
#include "support/AppDictation.h"
#include "support/ApplicationProcess.h"
#include "support/DesktopServices.h"
#include "support/LoopbackHttpPeer.h"
#include "support/TrayHost.h"
#include "support/Xdotool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

// The application itself on a fresh install, whose first dictation downloads Parakeet's model (668,757,119 bytes)
// from a loopback model host that sends it as fast as it can, faster than the application hashes and writes it.
// Meanwhile the application answers as when idle: its main thread answers a call at once, a second start brings up
// its preferences window, and a quit from the tray or by SIGTERM ends the process within its 2 s, leaving no partial
// file. Left alone, the whole file arrives and is checked (these zeros are not the published model: they fail its
// checksum, and nothing of them stays).
namespace {

using namespace std::chrono_literals;

// The quit's promise: gone at the latest about 2 s after the request.
constexpr int kQuitMs = 2000;
// Enough of the model arrived for the transfer to be at full speed.
constexpr qint64 kUnderWay = 64LL * 1024 * 1024;

enum class Quit { sigterm, menu };

class FastModelDownloadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireDisplay());
        ASSERT_TRUE(DesktopServices::requireAudio());
        ASSERT_TRUE(DesktopServices::requireTrayHost());
        ASSERT_TRUE(m_home.isValid());
        ASSERT_FALSE(ApplicationProcess::busNameHasOwner()) << "another Quillvane runs on the test bus";
        const ModelFile model = *ModelCatalogue::find(QString::fromLatin1(ModelCatalogue::kParakeetIdentifier));
        m_model = AppDictation::modelPath(m_home.path(), model);
        m_modelFolder = QFileInfo(m_model).path();
        const QByteArray path = ModelCatalogue::downloadUrl(m_host.baseUrl(), model).path().toUtf8();
        m_host.with([&](LoopbackHttpPeer &peer) {
            peer.setRoute("GET", path, LoopbackHttpPeer::Response::zeroes(*model.size));
        });
        m_environment = ApplicationProcess::returningUserEnvironment(m_home.path());
        m_environment.insert(QStringLiteral("QUILLVANE_MODEL_HOST_URL"), m_host.baseUrl().toString());
    }

    void TearDown() override { EXPECT_TRUE(Xdotool::run({"keyup", "ctrl", "keyup", "shift", "keyup", "b"})); }

    QString printed() { return m_app->lines().join('\n'); }
    qint64 arrived() const
    {
        for (const QFileInfo &file : QDir(m_modelFolder).entryInfoList(QDir::Files | QDir::Hidden))
            if (VerifiedFileDownload::isPartialFile(m_model, file.fileName()))
                return file.size();
        return 0;
    }
    QStringList modelFiles() const { return QDir(m_modelFolder).entryList(QDir::Files | QDir::Hidden); }

    // The application up, and its first dictation's download of the model under way at full speed.
    void startDownload()
    {
        m_app = std::make_unique<ApplicationProcess>(m_environment, QProcess::MergedChannels);
        ASSERT_TRUE(m_app->start());
        ASSERT_TRUE(m_app->waitUntilReady());
        QString recording;
        ASSERT_TRUE(AppDictation::startDictation(m_home.path(), &recording)) << qPrintable(printed());
        ASSERT_TRUE(QTest::qWaitFor([&] { return arrived() >= kUnderWay; }, AppDictation::kTimeoutMs))
            << "the download never got under way; printed:\n"
            << qPrintable(printed());
    }

    QTemporaryDir m_home;
    LoopbackHttpPeerThread m_host;
    QString m_modelFolder;
    QString m_model;
    QProcessEnvironment m_environment;
    std::unique_ptr<ApplicationProcess> m_app;
};

TEST_F(FastModelDownloadTest, TheApplicationAnswersDuringTheDownloadWhichIsCheckedWhole)
{
    ASSERT_NO_FATAL_FAILURE(startDownload());

    EXPECT_TRUE(m_app->answers());
    // A second start asks the running one to show its preferences, and is gone.
    QElapsedTimer clock;
    clock.start();
    ApplicationProcess second(m_environment, QProcess::MergedChannels);
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(second.waitForExit(0)) << clock.elapsed() << " ms; printed:\n" << qPrintable(second.lines().join('\n'));
    std::printf("A second start ended after %lld ms, %lld MB of the model in\n", clock.elapsed(), arrived() / 1000000);
    EXPECT_TRUE(m_app->answers());
    EXPECT_GT(arrived(), 0) << "the download was over before the second start ended: nothing was tried during it";

    // Left alone, all of it arrives and is checked: it is not the model, and nothing of it stays.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !m_app->lines().filter(QStringLiteral("Digest mismatch")).isEmpty(); }, 60000))
        << qPrintable(printed());
    EXPECT_TRUE(m_app->lines().filter(QStringLiteral("Size mismatch")).isEmpty()) << qPrintable(printed());
    EXPECT_EQ(modelFiles(), QStringList{});
    m_app->signal(SIGTERM);
    EXPECT_TRUE(m_app->waitForExit(0, kQuitMs)) << qPrintable(printed());
}

class FastModelDownloadQuitTest : public FastModelDownloadTest, public ::testing::WithParamInterface<Quit>
{
};

TEST_P(FastModelDownloadQuitTest, AQuitDuringTheDownloadEndsItWithinTwoSecondsAndLeavesNoPartialFile)
{
    ASSERT_NO_FATAL_FAILURE(startDownload());

    QElapsedTimer clock;
    clock.start();
    if (GetParam() == Quit::sigterm) {
        m_app->signal(SIGTERM);
    } else {
        QString error;
        EXPECT_TRUE(TrayHost::click(m_app->trayItem(), QStringLiteral("Quit Quillvane"), &error)) << qPrintable(error);
    }
    const ::testing::AssertionResult ended = m_app->waitForExit(0, kQuitMs);
    const qint64 ms = clock.elapsed();
    EXPECT_TRUE(ended) << ms << " ms after the request; printed:\n" << qPrintable(printed());
    if (ended)
        std::printf("Gone %lld ms after the request\n", ms);
    EXPECT_FALSE(ApplicationProcess::busNameHasOwner());
    EXPECT_EQ(modelFiles(), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Quits, FastModelDownloadQuitTest, ::testing::Values(Quit::sigterm, Quit::menu),
                         [](const auto &info) { return info.param == Quit::sigterm ? "SIGTERM" : "TrayMenu"; });

} // namespace
