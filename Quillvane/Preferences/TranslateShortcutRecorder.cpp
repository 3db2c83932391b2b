/*
 * Points the shared shortcut recorder at the translation shortcut: each override reads or writes
 * that one shortcut through the ShortcutManager.
 */
#include "TranslateShortcutRecorder.h"

#include "Dictation/ShortcutManager.h"

TranslateShortcutRecorder::TranslateShortcutRecorder(ShortcutManager &shortcutManager, QWidget *parent)
    : ShortcutRecorder(shortcutManager, ShortcutRecorderField::Family::translation, parent)
{
    connect(&shortcutManager, &ShortcutManager::translateShortcutChanged, this,
            &TranslateShortcutRecorder::refreshField);
    // Fills the field now, because the connection above only answers changes made later.
    refreshField();
}

std::optional<CustomShortcut> TranslateShortcutRecorder::storedShortcut() const
{
    return shortcutManager().translateShortcut();
}

std::optional<ShortcutChange> TranslateShortcutRecorder::storedShortcutProblem() const
{
    return shortcutManager().translateHotKeyProblem();
}

ShortcutChange TranslateShortcutRecorder::apply(const CustomShortcut &shortcut)
{
    return shortcutManager().updateTranslateShortcut(shortcut);
}
