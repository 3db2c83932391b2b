/*
 * Paints its whole rectangle in the colour its Fill callback returns at each paint, rounded with
 * continuous corners when the radius is positive.
 */
#include "FilledBox.h"

#include "DesignSystem.h"

#include <QPainter>

FilledBox::FilledBox(Fill fill, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
    , m_radius(radius)
{
}

FilledBox *FilledBox::hairline(QWidget *parent)
{
    // The callback reads the painted widget's palette, so the line follows palette changes; radius
    // 0 takes the square fillRect path.
    auto *line = new FilledBox([](const QWidget *w) { return DesignSystem::separator(w->palette()); }, 0, parent);
    line->setFixedHeight(1);
    return line;
}

void FilledBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_radius > 0)
        painter.fillPath(DesignSystem::continuousRoundedRect(QRectF(rect()), m_radius), m_fill(this));
    else
        painter.fillRect(rect(), m_fill(this));
}
