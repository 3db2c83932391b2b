/*
 * Draws a twelve-spoke spinner whose animation runs only from showEvent to hideEvent; each new
 * animation value repaints it and picks the lead spoke.
 */
#include "ActivityIndicator.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

constexpr int kSpokes = 12;

} // namespace

ActivityIndicator::ActivityIndicator(int diameter, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_turn(new QVariantAnimation(this))
{
    setFixedSize(diameter, diameter);
    // The value runs 0 to 12 in a second and loops forever; paintEvent wraps 12 to spoke 0.
    m_turn->setStartValue(0);
    m_turn->setEndValue(kSpokes);
    m_turn->setDuration(1000);
    m_turn->setLoopCount(-1);
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool ActivityIndicator::isSpinning() const
{
    return m_turn->state() == QAbstractAnimation::Running;
}

void ActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_turn->start();
}

void ActivityIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_turn->stop();
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int lead = m_turn->currentValue().toInt() % kSpokes;
    const qreal radius = m_diameter / 2.0;
    QColor colour = palette().color(QPalette::WindowText);
    painter.translate(rect().center() + QPointF(0.5, 0.5));
    // A 30-pixel spinner draws 3-pixel spokes; below 15 pixels the width stays at 1.5.
    QPen pen(colour, std::max(1.5, m_diameter / 10.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The lead spoke is the brightest; the ones behind it fade.
        const int behind = (lead - i + kSpokes) % kSpokes;
        // The lead spoke (behind 0) gets alpha 0.85; behind 11 it is 0.2 × 0.85 = 0.17, with even
        // steps between.
        colour.setAlphaF(float(1.0 - 0.8 * behind / (kSpokes - 1)) * 0.85f);
        pen.setColor(colour);
        painter.setPen(pen);
        // Spoke 0 points up (-π/2 with y downwards), and the rest follow clockwise.
        const qreal angle = 2 * M_PI * i / kSpokes - M_PI / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // Each spoke runs from 45% to 90% of the radius.
        painter.drawLine(direction * radius * 0.45, direction * radius * 0.9);
    }
}
