#pragma once

#include "Preferences/Controls/DesignSystem.h"

#include <QWidget>

class EasedAnimation;

// The setup's linear progress: a 4-high track filled to the value's share of the total in the step's colour. A
// new value or tint eases in over 0.3 s; nothing runs while it stands still.
class SetupProgressBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 4;
    static constexpr int kAnimationMs = 300;

    SetupProgressBar(int total, QWidget *parent = nullptr);

    void setValue(int value, DesignSystem::NamedColor tint, bool animated);
    int value() const { return m_value; }
    int total() const { return m_total; }
    DesignSystem::NamedColor tint() const { return m_tint; }
    // The filled share drawn now, 0 to 1.
    double shownFraction() const;
    QColor tintColor() const;

    QSize sizeHint() const override { return QSize(100, kHeight); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_total;
    int m_value = 0;
    DesignSystem::NamedColor m_tint = DesignSystem::NamedColor::blue;
    DesignSystem::NamedColor m_previousTint = DesignSystem::NamedColor::blue;
    EasedAnimation *m_fraction;
    EasedAnimation *m_tintMix;
};
