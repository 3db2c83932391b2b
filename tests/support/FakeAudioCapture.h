#pragma once

#include "Dictation/AudioRecorder.h"
#include "Platform/AudioCapture.h"

#include <memory>
#include <span>
#include <vector>

struct FakeAudioInputState;

// The audio input of unit tests: the test feeds samples and they reach every running capture made by factory().
// It can refuse to start, fail to make a capture at all, or behave like a backend that still hands over a block
// after being stopped.
class FakeAudioInput
{
public:
    FakeAudioInput();

    AudioRecorder::CaptureFactory factory() const;

    // Synchronously, on the calling thread.
    void feed(std::span<const qint16> samples);
    void feed(const std::vector<qint16> &samples) { feed(std::span<const qint16>(samples)); }

    void setRefusesStart(bool refuses);
    void setUnavailable(bool unavailable);
    // Stopped captures keep receiving what is fed.
    void setDeliversAfterStop(bool delivers);

    int startCount() const;
    int stopCount() const;
    int runningCount() const;

private:
    std::shared_ptr<FakeAudioInputState> m_state;
};

class FakeAudioCapture : public AudioCapture
{
public:
    explicit FakeAudioCapture(std::shared_ptr<FakeAudioInputState> state);
    ~FakeAudioCapture() override;

    bool start(SampleHandler handler) override;
    void stop() override;
    QByteArray deviceId() const override { return "fake"; }
    QString deviceDescription() const override { return QStringLiteral("Fake microphone"); }
    QString errorString() const override { return m_error; }

private:
    std::shared_ptr<FakeAudioInputState> m_state;
    bool m_running = false;
    QString m_error;
};
