/*
 * Fakes the speech backend for threaded tests. FakeParakeetBackend hands out recognisers and
 * detectors seeded with its configured answers, and keeps each one so a test can inspect the
 * latest. FakeGate lets a test hold a worker at a chosen point (a recogniser load or a
 * transcription), wait until the worker arrives, then let it go. The shared fields are guarded by
 * mutexes or atomics, so the test thread can read them while workers run.
 */
#pragma once

#include "Recognition/ParakeetBackend.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A gate a fake waits at until the test opens it; counts who arrived. Thread-safe.
class FakeGate
{
public:
    void close()
    {
        QMutexLocker lock(&m_mutex);
        // Callers already past pass() are unaffected; only later callers wait.
        m_open = false;
    }
    void open()
    {
        QMutexLocker lock(&m_mutex);
        m_open = true;
        m_changed.wakeAll();
    }
    void pass()
    {
        QMutexLocker lock(&m_mutex);
        // Counted before blocking, so waitForArrivals sees a caller even while the gate holds it.
        ++m_arrived;
        // Wakes waitForArrivals; the same condition serves both openings and arrivals.
        m_changed.wakeAll();
        // The loop rechecks because a wake may be for an arrival rather than an opening.
        while (!m_open)
            m_changed.wait(&m_mutex);
    }
    // Waits (up to the timeout) until `count` callers have arrived.
    bool waitForArrivals(int count, int timeoutMs = 10000)
    {
        QMutexLocker lock(&m_mutex);
        // One deadline covers the whole wait, so repeated wakeups do not extend the timeout.
        QDeadlineTimer deadline(timeoutMs);
        while (m_arrived < count) {
            // False means the deadline passed; the count is checked once more because an arrival
            // may have landed just then.
            if (!m_changed.wait(&m_mutex, deadline))
                return m_arrived >= count;
        }
        return true;
    }

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    // Starts open, so a gate that nobody closes lets every caller straight through.
    bool m_open = true;
    // Never reset: to catch the second transcription, a test waits for 2.
    int m_arrived = 0;
};

// A recogniser that answers what the test says, records what it was given and notices a use after its release. Like
// the real one, it runs one call at a time: a release waits for a transcription held at the gate.
class FakeSpeechRecognizer : public SpeechRecognizer
{
public:
    Result<QString, ParakeetError> transcribe(std::span<const float> samples,
                                              std::span<const size_t> pauses = {}) override
    {
        // m_call stays held through the gate and the whole call, so a second concurrent
        // transcription blocks here and counts as an arrival only after the first returns.
        QMutexLocker call(&m_call);
        gate.pass();
        // m_mutex guards only the recordings, so receivedCopy works while a call waits at the
        // gate.
        QMutexLocker lock(&m_mutex);
        if (released) {
            // A call after release is flagged and answered with a recognition error; it is not
            // recorded.
            usedAfterRelease = true;
            return ParakeetError{ParakeetError::Kind::recognition, QStringLiteral("released")};
        }
        // Copies the spans, since the caller's buffers need not outlive the call.
        received.emplace_back(samples.begin(), samples.end());
        receivedPauses.emplace_back(pauses.begin(), pauses.end());
        return answer;
    }
    void release() override
    {
        QMutexLocker call(&m_call);
        released = true;
    }

    std::vector<std::vector<float>> receivedCopy() const
    {
        // Returns a copy under the lock, because a transcribing thread may append meanwhile.
        QMutexLocker lock(&m_mutex);
        return received;
    }
    std::vector<std::vector<size_t>> receivedPausesCopy() const
    {
        QMutexLocker lock(&m_mutex);
        return receivedPauses;
    }

    Result<QString, ParakeetError> answer = QStringLiteral("recognised text");
    FakeGate gate;
    std::atomic<bool> released = false;
    std::atomic<bool> usedAfterRelease = false;

private:
    QMutex m_call;
    mutable QMutex m_mutex;
    std::vector<std::vector<float>> received;
    std::vector<std::vector<size_t>> receivedPauses;
};

