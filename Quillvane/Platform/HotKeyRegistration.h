#pragma once

#include "HotKeyCenter.h"

#include <QMetaObject>

#include <functional>

class QObject;

// One registered global shortcut and its press handler, released together when this goes or is reset. Empty when
// the platform refused the key (taken by another application, or no display).
class HotKeyRegistration
{
public:
    HotKeyRegistration() = default;
    // Registers the key; pressed runs on context's thread for presses of this id only.
    HotKeyRegistration(HotKeyCenter &center, quint32 keyCode, quint32 modifiers, HotKeyId id, QObject *context,
                       std::function<void()> pressed);
    ~HotKeyRegistration();

    HotKeyRegistration(HotKeyRegistration &&other) noexcept;
    HotKeyRegistration &operator=(HotKeyRegistration &&other) noexcept;
    HotKeyRegistration(const HotKeyRegistration &) = delete;
    HotKeyRegistration &operator=(const HotKeyRegistration &) = delete;

    bool isRegistered() const { return m_ref != 0; }
    // Why the registration was refused; none while registered or never tried.
    HotKeyCenter::Failure failure() const { return m_failure; }
    void reset();

private:
    HotKeyCenter *m_center = nullptr;
    // Before m_ref, whose registration fills it in.
    HotKeyCenter::Failure m_failure = HotKeyCenter::Failure::none;
    HotKeyCenter::HotKeyRef m_ref = 0;
    QMetaObject::Connection m_handler;
};
