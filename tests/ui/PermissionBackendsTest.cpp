/*
 * Runs the Linux permission backends against the test desktop's real X server and audio server.
 * One test asks the XTest-based check whether the process counts as trusted. A parameterised test
 * points an environment variable at either the desktop's microphone or an input no server has. It
 * then waits for the shared audio connection to be ready and walks an AudioInputMicrophoneAccess
 * through its statuses and requests.
 */
#include "Platform/linux/AudioInputMicrophoneAccess.h"
#include "Platform/linux/PulseConnection.h"
#include "Platform/linux/XTestAccessibilityTrust.h"
#include "support/DesktopServices.h"
#include "support/TemporaryEnvironment.h"
#include "support/TestWait.h"

#include <gtest/gtest.h>

#include <optional>

// The first-launch setup's permission checks against the test desktop's X server and audio server.
namespace {

constexpr int kTimeoutMs = 5000;

TEST(PermissionBackends, TheTestDesktopsXServerOffersXTest)
{
    ASSERT_TRUE(DesktopServices::requireDisplay());
    EXPECT_TRUE(XTestAccessibilityTrust().isProcessTrusted());
}

struct InputCase
{
    const char *name;
    bool present;
};

class MicrophoneBackend : public ::testing::TestWithParam<InputCase>
{
};

// Returns the flag passed to the requestAccess callback, or nullopt when no answer arrives within
// kTimeoutMs. The expectation before the wait requires the answer to come later, not inside
// requestAccess itself.
std::optional<bool> ask(MicrophoneAccess &access)
{
    std::optional<bool> answer;
    access.requestAccess([&](bool granted) { answer = granted; });
    EXPECT_FALSE(answer.has_value()) << "answered before returning";
    TestWait::sleepUntil([&] { return answer.has_value(); }, kTimeoutMs);
    return answer;
}

TEST_P(MicrophoneBackend, TheAudioInputIsGrantedOnceTheServerHasIt)
{
    ASSERT_TRUE(DesktopServices::requireAudio());
    TemporaryEnvironment env;
    // The variable chooses which input the backend looks for: the desktop's microphone for the
    // present case, a name no server has for the missing one.
    env.setEnv("QUILLVANE_AUDIO_INPUT", GetParam().present ? DesktopServices::microphoneId() : "no-such-input");
    // Up, as the application's connection is by the time its setup asks.
    const std::shared_ptr<PulseConnection> connection = PulseConnection::shared();
    ASSERT_TRUE(TestWait::sleepUntil([&] { return connection->state() == PulseConnection::State::ready; }, kTimeoutMs));
    AudioInputMicrophoneAccess access(connection);
    const bool present = GetParam().present;
    // Before any request, an input that exists reads as notDetermined, and one that does not reads
    // as denied.
    EXPECT_EQ(access.authorizationStatus(),
              present ? MicrophoneAccess::Status::notDetermined : MicrophoneAccess::Status::denied);

    EXPECT_EQ(ask(access), present);
    EXPECT_EQ(access.authorizationStatus(),
              present ? MicrophoneAccess::Status::authorized : MicrophoneAccess::Status::denied);

    // Granted stays granted; refused is asked again, and an input there by then is granted.
    env.setEnv("QUILLVANE_AUDIO_INPUT", DesktopServices::microphoneId());
    EXPECT_EQ(access.authorizationStatus(),
              present ? MicrophoneAccess::Status::authorized : MicrophoneAccess::Status::notDetermined);
    // In both cases the microphone now exists, so the request is granted whether the first one was
    // or not.
    EXPECT_EQ(ask(access), true);
    EXPECT_EQ(access.authorizationStatus(), MicrophoneAccess::Status::authorized);
}

INSTANTIATE_TEST_SUITE_P(Inputs, MicrophoneBackend,
                         ::testing::Values(InputCase{"present", true}, InputCase{"missing", false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
