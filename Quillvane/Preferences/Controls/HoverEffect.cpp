/*
 * A graphics effect that watches its widget's Enter, Leave and Hide through an event filter and
 * moves a progress value toward 1 or 0. The value comes from a spring or from an eased animation,
 * and the constructor creates only one of them. Each change of progress recomputes the bounding
 * rectangle and repaints. draw() scales the widget's pixmap about its centre by a factor that runs
 * from 1 toward scaleEffect. Beneath it, draw() paints a blurred shadow whose radius and downward
 * offset grow with progress.
 */
#include "HoverEffect.h"

#include "DesignSystem.h"
#include "EasedAnimation.h"
#include "SpringAnimation.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

HoverEffect *HoverEffect::install(QWidget *widget, double scaleEffect, double shadowRadius)
{
    // A duration of 0 is what selects the spring in the constructor.
    auto *effect = new HoverEffect(widget, scaleEffect, shadowRadius, 0);
    widget->setGraphicsEffect(effect);
    return effect;
}

HoverEffect *HoverEffect::installEased(QWidget *widget, double scaleEffect, double shadowRadius, int durationMs)
{
    // Clamped to at least 1 ms, because 0 would select the spring instead.
    auto *effect = new HoverEffect(widget, scaleEffect, shadowRadius, std::max(1, durationMs));
    widget->setGraphicsEffect(effect);
    return effect;
}

HoverEffect::HoverEffect(QWidget *widget, double scaleEffect, double shadowRadius, int easedMs)
    : QGraphicsEffect(widget)
    , m_scaleEffect(scaleEffect)
    , m_shadowRadius(shadowRadius)
{
    widget->setAttribute(Qt::WA_Hover);
    widget->installEventFilter(this);
    // Both size and pixels change with progress; updateBoundingRect() makes the effect call
    // boundingRectFor() again.
    const auto changed = [this] {
        updateBoundingRect();
        update();
    };
    if (easedMs > 0) {
        m_eased = new EasedAnimation(easedMs, QEasingCurve::InOutQuad, 0.0, this);
        connect(m_eased, &EasedAnimation::valueChanged, this, changed);
    } else {
        m_spring = new SpringAnimation(DesignSystem::Animations::spring, 0.0, this);
        connect(m_spring, &SpringAnimation::valueChanged, this, changed);
    }
}

double HoverEffect::progress() const
{
    return m_spring ? m_spring->value() : m_eased->value();
}

QAbstractAnimation &HoverEffect::animation() const
{
    if (m_spring)
        return *m_spring;
    return *m_eased;
}

double HoverEffect::currentScale() const
{
    // Example: scaleEffect 1.02 at progress 0.5 gives 1.01; progress past 1 on the spring goes
    // beyond 1.02.
    return 1.0 + (m_scaleEffect - 1.0) * progress();
}

double HoverEffect::currentShadowRadius() const
{
    // Clamped so that a progress below 0 gives no shadow rather than a negative radius.
    return std::max(0.0, m_shadowRadius * progress());
}

QPointF HoverEffect::currentShadowOffset() const
{
    return QPointF(0, 2 * progress());
}

void HoverEffect::setHovered(bool hovered)
{
    if (m_isHovered == hovered)
        return;
    m_isHovered = hovered;
    if (m_spring)
        m_spring->setTarget(hovered ? 1.0 : 0.0);
    else
        m_eased->setTarget(hovered ? 1.0 : 0.0);
}

bool HoverEffect::eventFilter(QObject *watched, QEvent *event)
{
    // parent() is the widget given to the constructor, passed on to QGraphicsEffect; Hide is
    // handled like Leave.
    if (watched == parent()) {
        if (event->type() == QEvent::Enter)
            setHovered(true);
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
            setHovered(false);
    }
    return QGraphicsEffect::eventFilter(watched, event);
}

QRectF HoverEffect::boundingRectFor(const QRectF &rect) const
{
    // Room for the largest the widget grows (the spring may overshoot) and for its shadow.
    const double grow = std::max(0.0, m_scaleEffect - 1.0) * 1.5;
    // Example: 100×30 at scaleEffect 1.02 and shadowRadius 4 gives grow 0.03, so dx = 1.5 + 8 + 1
    // = 10.5 and dy = 0.45 + 8 + 4 = 12.45; the extra height covers the shadow's 2-pixel drop.
    const double dx = rect.width() * grow / 2 + m_shadowRadius * 2 + 1;
    const double dy = rect.height() * grow / 2 + m_shadowRadius * 2 + 4;
    return rect.adjusted(-dx, -dy, dx, dy);
}

void HoverEffect::draw(QPainter *painter)
{
    const double scale = currentScale();
    // At rest, or if the scale has collapsed, the widget is drawn as is, with no pixmap.
    if (progress() == 0.0 || scale <= 0.0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    const qreal dpr = source.devicePixelRatio();
    // The pixmap's size is in device pixels; dividing by the ratio puts the centre in the same
    // logical units as offset.
    const QSizeF logicalSize = QSizeF(source.size()) / dpr;
    const QPointF centre = QPointF(offset) + QPointF(logicalSize.width() / 2, logicalSize.height() / 2);

    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Translating to the centre, scaling and translating back scales about the centre, so the
    // widget grows evenly on all sides.
    painter->translate(centre);
    painter->scale(scale, scale);
    painter->translate(-centre);
    if (const double radius = currentShadowRadius(); radius > 0.05) {
        int margin = 0;
        QImage shadow =
            DesignSystem::blurredShadow(source.toImage(), DesignSystem::Shadows::soft, radius * dpr, &margin);
        shadow.setDevicePixelRatio(dpr);
        // The shadow is drawn before the pixmap, so the widget covers it.
        painter->drawImage(QPointF(offset) + currentShadowOffset() - QPointF(margin, margin) / dpr, shadow);
    }
    painter->drawPixmap(offset, source);
    painter->restore();
}
