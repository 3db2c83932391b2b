/*
 * A QPushButton that paints itself in one of three looks. faceColor() and labelColor() pick
 * colours from the look, the enabled state and the widget's appearance. paintEvent uses them to
 * draw the face, a darkening while pressed, the centred text and the focus ring, in that order. A
 * borderless button skips the face and the darkening, and gets a medium-weight body font at
 * construction.
 */
#include "PushButton.h"

#include <QPainter>

namespace {

constexpr qreal kRadius = 6;

} // namespace

PushButton::PushButton(const QString &text, Look look, DesignSystem::NamedColor color, QWidget *parent)
    : QPushButton(text, parent)
    , m_look(look)
    , m_color(color)
{
    setCursor(Qt::PointingHandCursor);
    // A text alone reads better a little heavier.
    if (look == Look::borderless)
        setFont(DesignSystem::font(DesignSystem::TextStyle::body, QFont::Medium));
}

QColor PushButton::faceColor() const
{
    using namespace DesignSystem;
    const Appearance look = appearance(this);
    // The borderless check comes before the enabled check, so a disabled borderless button keeps a
    // transparent face; only its text dims.
    if (m_look == Look::borderless)
        return Qt::transparent;
    if (!isEnabled())
        return disabledFace(look);
    if (m_look == Look::prominent)
        return filledColor(m_color, look);
    return look == Appearance::dark ? QColor(80, 80, 80) : QColor(255, 255, 255);
}

QColor PushButton::labelColor() const
{
    using namespace DesignSystem;
    const Appearance look = appearance(this);
    // Disabled wins over every look, so the named colour never shows on a disabled button.
    if (!isEnabled())
        return disabledText(look);
    switch (m_look) {
    case Look::prominent:
        return Qt::white;
    case Look::borderless:
        return textColor(m_color, look);
    case Look::bordered:
        break;
    }
    return look == Appearance::dark ? QColor(255, 255, 255, 230) : QColor(0, 0, 0, 230);
}

void PushButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect());
    if (m_look != Look::borderless)
        DesignSystem::paintButtonFace(painter, face, kRadius, faceColor(), palette());
    // While pressed, a translucent black in the same rounded shape darkens the face.
    if (isDown() && m_look != Look::borderless)
        painter.fillPath(DesignSystem::continuousRoundedRect(face, kRadius), QColor(0, 0, 0, 40));
    painter.setPen(labelColor());
    painter.setFont(font());
    // With TextShowMnemonic, an ampersand-marked letter is drawn underlined instead of showing the
    // ampersand.
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    if (hasFocus())
        DesignSystem::paintFocusRing(painter, face, kRadius, faceColor(), palette());
}
