#pragma once

#include "Dictation/ShortcutManager.h"

// The one way past the controller's shortcuts: the heads-up window's tests start and stop a recording as a press of
// the dictation shortcut in toggle mode does, without the hot-key hop.
class ShortcutManagerTestAccess
{
public:
    static void startRecording(ShortcutManager &manager) { manager.startRecording(); }
    static void stopRecording(ShortcutManager &manager) { manager.stopRecording(); }
};
