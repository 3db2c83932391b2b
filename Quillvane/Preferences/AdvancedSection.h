#pragma once

#include "EnhancementTypeSelector.h"
#include "SearchableLanguagePicker.h"

#include <QPointer>
#include <QWidget>

class LiquidToggleView;
class SettingsCard;
class SettingsStore;
class ShortcutManager;

// The Advanced section: Live Translate with its target language, AI Magic with the kind of rewrite, Auto Clean and
// Sound Feedback, one card each. The switches write the settings at once (Sound Feedback's in the settings store,
// where the sound cues read it); the blocks under Live Translate and AI Magic exist only while their switch is on
// (built afresh when it turns on, whoever turns it on) and the choices they show live in the controller, so they
// survive an off and on.
class AdvancedSection : public QWidget
{
    Q_OBJECT

public:
    AdvancedSection(ShortcutManager &shortcutManager, SettingsStore &settings, QWidget *parent = nullptr);

    LiquidToggleView *liveTranslateSwitch() const { return m_translateSwitch; }
    LiquidToggleView *aiMagicSwitch() const { return m_enhancementSwitch; }
    LiquidToggleView *autoCleanSwitch() const { return m_autoCleanSwitch; }
    LiquidToggleView *soundFeedbackSwitch() const { return m_soundSwitch; }
    // Null while the switch above it is off.
    QWidget *translationBlock() const { return m_translationBlock; }
    SearchableLanguagePicker *targetLanguagePicker() const { return m_picker; }
    EnhancementTypeSelector *enhancementTypeSelector() const { return m_selector; }

private:
    SettingsCard *makeCard(const QString &icon, const QString &title, const QString &description,
                           LiquidToggleView *toggle, const QString &name);
    void updateTranslationBlock();
    void updateEnhancementBlock();

    ShortcutManager &m_shortcutManager;
    LiquidToggleView *m_translateSwitch;
    LiquidToggleView *m_enhancementSwitch;
    LiquidToggleView *m_autoCleanSwitch;
    LiquidToggleView *m_soundSwitch;
    SettingsCard *m_translateCard = nullptr;
    SettingsCard *m_enhancementCard = nullptr;
    QPointer<QWidget> m_translationBlock;
    QPointer<SearchableLanguagePicker> m_picker;
    QPointer<EnhancementTypeSelector> m_selector;
};
