/*
 * Draws the acceptance box as a symbol rather than a native check box: the checked state picks
 * both the symbol and its colour, and the painter centres that symbol in the largest square the
 * widget holds.
 */
#include "CheckboxButton.h"

#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/Controls/SymbolIcon.h"

#include <QPainter>

CheckboxButton::CheckboxButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(DesignSystem::font(DesignSystem::TextStyle::title3));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString CheckboxButton::symbol() const
{
    return isChecked() ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square");
}

QColor CheckboxButton::symbolColor() const
{
    return isChecked() ? DesignSystem::color(DesignSystem::NamedColor::blue, this)
                       : DesignSystem::secondaryLabel(palette());
}

QSize CheckboxButton::sizeHint() const
{
    // Square and as tall as one line of the title 3 font.
    const int side = fontMetrics().height();
    return QSize(side, side);
}

void CheckboxButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    SymbolIcon::paint(painter, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), symbol(),
                      symbolColor());
    if (hasFocus()) {
        painter.setPen(QPen(DesignSystem::accent(palette()), 1.5));
        // Inset by 0.75, half the 1.5 pen, so the ring's stroke stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    }
}
