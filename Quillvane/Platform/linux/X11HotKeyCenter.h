#pragma once

#include "Platform/HotKeyCenter.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>

#include <xcb/xcb.h>

#include <bitset>

// Hot keys as passive key grabs on the root window, on Qt's own X connection; presses come through Qt's native
// event filter, so they are handled on the main thread. A combination is grabbed with and without Caps Lock and
// Num Lock, so those locks don't disable it, while any other extra modifier does.
class X11HotKeyCenter : public HotKeyCenter, private QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit X11HotKeyCenter(QObject *parent = nullptr);
    ~X11HotKeyCenter() override;

    HotKeyRef registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyId id, Failure *failure = nullptr) override;
    void unregisterHotKey(HotKeyRef ref) override;

private:
    struct Grab
    {
        xcb_keycode_t keycode = 0;
        quint16 modifiers = 0; // X modifier bits, without the locks
        QList<quint16> variants;
        HotKeyId id;
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void ungrab(const Grab &grab);
    bool isAutoRepeat(xcb_keycode_t keycode, xcb_timestamp_t time) const;

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    quint16 m_lockMask = 0; // Caps Lock and Num Lock bits, ignored when matching
    bool m_detectableAutoRepeat = false;
    bool m_filterInstalled = false;
    HotKeyRef m_nextRef = 1;
    QHash<HotKeyRef, Grab> m_grabs;
    // Grabbed keys that are down now, and when each was last released: telling a held key's repeats from presses.
    std::bitset<256> m_down;
    QHash<xcb_keycode_t, xcb_timestamp_t> m_lastRelease;
};
