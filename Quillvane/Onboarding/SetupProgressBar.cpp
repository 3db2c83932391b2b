/*
 * Draws a thin rounded track with a filled part whose width follows value over total, coloured by
 * a blend from the previous tint to the current one. setValue works out the target fraction and
 * tint mix and hands them to two EasedAnimation objects. Each step of either animation repaints
 * the widget. paintEvent reads the current values back through shownFraction and tintColor.
 */
#include "SetupProgressBar.h"

#include "Preferences/Controls/EasedAnimation.h"

#include <QPainter>

namespace {

// Blends each channel, alpha included, in a straight line and does not clamp t. For example, t =
// 0.5 between a red of 1.0 and one of 0.0 gives 0.5.
QColor mix(const QColor &from, const QColor &to, double t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t,
                            from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

} // namespace

SetupProgressBar::SetupProgressBar(int total, QWidget *parent)
    : QWidget(parent)
    , m_total(std::max(total, 1))
    , m_fraction(new EasedAnimation(kAnimationMs, QEasingCurve::InOutQuad, 0.0, this))
    , m_tintMix(new EasedAnimation(kAnimationMs, QEasingCurve::InOutQuad, 1.0, this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // qOverload<> picks update() with no arguments out of its overloads.
    connect(m_fraction, &EasedAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(m_tintMix, &EasedAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void SetupProgressBar::setValue(int value, DesignSystem::NamedColor tint, bool animated)
{
    // The value is clamped before dividing, while m_value keeps it raw. With a total of 4, a value
    // of 3 gives 0.75 and a value of 7 gives 1.0.
    const double fraction = double(std::clamp(value, 0, m_total)) / m_total;
    m_value = value;
    if (tint != m_tint) {
        m_previousTint = m_tint;
        m_tint = tint;
        // Restarting the mix at 0 begins the blend from the old tint. When the tint is unchanged,
        // a blend still running carries on.
        m_tintMix->jumpTo(0.0);
    }
    if (animated) {
        m_fraction->setTarget(fraction);
        m_tintMix->setTarget(1.0);
    } else {
        m_fraction->jumpTo(fraction);
        m_tintMix->jumpTo(1.0);
    }
    // Asks for a repaint directly, without depending on the animations to signal one.
    update();
}

double SetupProgressBar::shownFraction() const
{
    return m_fraction->value();
}

QColor SetupProgressBar::tintColor() const
{
    return mix(DesignSystem::color(m_previousTint, this), DesignSystem::color(m_tint, this), m_tintMix->value());
}

void SetupProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Half the height makes the ends fully round: a height of 4 gives a radius of 2.
    const qreal radius = height() / 2.0;
    painter.setBrush(DesignSystem::withAlpha(DesignSystem::color(DesignSystem::NamedColor::gray, this), 0.25));
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // A width of 200 and a shown fraction of 0.75 fill 150 pixels.
    const qreal filled = width() * std::clamp(shownFraction(), 0.0, 1.0);
    // At zero, nothing is drawn, so no rounded sliver shows on an empty bar.
    if (filled > 0) {
        painter.setBrush(tintColor());
        painter.drawRoundedRect(QRectF(0, 0, filled, height()), radius, radius);
    }
}
