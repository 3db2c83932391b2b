/*
 * A graphics effect driven by one eased value from 0 to 1 that sets both opacity and scale, from
 * m_fromScale at 0 up to full size at 1. bringIn() installs the effect and aims the value at 1.
 * takeOut() marks the effect as leaving and aims the value back at 0; when that run finishes at 0,
 * the owning widget is scheduled for deletion. draw() paints the source directly when fully in,
 * nothing when fully out, and a scaled, faded pixmap in between.
 */
#include "ScaleFadeEffect.h"

#include "EasedAnimation.h"

#include <QPainter>
#include <QPointer>
#include <QWidget>

ScaleFadeEffect::ScaleFadeEffect(QWidget *widget, double fromScale, int durationMs)
    : QGraphicsEffect(widget)
    , m_fromScale(fromScale)
    , m_animation(new EasedAnimation(durationMs, QEasingCurve::InOutQuad, 0.0, this))
{
    connect(m_animation, &EasedAnimation::valueChanged, this, [this] { update(); });
    connect(m_animation, &QAbstractAnimation::finished, this, [this] {
        // A finished bring-in ends at 1 and does nothing here; only a leaving run that reached 0
        // deletes the widget.
        if (m_leaving && m_animation->value() <= 0.0) {
            // Deleting the widget deletes this effect and its animation, whose signal is being
            // handled now, so the deletion is deferred.
            if (auto *owner = qobject_cast<QWidget *>(parent()))
                owner->deleteLater();
        }
    });
}

ScaleFadeEffect *ScaleFadeEffect::bringIn(QWidget *widget, double fromScale, int durationMs)
{
    auto *effect = new ScaleFadeEffect(widget, fromScale, durationMs);
    widget->setGraphicsEffect(effect);
    effect->m_animation->setTarget(1.0);
    return effect;
}

void ScaleFadeEffect::takeOut(QWidget *widget)
{
    if (!widget)
        return;
    auto *effect = qobject_cast<ScaleFadeEffect *>(widget->graphicsEffect());
    // When no fade would be seen (no effect of this kind, a hidden widget, or one already at 0),
    // the widget is deleted at once.
    if (!effect || !widget->isVisible() || effect->progress() <= 0.0) {
        delete widget;
        return;
    }
    effect->m_leaving = true;
    // What is on its way out no longer takes clicks.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    effect->m_animation->setTarget(0.0);
}

double ScaleFadeEffect::progress() const
{
    return m_animation->value();
}

double ScaleFadeEffect::currentScale() const
{
    // Linear in progress: with fromScale 0.9, progress 0.5 gives 0.95.
    return m_fromScale + (1.0 - m_fromScale) * progress();
}

QRectF ScaleFadeEffect::boundingRectFor(const QRectF &rect) const
{
    return rect; // it only ever shrinks
}

void ScaleFadeEffect::draw(QPainter *painter)
{
    const double shown = progress();
    if (shown >= 1.0) {
        drawSource(painter);
        return;
    }
    if (shown <= 0.0)
        return;
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    // The pixmap's size is in device pixels: a 200x100 pixmap at ratio 2 is 100x50 logical,
    // centred at offset + (50, 25).
    const QSizeF logicalSize = QSizeF(source.size()) / source.devicePixelRatio();
    const QPointF centre = QPointF(offset) + QPointF(logicalSize.width() / 2, logicalSize.height() / 2);
    const double scale = currentScale();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The current opacity is multiplied, not replaced, so a fade already set on the painter still
    // applies.
    painter->setOpacity(painter->opacity() * shown);
    painter->translate(centre);
    painter->scale(scale, scale);
    painter->translate(-centre);
    painter->drawPixmap(offset, source);
    painter->restore();
}
