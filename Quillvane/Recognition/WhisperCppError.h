#pragma once

#include <QDebug>

#include <optional>
#include <utility>
#include <variant>

// The failures of the whisper.cpp engine. They carry no message: the log says what went wrong, and the callers only
// tell "no text" from text.
enum class WhisperCppError {
    modelLoadFailed,     // no model file, a damaged one, or the library refused it
    transcriptionFailed, // the run failed or the audio held nothing to transcribe
    invalidAudioFormat,  // the recording is unreadable or not 16 kHz mono PCM
};

const char *toString(WhisperCppError error);

inline QDebug operator<<(QDebug debug, WhisperCppError error)
{
    return debug << toString(error);
}

// A value or the error that prevented it.
template <typename T> class WhisperCppResult
{
public:
    WhisperCppResult(T value)
        : m_state(std::move(value))
    {
    }
    WhisperCppResult(WhisperCppError error)
        : m_state(error)
    {
    }

    bool hasValue() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return hasValue(); }
    const T &value() const { return std::get<T>(m_state); }
    T &value() { return std::get<T>(m_state); }
    T takeValue() { return std::move(std::get<T>(m_state)); }
    std::optional<WhisperCppError> error() const
    {
        if (const auto *e = std::get_if<WhisperCppError>(&m_state))
            return *e;
        return std::nullopt;
    }

private:
    std::variant<T, WhisperCppError> m_state;
};
