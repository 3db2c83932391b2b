#pragma once

#include "ShortcutRecorder.h"

// Records the translation shortcut, like ShortcutRecorder, in green. While none is stored (and none is registered)
// the field says so.
class TranslateShortcutRecorder : public ShortcutRecorder
{
    Q_OBJECT

public:
    explicit TranslateShortcutRecorder(ShortcutManager &shortcutManager, QWidget *parent = nullptr);

protected:
    std::optional<CustomShortcut> storedShortcut() const override;
    ShortcutChange apply(const CustomShortcut &shortcut) override;
    std::optional<ShortcutChange> storedShortcutProblem() const override;
    QString usedByOtherShortcutMessage() const override { return kUsedForDictationMessage; }
};
