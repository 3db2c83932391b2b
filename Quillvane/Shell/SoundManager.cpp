#include "SoundManager.h"

#include "Platform/ConsolePrinter.h"
#include "Platform/EventSoundPlayer.h"
#include "Platform/PlatformBackends.h"
#include "Platform/SettingsStore.h"
#include "Platform/SharedInstance.h"
#include "Recognition/WavFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

struct SoundManager::LoadResult
{
    bool found = false;
    bool appearChecked = false;
    bool disappearChecked = false;
    QString failure;
};

namespace {

class SharedSoundCues final : public SoundCues
{
public:
    bool isEnabled() const override { return SoundManager::shared().isEnabled(); }
    bool canPlayAppear() const override { return SoundManager::shared().canPlayAppear(); }
    void playAppear() override { SoundManager::shared().playAppear(); }
};

// Keeps the decoded sound and hands it to the audio server's default output at each cue, never waiting for it: an
// output that went away since the last cue (a headset unplugged mid-dictation), or none at all, costs the cue and
// never holds up the main thread.
class ServerSoundPlayer final : public SoundManager::Player
{
public:
    ServerSoundPlayer(const QString &path, std::shared_ptr<EventSoundPlayer> output)
        : m_path(path)
        , m_output(std::move(output))
    {
    }
    void prepare(std::function<void(std::optional<QString>)> done) override
    {
        const QString name = QFileInfo(m_path).fileName();
        const std::optional<WavInfo> info = WavFile::readInfo(m_path);
        std::optional<std::vector<float>> samples;
        if (info)
            samples = WavFile::readNormalizedSamples(m_path, *info);
        if (!samples || samples->empty()) {
            done(name + QLatin1String(" can't be decoded"));
            return;
        }
        m_sound = std::make_shared<const EventSoundPlayer::Sound>(
            EventSoundPlayer::Sound{name, info->sampleRate, info->channels, std::move(*samples)});
        // At the server before the first cue is due, so that it starts at once.
        m_output->prepare(m_sound);
        done(std::nullopt); // last: the answer may delete this player
    }
    void setVolume(double volume) override { m_volume = volume; }
    void play() override
    {
        if (m_sound)
            m_output->play(m_sound, m_volume);
    }

private:
    QString m_path;
    std::shared_ptr<EventSoundPlayer> m_output;
    std::shared_ptr<const EventSoundPlayer::Sound> m_sound;
    double m_volume = 1.0;
};

} // namespace

SoundManager &SoundManager::shared()
{
    return SharedInstance<SoundManager>::get("SoundManager");
}

std::unique_ptr<SoundCues> SoundManager::sharedCues()
{
    return std::make_unique<SharedSoundCues>();
}

SoundManager::SoundManager(SettingsStore &settings, Sources sources, PlayerFactory makePlayer, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_makePlayer(std::move(makePlayer))
    , m_store(settings)
{
    if (!m_makePlayer) {
        std::shared_ptr<EventSoundPlayer> output = PlatformBackends::makeEventSoundPlayer();
        m_makePlayer = [output](const QString &path) { return std::make_unique<ServerSoundPlayer>(path, output); };
    }
    connect(&m_store, &SettingsStore::valueChanged, this, &SoundManager::settingChanged);
    m_lastEnabled = isEnabled();

    // The task only reads files; the players are made back on the main thread, where they are used.
    QPointer<SoundManager> self(this);
    QThreadPool::globalInstance()->start([self, sources = m_sources] {
        LoadResult result = load(sources);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result] {
                if (self)
                    self->finishLoading(result);
            },
            Qt::QueuedConnection);
    });
}

SoundManager::~SoundManager() = default;

bool SoundManager::isEnabled() const
{
    // A damaged entry reads as the default (on) rather than silencing the cues.
    return m_store.value(SettingsKeys::soundFeedbackEnabled);
}

void SoundManager::setIsEnabled(bool enabled)
{
    m_store.setValue(SettingsKeys::soundFeedbackEnabled, enabled);
    // The store's signal normally got here first; this covers a store that was replaced meanwhile.
    settingChanged(SettingsStore::nameOf(SettingsKeys::soundFeedbackEnabled));
}

bool SoundManager::canPlayAppear() const
{
    return m_appear && isEnabled();
}

void SoundManager::playAppear()
{
    play(m_appear.get());
}

void SoundManager::playDisappear()
{
    play(m_disappear.get());
}

void SoundManager::play(Player *player)
{
    if (player && isEnabled())
        player->play();
}

