/*
 * Records one keyboard shortcut in a clickable field and paints the field's state. A click, the
 * keyboard's activation key or the accessibility press calls startRecording. While recording,
 * event() keeps window shortcuts and Tab from taking the keys, and keyPressEvent drops modifiers
 * and repeats. handleKeyEvent turns the first other press into a CustomShortcut, emits it and
 * calls stopRecording, while losing the focus stops without a shortcut. m_isRecording, m_isHovered
 * and the focus together pick the text and colours paintEvent uses, and showChange keeps the
 * accessible description equal to the shown text.
 */
#include "ShortcutRecorderField.h"

#include "Controls/AccessibleControl.h"
#include "Controls/DesignSystem.h"
#include "Platform/NativeKeys.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

// True for keys that only change other keys or lock a mode, CapsLock and NumLock included; pressed
// alone while recording they are ignored, so the recording waits for a real key.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Mode_switch:
    case Qt::Key_Direction_L:
    case Qt::Key_Direction_R:
        return true;
    default:
        return false;
    }
}

// Translates Qt's modifier flags into CustomShortcut's mask bits, one bit per flag, with Meta
// going to the super bit; for example Ctrl+Shift gives ctrlModifier | shiftModifier and no
// modifiers give 0.
quint32 modifiersFromQt(Qt::KeyboardModifiers modifiers)
{
    quint32 mask = 0;
    if (modifiers & Qt::ControlModifier)
        mask |= CustomShortcut::ctrlModifier;
    if (modifiers & Qt::ShiftModifier)
        mask |= CustomShortcut::shiftModifier;
    if (modifiers & Qt::AltModifier)
        mask |= CustomShortcut::altModifier;
    if (modifiers & Qt::MetaModifier)
        mask |= CustomShortcut::superModifier;
    return mask;
}

} // namespace

// Only the dictation field starts with the default shortcut; the translation field starts with
// none and so reads "Not set" until one is set or recorded.
ShortcutRecorderField::ShortcutRecorderField(Family family, QWidget *parent)
    : QWidget(parent)
    , m_family(family)
    , m_shortcut(family == Family::dictation ? std::optional(CustomShortcut::defaultShortcut()) : std::nullopt)
{
    // StrongFocus lets both Tab and a click give the field the keyboard it needs to record.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // With the input method off, keys reach keyPressEvent as plain key events rather than through
    // text composition.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    AccessibleControl::describe<ShortcutRecorderField>({
        .role = QAccessible::Button,
        .press = [](QWidget *w) {
            auto *field = static_cast<ShortcutRecorderField *>(w);
            // A press while already recording does nothing, so recordingStarted is not emitted a
            // second time.
            if (!field->isRecording())
                field->startRecording();
        },
    });
    setAccessibleName(family == Family::dictation ? tr("Dictation shortcut") : tr("Translation shortcut"));
    // Sets the first accessible description from the initial state before anything is shown.
    showChange();
}

// Only stores and shows the value; it emits none of the field's signals.
void ShortcutRecorderField::setShortcut(const std::optional<CustomShortcut> &shortcut)
{
    m_shortcut = shortcut;
    showChange();
}

// The state changes first so the repaint and description already say "Press shortcut...", then the
// signal goes out, then the focus moves here so the next key presses reach this field.
void ShortcutRecorderField::startRecording()
{
    m_isRecording = true;
    showChange();
    emit recordingStarted();
    if (window())
        setFocus(Qt::MouseFocusReason);
}

// Emits recordingStopped whether or not a shortcut was recorded; after a recorded key it comes
// after shortcutRecorded.
void ShortcutRecorderField::stopRecording()
{
    m_isRecording = false;
    showChange();
    emit recordingStopped();
}

// Every state change that alters the shown text goes through here, so the screen reader's
// description never lags the painted text.
void ShortcutRecorderField::showChange()
{
    update();
    setAccessibleDescription(displayedText());
}

bool ShortcutRecorderField::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // While recording, the window's own shortcuts (Ctrl+Q quits) must not take the combination.
        if (m_isRecording) {
            // Accepting the override makes Qt deliver the combination to this field as a KeyPress
            // instead of firing the matching window shortcut.
            event->accept();
            return true;
        }
        break;
    case QEvent::KeyPress: {
        // While recording Tab and Backtab are recorded like any key; otherwise they move the focus on.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (!m_isRecording && (key == Qt::Key_Tab || key == Qt::Key_Backtab))
            break;
        // Sent straight to keyPressEvent and reported as handled, so QWidget::event's own Tab
        // handling never sees the key while recording.
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

// Every press is accepted, idle or not, so no key press propagates to the parent.
void ShortcutRecorderField::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    if (!m_isRecording) {
        // The keyboard's way to start, like a click.
        if (AccessibleControl::isActivation(event) && !event->isAutoRepeat())
            startRecording();
        return;
    }
    // The key that started the recording, still held, is not the shortcut.
    if (isModifierKey(event->key()) || event->isAutoRepeat())
        return;
    // Example: holding Ctrl and Shift and then pressing K gives two ignored presses, then K is
    // recorded with both modifiers.
    handleKeyEvent(event);
}

