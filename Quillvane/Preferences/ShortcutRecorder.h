#pragma once

#include "ShortcutRecorderField.h"

#include <QWidget>

class AlertLine;
class ShortcutManager;
enum class ShortcutChange;

// Records the dictation shortcut: the field, and under it a red error line while the last press was refused. The
// dictation controller judges the combination and registers and stores it only when the desktop grants the grab;
// a refused one (a key that cannot be grabbed, a reserved combination, one without a modifier or with Shift alone on a
// key that types or on F10, the other shortcut's, or one another application holds) is explained in the error line,
// which screen readers hear at each refused press, and changes nothing, so the field never shows a shortcut that
// cannot fire. A stored shortcut the desktop would not grab (another application held it at launch) is shown with
// the same explanation under it. While the field records, the controller's global shortcuts are suspended so the
// combination reaches the field. TranslateShortcutRecorder is the same for the translation shortcut.
class ShortcutRecorder : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kReservedMessage =
        QStringLiteral("This shortcut is reserved by the system. Please choose another combination.");
    static inline const QString kNoModifierMessage =
        QStringLiteral("Invalid shortcut. Please use at least one modifier key (Ctrl, Alt, or Super).");
    static inline const QString kShiftOnTypingKeyMessage =
        QStringLiteral("Shift alone would take this key from typing in every application. Please add Ctrl, Alt, "
                       "or Super.");
    static inline const QString kNoKeyMessage =
        QStringLiteral("This key cannot be used in a shortcut. Please choose another key.");
    static inline const QString kTakenMessage =
        QStringLiteral("This shortcut is already taken by another application. Please choose another combination.");
    static inline const QString kUsedForTranslationMessage =
        QStringLiteral("This shortcut is already used for translation. Please choose another combination.");
    static inline const QString kUsedForDictationMessage =
        QStringLiteral("This shortcut is already used for dictation. Please choose another combination.");
    static inline const QString kUnsupportedMessage =
        QStringLiteral("Global shortcuts are not available on this desktop (they need an X11 session).");

    explicit ShortcutRecorder(ShortcutManager &shortcutManager, QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    ShortcutRecorderField *field() const { return m_field; }
    bool isRecording() const { return m_isRecording; }
    bool showError() const { return m_showError; }
    QString errorMessage() const { return m_errorMessage; }

    // Hands a recorded shortcut to the controller and shows why it was refused, if it was.
    void handleShortcutChange(const CustomShortcut &shortcut);

protected:
    ShortcutRecorder(ShortcutManager &shortcutManager, ShortcutRecorderField::Family family, QWidget *parent);

    ShortcutManager &shortcutManager() const { return m_shortcutManager; }
    // The shortcut the field shows: the one stored, none when none is.
    virtual std::optional<CustomShortcut> storedShortcut() const;
    virtual ShortcutChange apply(const CustomShortcut &shortcut);
    // Why the stored shortcut does not fire now, if it does not.
    virtual std::optional<ShortcutChange> storedShortcutProblem() const;
    // The message for a combination that is the other recorder's shortcut.
    virtual QString usedByOtherShortcutMessage() const { return kUsedForTranslationMessage; }
    // Shows the stored shortcut again; subclasses call it when theirs changes.
    void refreshField();

private:
    void setRecording(bool recording);
    // The error line: the last press's refusal, else why the stored shortcut does not fire. Announced says it anew.
    void showProblem(bool announce = false);
    QString messageFor(ShortcutChange change) const;

    ShortcutManager &m_shortcutManager;
    ShortcutRecorderField *m_field;
    AlertLine *m_errorLine;
    bool m_isRecording = false;
    bool m_showError = false;
    std::optional<ShortcutChange> m_refusal;
    QString m_errorMessage;
};
