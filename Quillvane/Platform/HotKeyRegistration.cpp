/*
 * Ties one system-wide hot key to a callback for as long as the object lives. The constructor
 * registers the key with the HotKeyCenter and connects to its press signal, and reset undoes both.
 * A move hands the registration over and leaves the source empty, so the source's destructor does
 * nothing.
 */
#include "HotKeyRegistration.h"

#include <utility>

HotKeyRegistration::HotKeyRegistration(HotKeyCenter &center, quint32 keyCode, quint32 modifiers, HotKeyId id,
                                       QObject *context, std::function<void()> pressed)
    : m_center(&center)
    , m_ref(center.registerHotKey(keyCode, modifiers, id, &m_failure))
{
    // On failure, m_failure holds the reason registerHotKey gave and no connection is made.
    if (!m_ref)
        return;
    // Every registration hears every press; each takes only its own id.
    m_handler = QObject::connect(&center, &HotKeyCenter::hotKeyPressed, context,
                                 [id, pressed = std::move(pressed)](HotKeyId pressedId) {
                                     if (pressedId == id)
                                         pressed();
                                 });
}

HotKeyRegistration::~HotKeyRegistration()
{
    reset();
}

HotKeyRegistration::HotKeyRegistration(HotKeyRegistration &&other) noexcept
    : m_center(std::exchange(other.m_center, nullptr))
    , m_failure(std::exchange(other.m_failure, HotKeyCenter::Failure::none))
    , m_ref(std::exchange(other.m_ref, 0))
    , m_handler(std::exchange(other.m_handler, {}))
{
}

HotKeyRegistration &HotKeyRegistration::operator=(HotKeyRegistration &&other) noexcept
{
    if (this != &other) {
        // Releases this object's own key and connection before taking over the other's.
        reset();
        m_center = std::exchange(other.m_center, nullptr);
        m_ref = std::exchange(other.m_ref, 0);
        m_failure = std::exchange(other.m_failure, HotKeyCenter::Failure::none);
        m_handler = std::exchange(other.m_handler, {});
    }
    return *this;
}

void HotKeyRegistration::reset()
{
    // m_center is null in an object that was moved from.
    if (m_ref && m_center)
        m_center->unregisterHotKey(m_ref);
    m_ref = 0;
    m_failure = HotKeyCenter::Failure::none;
    if (m_handler)
        QObject::disconnect(m_handler);
    m_handler = {};
}
