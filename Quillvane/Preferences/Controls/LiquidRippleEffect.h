#pragma once

#include <QWidget>

class EasedAnimation;

// The white flash inside a switch that has just turned on: a soft circle that grows from nothing to twice the
// track's height while it fades out, within 0.6 s, clipped to the track. The switch creates one at each turn on.
class LiquidRippleEffect : public QWidget
{
    Q_OBJECT

public:
    // Plays at once when visible is true.
    explicit LiquidRippleEffect(bool isVisible, QWidget *parent = nullptr);

    bool isRippleVisible() const { return m_isVisible; }
    // A change to true plays the ripple again from the start; a change to false does nothing.
    void setRippleVisible(bool visible);

    double rippleScale() const;
    double rippleOpacity() const;
    bool isPlaying() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void play();

    bool m_isVisible;
    // 0 → 1 over the ripple's life; scale and opacity follow from it.
    EasedAnimation *m_progress;
};
