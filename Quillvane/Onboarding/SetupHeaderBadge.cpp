/*
 * Paints the setup's round badge: a tinted disc, then either the logo or the step's symbol,
 * centred over it.
 */
#include "SetupHeaderBadge.h"

#include "Preferences/Controls/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

SetupHeaderBadge::SetupHeaderBadge(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(kSize, kSize);
}

void SetupHeaderBadge::setContent(const QString &symbol, DesignSystem::NamedColor color)
{
    m_symbol = symbol;
    m_color = color;
    // Only a repaint is needed, because the badge's size is fixed.
    update();
}

void SetupHeaderBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor color = DesignSystem::color(m_color, this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DesignSystem::withAlpha(color, 0.1));
    painter.drawEllipse(QRectF(rect()));

    const QPointF centre = QRectF(rect()).center();
    if (showsLogo()) {
        // In the 80 square the centre is at 40, so the logo spans 15 to 65 on each axis, and the
        // symbol below spans 21 to 59.
        const QRectF logo(centre.x() - kLogoSize / 2.0, centre.y() - kLogoSize / 2.0, kLogoSize, kLogoSize);
        QPainterPath circle;
        circle.addEllipse(logo);
        painter.setClipPath(circle);
        // The logo is loaded from the resource at each paint. Returning here leaves the symbol
        // unpainted.
        QSvgRenderer(QStringLiteral(":/AppLogo.svg")).render(&painter, logo);
        return;
    }
    SymbolIcon::paint(painter,
                      QRectF(centre.x() - kSymbolSize / 2.0, centre.y() - kSymbolSize / 2.0, kSymbolSize, kSymbolSize),
                      m_symbol, color);
}
