/*
 * Plays each compiled-in cue through a SoundManager and records the test desktop's microphone,
 * checking that the recording is quiet before the cues and that each cue's loudest sample falls in
 * a band around its expected level. The connection must be ready and the manager's loading
 * finished before anything is played. Capture must already be delivering when a cue starts, so the
 * buffer's size at that moment splits the recording cue by cue. After the cues are switched off,
 * capture restarts on a cleared buffer, and both cues must stay below the silence ceiling.
 */
#include "Shell/SoundManager.h"
#include "Platform/SettingsStore.h"
#include "Platform/linux/PulseAudioCapture.h"
#include "Platform/linux/PulseConnection.h"
#include "support/DesktopServices.h"
#include "support/TemporaryEnvironment.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

// The compiled-in cues through the audio server's sample cache into the test desktop's speaker, heard by its virtual
// microphone.
namespace {

constexpr int kRate = 16000;

// Gives the loudest absolute sample in [from, to), with to clamped to the buffer's size, so an
// empty or out-of-range span gives 0. Widening each sample to int keeps abs(-32768) from
// overflowing.
int peak(const std::vector<qint16> &samples, size_t from, size_t to)
{
    int loudest = 0;
    for (size_t i = from; i < std::min(to, samples.size()); ++i)
        loudest = std::max(loudest, std::abs(int(samples[i])));
    return loudest;
}

TEST(SoundCuesTest, BothCuesAreHeardAtTheirVolume)
{
    ASSERT_TRUE(DesktopServices::requireAudio());
    TemporaryEnvironment env;
    env.setEnv("QUILLVANE_AUDIO_INPUT", DesktopServices::microphoneId());

    const std::shared_ptr<PulseConnection> connection = PulseConnection::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->state() == PulseConnection::State::ready; }, 5000));
    SoundManager sound(SettingsStore::standard());
    QSignalSpy loaded(&sound, &SoundManager::loadingFinished);
    ASSERT_TRUE(loaded.wait(5000));
    ASSERT_TRUE(sound.hasAppearSound());
    ASSERT_TRUE(sound.hasDisappearSound());

    std::vector<qint16> heard;
    const std::unique_ptr<PulseAudioCapture> capture = PulseAudioCapture::forDefaultInput(connection);
    PulseAudioCapture &microphone = *capture;
    ASSERT_TRUE(microphone.start([&](std::span<const qint16> samples) {
        heard.insert(heard.end(), samples.begin(), samples.end());
    })) << microphone.errorString().toStdString();
    auto waitForSamples = [&](size_t count) { return QTest::qWaitFor([&] { return heard.size() >= count; }, 10000); };
    // A cold stream takes a while to deliver its first samples; the cues are played once it runs.
    ASSERT_TRUE(waitForSamples(kRate / 4)) << "the microphone delivers nothing";

    // Samples before this index are the background before any cue, and from here on is the appear
    // cue.
    const size_t appearAt = heard.size();
    sound.playAppear();
    // Waits for 9600 more samples, 0.6 s at kRate, so the cue is fully heard before the next one
    // starts.
    ASSERT_TRUE(waitForSamples(appearAt + kRate * 6 / 10));
    const size_t disappearAt = heard.size();
    sound.playDisappear();
    ASSERT_TRUE(waitForSamples(disappearAt + kRate * 6 / 10));
    microphone.stop();

    // Both are written at 60% of full scale and played at 0.4: about 24% reaches the speaker.
    const int before = peak(heard, 0, appearAt);
    const int appear = peak(heard, appearAt, disappearAt);
    const int disappear = peak(heard, disappearAt, heard.size());
    RecordProperty("appearPeak", appear);
    RecordProperty("disappearPeak", disappear);
    // The same ceiling of 300 marks silence for the switched-off cues at the end.
    EXPECT_LT(before, 300);
    for (int cue : {appear, disappear}) {
        // The bounds are 3932 and 11796, half and one and a half times the expected 24%, which is
        // about 7864.
        EXPECT_GT(cue, int(0.12 * 32768));
        EXPECT_LT(cue, int(0.36 * 32768));
    }

    // Switched off, nothing more is played.
    sound.setIsEnabled(false);
    // Clearing the buffer makes offAt count from the restarted capture, not from the earlier
    // recording.
    heard.clear();
    ASSERT_TRUE(microphone.start(
        [&](std::span<const qint16> samples) { heard.insert(heard.end(), samples.begin(), samples.end()); }));
    ASSERT_TRUE(waitForSamples(kRate / 4));
    const size_t offAt = heard.size();
    sound.playAppear();
    sound.playDisappear();
    ASSERT_TRUE(waitForSamples(offAt + kRate * 6 / 10));
    microphone.stop();
    EXPECT_LT(peak(heard, offAt, heard.size()), 300);
}

} // namespace
