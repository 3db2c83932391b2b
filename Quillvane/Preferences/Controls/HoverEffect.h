#pragma once

#include <QGraphicsEffect>

class EasedAnimation;
class QAbstractAnimation;
class SpringAnimation;
class QWidget;

// Lifts a widget while the pointer is over it: it grows by `scaleEffect` about its centre and casts a soft shadow
// of `shadowRadius`, 2 pixels below it; both spring back when the pointer leaves. Install it with
// HoverEffect::install(widget); the widget owns it. installEased() moves over a fixed time with an ease-in-out
// curve instead of the spring.
class HoverEffect : public QGraphicsEffect
{
    Q_OBJECT

public:
    static HoverEffect *install(QWidget *widget, double scaleEffect = 1.02, double shadowRadius = 4);
    static HoverEffect *installEased(QWidget *widget, double scaleEffect, double shadowRadius, int durationMs);

    bool isHovered() const { return m_isHovered; }
    // 0 at rest, 1 fully lifted (it may overshoot a little on the spring).
    double progress() const;
    double currentScale() const;
    double currentShadowRadius() const;
    QPointF currentShadowOffset() const;
    QAbstractAnimation &animation() const;

protected:
    QRectF boundingRectFor(const QRectF &rect) const override;
    void draw(QPainter *painter) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    HoverEffect(QWidget *widget, double scaleEffect, double shadowRadius, int easedMs);
    void setHovered(bool hovered);

    double m_scaleEffect;
    double m_shadowRadius;
    bool m_isHovered = false;
    SpringAnimation *m_spring = nullptr;
    EasedAnimation *m_eased = nullptr;
};
