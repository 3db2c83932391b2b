#include "Recognition/VerifiedFileDownload.h"
#include "Recognition/ModelDownloadManager.h"
#include "support/FakeTimers.h"
#include "support/LoopbackHttpPeer.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"
#include "support/VerifiedFileDownloadTestAccess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

// Two processes that download one model into one folder: a second instance started without a session bus, or two
// machines sharing a home folder. The other process is qv-download-tool; both meet the loopback model host. And a
// host that sends faster than the download hashes and writes: the thread that owns the download stays free.
namespace {

using namespace std::chrono_literals;
using Response = LoopbackHttpPeer::Response;
using TestWait::sleepUntil;

constexpr const char *kPath = "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin";

class VerifiedFileDownloadTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_model.resize(512 * 1024);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(s_model.data()), s_model.size() / 4);
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_peer.isListening()) << m_peer.errorString().toStdString();
        QDir().mkpath(m_models + "/whisper-cpp");
    }

    void TearDown() override
    {
        if (m_other.state() != QProcess::NotRunning) {
            m_other.kill();
            m_other.waitForFinished();
        }
    }

    // The model (or what stands for it) in two halves, `pause` apart.
    static Response halves(std::chrono::milliseconds pause, const QByteArray &body = s_model)
    {
        Response r = Response::text(200, body, "application/octet-stream");
        r.chunkSize = body.size() / 2;
        r.chunkInterval = pause;
        return r;
    }

    static QByteArray digest() { return QCryptographicHash::hash(s_model, QCryptographicHash::Sha1).toHex(); }

    // The other process's download, under way (the first bytes are in its partial file) when this returns.
    void startOtherProcess()
    {
        m_other.setProgram(QStringLiteral(QUILLVANE_DOWNLOAD_TOOL_PATH));
        m_other.setArguments({m_peer.url(kPath).toString(), target(), QString::number(s_model.size()),
                              QString::fromLatin1(digest()), QStringLiteral("10000")});
        m_other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_other.start();
        ASSERT_TRUE(m_other.waitForStarted());
        ASSERT_TRUE(m_peer.waitForRequests(1, 10s));
        ASSERT_TRUE(sleepUntil([&] { return QFileInfo(partial()).size() > 0; }, 10000));
    }

    // Waits for the other process and returns what it printed.
    QByteArray otherOutcome()
    {
        sleepUntil([&] { return m_other.state() == QProcess::NotRunning; }, 10000);
        return m_other.readAllStandardOutput().trimmed();
    }

    // A host on a thread of its own that sends `size` zero bytes as fast as it can.
    static void serveZeroes(LoopbackHttpPeerThread &host, qint64 size)
    {
        host.with([&](LoopbackHttpPeer &peer) { peer.setRoute("GET", kPath, Response::zeroes(size)); });
    }
    static FileDigest zeroesDigest(qint64 size)
    {
        return FileDigest{QCryptographicHash::Sha256, Response::zeroesSha256(size)};
    }

    QString target() const { return m_models + "/whisper-cpp/ggml-small.bin"; }
    QString partial() const { return target() + ".quillvane-partial"; }
    QByteArray contents(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    static inline QByteArray s_model;
    TemporaryEnvironment m_env;
    const QString m_models = m_env.root() + "/Models";
    LoopbackHttpPeer m_peer;
    QObject m_downloads; // ours, gone (their transfers stopped) before the peer even when a test gives up on one
    QProcess m_other;
};

TEST_F(VerifiedFileDownloadTest, ASecondProcessWaitsForTheDownloadUnderWay)
{
    enum class Other { finishes, isKilled, stopsSending };
    const struct
    {
        const char *name;
        Other other;
        QList<Response> responses; // the other's, then ours
        int inactivityMs;          // ours
        bool ours;                 // succeeds
        qsizetype requests;
    } cases[] = {
        // Its verified file is the model: nothing more to fetch.
        {"the other installs the model", Other::finishes, {halves(600ms), halves(60s)}, 10000, true, 1},
        // The system dropped its lock with the process: its leftover is ours to replace.
        {"the other process is killed",
         Other::isKilled,
         {halves(60s), Response::text(200, s_model, "application/octet-stream")},
         10000,
         true,
         2},
        // Hung: its file is still not ours to take, and we say why we give up.
        {"the other stops progressing",
         Other::stopsSending,
         {halves(60s), Response::text(200, s_model, "application/octet-stream")},
         200,
         false,
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target());
        QFile::remove(partial());
        m_peer.clearRequests();
        m_peer.setRouteSequence("GET", kPath, c.responses);
        startOtherProcess();

        VerifiedFileDownload::Limits limits;
        limits.inactivityTimeoutMs = c.inactivityMs;
        limits.lockPollIntervalMs = 20;
        auto *ours = new VerifiedFileDownload(m_peer.url(kPath), target(),
                                              {s_model.size(), FileDigest{QCryptographicHash::Sha1, digest()}}, limits,
                                              &m_downloads);
        std::optional<std::optional<DownloadError>> outcome;
        ours->start([&](std::optional<DownloadError> error) { outcome = std::move(error); });

        if (c.other == Other::finishes) {
            EXPECT_EQ(otherOutcome(), "done");
            // The moment it is done, the model is the whole file, not a part another download wrote.
            EXPECT_TRUE(contents(target()) == s_model);
        } else if (c.other == Other::isKilled) {
            m_other.kill();
        }
        ASSERT_TRUE(sleepUntil([&] { return outcome.has_value(); }, 10000)) << "our download never ended";
        EXPECT_EQ(!outcome->has_value(), c.ours) << (*outcome ? (*outcome)->summary().toStdString() : "");
        EXPECT_EQ(m_peer.requestCount(), c.requests);
        if (c.ours) {
            EXPECT_TRUE(contents(target()) == s_model);
            EXPECT_FALSE(QFile::exists(partial()));
        } else {
            EXPECT_EQ((*outcome)->summary(), "Download failed: another Quillvane process is downloading this model "
                                             "and has stopped progressing.");
            EXPECT_FALSE(QFile::exists(target()));
            const QByteArray written = contents(partial()); // what the other wrote so far
            EXPECT_TRUE(!written.isEmpty() && s_model.startsWith(written)) << "the other's file was touched";
        }
        TearDown();
    }
}

