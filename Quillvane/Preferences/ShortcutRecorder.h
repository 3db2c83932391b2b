#pragma once

#include "ShortcutRecorderField.h"

#include <QWidget>

class ShortcutManager;
class StyledLabel;

// Records the dictation shortcut: the field, and under it a red error line while the last press was refused. A
// reserved combination or one without a modifier is refused with a message; any other goes to the dictation
// controller, which stores and registers it. While the field records, the controller's global shortcuts are
// suspended so the combination reaches the field. TranslateShortcutRecorder is the same for the translation
// shortcut.
class ShortcutRecorder : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kReservedMessage =
        QStringLiteral("This shortcut is reserved by the system. Please choose another combination.");
    static inline const QString kNoModifierMessage =
        QStringLiteral("Invalid shortcut. Please use at least one modifier key (⌘, ⌥, ⌃, or ⇧).");

    explicit ShortcutRecorder(ShortcutManager &shortcutManager, QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    ShortcutRecorderField *field() const { return m_field; }
    bool isRecording() const { return m_isRecording; }
    bool showError() const { return m_showError; }
    QString errorMessage() const { return m_errorMessage; }

    // Judges a recorded shortcut and hands an acceptable one to the controller.
    void handleShortcutChange(const CustomShortcut &shortcut);

protected:
    ShortcutRecorder(ShortcutManager &shortcutManager, ShortcutRecorderField::Family family, QWidget *parent);

    ShortcutManager &shortcutManager() const { return m_shortcutManager; }
    // The shortcut the field shows: the one stored, none when none is.
    virtual std::optional<CustomShortcut> storedShortcut() const;
    virtual void apply(const CustomShortcut &shortcut);
    // Shows the stored shortcut again; subclasses call it when theirs changes.
    void refreshField();

private:
    void setRecording(bool recording);

    ShortcutManager &m_shortcutManager;
    ShortcutRecorderField *m_field;
    QWidget *m_errorLine;
    StyledLabel *m_errorLabel;
    bool m_isRecording = false;
    bool m_showError = false;
    QString m_errorMessage;
};
