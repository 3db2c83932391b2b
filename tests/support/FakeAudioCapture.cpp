/*
 * Shared state links a FakeAudioInput to every FakeAudioCapture its factory makes, so switches set
 * on the input also reach captures that already exist. A capture puts its handler in the running
 * list when it starts and takes it out when it stops. feed() passes each block to those handlers,
 * and to stopped ones while deliversAfterStop is on.
 */
#include "FakeAudioCapture.h"

#include <algorithm>

// Held through shared_ptr by the input and by every capture, so it stays alive for as long as any
// of them does.
struct FakeAudioInputState
{
    struct Receiver
    {
        // Used only as an identity, so stop() can find this capture's entry.
        const FakeAudioCapture *capture;
        AudioCapture::SampleHandler handler;
    };

    bool refusesStart = false;
    bool unavailable = false;
    bool deliversAfterStop = false;
    int starts = 0;
    int stops = 0;
    std::vector<Receiver> running;
    // Handlers of captures stopped while deliversAfterStop was on; feed() uses them only while the
    // switch is still on, and nothing here removes them.
    std::vector<AudioCapture::SampleHandler> stopped;
};

FakeAudioInput::FakeAudioInput()
    : m_state(std::make_shared<FakeAudioInputState>())
{
}

AudioRecorder::CaptureFactory FakeAudioInput::factory() const
{
    // Takes the state by value, so the factory keeps working after the FakeAudioInput is gone;
    // when unavailable, it gives no capture at all instead of one that fails.
    return [state = m_state]() -> std::unique_ptr<AudioCapture> {
        if (state->unavailable)
            return nullptr;
        return std::make_unique<FakeAudioCapture>(state);
    };
}

void FakeAudioInput::feed(std::span<const qint16> samples)
{
    // Copies: a handler may start or stop captures.
    std::vector<AudioCapture::SampleHandler> handlers;
    for (const auto &receiver : m_state->running)
        handlers.push_back(receiver.handler);
    // Stopped handlers get the block after the running ones.
    if (m_state->deliversAfterStop)
        handlers.insert(handlers.end(), m_state->stopped.begin(), m_state->stopped.end());
    for (const auto &handler : handlers)
        handler(samples);
}

void FakeAudioInput::setRefusesStart(bool refuses)
{
    m_state->refusesStart = refuses;
}

void FakeAudioInput::setUnavailable(bool unavailable)
{
    m_state->unavailable = unavailable;
}

void FakeAudioInput::setDeliversAfterStop(bool delivers)
{
    m_state->deliversAfterStop = delivers;
}

int FakeAudioInput::startCount() const
{
    return m_state->starts;
}

int FakeAudioInput::stopCount() const
{
    return m_state->stops;
}

int FakeAudioInput::runningCount() const
{
    return int(m_state->running.size());
}

FakeAudioCapture::FakeAudioCapture(std::shared_ptr<FakeAudioInputState> state)
    : m_state(std::move(state))
{
}

FakeAudioCapture::~FakeAudioCapture()
{
    stop();
}

bool FakeAudioCapture::start(SampleHandler handler)
{
    // Counted before the refusal check, so startCount() counts attempts, refused ones included.
    ++m_state->starts;
    if (m_state->refusesStart) {
        m_error = QStringLiteral("The fake microphone refused to start.");
        return false;
    }
    m_running = true;
    m_state->running.push_back({this, std::move(handler)});
    return true;
}

void FakeAudioCapture::stop()
{
    // A capture that never started, was refused or is already stopped does nothing here and is not
    // counted, so the destructor's call after an explicit stop() adds nothing.
    if (!m_running)
        return;
    m_running = false;
    ++m_state->stops;
    auto &running = m_state->running;
    auto it = std::find_if(running.begin(), running.end(), [this](const auto &r) { return r.capture == this; });
    if (it == running.end())
        return;
    // The handler is kept before the entry is erased, and only if the switch is on at the time of
    // the stop.
    if (m_state->deliversAfterStop)
        m_state->stopped.push_back(it->handler);
    running.erase(it);
}
