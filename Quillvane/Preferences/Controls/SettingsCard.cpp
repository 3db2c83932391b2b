/*
 * A card whose vertical layout is inset by the large spacing plus the shadow margin, so its
 * content sits inside cardRect(). It can install a hover effect, and it paints a shadow and then a
 * control-coloured fill of the same rounded shape.
 */
#include "SettingsCard.h"

#include "DesignSystem.h"
#include "HoverEffect.h"

#include <QPainter>
#include <QVBoxLayout>

SettingsCard::SettingsCard(int spacing, bool liftsOnHover, QWidget *parent)
    : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    const int inset = DesignSystem::Spacing::large + kShadowMargin;
    m_layout->setContentsMargins(inset, inset, inset, inset);
    m_layout->setSpacing(spacing);
    // Without lifting, m_hover stays null, as hoverEffect() reports.
    if (liftsOnHover)
        m_hover = HoverEffect::install(this, 1.02, 4);
}

QRectF SettingsCard::cardRect() const
{
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void SettingsCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = DesignSystem::continuousRoundedRect(cardRect(), DesignSystem::CornerRadius::card);
    DesignSystem::paintShadow(painter, shape, DesignSystem::Shadows::card, 4, QPointF(0, 2));
    // The fill follows the widget's palette, so it changes when the palette does.
    painter.fillPath(shape, DesignSystem::controlBackground(palette()));
}