// Returns the configured answer for any input and counts calls and the last input length; the
// counters are atomic, so the test thread can read them while a worker calls segments.
class FakeVoiceActivityDetector : public VoiceActivityDetector
{
public:
    Result<std::vector<SpeechSegment>, ParakeetError> segments(std::span<const float> samples) override
    {
        ++calls;
        lastSampleCount = samples.size();
        return answer;
    }

    Result<std::vector<SpeechSegment>, ParakeetError> answer = std::vector<SpeechSegment>();
    std::atomic<int> calls = 0;
    std::atomic<size_t> lastSampleCount = 0;
};

// Makes the fakes above; each load can be held at a gate or made to fail. Thread-safe.
class FakeParakeetBackend : public ParakeetBackend
{
public:
    QString recognizerDirectory() const override { return QStringLiteral("/models/parakeet"); }

    Result<std::shared_ptr<SpeechRecognizer>, ParakeetError> loadRecognizer() override
    {
        // Counted before the gate, so the count includes a load still held there.
        ++recognizerLoads;
        recognizerGate.pass();
        QMutexLocker lock(&m_mutex);
        // A set failure makes every later load fail until it is cleared with nullopt; no
        // recogniser is made for a failed load.
        if (recognizerFailure)
            return *recognizerFailure;
        auto made = std::make_shared<FakeSpeechRecognizer>();
        // Copied at load time, so changing recognizerAnswer later affects only later loads.
        made->answer = recognizerAnswer;
        // Kept, so the test can still reach it through lastRecognizer after the code under test
        // drops its pointer.
        recognizers.push_back(made);
        return std::shared_ptr<SpeechRecognizer>(made);
    }

    Result<std::shared_ptr<VoiceActivityDetector>, ParakeetError> loadDetector() override
    {
        // Has no gate, unlike loadRecognizer, so a detector load returns at once.
        ++detectorLoads;
        QMutexLocker lock(&m_mutex);
        if (detectorFailure)
            return *detectorFailure;
        auto made = std::make_shared<FakeVoiceActivityDetector>();
        made->answer = detectorAnswer;
        detectors.push_back(made);
        return std::shared_ptr<VoiceActivityDetector>(made);
    }

    // These only count calls.
    void retryFetches() override { ++retries; }
    void stopFetches() override { ++stops; }
    void cancelFetches() override { ++cancels; }

    // Set before the loads they affect.
    void failRecognizer(std::optional<ParakeetError> failure)
    {
        QMutexLocker lock(&m_mutex);
        recognizerFailure = std::move(failure);
    }
    void failDetector(std::optional<ParakeetError> failure)
    {
        QMutexLocker lock(&m_mutex);
        detectorFailure = std::move(failure);
    }
    std::shared_ptr<FakeSpeechRecognizer> lastRecognizer() const
    {
        QMutexLocker lock(&m_mutex);
        // nullptr before the first successful load.
        return recognizers.empty() ? nullptr : recognizers.back();
    }
    std::shared_ptr<FakeVoiceActivityDetector> lastDetector() const
    {
        QMutexLocker lock(&m_mutex);
        return detectors.empty() ? nullptr : detectors.back();
    }

    Result<QString, ParakeetError> recognizerAnswer = QStringLiteral("recognised text");
    Result<std::vector<SpeechSegment>, ParakeetError> detectorAnswer = std::vector<SpeechSegment>();
    FakeGate recognizerGate;
    std::atomic<int> recognizerLoads = 0;
    std::atomic<int> detectorLoads = 0;
    std::atomic<int> retries = 0;
    std::atomic<int> stops = 0;
    std::atomic<int> cancels = 0;

private:
    mutable QMutex m_mutex;
    std::optional<ParakeetError> recognizerFailure;
    std::optional<ParakeetError> detectorFailure;
    std::vector<std::shared_ptr<FakeSpeechRecognizer>> recognizers;
    std::vector<std::shared_ptr<FakeVoiceActivityDetector>> detectors;
};