std::optional<QString> SoundManager::checkSound(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const std::optional<WavInfo> info = WavFile::readInfo(path);
    if (!info)
        return name + QLatin1String(" is not a WAV sound");
    const bool integer =
        info->formatTag == WavFile::kFormatPcm && (info->bitsPerSample == 8 || info->bitsPerSample == 16 ||
                                                   info->bitsPerSample == 24 || info->bitsPerSample == 32);
    const bool floating = info->formatTag == WavFile::kFormatFloat && info->bitsPerSample == 32;
    if ((!integer && !floating) || info->channels == 0 || info->sampleRate == 0)
        return name + QLatin1String(" has a sample format that can't be played");
    if (info->dataSize < qint64(info->channels) * info->bitsPerSample / 8)
        return name + QLatin1String(" holds no sound");
    return std::nullopt;
}

SoundManager::LoadResult SoundManager::load(const Sources &sources)
{
    LoadResult result;
    if (!QFile::exists(sources.appear) || !QFile::exists(sources.disappear))
        return result;
    result.found = true;
    if (auto failure = checkSound(sources.appear)) {
        result.failure = *failure;
        return result;
    }
    result.appearChecked = true;
    if (auto failure = checkSound(sources.disappear)) {
        result.failure = *failure;
        return result;
    }
    result.disappearChecked = true;
    return result;
}

void SoundManager::finishLoading(const LoadResult &result)
{
    if (!result.found) {
        ConsolePrinter::print(QStringLiteral("⚠️ [SoundManager] Sound files not found in bundle"));
        m_loading = false;
        emit loadingFinished();
        return;
    }
    if (!result.appearChecked)
        m_appearFailure = result.failure;
    else if (!result.disappearChecked)
        m_disappearFailure = result.failure;

    auto make = [this](const QString &path, std::optional<QString> &failure) {
        auto player = m_makePlayer(path);
        if (!player)
            failure = QFileInfo(path).fileName() + QLatin1String(" can't be played");
        return player;
    };
    // In order, stopping at the first failure: the disappear cue is only made after the appear cue.
    if (result.appearChecked)
        m_preparingAppear = make(m_sources.appear, m_appearFailure);
    if (result.disappearChecked && m_preparingAppear)
        m_preparingDisappear = make(m_sources.disappear, m_disappearFailure);

    m_preparing = (m_preparingAppear ? 1 : 0) + (m_preparingDisappear ? 1 : 0);
    if (m_preparing == 0) {
        completeLoading();
        return;
    }
    QPointer<SoundManager> self(this);
    // Both are counted before either is asked, as a player may answer at once.
    const std::pair<Player *, Cue> players[] = {{m_preparingAppear.get(), Cue::appear},
                                                {m_preparingDisappear.get(), Cue::disappear}};
    for (const auto &[player, cue] : players) {
        if (player) {
            player->prepare([self, cue](std::optional<QString> failure) {
                if (self)
                    self->prepared(cue, failure);
            });
        }
    }
}

void SoundManager::prepared(Cue cue, const std::optional<QString> &failure)
{
    if (failure)
        (cue == Cue::appear ? m_appearFailure : m_disappearFailure) = failure;
    if (--m_preparing == 0)
        completeLoading();
}

void SoundManager::completeLoading()
{
    // A failed appear cue silences both, as when it can't be made; a failed disappear cue leaves the appear cue.
    if (!m_appearFailure) {
        m_appear = std::move(m_preparingAppear);
        if (!m_disappearFailure)
            m_disappear = std::move(m_preparingDisappear);
    }
    m_preparingAppear.reset();
    m_preparingDisappear.reset();
    // A sound that did load plays at the same volume whether or not the other one failed.
    for (Player *player : {m_appear.get(), m_disappear.get()}) {
        if (player)
            player->setVolume(kVolume);
    }
    if (const auto failure = m_appearFailure ? m_appearFailure : m_disappearFailure)
        ConsolePrinter::print(QStringLiteral("⚠️ [SoundManager] Failed to load sounds: ") + *failure);
    else
        ConsolePrinter::print(QStringLiteral("✅ [SoundManager] Sounds loaded: Morse (appear), Bottle (disappear)"));
    m_loading = false;
    emit loadingFinished();
}

void SoundManager::settingChanged(const QString &key)
{
    if (key != QLatin1String(SettingsKeys::soundFeedbackEnabled.name))
        return;
    const bool enabled = isEnabled();
    if (enabled == m_lastEnabled)
        return;
    m_lastEnabled = enabled;
    emit isEnabledChanged(enabled);
}
