#include "PulseEventSoundPlayer.h"

#include "Platform/Logging.h"

#include <QCoreApplication>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>

QUILLVANE_LOGGING_CATEGORY(lcPulseEventSoundPlayer, "platform", "PulseEventSoundPlayer")

struct PulseEventSoundPlayer::Playback
{
    PulseEventSoundPlayer *player = nullptr;
    pa_stream *stream = nullptr;
    QString name;
    std::vector<float> samples; // at the volume asked for
};

namespace {

class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop *loop)
        : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock &) = delete;
    LoopLock &operator=(const LoopLock &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

void skipped(const QString &name, const char *reason)
{
    qCWarning(lcPulseEventSoundPlayer).noquote() << "The sound" << name << "was skipped:" << reason;
}

} // namespace

PulseEventSoundPlayer::PulseEventSoundPlayer()
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        qCWarning(lcPulseEventSoundPlayer, "Cannot start a connection to the audio server; no sound will play");
        return;
    }
    {
        LoopLock lock(m_loop);
        connectContext();
    }
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        qCWarning(lcPulseEventSoundPlayer, "Cannot start a connection to the audio server; no sound will play");
        dropContext();
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

PulseEventSoundPlayer::~PulseEventSoundPlayer()
{
    if (!m_loop)
        return;
    {
        LoopLock lock(m_loop);
        // Sounds still playing are cut: no callback may reach this object once it is going away.
        while (!m_playing.empty()) {
            Playback *playback = *m_playing.begin();
            pa_stream_disconnect(playback->stream);
            end(playback);
        }
        dropContext();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

bool PulseEventSoundPlayer::connectContext()
{
    dropContext();
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
    const QByteArray name = QCoreApplication::applicationName().toUtf8() + " sound cues";
    m_context = pa_context_new(api, name.constData());
    if (!m_context)
        return false;
    // Never start a server just for this: without one there is nothing to hear either.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        return false;
    }
    return true;
}

void PulseEventSoundPlayer::dropContext()
{
    if (!m_context)
        return;
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

void PulseEventSoundPlayer::play(std::shared_ptr<const Sound> sound, double volume)
{
    if (!sound)
        return;
    if (!m_loop) {
        skipped(sound->name, "there is no connection to the audio server");
        return;
    }
    LoopLock lock(m_loop);
    const pa_context_state_t state = m_context ? pa_context_get_state(m_context) : PA_CONTEXT_FAILED;
    if (state != PA_CONTEXT_READY) {
        const bool lost = state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
        // A server that went away (or restarted) is asked again, for the next sound.
        if (lost)
            connectContext();
        skipped(sound->name, lost ? "the audio server is not reachable" : "the audio server is not connected yet");
        return;
    }

    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, sound->sampleRate, quint8(sound->channels)};
    if (!pa_sample_spec_valid(&spec) || sound->channels > PA_CHANNELS_MAX || sound->samples.empty()) {
        skipped(sound->name, "its format cannot be played");
        return;
    }
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    const QByteArray name = sound->name.toUtf8();
    pa_stream *stream = pa_stream_new_with_proplist(m_context, name.constData(), &spec, nullptr, properties);
    pa_proplist_free(properties);
    if (!stream) {
        skipped(sound->name, pa_strerror(pa_context_errno(m_context)));
        return;
    }

    auto *playback = new Playback{this, stream, sound->name, {}};
    const float gain = float(std::clamp(volume, 0.0, 1.0));
    playback->samples.reserve(sound->samples.size());
    for (const float sample : sound->samples)
        playback->samples.push_back(sample * gain);
    m_playing.insert(playback);
    pa_stream_set_state_callback(stream, &PulseEventSoundPlayer::streamStateChanged, playback);
    // No device: the server's default output as the stream starts.
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
        skipped(sound->name, pa_strerror(pa_context_errno(m_context)));
        end(playback);
    }
}

void PulseEventSoundPlayer::streamStateChanged(pa_stream *stream, void *userdata)
{
    auto *playback = static_cast<Playback *>(userdata);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY: {
        // Written whole at once (the server keeps it), then drained so that it plays out before the stream goes.
        const size_t bytes = playback->samples.size() * sizeof(float);
        if (pa_stream_write(stream, playback->samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            skipped(playback->name, pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
            pa_stream_disconnect(stream);
            break;
        }
        if (pa_operation *operation = pa_stream_drain(stream, &PulseEventSoundPlayer::drained, playback))
            pa_operation_unref(operation);
        else
            pa_stream_disconnect(stream);
        break;
    }
    case PA_STREAM_FAILED:
        // No output at all, or the one it played on went away and the server could not move it.
        skipped(playback->name, pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        playback->player->end(playback);
        break;
    case PA_STREAM_TERMINATED:
        playback->player->end(playback);
        break;
    default:
        break;
    }
}

void PulseEventSoundPlayer::drained(pa_stream *stream, int, void *)
{
    pa_stream_disconnect(stream);
}

void PulseEventSoundPlayer::end(Playback *playback)
{
    pa_stream_set_state_callback(playback->stream, nullptr, nullptr);
    pa_stream_unref(playback->stream);
    m_playing.erase(playback);
    delete playback;
}
