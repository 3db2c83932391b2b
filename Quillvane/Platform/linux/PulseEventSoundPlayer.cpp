#include "PulseEventSoundPlayer.h"

#include "PulseConnection.h"

#include "Platform/Logging.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QtEndian>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/scache.h>
#include <pulse/stream.h>
#include <pulse/volume.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include <unistd.h>

QUILLVANE_LOGGING_CATEGORY(lcPulseEventSoundPlayer, "platform", "PulseEventSoundPlayer")

namespace {

using Clock = std::chrono::steady_clock;

// A sound plays once the server has answered (its upload is done, or it answered the question asked for the sound),
// unless that is later than this after it was asked for: a cue that late would no longer mark its moment.
constexpr std::chrono::milliseconds kLatestStart{300};

constexpr auto kTookTooLong = "the audio server took too long to take it";

void skipped(const QString &name, const QString &reason)
{
    qCWarning(lcPulseEventSoundPlayer).noquote() << "The sound" << name << "was skipped:" << reason;
}

QString contextError(pa_context *context)
{
    return QString::fromUtf8(pa_strerror(pa_context_errno(context)));
}

} // namespace

struct PulseEventSoundPlayer::Due
{
    Entry *entry = nullptr;
    double volume = 0.0;
    Clock::time_point askedAt;
};

struct PulseEventSoundPlayer::Entry
{
    enum class State {
        absent,
        uploading,
        uploaded,
    };

    PulseEventSoundPlayer *player = nullptr;
    std::shared_ptr<const Sound> sound;
    QByteArray cacheName;
    State state = State::absent;
    pa_stream *upload = nullptr;
    // Plays asked for during the upload: their volume and when they were asked for.
    std::vector<std::pair<double, Clock::time_point>> waiting;
    // Plays the server has not answered yet; cancelled if this player goes first.
    std::vector<pa_operation *> operations;

    void dropUpload() { player->m_connection->dropStream(upload); }

    // With the loop locked: the upload is over without the sound in the server's cache; what waited for it is
    // skipped.
    void uploadFailed(const QString &reason)
    {
        dropUpload();
        state = State::absent;
        for (size_t i = 0; i < waiting.size(); ++i)
            skipped(sound->name, reason);
        waiting.clear();
    }

    void forgetAnswered()
    {
        std::erase_if(operations, [](pa_operation *operation) {
            if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
                return false;
            pa_operation_unref(operation);
            return true;
        });
    }
};

QByteArray PulseEventSoundPlayer::cacheName(const Sound &sound)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const quint32 format[] = {qToLittleEndian(sound.sampleRate), qToLittleEndian(quint32(sound.channels))};
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(format), sizeof format));
    hash.addData(QByteArrayView(reinterpret_cast<const char *>(sound.samples.data()),
                                qsizetype(sound.samples.size() * sizeof(float))));
    return QCoreApplication::applicationName().toUtf8().toLower() + "-cue-" + hash.result().toHex().left(16);
}

PulseEventSoundPlayer::PulseEventSoundPlayer(std::shared_ptr<PulseConnection> connection)
    : m_connection(std::move(connection))
{
    // Whatever the server held is gone with it: every sound goes up again on each new connection.
    m_listener = m_connection->addListener({[this](pa_context *context) {
                                                forgetQuestion();
                                                for (const auto &entry : m_entries) {
                                                    entry->dropUpload();
                                                    entry->state = Entry::State::absent;
                                                    upload(*entry, context);
                                                }
                                            },
                                            {}});
}

