#pragma once

#include "Core/DictationServices.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SettingsStore;

// The files of the two cues; the compiled-in ones by default.
struct SoundCueFiles
{
    QString appear = QStringLiteral(":/Morse.wav");
    QString disappear = QStringLiteral(":/Bottle.wav");
};

// The two short sounds that mark a dictation: the appear cue when a recording starts and the disappear cue when the
// heads-up window fades out, and the persistent switch for both ("soundFeedbackEnabled", on when absent).
//
// One process-wide instance, made by its first user rather than at launch. Making it starts loading the sounds on a
// background thread and returns at once; a cue that is due before its sound is loaded is skipped, never queued, so
// a late sound can't play in the middle of a dictation. Loading is never retried. The players live as long as the
// manager, but no cue is tied to an output: each one goes to the output that is the default as it plays, and a cue
// that can't play (no output) is skipped and logged, as if the cues were off. Main thread only.
class SoundManager : public QObject, public SoundCues
{
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)

public:
    static constexpr double kVolume = 0.4;

    // One sound, decoded and ready to start without delay once prepared.
    class Player
    {
    public:
        virtual ~Player() = default;
        // Decodes the sound, then calls done with nothing, or with why it can't be played. May call back before
        // returning.
        virtual void prepare(std::function<void(std::optional<QString> failure)> done) = 0;
        virtual void setVolume(double volume) = 0;
        virtual void play() = 0;
    };
    // Makes the player of a file already checked to be a WAV sound; null when it can't. Runs on the main thread.
    using PlayerFactory = std::function<std::unique_ptr<Player>(const QString &path)>;

    using Sources = SoundCueFiles;

    // The instance the application root installed; the root makes it (and starts its loading) on the first call.
    static SoundManager &shared();
    // For the dictation controller's dependencies: a stateless stand-in that forwards to shared() on each call, so
    // handing it over at launch does not make the shared instance (nor load the sounds) yet.
    static std::unique_ptr<SoundCues> sharedCues();

    // The switch lives in the given store. Without a factory the sounds play through the audio server, each cue on
    // the default output of its moment (PlatformBackends::makeEventSoundPlayer()).
    explicit SoundManager(SettingsStore &settings, Sources sources = {}, PlayerFactory makePlayer = {},
                          QObject *parent = nullptr);
    ~SoundManager() override;

    // Read from the store on every call, so a change made elsewhere holds for the next cue.
    bool isEnabled() const override;
    void setIsEnabled(bool enabled);

    bool isLoading() const { return m_loading; }
    bool hasAppearSound() const { return m_appear != nullptr; }
    bool hasDisappearSound() const { return m_disappear != nullptr; }

    bool canPlayAppear() const override;
    // Each plays its cue when the switch is on and the sound is loaded, and does nothing otherwise.
    void playAppear() override;
    void playDisappear();

signals:
    void isEnabledChanged(bool enabled);
    // Loading ended, with both sounds, one or none. Emitted once.
    void loadingFinished();

private:
    struct LoadResult;
    enum class Cue {
        appear,
        disappear,
    };

    static std::optional<QString> checkSound(const QString &path);
    static LoadResult load(const Sources &sources);
    void finishLoading(const LoadResult &result);
    void prepared(Cue cue, const std::optional<QString> &failure);
    void completeLoading();
    void play(Player *player);

    void settingChanged(const QString &key);

    Sources m_sources;
    PlayerFactory m_makePlayer;
    // Outlives this manager.
    SettingsStore &m_store;
    bool m_lastEnabled = true;

    bool m_loading = true;
    // Made, and being prepared; they only become playable together, once both are ready.
    std::unique_ptr<Player> m_preparingAppear;
    std::unique_ptr<Player> m_preparingDisappear;
    int m_preparing = 0;
    std::optional<QString> m_appearFailure;
    std::optional<QString> m_disappearFailure;
    std::unique_ptr<Player> m_appear;
    std::unique_ptr<Player> m_disappear;
};
