#include "TranslateShortcutRecorder.h"

#include "Dictation/ShortcutManager.h"

TranslateShortcutRecorder::TranslateShortcutRecorder(ShortcutManager &shortcutManager, QWidget *parent)
    : ShortcutRecorder(shortcutManager, ShortcutRecorderField::Family::translation, parent)
{
    connect(&shortcutManager, &ShortcutManager::translateShortcutChanged, this,
            &TranslateShortcutRecorder::refreshField);
    refreshField();
}

CustomShortcut TranslateShortcutRecorder::storedShortcut() const
{
    return shortcutManager().translateShortcut().value_or(
        CustomShortcut(17, CustomShortcut::ctrlModifier | CustomShortcut::shiftModifier));
}

ShortcutChange TranslateShortcutRecorder::apply(const CustomShortcut &shortcut)
{
    return shortcutManager().updateTranslateShortcut(shortcut);
}
