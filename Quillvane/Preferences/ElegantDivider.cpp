/*
 * Fills the widget with a horizontal gradient of the primary label colour. It is transparent at
 * both ends, at the full m_opacity one third of the way along and at half that two thirds along.
 */
#include "ElegantDivider.h"

#include "Controls/DesignSystem.h"

#include <QLinearGradient>
#include <QPainter>

ElegantDivider::ElegantDivider(double opacity, int height, QWidget *parent)
    : QWidget(parent)
    , m_opacity(opacity)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ElegantDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor label = DesignSystem::primaryLabel(palette());
    // The gradient spans the current width at each paint, so its stops follow resizing.
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), 0));
    gradient.setColorAt(0.0, Qt::transparent);
    gradient.setColorAt(1.0 / 3, DesignSystem::withAlpha(label, m_opacity));
    gradient.setColorAt(2.0 / 3, DesignSystem::withAlpha(label, m_opacity * 0.5));
    gradient.setColorAt(1.0, Qt::transparent);
    painter.fillRect(rect(), gradient);
}
