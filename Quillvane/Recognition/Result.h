#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// A value, or the error that prevented it. Errors are small enumerations without messages; the log says what went
// wrong.
template <typename T, typename E> class Result
{
    static_assert(!std::is_same_v<T, E>, "a result must tell its value from its error by type");

public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E error)
        : m_state(std::in_place_index<1>, error)
    {
    }

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }
    const T &value() const { return std::get<0>(m_state); }
    T &value() { return std::get<0>(m_state); }
    T takeValue() { return std::move(std::get<0>(m_state)); }
    std::optional<E> error() const
    {
        if (m_state.index() == 1)
            return std::get<1>(m_state);
        return std::nullopt;
    }

private:
    std::variant<T, E> m_state;
};