void ShortcutRecorderField::handleKeyEvent(const QKeyEvent *event)
{
    // A scan code NativeKeys cannot map is kept as kUnknownKeyCode rather than dropped, so the
    // recorder still receives a shortcut to judge.
    const quint32 keyCode = NativeKeys::keyCode(event->nativeScanCode()).value_or(NativeKeys::kUnknownKeyCode);
    // The native and the Qt modifier masks are OR'ed, so a modifier counts if either source
    // reports it.
    const quint32 modifiers = NativeKeys::modifiers(event->nativeModifiers()) | modifiersFromQt(event->modifiers());
    emit shortcutRecorded(CustomShortcut(keyCode, modifiers));
    stopRecording();
}

void ShortcutRecorderField::mousePressEvent(QMouseEvent *event)
{
    // A click while recording is accepted and ignored, so it neither restarts nor ends the
    // recording.
    event->accept();
    if (!m_isRecording)
        startRecording();
}

void ShortcutRecorderField::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Repaints because the border, text colour and focus ring all depend on hasFocus().
    update();
}

void ShortcutRecorderField::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // Also when the window loses the focus: the suspended global shortcuts must not stay off meanwhile.
    if (m_isRecording)
        stopRecording();
    update();
}

void ShortcutRecorderField::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Hover shows only in the active window.
    if (isActiveWindow()) {
        m_isHovered = true;
        update();
    }
}

void ShortcutRecorderField::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // Cleared whatever the window's state, so a field hovered in an active window never stays lit
    // after the pointer leaves.
    m_isHovered = false;
    update();
}

QString ShortcutRecorderField::displayedText() const
{
    if (m_isRecording)
        return QStringLiteral("Press shortcut...");
    // Falls back to kNoShortcutText when no shortcut is stored.
    return m_shortcut ? m_shortcut->displayString() : kNoShortcutText;
}

QColor ShortcutRecorderField::accentColor() const
{
    // Translation is always green while dictation follows the palette's accent, so the two fields
    // look different.
    if (m_family == Family::translation)
        return DesignSystem::textColor(DesignSystem::NamedColor::green, DesignSystem::appearance(this));
    return DesignSystem::accent(palette());
}

QColor ShortcutRecorderField::fillColor() const
{
    if (m_isRecording)
        return DesignSystem::withAlpha(accentColor(), 0.1);
    return DesignSystem::controlBackground(palette());
}

// The checks run in priority order: recording, then hover or focus, then the family's idle look;
// for example a hovered translation field takes 50% green, not the idle 30%.
QColor ShortcutRecorderField::borderColor() const
{
    if (m_isRecording)
        return accentColor();
    if (m_isHovered || hasFocus())
        return DesignSystem::withAlpha(accentColor(), 0.5);
    if (m_family == Family::translation)
        return DesignSystem::withAlpha(accentColor(), 0.3);
    return DesignSystem::separator(palette());
}

QColor ShortcutRecorderField::textColor() const
{
    if (m_isRecording)
        return accentColor();
    if (m_isHovered || hasFocus())
        return DesignSystem::primaryLabel(palette());
    return DesignSystem::secondaryLabel(palette());
}

void ShortcutRecorderField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath fill;
    // Every shape is inset by one pixel, so a two-pixel pen centred on it covers pixels 0 to 2 and
    // stays inside the widget.
    fill.addRoundedRect(bounds.adjusted(1, 1, -1, -1), 6, 6);
    painter.fillPath(fill, fillColor());
    QPainterPath border;
    border.addRoundedRect(bounds.adjusted(1, 1, -1, -1), 8, 8);
    painter.strokePath(border, QPen(borderColor(), 2));

    painter.setFont(DesignSystem::systemFont(18, QFont::Medium));
    painter.setPen(textColor());
    // Centred over the whole widget rect, independent of the inset shapes.
    painter.drawText(bounds, Qt::AlignCenter, displayedText());

    // The field's fixed frame, in the accent colour, over everything drawn above.
    QPainterPath frame;
    frame.addRoundedRect(bounds.adjusted(1, 1, -1, -1), 8, 8);
    painter.strokePath(frame, QPen(accentColor(), 2));
    if (hasFocus())
        DesignSystem::paintFocusRing(painter, bounds, 8, fillColor(), palette(), 4);
}