TEST_F(VerifiedFileDownloadTest, ADownloadThatEndsBetweenOurOpenAndOurLockCountsAsEnded)
{
    QByteArray damaged = s_model;
    damaged.back() = char(~damaged.back());
    const struct
    {
        const char *name;
        QByteArray others; // what the other process is sent
        QByteArray otherSays;
        qsizetype requests;
    } cases[] = {
        // The file we opened is the installed model now, verified by the other: nothing more to fetch.
        {"the other installs the model", s_model, "done", 1},
        // Its file went with its failure: the model is ours to fetch.
        {"the other fails", damaged, "failed Digest mismatch", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target());
        QFile::remove(partial());
        m_peer.clearRequests();
        m_peer.setRouteSequence("GET", kPath,
                                {halves(1s, c.others), Response::text(200, s_model, "application/octet-stream")});
        startOtherProcess();

        VerifiedFileDownload::Limits limits;
        limits.lockPollIntervalMs = 20;
        auto *ours = new VerifiedFileDownload(m_peer.url(kPath), target(),
                                              {s_model.size(), FileDigest{QCryptographicHash::Sha1, digest()}}, limits,
                                              &m_downloads);
        bool opened = false;
        VerifiedFileDownloadTestAccess::setAfterOpen(*ours, [&] {
            if (std::exchange(opened, true))
                return;
            EXPECT_GT(QFileInfo(partial()).size(), 0) << "the other's file was not the one opened";
            EXPECT_EQ(otherOutcome(), c.otherSays); // gone, and its lock with it
        });
        std::optional<std::optional<DownloadError>> outcome;
        ours->start([&](std::optional<DownloadError> error) { outcome = std::move(error); });

        ASSERT_TRUE(sleepUntil([&] { return outcome.has_value(); }, 10000)) << "our download never ended";
        EXPECT_TRUE(opened);
        EXPECT_FALSE(outcome->has_value()) << (*outcome ? (*outcome)->summary().toStdString() : "");
        EXPECT_EQ(m_peer.requestCount(), c.requests);
        EXPECT_TRUE(contents(target()) == s_model);
        EXPECT_FALSE(QFile::exists(partial()));
        TearDown();
    }
}

TEST_F(VerifiedFileDownloadTest, TheTransferGoesOnWhileTheOwningThreadIsBusy)
{
    constexpr qint64 kSize = 32LL * 1024 * 1024;
    LoopbackHttpPeerThread host;
    serveZeroes(host, kSize);
    auto *download =
        new VerifiedFileDownload(host.url(kPath), target(), {kSize, zeroesDigest(kSize)}, {}, &m_downloads);
    std::optional<std::optional<DownloadError>> outcome;
    download->start([&](std::optional<DownloadError> error) { outcome = std::move(error); });

    // This thread runs no event loop meanwhile, as a main thread busy with something else: the model still arrives.
    QElapsedTimer clock;
    clock.start();
    while (QFileInfo(partial()).size() < kSize && !clock.hasExpired(10000))
        QThread::msleep(10);
    EXPECT_EQ(QFileInfo(partial()).size(), kSize) << "the transfer waited for the thread that owns it";
    EXPECT_FALSE(outcome) << "told outside the owning thread's event loop";

    // It is checked, installed and told through that thread's event loop.
    ASSERT_TRUE(sleepUntil([&] { return outcome.has_value(); }, 10000)) << "the download never ended";
    EXPECT_FALSE(outcome->has_value()) << (*outcome)->summary().toStdString();
    EXPECT_EQ(QFileInfo(target()).size(), kSize);
    EXPECT_FALSE(QFile::exists(partial()));
}

TEST_F(VerifiedFileDownloadTest, GoingAwayWhileDataFloodsInStopsTheTransferAndLeavesNothing)
{
    constexpr qint64 kSize = 4000LL * 1024 * 1024;
    LoopbackHttpPeerThread host;
    serveZeroes(host, kSize);
    auto *download = new VerifiedFileDownload(host.url(kPath), target(), {kSize, std::nullopt}, {}, &m_downloads);
    bool told = false;
    download->start([&](std::optional<DownloadError>) { told = true; });
    ASSERT_TRUE(sleepUntil([&] { return QFileInfo(partial()).size() >= 16LL * 1024 * 1024; }, 10000));

    QElapsedTimer clock;
    clock.start();
    delete download;
    std::printf("Gone %lld ms after the delete\n", clock.elapsed());
    EXPECT_FALSE(QFile::exists(partial()));
    EXPECT_FALSE(QFile::exists(target()));
    sleepUntil([] { return false; }, 100);
    EXPECT_FALSE(told);
}

TEST_F(VerifiedFileDownloadTest, TheCleanUpAtStartLeavesAPartialFileAnotherProcessWrites)
{
    m_peer.setRoute("GET", kPath, halves(600ms));
    startOtherProcess();
    FakeTimers timers;
    const ModelDownloadManager manager(ModelDownloadManager::Options{m_models, nullptr, &timers, {}});
    EXPECT_TRUE(QFile::exists(partial()));
    EXPECT_EQ(otherOutcome(), "done");
    EXPECT_TRUE(contents(target()) == s_model);
    EXPECT_FALSE(QFile::exists(partial()));
}

} // namespace
