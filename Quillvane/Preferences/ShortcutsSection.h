#pragma once

#include <QWidget>

class LiquidToggleView;
class SettingsCard;
class ShortcutManager;
class ShortcutRecorder;
class StyledLabel;
class TranslateShortcutRecorder;

// The Shortcuts section: the dictation shortcut's recorder, the push-to-talk switch, the translation shortcut's
// recorder with the language it translates to, and the current shortcut as a keycap. Shortcuts change only through
// the recorders; the only setting written here is push-to-talk.
class ShortcutsSection : public QWidget
{
    Q_OBJECT

public:
    explicit ShortcutsSection(ShortcutManager &shortcutManager, QWidget *parent = nullptr);

    ShortcutRecorder *shortcutRecorder() const { return m_recorder; }
    TranslateShortcutRecorder *translateShortcutRecorder() const { return m_translateRecorder; }
    LiquidToggleView *pushToTalkSwitch() const { return m_pushToTalk; }
    SettingsCard *pushToTalkCard() const { return m_pushToTalkCard; }
    QString keycapText() const;
    // Null while no target line is shown: no translation shortcut, or no language of the list for the target.
    QWidget *targetLine() const { return m_targetLine; }
    QString targetLineText() const;

    // "Will translate to: " and the English name of the list entry with exactly that code; none when no entry
    // carries it.
    static std::optional<QString> targetLineText(const std::optional<QString> &targetCode);

private:
    SettingsCard *makeCard(int spacing, const QString &icon, const QString &title, const QString &description,
                           bool fullWidth, bool liftsOnHover, const QString &name);
    QWidget *makeRecorderRow(QWidget *recorder, QWidget *parent);
    void updateTargetLine();

    ShortcutManager &m_shortcutManager;
    ShortcutRecorder *m_recorder;
    TranslateShortcutRecorder *m_translateRecorder;
    LiquidToggleView *m_pushToTalk;
    SettingsCard *m_pushToTalkCard;
    SettingsCard *m_translateCard;
    QWidget *m_targetLine = nullptr;
    StyledLabel *m_targetText = nullptr;
    StyledLabel *m_keycap;
};