PulseEventSoundPlayer::~PulseEventSoundPlayer()
{
    PulseConnection::Lock lock(*m_connection);
    m_connection->removeListener(m_listener);
    if (m_question)
        pa_operation_cancel(m_question);
    takeDue();
    for (const auto &entry : m_entries) {
        entry->dropUpload();
        for (pa_operation *operation : entry->operations) {
            pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
    }
    m_entries.clear();
}

PulseEventSoundPlayer::Entry *PulseEventSoundPlayer::entryFor(const std::shared_ptr<const Sound> &sound)
{
    for (const auto &entry : m_entries) {
        if (entry->sound == sound)
            return entry.get();
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, sound->sampleRate, quint8(std::min<quint16>(sound->channels, 255))};
    if (!pa_sample_spec_valid(&spec) || sound->channels > PA_CHANNELS_MAX || sound->samples.empty()) {
        skipped(sound->name, QStringLiteral("its format cannot be played"));
        return nullptr;
    }
    auto entry = std::make_unique<Entry>();
    entry->player = this;
    entry->sound = sound;
    entry->cacheName = cacheName(*sound);
    m_entries.push_back(std::move(entry));
    return m_entries.back().get();
}

void PulseEventSoundPlayer::prepare(std::shared_ptr<const Sound> sound)
{
    if (!sound)
        return;
    PulseConnection::Lock lock(*m_connection);
    Entry *entry = entryFor(sound);
    // Without a server now, the upload comes with the connection.
    if (pa_context *context = m_connection->readyContext(); entry && context && entry->state == Entry::State::absent)
        upload(*entry, context);
}

void PulseEventSoundPlayer::upload(Entry &entry, pa_context *context)
{
    // One whose write failed may still be connected: left to end later, it would be taken for this one.
    entry.dropUpload();
    const Sound &sound = *entry.sound;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, sound.sampleRate, quint8(sound.channels)};
    const size_t bytes = sound.samples.size() * sizeof(float);
    entry.upload = pa_stream_new(context, entry.cacheName.constData(), &spec, nullptr);
    if (!entry.upload) {
        qCWarning(lcPulseEventSoundPlayer).noquote()
            << "The sound" << sound.name << "could not be sent to the audio server:" << contextError(context);
        return;
    }
    entry.state = Entry::State::uploading;
    pa_stream_set_state_callback(
        entry.upload,
        [](pa_stream *stream, void *userdata) {
            auto *entry = static_cast<Entry *>(userdata);
            pa_context *context = pa_stream_get_context(stream);
            switch (pa_stream_get_state(stream)) {
            case PA_STREAM_READY: {
                // The server asked for the whole sound as the upload began: it goes in one piece.
                const Sound &sound = *entry->sound;
                if (pa_stream_write(stream, sound.samples.data(), sound.samples.size() * sizeof(float), nullptr, 0,
                                    PA_SEEK_RELATIVE) < 0 ||
                    pa_stream_finish_upload(stream) < 0) {
                    const QString reason = contextError(context);
                    qCWarning(lcPulseEventSoundPlayer).noquote()
                        << "The sound" << sound.name << "could not be sent to the audio server:" << reason;
                    // Ended at once: nothing of this upload is awaited any more.
                    entry->uploadFailed(reason);
                }
                break;
            }
            case PA_STREAM_TERMINATED: {
                // Stored by the server, unless the connection ended under it.
                if (pa_context_get_state(context) != PA_CONTEXT_READY) {
                    entry->uploadFailed(QStringLiteral("the audio server went away"));
                    break;
                }
                entry->dropUpload();
                entry->state = Entry::State::uploaded;
                auto waiting = std::move(entry->waiting);
                entry->waiting.clear();
                for (const auto &[volume, askedAt] : waiting) {
                    if (Clock::now() - askedAt > kLatestStart)
                        skipped(entry->sound->name, QString::fromLatin1(kTookTooLong));
                    else
                        entry->player->playNow(*entry, context, volume);
                }
                break;
            }
            case PA_STREAM_FAILED: {
                const QString reason = contextError(context);
                qCWarning(lcPulseEventSoundPlayer).noquote()
                    << "The sound" << entry->sound->name << "could not be sent to the audio server:" << reason;
                entry->uploadFailed(reason);
                entry->player->m_connection->requestFailed(context);
                break;
            }
            default:
                break;
            }
        },
        &entry);
    if (pa_stream_connect_upload(entry.upload, bytes) < 0) {
        qCWarning(lcPulseEventSoundPlayer).noquote()
            << "The sound" << sound.name << "could not be sent to the audio server:" << contextError(context);
        entry.dropUpload();
        entry.state = Entry::State::absent;
    }
}

