#pragma once

#include <QAbstractButton>
#include <QPointer>

#include "LiquidRippleEffect.h"

#include <functional>

class EasedAnimation;
class SpringAnimation;

// The window's on/off switch, drawn by itself: a rounded track that turns from grey to green, a white knob that
// springs from end to end, a lift on hover, a press that dims and shrinks, and a ripple at each turn on. It shows
// a value it is given and runs its action when clicked; the owner flips the value and hands it back.
//
// To the keyboard and to screen readers it is a check box: reached with Tab, flipped with Space, checkable and
// checked while on. A click never checks it by itself: its checked state is the owner's value. Whatever else
// changes the checked state (an assistive tool's "Toggle" action, setChecked()) is taken as a click.
//
// The widget is the track plus a margin for the shadows, which fall outside the track; trackRect() is the switch.
class LiquidToggleView : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kShadowMargin = 4;

    LiquidToggleView(bool isOn, int width, int height, std::function<void()> action, QWidget *parent = nullptr);

    bool isOn() const { return m_isOn; }
    // The value from the owner; a change to on plays a ripple, whoever made it.
    void setIsOn(bool isOn);

    QRectF trackRect() const;
    // Where the knob is drawn now, before its hover or press scale.
    QRectF knobRect() const;
    double knobScale() const;
    double trackOpacity() const;
    bool isHovered() const { return m_isHovered; }
    bool isPressed() const { return m_isPressed; }
    LiquidRippleEffect *ripple() const { return m_ripple; }
    // Whether anything is still moving.
    bool isAnimating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void nextCheckState() override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setPressed(bool pressed);

    bool m_isOn;
    int m_width;
    int m_height;
    std::function<void()> m_action;
    bool m_isHovered = false;
    bool m_isPressed = false;
    SpringAnimation *m_onProgress;
    SpringAnimation *m_hoverProgress;
    EasedAnimation *m_pressProgress;
    QPointer<LiquidRippleEffect> m_ripple;
};
