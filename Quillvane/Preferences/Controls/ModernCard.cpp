/*
 * Draws a rounded card, coloured by its type, with a shadow behind one content widget. The
 * constructor sets the layout's margins to the shadow margin plus the large spacing, so the
 * content always sits inside cardRect(), which is the widget shrunk by kShadowMargin on each side.
 * paintEvent paints the shadow first and then fills the same shape, in the colour chosen from the
 * card type and the widget's current appearance.
 */
#include "ModernCard.h"

#include "DesignSystem.h"

#include <QPainter>
#include <QVBoxLayout>

ModernCard::ModernCard(CardType type, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_type(type)
    , m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    const int padding = DesignSystem::Spacing::large;
    // The shadow falls 2 below the card.
    layout->setContentsMargins(kShadowMargin + padding, kShadowMargin + padding, kShadowMargin + padding,
                               kShadowMargin + padding);
    // With null content the layout holds only a zero spacing, so the card's size comes from its
    // margins alone.
    if (content)
        layout->addWidget(content);
    else
        layout->addSpacing(0);
}

QRectF ModernCard::cardRect() const
{
    // The negative right and bottom adjustments shrink both sides: a 200x100 widget gives a 184x84
    // card at (8, 8).
    return QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

QColor ModernCard::backgroundColor(CardType type, bool dark)
{
    using namespace DesignSystem::Colors;
    switch (type) {
    case CardType::info:
        return dark ? infoDark : infoLight;
    case CardType::success:
        return dark ? successDark : successLight;
    case CardType::error:
        return dark ? errorDark : errorLight;
    case CardType::neutral:
        return dark ? neutralDark : neutralLight;
    }
    // Reached only for a value outside the four enumerators.
    return neutralLight;
}

QColor ModernCard::backgroundColor() const
{
    return backgroundColor(m_type, DesignSystem::appearance(this) == DesignSystem::Appearance::dark);
}

void ModernCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = DesignSystem::continuousRoundedRect(cardRect(), DesignSystem::CornerRadius::card);
    DesignSystem::paintShadow(painter, shape, DesignSystem::Shadows::card, 8, QPointF(0, 2));
    painter.fillPath(shape, backgroundColor());
}
