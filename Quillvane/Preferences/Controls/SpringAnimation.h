#pragma once

#include "DesignSystem.h"

#include <QAbstractAnimation>

// A value that follows its target like a damped spring, on Qt's animation clock. A new target mid-flight keeps the
// value and its speed, so motion retargets without a jump. It runs only while the value moves and stops once it
// has settled on the target.
class SpringAnimation : public QAbstractAnimation
{
    Q_OBJECT

public:
    explicit SpringAnimation(DesignSystem::Spring spring, double initialValue = 0.0, QObject *parent = nullptr);

    double value() const { return m_value; }
    double target() const { return m_target; }
    void setTarget(double target);
    // Sets value and target at once, without motion.
    void jumpTo(double value);

    int duration() const override { return -1; }

signals:
    void valueChanged(double value);

protected:
    void updateCurrentTime(int msecs) override;
    void updateState(QAbstractAnimation::State newState, QAbstractAnimation::State oldState) override;

private:
    double m_stiffness;
    double m_damping;
    double m_value;
    double m_target;
    double m_velocity = 0.0;
    int m_lastTime = 0;
};
