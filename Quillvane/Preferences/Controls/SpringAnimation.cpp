/*
 * Moves a value toward a target as a unit-mass damped spring, on Qt's animation clock. The
 * constructor turns the spring's response and damping fraction into stiffness and damping.
 * setTarget starts the clock, and each updateCurrentTime integrates the milliseconds since the
 * last tick and emits valueChanged. updateState resets the last-seen time whenever the animation
 * starts running. The animation stops itself once the value has settled.
 */
#include "SpringAnimation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

SpringAnimation::SpringAnimation(DesignSystem::Spring spring, double initialValue, QObject *parent)
    : QAbstractAnimation(parent)
    , m_value(initialValue)
    , m_target(initialValue)
{
    // Unit mass: the response is the period of the undamped spring, the fraction a share of critical damping.
    const double omega = 2 * std::numbers::pi / std::max(spring.response, 0.001);
    // The 0.001 floor keeps a zero or negative response from dividing by zero. Example: a response
    // of 0.5 gives omega ≈ 12.57 and stiffness ≈ 158; a damping fraction of 1 then gives damping ≈
    // 25.1.
    m_stiffness = omega * omega;
    m_damping = 2 * spring.dampingFraction * omega;
}

void SpringAnimation::setTarget(double target)
{
    m_target = target;
    // Already resting on the target, so there is nothing to run.
    if (m_value == m_target && m_velocity == 0.0) {
        stop();
        return;
    }
    if (state() != Running)
        start();
}

void SpringAnimation::jumpTo(double value)
{
    // Stopped first, so that no later tick moves the value off the jump.
    stop();
    m_target = value;
    m_velocity = 0.0;
    if (m_value != value) {
        m_value = value;
        emit valueChanged(m_value);
    }
}

void SpringAnimation::updateState(QAbstractAnimation::State newState, QAbstractAnimation::State)
{
    // Without this, the first tick after a restart would also count the time since the previous
    // run ended.
    if (newState == Running)
        m_lastTime = currentTime();
}

void SpringAnimation::updateCurrentTime(int msecs)
{
    const int elapsed = msecs - m_lastTime;
    m_lastTime = msecs;
    if (elapsed <= 0)
        return;
    // Semi-implicit Euler in millisecond steps: stable for every spring the window uses.
    const double step = 0.001;
    // One step per millisecond: a 16 ms frame runs 16 steps.
    for (int i = 0; i < elapsed; ++i) {
        const double force = -m_stiffness * (m_value - m_target) - m_damping * m_velocity;
        m_velocity += force * step;
        m_value += m_velocity * step;
    }
    // Example: a target of 500 settles within 0.05 of it at a speed under 0.5. Any target under 1
    // uses 1e-4 and 1e-3 as they stand.
    const double scale = std::max(1.0, std::abs(m_target));
    if (std::abs(m_value - m_target) < 1e-4 * scale && std::abs(m_velocity) < 1e-3 * scale) {
        // The value snaps exactly onto the target, so that setTarget's equality test sees rest.
        m_value = m_target;
        m_velocity = 0.0;
        emit valueChanged(m_value);
        stop();
        return;
    }
    emit valueChanged(m_value);
}
