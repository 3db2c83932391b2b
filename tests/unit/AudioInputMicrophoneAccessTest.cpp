#include "Platform/linux/AudioInputMicrophoneAccess.h"
#include "support/FakeAudioCapture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Status = MicrophoneAccess::Status;

// Runs the queued answer, as the event loop would.
std::optional<bool> ask(AudioInputMicrophoneAccess &access)
{
    std::optional<bool> answer;
    access.requestAccess([&](bool granted) { answer = granted; });
    EXPECT_FALSE(answer.has_value()) << "answered before returning";
    QCoreApplication::processEvents();
    return answer;
}

TEST(AudioInputMicrophoneAccess, AnInputThatOpensIsGrantedOnceOpenedAndClosedAgain)
{
    FakeAudioInput input;
    AudioInputMicrophoneAccess access(input.factory());
    EXPECT_EQ(access.authorizationStatus(), Status::notDetermined);
    EXPECT_EQ(input.startCount(), 0); // looking opens nothing

    EXPECT_EQ(ask(access), true);
    EXPECT_EQ(input.startCount(), 1);
    EXPECT_EQ(input.runningCount(), 0);
    EXPECT_EQ(access.authorizationStatus(), Status::authorized);

    // Granted stays granted without opening it again.
    EXPECT_EQ(ask(access), true);
    EXPECT_EQ(input.startCount(), 1);
}

TEST(AudioInputMicrophoneAccess, AnInputThatRefusesIsAskedAgainNextTime)
{
    FakeAudioInput input;
    input.setRefusesStart(true);
    AudioInputMicrophoneAccess access(input.factory());
    EXPECT_EQ(ask(access), false);
    EXPECT_EQ(access.authorizationStatus(), Status::notDetermined);

    input.setRefusesStart(false);
    EXPECT_EQ(ask(access), true);
    EXPECT_EQ(access.authorizationStatus(), Status::authorized);
}

TEST(AudioInputMicrophoneAccess, WithoutAnInputItIsDeniedAndNothingOpens)
{
    AudioInputMicrophoneAccess none([] { return std::unique_ptr<AudioCapture>(); });
    EXPECT_EQ(none.authorizationStatus(), Status::denied);
    EXPECT_EQ(ask(none), false);

    AudioInputMicrophoneAccess noFactory({});
    EXPECT_EQ(noFactory.authorizationStatus(), Status::denied);
    EXPECT_EQ(ask(noFactory), false);
}

TEST(AudioInputMicrophoneAccess, AnAnswerDueWhenItIsDestroyedIsDropped)
{
    FakeAudioInput input;
    bool answered = false;
    {
        AudioInputMicrophoneAccess access(input.factory());
        access.requestAccess([&](bool) { answered = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered);
}

} // namespace
