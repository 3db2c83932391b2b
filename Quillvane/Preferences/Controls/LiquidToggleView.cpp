#include "LiquidToggleView.h"

#include "DesignSystem.h"
#include "EasedAnimation.h"
#include "LiquidRippleEffect.h"
#include "SpringAnimation.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace {

// Switching on and off: a little bouncier than the window's hover spring.
constexpr DesignSystem::Spring kToggleSpring{0.4, 0.75};
constexpr int kPressMs = 100;

double mix(double a, double b, double t)
{
    return a + (b - a) * t;
}

QColor mix(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float(mix(a.redF(), b.redF(), t)), float(mix(a.greenF(), b.greenF(), t)),
                            float(mix(a.blueF(), b.blueF(), t)), float(mix(a.alphaF(), b.alphaF(), t)));
}

} // namespace

LiquidToggleView::LiquidToggleView(bool isOn, int width, int height, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_isOn(isOn)
    , m_width(width)
    , m_height(height)
    , m_action(std::move(action))
    , m_onProgress(new SpringAnimation(kToggleSpring, isOn ? 1.0 : 0.0, this))
    , m_hoverProgress(new SpringAnimation(DesignSystem::Animations::spring, 0.0, this))
    , m_pressProgress(new EasedAnimation(kPressMs, QEasingCurve::InOutQuad, 0.0, this))
{
    // Tab reaches it; a click does not leave a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setCheckable(true);
    setChecked(isOn);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (QObject *animation : {static_cast<QObject *>(m_onProgress), static_cast<QObject *>(m_hoverProgress)})
        connect(static_cast<SpringAnimation *>(animation), &SpringAnimation::valueChanged, this,
                qOverload<>(&QWidget::update));
    connect(m_pressProgress, &EasedAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::pressed, this, [this] { setPressed(true); });
    connect(this, &QAbstractButton::released, this, [this] { setPressed(false); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    // The checked state changed without a click: an assistive tool's "Toggle" action calls toggle(), which emits
    // no click. It asks for the flip as a click does, and the box stays checked only as the owner's answer says.
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked == m_isOn)
            return;
        QPointer<LiquidToggleView> self(this);
        click();
        if (self && isChecked() != m_isOn)
            setChecked(m_isOn);
    });
    if (m_isOn) {
        m_ripple = new LiquidRippleEffect(true, this);
        m_ripple->setGeometry(trackRect().toRect());
    }
}

void LiquidToggleView::setIsOn(bool isOn)
{
    if (isOn == m_isOn)
        return;
    m_isOn = isOn;
    setChecked(isOn);
    m_onProgress->setTarget(isOn ? 1.0 : 0.0);
    // The ripple lives only while on: a fresh one plays at every turn on, and turning off removes it.
    delete m_ripple;
    if (isOn) {
        m_ripple = new LiquidRippleEffect(true, this);
        m_ripple->setGeometry(trackRect().toRect());
        m_ripple->show();
    }
    update();
}

QSize LiquidToggleView::sizeHint() const
{
    return QSize(m_width + 2 * kShadowMargin, m_height + 2 * kShadowMargin);
}

QRectF LiquidToggleView::trackRect() const
{
    return QRectF(kShadowMargin, kShadowMargin, m_width, m_height);
}

QRectF LiquidToggleView::knobRect() const
{
    const QRectF track = trackRect();
    const double diameter = m_height - 8;
    // The knob row has 2 of padding; the knob is moved 4 in when off and w - h + 4 when on.
    const double shift = mix(4.0, m_width - m_height + 4.0, m_onProgress->value());
    return QRectF(track.left() + 2 + shift, track.center().y() - diameter / 2, diameter, diameter);
}

double LiquidToggleView::knobScale() const
{
    return mix(mix(1.0, 1.05, m_hoverProgress->value()), 0.95, m_pressProgress->value());
}

double LiquidToggleView::trackOpacity() const
{
    return mix(mix(1.0, 0.9, m_hoverProgress->value()), 0.8, m_pressProgress->value());
}

bool LiquidToggleView::isAnimating() const
{
    return m_onProgress->state() == QAbstractAnimation::Running ||
           m_hoverProgress->state() == QAbstractAnimation::Running ||
           m_pressProgress->state() == QAbstractAnimation::Running || (m_ripple && m_ripple->isPlaying());
}

bool LiquidToggleView::hitButton(const QPoint &pos) const
{
    return trackRect().contains(pos);
}

void LiquidToggleView::nextCheckState()
{
    // The owner decides: the value it hands back through setIsOn() checks the box.
}

void LiquidToggleView::enterEvent(QEnterEvent *event)
{
    m_isHovered = true;
    m_hoverProgress->setTarget(1.0);
    QAbstractButton::enterEvent(event);
}

void LiquidToggleView::leaveEvent(QEvent *event)
{
    m_isHovered = false;
    m_hoverProgress->setTarget(0.0);
    QAbstractButton::leaveEvent(event);
}

void LiquidToggleView::setPressed(bool pressed)
{
    m_isPressed = pressed;
    m_pressProgress->setTarget(pressed ? 1.0 : 0.0);
}

void LiquidToggleView::paintEvent(QPaintEvent *)
{
    using namespace DesignSystem;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance look = appearance(this);
    const double press = m_pressProgress->value();
    const QRectF track = trackRect();
    const QPainterPath trackShape = continuousRoundedRect(track, m_height / 2.0);

    // Track: shadow, gradient, a faint white edge.
    paintShadow(painter, trackShape, Shadows::soft, mix(2.0, 1.0, press), QPointF(0, mix(2.0, 1.0, press)));
    const QColor c = mix(Colors::toggleOff(look), Colors::toggleOn(look), std::clamp(m_onProgress->value(), 0.0, 1.0));
    QLinearGradient fill(track.topLeft(), track.bottomRight());
    fill.setColorAt(0, c);
    fill.setColorAt(1, withAlpha(c, 0.8));
    painter.save();
    painter.setOpacity(trackOpacity());
    painter.fillPath(trackShape, fill);
    painter.restore();
    painter.strokePath(trackShape, QPen(QColor::fromRgbF(1, 1, 1, 0.3f), 0.5));

    // Knob: scaled about its centre, shadow under it, radial white fill from its top-left corner.
    const QRectF knob = knobRect();
    painter.save();
    painter.translate(knob.center());
    painter.scale(knobScale(), knobScale());
    painter.translate(-knob.center());
    QPainterPath knobShape;
    knobShape.addEllipse(knob);
    paintShadow(painter, knobShape, Shadows::soft, mix(3.0, 2.0, press), QPointF(0, mix(2.0, 1.0, press)));
    QRadialGradient knobFill(knob.topLeft(), m_height / 2.0, knob.topLeft());
    knobFill.setColorAt(2.0 / (m_height / 2.0), Qt::white);
    knobFill.setColorAt(1.0, QColor::fromRgbF(1, 1, 1, 0.95f));
    painter.fillPath(knobShape, knobFill);
    painter.strokePath(knobShape, QPen(QColor::fromRgbF(1, 1, 1, 0.6f), 0.5));
    painter.restore();

    // The keyboard focus, around the track in the room of the shadows.
    if (hasFocus())
        paintFocusRing(painter, track.adjusted(-3, -3, 3, 3), m_height / 2.0 + 3, Qt::transparent, palette());
}
