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

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height());
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Blue that reads 4.5:1 on the window.
    QColor color = DesignSystem::textColor(DesignSystem::NamedColor::blue, DesignSystem::appearance(this));
    if (isDown())
        color = DesignSystem::withAlpha(color, 0.6);
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(color, 1));
        painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }
}
