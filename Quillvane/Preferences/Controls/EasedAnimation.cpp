/*
 * Moves a double from wherever it currently is toward a target along the easing curve, keeping the
 * running value in m_value and emitting it as valueChanged(double). setTarget() restarts the
 * animation from the current value; jumpTo() stops it and sets the value at once.
 */
#include "EasedAnimation.h"

EasedAnimation::EasedAnimation(int durationMs, QEasingCurve curve, double initialValue, QObject *parent)
    : QVariantAnimation(parent)
    , m_value(initialValue)
    , m_target(initialValue)
{
    setDuration(durationMs);
    setEasingCurve(curve);
}

void EasedAnimation::setTarget(double target)
{
    // A repeated target is skipped while already heading there or already there, since restarting
    // would reset the curve's timing.
    if (target == m_target && (state() == Running || m_value == target))
        return;
    m_target = target;
    stop();
    // Already at the new target, so start() is never called and nothing runs.
    if (m_value == target)
        return;
    setStartValue(m_value);
    setEndValue(target);
    start();
}

void EasedAnimation::jumpTo(double value)
{
    stop();
    m_target = value;
    if (m_value != value) {
        m_value = value;
        emit valueChanged(m_value);
    }
}

void EasedAnimation::updateCurrentValue(const QVariant &value)
{
    // Qt reports the start value while the animation is set up; only running values move this one.
    if (state() != Running)
        return;
    m_value = value.toDouble();
    emit valueChanged(m_value);
}
