#pragma once

#include "Core/CustomShortcut.h"

#include <QWidget>

#include <optional>

// The field of a shortcut recorder. A click starts recording and takes the keyboard focus; the next key press that
// is not a modifier alone becomes a shortcut, whatever the key (Escape, Tab and Return too), and ends the
// recording; losing the focus ends it without one. Without a shortcut it reads "Not set". While it has the focus and
// does not record, Tab moves on, Space or Return starts recording and every other key press is swallowed. It never
// judges a combination: the recorder does. 300 by 45.
//
// Screen readers read it as a push button named "Dictation shortcut" (or "Translation shortcut") whose
// description is what it shows: the shortcut, or "Press shortcut..." while it records.
class ShortcutRecorderField : public QWidget
{
    Q_OBJECT

public:
    enum class Family { dictation, translation };

    explicit ShortcutRecorderField(Family family, QWidget *parent = nullptr);

    Family family() const { return m_family; }
    // None: no shortcut is stored (the translation shortcut until one is recorded).
    std::optional<CustomShortcut> shortcut() const { return m_shortcut; }
    void setShortcut(const std::optional<CustomShortcut> &shortcut);
    bool isRecording() const { return m_isRecording; }
    bool isHovered() const { return m_isHovered; }

    static inline const QString kNoShortcutText = QStringLiteral("Not set");

    // What the field shows now: "Press shortcut..." while recording, else the shortcut, or "Not set".
    QString displayedText() const;
    QColor accentColor() const;
    QColor fillColor() const;
    QColor borderColor() const;
    QColor textColor() const;

    QSize sizeHint() const override { return QSize(300, 45); }
    QSize minimumSizeHint() const override { return sizeHint(); }

    void startRecording();
    void stopRecording();

signals:
    void recordingStarted();
    // Emitted before the recording ends, so the recorder's handling runs first.
    void shortcutRecorded(const CustomShortcut &shortcut);
    void recordingStopped();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void handleKeyEvent(const QKeyEvent *event);
    // The description follows what the field shows.
    void showChange();

    Family m_family;
    std::optional<CustomShortcut> m_shortcut;
    bool m_isRecording = false;
    bool m_isHovered = false;
};
