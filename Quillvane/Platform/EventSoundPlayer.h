#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

// Short sounds (the dictation's cues) played through the audio server, each on whatever output is the default as it
// starts. play() hands the sound over and returns at once: it never waits for the server or for an output, so an
// output that went away (a headset unplugged), or none at all, or a server that is away, costs that sound and never
// the caller's time. A sound that cannot play is skipped and logged. Main thread only.
class EventSoundPlayer
{
public:
    struct Sound
    {
        QString name; // for the log
        quint32 sampleRate = 0;
        quint16 channels = 0;
        std::vector<float> samples; // interleaved, full scale at -1.0 and 1.0
    };

    virtual ~EventSoundPlayer() = default;

    // Keeps the sound ready at the server, so that play() starts it without sending it first: now, and again each
    // time the server comes back. Harmless to call again with the same sound.
    virtual void prepare(std::shared_ptr<const Sound> sound) = 0;
    // Starts the sound at the volume (0.0 to 1.0, scaling the samples).
    virtual void play(std::shared_ptr<const Sound> sound, double volume) = 0;
};
