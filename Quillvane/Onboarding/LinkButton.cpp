/*
 * A flat, clickable text. It is sized to its text plus a margin for the focus ring, and painted in
 * a blue that dims while the button is held down.
 */
#include "LinkButton.h"

#include "Preferences/Controls/DesignSystem.h"

#include <QPainter>

LinkButton::LinkButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFont(DesignSystem::font(DesignSystem::TextStyle::body));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace {

// Room around the text for the focus ring.
constexpr int kHorizontalMargin = 5;
constexpr int kVerticalMargin = 3;

} // namespace

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // For example, a text 60 wide in a font 17 high gives a width of 60 + 2 + 10 = 72 and a height
    // of 17 + 6 = 23.
    return QSize(metrics.horizontalAdvance(text()) + 2 + 2 * kHorizontalMargin, metrics.height() + 2 * kVerticalMargin);
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Blue that reads 4.5:1 on the window.
    QColor color = DesignSystem::textColor(DesignSystem::NamedColor::blue, DesignSystem::appearance(this));
    // While the button is held down, the text drops to 60% opacity; with no bezel, this is the
    // only pressed feedback.
    if (isDown())
        color = DesignSystem::withAlpha(color, 0.6);
    painter.setPen(color);
    painter.drawText(rect().adjusted(kHorizontalMargin, 0, -kHorizontalMargin, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    if (hasFocus())
        DesignSystem::paintFocusRing(painter, QRectF(rect()), 4, Qt::transparent, palette());
}
