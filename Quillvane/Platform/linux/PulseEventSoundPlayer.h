#pragma once

#include "Platform/EventSoundPlayer.h"

#include <memory>
#include <vector>

class PulseConnection;
struct pa_context;
struct pa_operation;

// Event sounds through the server's sample cache, the way desktop event sounds are played: each sound is uploaded
// once per connection (again after the server came back), then played by name, a single message the server acts on
// at once, on its default output of that moment (role "event"). An output that vanished can't hold a sound up, and
// a cue costs no stream set-up of its own, so it starts on time on a loaded machine too. A sound due while the
// server is away is skipped. Every other one waits for a word from the server (the end of its upload, or the answer
// to a question that costs the server nothing) and plays then, unless that came too late to mark anything: a server
// that hangs for a while does not play, when it wakes, every cue asked for meanwhile.
class PulseEventSoundPlayer : public EventSoundPlayer
{
public:
    explicit PulseEventSoundPlayer(std::shared_ptr<PulseConnection> connection);
    ~PulseEventSoundPlayer() override;

    PulseEventSoundPlayer(const PulseEventSoundPlayer &) = delete;
    PulseEventSoundPlayer &operator=(const PulseEventSoundPlayer &) = delete;

    void prepare(std::shared_ptr<const Sound> sound) override;
    void play(std::shared_ptr<const Sound> sound, double volume) override;

    // The name a sound has in the server's cache: from its content, so that two copies of the application share one
    // entry rather than filling the cache.
    static QByteArray cacheName(const Sound &sound);

private:
    struct Entry;
    struct Due;

    // With the loop locked.
    Entry *entryFor(const std::shared_ptr<const Sound> &sound);
    void upload(Entry &entry, pa_context *context);
    // Plays once the server has shown it answers.
    void playWhenAnswered(Entry &entry, pa_context *context, double volume);
    // The question's answer came (heard), or it failed.
    void answered(pa_context *context, bool heard);
    // The question was lost with its connection: what waited for it is skipped.
    void forgetQuestion();
    // The question let go of, and the sounds that waited for its answer.
    std::vector<Due> takeDue();
    void playNow(Entry &entry, pa_context *context, double volume);

    std::shared_ptr<PulseConnection> m_connection;
    quint64 m_listener = 0;
    // Guarded by the loop's lock.
    std::vector<std::unique_ptr<Entry>> m_entries;
    pa_operation *m_question = nullptr;
    std::vector<Due> m_due; // waiting for its answer
};
