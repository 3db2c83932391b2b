/*
 * Exercises SoundManager, which loads an appear and a disappear cue in the background and plays
 * them only after loading is done and while a stored on/off switch is on. It reports the outcome
 * of loading as one line on standard output. FakeSoundPlayers stands in for the audio system,
 * counting plays and recording volume per file name, and can be told to refuse a file or fail to
 * decode it. The switch lives in SettingsStore, so tests reopen the settings to act as a new
 * launch and write the entry directly to act as another window. A parameterized suite places good
 * and broken cue files and checks what plays and what is printed.
 */
#include "Shell/SoundManager.h"
#include "Platform/SettingsStore.h"
#include "Platform/SharedInstance.h"
#include "Recognition/WavFile.h"
#include "support/FakeSoundPlayers.h"
#include "support/TemporaryEnvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Names the fake players count plays under; they are also the resource names place copies the cue
// files from.
const QString kAppear = QStringLiteral("Morse.wav");
const QString kDisappear = QStringLiteral("Bottle.wav");

::testing::AssertionResult waitForLoading(SoundManager &sound)
{
    // Checked first because a manager that has already finished will not send loadingFinished
    // again, so waiting on it would only run out the five seconds.
    if (!sound.isLoading())
        return ::testing::AssertionSuccess();
    QSignalSpy finished(&sound, &SoundManager::loadingFinished);
    if (finished.wait(5000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the sounds never finished loading";
}

class SoundManagerTest : public ::testing::Test
{
protected:
    std::unique_ptr<SoundManager> makeLoaded()
    {
        // SoundCueFiles{} means the compiled-in cues; loading starts on construction, so it is
        // waited for before any cue is played.
        auto sound = std::make_unique<SoundManager>(SettingsStore::standard(), SoundCueFiles{}, players.factory());
        EXPECT_TRUE(waitForLoading(*sound));
        return sound;
    }

    TemporaryEnvironment env;
    FakeSoundPlayers players;
};

TEST_F(SoundManagerTest, TheSwitchIsOnUntilTurnedOffAndStaysOffAcrossLaunches)
{
    auto sound = makeLoaded();
    EXPECT_TRUE(sound->isEnabled());
    QSignalSpy changes(sound.get(), &SoundManager::isEnabledChanged);

    // Setting the same value twice announces only the first change.
    sound->setIsEnabled(false);
    sound->setIsEnabled(false);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toBool(), false);
    // With the switch off neither cue reaches a player, even though loading has finished.
    sound->playAppear();
    sound->playDisappear();
    EXPECT_EQ(players.plays(kAppear), 0);
    EXPECT_EQ(players.plays(kDisappear), 0);

    // A new launch reads the stored setting back from disk.
    env.reopenSettings();
    SoundManager relaunched(SettingsStore::standard(), SoundCueFiles{}, players.factory());
    EXPECT_FALSE(relaunched.isEnabled());
    EXPECT_FALSE(SettingsStore::standard().value(SettingsKeys::soundFeedbackEnabled));
}

TEST_F(SoundManagerTest, AChangeStoredElsewhereIsSeenAndAnnounced)
{
    auto sound = makeLoaded();
    QSignalSpy changes(sound.get(), &SoundManager::isEnabledChanged);

    // The preferences window may write the entry itself.
    SettingsStore::standard().setValue(SettingsKeys::soundFeedbackEnabled, false);
    EXPECT_FALSE(sound->isEnabled());
    // A write to an unrelated key must not emit isEnabledChanged, which the count of two below
    // proves.
    SettingsStore::standard().setValue(QStringLiteral("somethingElse"), 1);
    // Removing the entry returns the switch to its default of on, and that return is announced
    // too.
    SettingsStore::standard().remove(SettingsKeys::soundFeedbackEnabled);
    EXPECT_TRUE(sound->isEnabled());

    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(0).at(0).toBool(), false);
    EXPECT_EQ(changes.at(1).at(0).toBool(), true);
}

TEST_F(SoundManagerTest, ADamagedEntryLeavesTheCuesOn)
{
    // Stores a string under the raw key name, bypassing the typed setter; a value that does not
    // read as a boolean leaves the default of on.
    SettingsStore::standard().setValue(SettingsStore::nameOf(SettingsKeys::soundFeedbackEnabled),
                                       QStringLiteral("loud"));
    SoundManager sound(SettingsStore::standard(), SoundCueFiles{}, players.factory());
    EXPECT_TRUE(sound.isEnabled());
}

