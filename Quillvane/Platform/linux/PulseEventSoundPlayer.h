#pragma once

#include "Platform/EventSoundPlayer.h"

#include <set>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// Event sounds through a connection of its own to the PulseAudio server (PipeWire's too), with its own event thread.
// Each sound is a new playback stream on the server's default output of that moment (role "event"), fed and drained
// from the event thread; play() only asks for it. Qt Multimedia's sound effect is not used: it keeps its stream
// tied to the output it was made for, and on Qt 6.4 a play after that output vanished waits for it for good.
class PulseEventSoundPlayer : public EventSoundPlayer
{
public:
    // Starts connecting and returns without waiting; a sound due before the connection is up is skipped.
    PulseEventSoundPlayer();
    ~PulseEventSoundPlayer() override;

    PulseEventSoundPlayer(const PulseEventSoundPlayer &) = delete;
    PulseEventSoundPlayer &operator=(const PulseEventSoundPlayer &) = delete;

    void play(std::shared_ptr<const Sound> sound, double volume) override;

private:
    struct Playback;

    // With the loop locked: a new context, connecting; false when not even the attempt could be made.
    bool connectContext();
    void dropContext();
    static void streamStateChanged(pa_stream *stream, void *userdata);
    static void drained(pa_stream *stream, int success, void *userdata);
    // With the loop locked: frees the playback and its stream.
    void end(Playback *playback);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    std::set<Playback *> m_playing; // guarded by the loop's lock
};
