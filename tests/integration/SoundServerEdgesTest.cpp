#include "Platform/linux/PulseAudioCapture.h"
#include "Platform/linux/PulseConnection.h"
#include "support/DesktopServices.h"
#include "support/SoundServer.h"
#include "support/TemporaryEnvironment.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

// This process's own connection to a sound server the test owns, at the edges of the server's answers, on PulseAudio
// and on PipeWire.
namespace {

using Kind = SoundServer::Kind;
using State = PulseConnection::State;

constexpr int kTimeoutMs = 10000;
// A record stream the client ended is gone from the server within this of the server's answer.
constexpr int kStreamGoneMs = 1000;

class SoundServerEdgesTest : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DesktopServices::requireTestDesktop());
        ASSERT_TRUE(server.start());
        // This process's connection and the programs it runs talk to that server.
        const QProcessEnvironment environment = server.environment();
        for (const char *name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG"})
            env.setEnv(name, environment.value(QString::fromLatin1(name)).toUtf8());
        env.setEnv("QUILLVANE_AUDIO_INPUT", DesktopServices::microphoneId());
        connection = std::make_shared<PulseConnection>(PulseConnection::Options{"Quillvane tests"});
        ASSERT_TRUE(becomes(State::ready));
    }

    ::testing::AssertionResult becomes(State state)
    {
        if (QTest::qWaitFor([&] { return connection->state() == state; }, kTimeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the connection is in state " << int(connection->state()) << ", not "
                                             << int(state) << ", after " << kTimeoutMs << " ms";
    }

    static qint64 thisProcess() { return QCoreApplication::applicationPid(); }

    ::testing::AssertionResult noRecordStreamLeft()
    {
        return DesktopServices::noRecordStreamOf(thisProcess(), kStreamGoneMs, server.environment());
    }

    // Members go in reverse: the connection before the server.
    SoundServer server{GetParam()};
    TemporaryEnvironment env;
    std::shared_ptr<PulseConnection> connection;
};

// Stopped at once, the server has not answered the stream yet: it is ended as soon as the server answers, rather than
// left recording for nobody until the server goes.
TEST_P(SoundServerEdgesTest, ARecordStreamStoppedBeforeTheServerAnsweredEndsOnTheServer)
{
    // The check sees this process's streams: one that runs is listed.
    {
        const std::unique_ptr<PulseAudioCapture> capture = PulseAudioCapture::forDefaultInput(connection);
        ASSERT_TRUE(capture->start([](std::span<const qint16>) {})) << capture->errorString().toStdString();
        QStringList streams;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return DesktopServices::recordStreamsOf(thisProcess(), &streams, server.environment()) &&
                       !streams.isEmpty();
            },
            kTimeoutMs))
            << "the server never listed the stream of a running capture";
        capture->stop();
        EXPECT_TRUE(noRecordStreamLeft());
    }

    for (const bool whileItHangs : {false, true}) {
        SCOPED_TRACE(whileItHangs ? "started and stopped while the server hangs" : "stopped at once");
        const std::unique_ptr<PulseAudioCapture> capture = PulseAudioCapture::forDefaultInput(connection);
        if (whileItHangs) {
            ASSERT_TRUE(server.freeze());
        }
        ASSERT_TRUE(capture->start([](std::span<const qint16>) {})) << capture->errorString().toStdString();
        capture->stop();
        if (whileItHangs) {
            ASSERT_TRUE(server.thaw());
        }
        EXPECT_TRUE(noRecordStreamLeft());
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerEdgesTest, ::testing::Values(Kind::PulseAudio, Kind::PipeWire),
                         [](const ::testing::TestParamInfo<Kind> &info) {
                             return SoundServer::name(info.param).toStdString();
                         });

} // namespace