TEST_F(SoundManagerTest, ACueDueBeforeLoadingFinishedIsSkippedNotQueued)
{
    SoundManager sound(SettingsStore::standard(), SoundCueFiles{}, players.factory());
    // Loading is still running right after construction, so the two plays below fall before it
    // finishes.
    ASSERT_TRUE(sound.isLoading());
    sound.playAppear();
    sound.playDisappear();

    ASSERT_TRUE(waitForLoading(sound));
    // The early cues were dropped, not played later once loading finished.
    EXPECT_EQ(players.plays(kAppear), 0);
    EXPECT_EQ(players.plays(kDisappear), 0);

    sound.playAppear();
    sound.playDisappear();
    sound.playDisappear();
    EXPECT_EQ(players.plays(kAppear), 1);
    EXPECT_EQ(players.plays(kDisappear), 2);
    EXPECT_DOUBLE_EQ(players.volume(kAppear), 0.4);
    EXPECT_DOUBLE_EQ(players.volume(kDisappear), 0.4);
}

TEST_F(SoundManagerTest, TheControllersCuesForwardToTheSharedManager)
{
    // Installed as the application root does: made on the first call, not when the controller gets its cues.
    std::unique_ptr<SoundManager> made;
    // made owns the manager; the factory hands out only its raw pointer.
    const SharedInstance<SoundManager>::Installation installation([&] {
        made = std::make_unique<SoundManager>(SettingsStore::standard(), SoundCueFiles{}, players.factory());
        return made.get();
    });
    // Written before the manager exists, so the switch it starts from is off.
    SettingsStore::standard().setValue(SettingsKeys::soundFeedbackEnabled, false);
    const std::unique_ptr<SoundCues> cues = SoundManager::sharedCues();
    EXPECT_EQ(made, nullptr);
    EXPECT_FALSE(cues->isEnabled());
    SoundManager::shared().setIsEnabled(true);
    // The cues forward to the same manager shared() returns, so a change made there is seen
    // through them.
    EXPECT_TRUE(cues->isEnabled());
    EXPECT_EQ(&SoundManager::shared(), &SoundManager::shared());
    // The start cue can play once its sound is loaded, while the switch is on.
    EXPECT_FALSE(cues->canPlayAppear());
    // Its loading reports on standard output; let it do so within this test.
    EXPECT_TRUE(waitForLoading(SoundManager::shared()));
    EXPECT_TRUE(cues->canPlayAppear());
    SoundManager::shared().setIsEnabled(false);
    EXPECT_FALSE(cues->canPlayAppear());
}

TEST_F(SoundManagerTest, TheCompiledInCuesAreShortSmallWavSounds)
{
    // Default SoundCueFiles name the cue files built into the program; each must read as a WAV.
    for (const QString &path : {SoundCueFiles{}.appear, SoundCueFiles{}.disappear}) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<WavInfo> info = WavFile::readInfo(path);
        ASSERT_TRUE(info);
        // Format tag 1 is uncompressed PCM in the WAV format.
        EXPECT_EQ(info->formatTag, 1);
        EXPECT_GT(info->durationSeconds(), 0.05);
        EXPECT_LT(info->durationSeconds(), 0.5);
        EXPECT_LT(QFile(path).size(), 64 * 1024);
    }
}

// What each kind of cue file does to loading.
enum class File {
    good,
    // Nothing is written at the path.
    missing,
    notASound,
    // Only the 44-byte header, with its data size zeroed.
    silentHeaderOnly,
    unplayable,  // a valid file the audio system refuses
    undecodable, // a valid file the audio system fails to decode
};

// One loading scenario: the kind of file each cue gets, whether each cue ends up playable, and the
// exact line loading prints; name becomes the test name's suffix.
struct LoadCase
{
    const char *name;
    File appear;
    File disappear;
    bool appearPlays;
    bool disappearPlays;
    const char *line;
};

