#pragma once

#include <QEasingCurve>
#include <QVariantAnimation>

// A value that moves to each new target over a fixed time along an easing curve, starting from wherever it is.
// Runs only while it moves.
class EasedAnimation : public QVariantAnimation
{
    Q_OBJECT

public:
    EasedAnimation(int durationMs, QEasingCurve curve, double initialValue = 0.0, QObject *parent = nullptr);

    double value() const { return m_value; }
    double target() const { return m_target; }
    void setTarget(double target);
    void jumpTo(double value);

signals:
    void valueChanged(double value);

protected:
    void updateCurrentValue(const QVariant &value) override;

private:
    double m_value;
    double m_target;
};
