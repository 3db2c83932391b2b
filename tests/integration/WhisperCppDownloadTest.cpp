/*
 * Tests WhisperCppTranscriber's model download against a LoopbackHttpPeer whose answers are
 * scripted for each case, with a models folder that already holds an older file. The fixture
 * generates one micro whisper model per suite, and makeTranscriber pins the catalogue entry's size
 * and SHA-1 digest to it, so every served body can be judged against it. A download starts either
 * directly through downloadModel with a completion callback, or through a NotificationHub post
 * that the transcriber hears. Results are then read from RecordingReporter's lists, the installed
 * file and the folder listing.
 */
#include "Platform/NotificationHub.h"
#include "Recognition/ModelDownloadReporter.h"
#include "Recognition/VerifiedFileDownload.h"
#include "Recognition/WhisperCppTranscriber.h"
#include "support/LoopbackHttpPeer.h"
#include "support/ModelGenerator.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// Model downloads against a scripted loopback host: only a complete, verified answer replaces the model file, and
// every failure leaves the earlier file as it was and no partial file behind.
namespace {

using namespace std::chrono_literals;
using Response = LoopbackHttpPeer::Response;

// The path the transcriber asks the host for. The redirect-loop case sends it back to itself, and
// the last test checks that the first request used it.
constexpr const char *kPath = "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin";
// Written by SetUp before every test, and differing from s_model, so installed() == kOldModel
// shows the download never touched the model file.
const QByteArray kOldModel = "an earlier model the user already has";

using TestWait::sleepUntil;

// Records, in order, the ids the transcriber reports as downloaded or cancelled. The tests clear
// these lists themselves between cases.
class RecordingReporter : public ModelDownloadReporter
{
public:
    void markDownloaded(const QString &id) override { marked << id; }
    void cancelDownload(const QString &id) override { cancelled << id; }
    QStringList marked, cancelled;
};

class WhisperCppDownloadTest : public ::testing::Test
{
protected:
    // The QTemporaryDir is deleted when this function returns, but by then the bytes are already
    // held in s_model.
    static void SetUpTestSuite()
    {
        // The generated micro model stands in for the published file: its size and digest are pinned for the test.
        QTemporaryDir dir;
        const QString path = dir.path() + "/model.bin";
        ASSERT_TRUE(ModelGenerator::writeWhisperModel(path, ModelGenerator::WhisperModelShape::micro(), 1));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        s_model = file.readAll();
    }

    // Each test gets a new TemporaryEnvironment, so the models folder is made fresh here. A peer
    // that is not listening would make every download fail for a reason no case is about.
    void SetUp() override
    {
        ASSERT_TRUE(m_peer.isListening()) << m_peer.errorString().toStdString();
        QDir().mkpath(m_models);
        QFile old(target());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write(kOldModel) == kOldModel.size());
    }

    // Copies the catalogue entry and overrides its size and digest; the entry must exist because
    // it is dereferenced. Three redirects at most make the self-redirect end in
    // TooManyRedirectsError. Callers pass 500 ms so the stall cases end quickly.
    std::unique_ptr<WhisperCppTranscriber> makeTranscriber(int inactivityMs = 2000)
    {
        WhisperCppTranscriber::Options options;
        options.modelsDirectory = m_models;
        options.modelHost = m_peer.baseUrl();
        ModelFile model = *ModelCatalogue::find(QStringLiteral("ggml-small"));
        model.size = s_model.size();
        model.digest =
            FileDigest{QCryptographicHash::Sha1, QCryptographicHash::hash(s_model, QCryptographicHash::Sha1).toHex()};
        options.models = {model};
        options.downloadLimits.inactivityTimeoutMs = inactivityMs;
        options.downloadLimits.maximumRedirects = 3;
        options.reporter = &m_reporter;
        options.notifications = &m_hub;
        return std::make_unique<WhisperCppTranscriber>(options);
    }

    // The outer optional means "finished", the inner one "failed". A download that does not end
    // within 20 s yields a request error with code 0, so callers still see a failure.
    std::optional<DownloadError> download(WhisperCppTranscriber &transcriber)
    {
        std::optional<std::optional<DownloadError>> outcome;
        transcriber.downloadModel(QStringLiteral("ggml-small"),
                                  [&](std::optional<DownloadError> error) { outcome = std::move(error); });
        sleepUntil([&] { return outcome.has_value(); }, 20000);
        EXPECT_TRUE(outcome) << "the download never ended";
        return outcome.value_or(DownloadError{DownloadError::Origin::request, 0, "no outcome"});
    }