void PulseEventSoundPlayer::play(std::shared_ptr<const Sound> sound, double volume)
{
    if (!sound)
        return;
    PulseConnection::Lock lock(*m_connection);
    Entry *entry = entryFor(sound);
    if (!entry)
        return;
    pa_context *context = m_connection->readyContext();
    if (!context) {
        // Asked now rather than at the next retry, for the next sound.
        m_connection->retryNow();
        skipped(sound->name, QStringLiteral("the audio server is not reachable"));
        return;
    }
    switch (entry->state) {
    case Entry::State::uploaded:
        playWhenAnswered(*entry, context, volume);
        break;
    case Entry::State::absent:
        upload(*entry, context);
        if (entry->state != Entry::State::uploading) {
            skipped(sound->name, QStringLiteral("it could not be sent to the audio server"));
            break;
        }
        [[fallthrough]];
    case Entry::State::uploading:
        entry->waiting.emplace_back(volume, Clock::now());
        break;
    }
}

void PulseEventSoundPlayer::playWhenAnswered(Entry &entry, pa_context *context, double volume)
{
    // A request once sent is carried out whenever the server gets to it: a server that hangs would play it late. So
    // the sound is sent once the server has answered a question sent after it was asked for: the server answers in
    // order, so then it is not hanging. One question at a time; sounds asked for meanwhile wait for its answer.
    if (m_question && pa_operation_get_state(m_question) != PA_OPERATION_RUNNING)
        forgetQuestion();
    m_due.push_back({&entry, volume, Clock::now()});
    if (m_question)
        return;
    m_question = pa_context_stat(
        context,
        [](pa_context *context, const pa_stat_info *info, void *userdata) {
            static_cast<PulseEventSoundPlayer *>(userdata)->answered(context, info != nullptr);
        },
        this);
    if (!m_question)
        answered(context, false);
}

void PulseEventSoundPlayer::answered(pa_context *context, bool heard)
{
    if (!heard)
        m_connection->requestFailed(context);
    const std::vector<Due> due = takeDue();
    const Clock::time_point now = Clock::now();
    for (const Due &sound : due) {
        if (!heard)
            skipped(sound.entry->sound->name, contextError(context));
        else if (now - sound.askedAt > kLatestStart)
            skipped(sound.entry->sound->name, QString::fromLatin1(kTookTooLong));
        else
            playNow(*sound.entry, context, sound.volume);
    }
}

std::vector<PulseEventSoundPlayer::Due> PulseEventSoundPlayer::takeDue()
{
    if (m_question) {
        pa_operation_unref(m_question);
        m_question = nullptr;
    }
    return std::exchange(m_due, {});
}

void PulseEventSoundPlayer::forgetQuestion()
{
    for (const Due &sound : takeDue())
        skipped(sound.entry->sound->name, QStringLiteral("the audio server went away"));
}

void PulseEventSoundPlayer::playNow(Entry &entry, pa_context *context, double volume)
{
    entry.forgetAnswered();
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    pa_proplist_sets(properties, PA_PROP_EVENT_ID, entry.cacheName.constData());
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, entry.sound->name.toUtf8().constData());
    // The server files a cached sound's playback under no client: these say whose it is.
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, QCoreApplication::applicationName().toUtf8().constData());
    pa_proplist_sets(properties, PA_PROP_APPLICATION_PROCESS_ID, QByteArray::number(qint64(getpid())).constData());
    const pa_volume_t gain = pa_sw_volume_from_linear(std::clamp(volume, 0.0, 1.0));
    pa_operation *operation = pa_context_play_sample_with_proplist(
        context, entry.cacheName.constData(), nullptr, gain, properties,
        [](pa_context *context, uint32_t index, void *userdata) {
            // No output at all, or the sound is no longer in the cache (evicted by someone else).
            if (index == PA_INVALID_INDEX) {
                auto *entry = static_cast<Entry *>(userdata);
                skipped(entry->sound->name, contextError(context));
                if (pa_context_errno(context) == PA_ERR_NOENTITY && entry->state == Entry::State::uploaded)
                    entry->state = Entry::State::absent;
                entry->player->m_connection->requestFailed(context);
            }
        },
        &entry);
    pa_proplist_free(properties);
    if (operation)
        entry.operations.push_back(operation);
    else
        skipped(entry.sound->name, contextError(context));
}
