#pragma once

#include <QGraphicsEffect>

class EasedAnimation;
class QWidget;

// A widget coming in or going out: it grows from `fromScale` to its size about its centre while it fades in, and
// shrinks back while it fades out, along an ease-in-out curve. The widget owns the effect; a widget taken out is
// deleted once it has faded. Runs only while it moves.
class ScaleFadeEffect : public QGraphicsEffect
{
    Q_OBJECT

public:
    // Installs the effect on a widget that has just been put in place, and brings it in.
    static ScaleFadeEffect *bringIn(QWidget *widget, double fromScale, int durationMs);
    // Takes the widget out: it fades and is then deleted. Its effect, when it has one, or at once.
    static void takeOut(QWidget *widget);

    // 0 out, 1 fully in.
    double progress() const;
    double currentScale() const;
    bool isLeaving() const { return m_leaving; }

protected:
    QRectF boundingRectFor(const QRectF &rect) const override;
    void draw(QPainter *painter) override;

private:
    ScaleFadeEffect(QWidget *widget, double fromScale, int durationMs);

    double m_fromScale;
    EasedAnimation *m_animation;
    bool m_leaving = false;
};
