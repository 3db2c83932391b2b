/*
 * A transparent overlay that lets mouse events through and paints a clipped white radial glow. The
 * glow's scale and opacity come from one eased progress that runs from 0 to 1 in 600 ms along an
 * out-cubic curve. Each step of the progress repaints the overlay.
 */
#include "LiquidRippleEffect.h"

#include "DesignSystem.h"
#include "EasedAnimation.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace {

constexpr int kDurationMs = 600;
constexpr double kStartOpacity = 0.8;
constexpr double kEndScale = 2.0;
constexpr double kGradientRadius = 20.0;

} // namespace

LiquidRippleEffect::LiquidRippleEffect(bool isVisible, QWidget *parent)
    : QWidget(parent)
    , m_isVisible(isVisible)
    , m_progress(new EasedAnimation(kDurationMs, QEasingCurve::OutCubic, 0.0, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // qOverload picks the parameterless update(), so each value change repaints the whole widget.
    connect(m_progress, &EasedAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    if (m_isVisible)
        play();
}

void LiquidRippleEffect::setRippleVisible(bool visible)
{
    if (visible == m_isVisible)
        return;
    m_isVisible = visible;
    if (visible)
        play();
}

void LiquidRippleEffect::play()
{
    // Jumping to 0 first restarts a ripple that has finished at 1, where setTarget(1.0) alone
    // would do nothing.
    m_progress->jumpTo(0.0);
    m_progress->setTarget(1.0);
    update();
}

double LiquidRippleEffect::rippleScale() const
{
    // Example: progress 0.5 gives scale 1.0 and opacity 0.4; at 1, scale 2 and opacity 0.
    return kEndScale * m_progress->value();
}

double LiquidRippleEffect::rippleOpacity() const
{
    return kStartOpacity * (1.0 - m_progress->value());
}

bool LiquidRippleEffect::isPlaying() const
{
    return m_progress->state() == QAbstractAnimation::Running;
}

void LiquidRippleEffect::paintEvent(QPaintEvent *)
{
    const double scale = rippleScale();
    const double opacity = rippleOpacity();
    // Nothing is painted at the start (scale 0) or the end (opacity 0).
    if (scale <= 0.0 || opacity <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // The clip is a pill whose corner radius is half the height, matching the switch's track.
    painter.setClipPath(DesignSystem::continuousRoundedRect(bounds, bounds.height() / 2));
    painter.setOpacity(opacity);
    const double diameter = std::min(bounds.width(), bounds.height());
    const QPointF centre = bounds.center();
    painter.translate(centre);
    painter.scale(scale, scale);
    // The gradient's radius is 20 before scaling, and past it the default pad spread keeps the
    // transparent end colour; on a track taller than 40 the glow therefore fades inside the
    // circle's edge.
    QRadialGradient gradient(QPointF(0, 0), kGradientRadius);
    gradient.setColorAt(0.0, QColor::fromRgbF(1, 1, 1, 0.6f));
    gradient.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.2f));
    gradient.setColorAt(1.0, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QPointF(0, 0), diameter / 2, diameter / 2);
}