    QString target() const { return m_models + "/ggml-small.bin"; }
    // A missing file reads as "<missing>", which matches neither kOldModel nor s_model.
    QByteArray installed() const
    {
        QFile file(target());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Hidden and system entries are listed too, so a dot-named partial file would still be caught.
    QStringList files() const { return QDir(m_models).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    static inline QByteArray s_model;
    TemporaryEnvironment m_env;
    // Relies on m_env being declared, and so built, before this member.
    const QString m_models = m_env.root() + "/models";
    LoopbackHttpPeer m_peer;
    RecordingReporter m_reporter;
    NotificationHub m_hub;
};

TEST_F(WhisperCppDownloadTest, FailuresKeepTheEarlierModelAndLeaveNoPartialFile)
{
    // Flips the lowest bit of the middle byte: the size is unchanged, so only the digest check can
    // reject this body.
    QByteArray wrong = s_model;
    wrong[wrong.size() / 2] = char(wrong[wrong.size() / 2] ^ 0x01);
    const struct
    {
        const char *name;
        QList<Response> responses; // in turn, for the model's path
        QString domain;
        qint64 code;
        QString description; // checked when not empty
    } cases[] = {
        {"not found", {Response::text(404, "Entry not found")}, "WhisperCppDownload", 404, "HTTP 404"},
        {"server error", {Response::text(503, "busy")}, "WhisperCppDownload", 503, "HTTP 503"},
        {"body cut short",
         {[&] {
             // The peer closes the connection after a third of the body. The error then comes from
             // Qt's network layer, so its description is left unchecked.
             Response r = Response::text(200, s_model, "application/octet-stream");
             r.truncateAt = s_model.size() / 3;
             return r;
         }()},
         "QNetworkReply",
         QNetworkReply::RemoteHostClosedError,
         ""},
        {"one byte missing and announced so",
         {Response::text(200, s_model.chopped(1), "application/octet-stream")},
         "WhisperCppDownload",
         DownloadError::sizeMismatch,
         "Size mismatch"},
        {"one byte too many",
         {Response::text(200, s_model + "x", "application/octet-stream")},
         "WhisperCppDownload",
         DownloadError::sizeMismatch,
         "Size mismatch"},
        {"wrong digest",
         {Response::text(200, wrong, "application/octet-stream")},
         "WhisperCppDownload",
         DownloadError::digestMismatch,
         "Digest mismatch"},
        {"stalls before answering", {Response::stalled()}, "WhisperCppDownload", DownloadError::timedOut, "Timed out"},
        {"stalls mid-body",
         {[&] {
             // Half the body, then a 60 s pause, far beyond the 500 ms inactivity limit.
             Response r = Response::text(200, s_model, "application/octet-stream");
             r.chunkSize = s_model.size() / 2;
             r.chunkInterval = 60s;
             return r;
         }()},
         "WhisperCppDownload",
         DownloadError::timedOut,
         "Timed out"},
        {"redirect loop", {Response::redirect(302, kPath)}, "QNetworkReply", QNetworkReply::TooManyRedirectsError, ""},
    };
    // Each case clears the routes and recorded requests and builds a new transcriber, so nothing
    // carries over from the case before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.clearRoutes();
        m_peer.clearRequests();
        m_peer.setRouteSequence("GET", kPath, c.responses);
        const auto transcriber = makeTranscriber(500);
        const std::optional<DownloadError> error = download(*transcriber);
        ASSERT_TRUE(error);
        // errorDomain tells the transcriber's own checks apart from Qt network errors.
        EXPECT_EQ(WhisperCppTranscriber::errorDomain(*error), c.domain);
        EXPECT_EQ(error->code, c.code) << error->description.toStdString();
        if (!c.description.isEmpty()) {
            EXPECT_EQ(error->description, c.description);
        }
        EXPECT_EQ(installed(), kOldModel);
        // Only the model file is left: any temporary file from the failed transfer is gone.
        EXPECT_EQ(files(), QStringList{"ggml-small.bin"});
        // At least one request reached the peer, so the failure came from the answer and not from
        // before the connection.
        EXPECT_GE(m_peer.requestCount(), 1);
    }
}

TEST_F(WhisperCppDownloadTest, AVerifiedAnswerReplacesTheModelAndIsReported)
{
    const struct
    {
        const char *name;
        QList<Response> responses;
    } cases[] = {
        {"direct", {Response::text(200, s_model, "application/octet-stream")}},
        // Slow but never quiet for the inactivity timeout: the whole transfer may take longer than it.
        {"slow and steady", {[&] {
             Response r = Response::text(200, s_model, "application/octet-stream");
             // At most six chunks sent 150 ms apart: no single gap reaches the 500 ms inactivity
             // timeout, though the gaps together can exceed it.
             r.chunkSize = s_model.size() / 6 + 1;
             r.chunkInterval = 150ms;
             return r;
         }()}},
        {"through a redirect", {Response::redirect(302, "/cdn/ggml-small.bin")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A successful case replaces the model, so the old file is written again before each case.
        QFile::remove(target());
        QFile old(target());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write(kOldModel) == kOldModel.size());
        old.close();
        m_reporter.marked.clear();
        m_peer.clearRoutes();
        m_peer.setRouteSequence("GET", kPath, c.responses);
        // The CDN route serves the full model.
        m_peer.setRoute("GET", "/cdn/ggml-small.bin", Response::text(200, s_model, "application/octet-stream"));

        const auto transcriber = makeTranscriber(500);
        // Through the download manager's notification, as the application asks for it.
        m_hub.postDownloadWhisperCppModel(QStringLiteral("ggml-small"));
        // Waits for either outcome, so a cancel ends the wait as quickly as a success does.
        sleepUntil([&] { return !m_reporter.marked.isEmpty() || !m_reporter.cancelled.isEmpty(); }, 20000);
        EXPECT_EQ(m_reporter.marked, QStringList{"ggml-small"});
        EXPECT_TRUE(m_reporter.cancelled.isEmpty());
        EXPECT_TRUE(installed() == s_model) << "the installed file is not the served model";
        EXPECT_EQ(files(), QStringList{"ggml-small.bin"});
    }
    // Recorded requests are never cleared in this test, so the first one comes from the "direct"
    // case.
    ASSERT_GE(m_peer.requestCount(), 1);
    EXPECT_EQ(m_peer.requests().first().path(), QByteArray(kPath));
}

TEST_F(WhisperCppDownloadTest, ConcurrentRequestsShareOneTransfer)
{
    Response slow = Response::text(200, s_model, "application/octet-stream");
    // Delaying the answer by 200 ms keeps the first transfer open while the second and third
    // requests arrive. Only one request may reach the peer, and all three callbacks must report
    // success.
    slow.delay = 200ms;
    m_peer.setRoute("GET", kPath, slow);
    const auto transcriber = makeTranscriber();
    QList<std::optional<DownloadError>> outcomes;
    for (int i = 0; i < 3; ++i)
        transcriber->downloadModel("ggml-small", [&](std::optional<DownloadError> e) { outcomes << e; });
    sleepUntil([&] { return outcomes.size() >= 3; }, 20000);
    ASSERT_EQ(outcomes.size(), 3);
    for (const auto &outcome : outcomes)
        EXPECT_FALSE(outcome);
    EXPECT_EQ(m_peer.requestCount(), 1);
    EXPECT_TRUE(installed() == s_model);
}

TEST_F(WhisperCppDownloadTest, CancelStopsTheTransferKeepsTheEarlierModelAndLeavesNoPartialFile)
{
    Response slow = Response::text(200, s_model, "application/octet-stream");
    // Two chunks 60 s apart. The 60 s inactivity limit does not fire first, so only the cancel can
    // end the transfer.
    slow.chunkSize = s_model.size() / 2 + 1;
    slow.chunkInterval = 60s;
    m_peer.setRoute("GET", kPath, slow);
    const auto transcriber = makeTranscriber(60000);
    m_hub.postDownloadWhisperCppModel(QStringLiteral("ggml-small"));
    // Two files means the old model plus the partial file of the running transfer.
    ASSERT_TRUE(sleepUntil([&] { return files().size() == 2; }, 5000));
    QStringList partials = files();
    partials.removeAll(QStringLiteral("ggml-small.bin"));
    ASSERT_EQ(partials.size(), 1);
    EXPECT_TRUE(VerifiedFileDownload::isPartialFile(target(), partials.first())) << partials.first().toStdString();

    // A cancel for another id must leave the transfer and its partial file alone.
    m_hub.postCancelModelDownload(QStringLiteral("ggml-large-v3-turbo-q5_0")); // not the one under way
    EXPECT_EQ(files().size(), 2);
    m_hub.postCancelModelDownload(QStringLiteral("ggml-small"));
    // These checks run right after the post, with no wait.
    EXPECT_EQ(m_reporter.cancelled, QStringList{"ggml-small"});
    EXPECT_TRUE(m_reporter.marked.isEmpty());
    EXPECT_EQ(files(), QStringList{"ggml-small.bin"});
    EXPECT_EQ(installed(), kOldModel);
}

TEST_F(WhisperCppDownloadTest, WhatAnInterruptedDownloadLeftGoesBeforeTheNextOne)
{
    // Only the exact partial name counts as what an interrupted download left. A backup, and a
    // name that merely starts with the partial name, must survive. Each file gets the model's
    // first 1000 bytes, so the model must be at least that long.
    const QStringList left = {"ggml-small.bin.quillvane-partial"};
    const QStringList kept = {"ggml-small.bin.backup", "ggml-small.bin.quillvane-partial.notes.txt"};
    for (const QString &name : left + kept) {
        QFile file(m_models + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(s_model.left(1000)) == 1000);
    }
    m_peer.setRoute("GET", kPath, Response::text(200, s_model, "application/octet-stream"));
    const auto transcriber = makeTranscriber();
    // An empty result means the download succeeded.
    EXPECT_FALSE(download(*transcriber));
    EXPECT_TRUE(installed() == s_model);
    QStringList expected = kept;
    expected << "ggml-small.bin";
    expected.sort();
    QStringList now = files();
    now.sort();
    EXPECT_EQ(now, expected);
}

} // namespace
