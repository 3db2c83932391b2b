#pragma once

#include <memory>

class ShortcutManager;

// The one place where the dictation controller is put together from the Linux backends and the services of the
// other subsystems. Creating it creates the controller (which registers the shortcuts) and installs it as the
// shared instance, then the engine wrappers that must exist from launch. It owns everything the controller talks
// to, and the controller goes first when it is destroyed.
class ApplicationServices
{
public:
    ApplicationServices();
    ~ApplicationServices();

    ApplicationServices(const ApplicationServices &) = delete;
    ApplicationServices &operator=(const ApplicationServices &) = delete;

    ShortcutManager &shortcutManager() const;

private:
    struct Backends;
    std::unique_ptr<Backends> m_backends;
    std::unique_ptr<ShortcutManager> m_shortcutManager;
};
