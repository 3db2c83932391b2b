#pragma once

#include "Platform/EventSoundPlayer.h"

#include <memory>
#include <vector>

class PulseConnection;
struct pa_context;

// Event sounds through the server's sample cache, the way desktop event sounds are played: each sound is uploaded
// once per connection (again after the server came back), then played by name, a single message the server acts on
// at once, on its default output of that moment (role "event"). An output that vanished can't hold a sound up, and
// a cue costs no stream set-up of its own, so it starts on time on a loaded machine too. A sound due while the
// server is away is skipped; one due while its upload is under way plays when it is done, unless that came too late
// to mark anything.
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

    // With the loop locked.
    Entry *entryFor(const std::shared_ptr<const Sound> &sound);
    void upload(Entry &entry, pa_context *context);
    void playNow(Entry &entry, pa_context *context, double volume);

    std::shared_ptr<PulseConnection> m_connection;
    quint64 m_listener = 0;
    std::vector<std::unique_ptr<Entry>> m_entries; // guarded by the loop's lock
};