class SoundLoadingTest : public ::testing::TestWithParam<LoadCase>
{
protected:
    // Writes the requested kind of file under name in the test's own directory and returns its
    // path, also telling the fake players which names to refuse or fail to decode.
    QString place(File kind, const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        switch (kind) {
        case File::good:
        case File::unplayable:
        case File::undecodable:
            EXPECT_TRUE(QFile::copy(QLatin1String(":/") + name, path));
            // Files copied out of the Qt resource system come out read-only; owner read-write lets
            // the directory remove them.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            if (kind == File::unplayable)
                players.refuse(name);
            if (kind == File::undecodable)
                players.failDecoding(name);
            break;
        case File::missing:
            break;
        case File::notASound:
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("this is not a sound at all, only some text");
            break;
        case File::silentHeaderOnly: {
            QFile source(QLatin1String(":/") + name);
            EXPECT_TRUE(source.open(QIODevice::ReadOnly));
            QByteArray header = source.read(44);
            // Bytes 40 to 43 of a canonical 44-byte WAV header hold the data chunk size; zeroing
            // them leaves a header that declares no samples.
            header.replace(40, 4, QByteArray(4, '\0'));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(header);
            break;
        }
        }
        return path;
    }

    TemporaryEnvironment env;
    QTemporaryDir dir;
    FakeSoundPlayers players;
};

TEST_P(SoundLoadingTest, PlaysWhatLoadedAndSaysWhatHappened)
{
    const LoadCase &c = GetParam();
    const SoundCueFiles files{place(c.appear, kAppear), place(c.disappear, kDisappear)};

    ::testing::internal::CaptureStdout();
    SoundManager sound(SettingsStore::standard(), files, players.factory());
    const bool loaded = waitForLoading(sound);
    const std::string output = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);

    EXPECT_EQ(output, std::string(c.line) + "\n");
    EXPECT_EQ(sound.hasAppearSound(), c.appearPlays);
    EXPECT_EQ(sound.hasDisappearSound(), c.disappearPlays);
    sound.playAppear();
    sound.playDisappear();
    // Each cue plays once if it loaded and not at all otherwise.
    EXPECT_EQ(players.plays(kAppear), c.appearPlays ? 1 : 0);
    EXPECT_EQ(players.plays(kDisappear), c.disappearPlays ? 1 : 0);
    // A cue that survived a failure of the other one is as loud as always.
    if (c.appearPlays) {
        EXPECT_DOUBLE_EQ(players.volume(kAppear), 0.4);
    }
}

const char *const kLoaded = "✅ [SoundManager] Sounds loaded: Morse (appear), Bottle (disappear)";
const char *const kNotFound = "⚠️ [SoundManager] Sound files not found in bundle";

// The cases show a pattern: a missing file for either cue leaves both unplayable with the
// not-found line, and a broken appear file costs both cues. A broken disappear file leaves the
// appear cue playing.
INSTANTIATE_TEST_SUITE_P(
    Files, SoundLoadingTest,
    ::testing::Values(LoadCase{"BothGood", File::good, File::good, true, true, kLoaded},
                      LoadCase{"AppearMissing", File::missing, File::good, false, false, kNotFound},
                      LoadCase{"DisappearMissing", File::good, File::missing, false, false, kNotFound},
                      LoadCase{"AppearNotASound", File::notASound, File::good, false, false,
                               "⚠️ [SoundManager] Failed to load sounds: Morse.wav is not a WAV sound"},
                      LoadCase{"DisappearNotASound", File::good, File::notASound, true, false,
                               "⚠️ [SoundManager] Failed to load sounds: Bottle.wav is not a WAV sound"},
                      LoadCase{"DisappearWithoutSamples", File::good, File::silentHeaderOnly, true, false,
                               "⚠️ [SoundManager] Failed to load sounds: Bottle.wav holds no sound"},
                      LoadCase{"AppearUnplayable", File::unplayable, File::good, false, false,
                               "⚠️ [SoundManager] Failed to load sounds: Morse.wav can't be played"},
                      LoadCase{"AppearUndecodable", File::undecodable, File::good, false, false,
                               "⚠️ [SoundManager] Failed to load sounds: Morse.wav can't be decoded"},
                      LoadCase{"DisappearUndecodable", File::good, File::undecodable, true, false,
                               "⚠️ [SoundManager] Failed to load sounds: Bottle.wav can't be decoded"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
