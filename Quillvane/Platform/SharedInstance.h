#pragma once

#include <QtGlobal>

#include <functional>
#include <utility>

// The process-wide instance of T behind T::shared(): installed by the application root (ApplicationRoot) or by a
// test, never made on demand. shared() before an install, or after the installation ended, is a programming error
// and stops the process naming the type, rather than quietly making a second instance. Main thread only.
template <class T> class SharedInstance
{
public:
    static T &get(const char *typeName)
    {
        if (!s_instance && s_maker)
            s_instance = s_maker();
        if (!s_instance)
            qFatal("%s::shared(): none installed (the application root installs it; a test installs its own)",
                   typeName);
        return *s_instance;
    }

    static bool isInstalled() { return s_instance || s_maker; }

    // Installs the instance for this object's lifetime; the one installed before comes back after it.
    class Installation
    {
    public:
        explicit Installation(T &instance)
            : m_previous(std::exchange(s_instance, &instance))
            , m_previousMaker(std::exchange(s_maker, nullptr))
        {
        }
        // Made by the maker on the first shared(), for what must not be made at launch (the sound cues load their
        // files when made). The maker's object must outlive the installation.
        explicit Installation(std::function<T *()> maker)
            : m_previous(std::exchange(s_instance, nullptr))
            , m_previousMaker(std::exchange(s_maker, std::move(maker)))
        {
        }
        ~Installation()
        {
            s_instance = m_previous;
            s_maker = std::move(m_previousMaker);
        }
        Installation(const Installation &) = delete;
        Installation &operator=(const Installation &) = delete;

    private:
        T *m_previous;
        std::function<T *()> m_previousMaker;
    };

private:
    static inline T *s_instance = nullptr;
    static inline std::function<T *()> s_maker;
};
