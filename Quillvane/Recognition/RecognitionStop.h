#pragma once

#include <QDeadlineTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

// The application's quit, as the speech engines see it. Once requested, a recognition under way ends at the
// libraries' next check (their abort callback, asked between the steps of a computation) or before its next window,
// no library work begins any more, and what the engines still answer goes no further: no fallback, no delivery.
//
// A step already under way inside a library cannot be interrupted: a whole encoder graph, the voice-activity step
// over a recording, a model load. Each such call is counted while it runs, so that the process can tell whether one
// is still running and end without waiting for it. Any thread.
class RecognitionStop
{
public:
    // What a load or a recognition refused or ended by the stop gives as its failure's description.
    static constexpr const char *kDescription = "stopped: the application quits";

    // A library call in progress, counted for as long as it lives. False, and not counted, once the stop was
    // requested: the call must not be made.
    class Call
    {
    public:
        Call(Call &&other) noexcept;
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;
        Call &operator=(Call &&) = delete;
        ~Call();

        explicit operator bool() const { return m_allowed; }

    private:
        friend class RecognitionStop;
        Call(RecognitionStop *counted, bool allowed)
            : m_counted(counted)
            , m_allowed(allowed)
        {
        }
        RecognitionStop *m_counted; // the stop that counts this call, if any
        bool m_allowed;
    };

    void request();
    bool isRequested() const;
    // The same for a stop that may be null (nothing ever stops it).
    static bool requested(const RecognitionStop *stop) { return stop && stop->isRequested(); }

    // Begins a library call. `stop` may be null (nothing ever stops it): the call is always allowed.
    [[nodiscard]] static Call begin(RecognitionStop *stop);

    // whisper.cpp's and Parakeet's abort_callback, with the stop as its data: true ends the computation.
    static bool abortCallback(void *stop);

    // Waits until no library call is in progress, at most until the deadline. True when none is.
    bool waitUntilIdle(QDeadlineTimer deadline);

private:
    void end();

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::atomic<bool> m_requested = false; // written with m_mutex held, so no call begins after it
    int m_calls = 0;                       // guarded by m_mutex
};
