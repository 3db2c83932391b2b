/*
 * Paints one symbol centred in a fixed-size widget. Its colour is looked up through the stored
 * function at every paint, and it is scaled about the centre by m_scale. Each setter only stores
 * its value and schedules a repaint.
 */
#include "SymbolView.h"

#include "SymbolIcon.h"

#include <QPainter>

SymbolView::SymbolView(const QString &name, QSize size, ColorFor color, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size)
    , m_color(std::move(color))
    , m_iconSize(size)
{
    setFixedSize(size);
}

SymbolView::ColorFor SymbolView::role(QPalette::ColorRole role)
{
    // The palette is read when the function is called, not when it is made, so the colour follows
    // palette changes.
    return [role](const QWidget *widget) { return widget->palette().color(role); };
}

SymbolView::ColorFor SymbolView::named(DesignSystem::NamedColor color, qreal alpha)
{
    return [color, alpha](const QWidget *widget) {
        // The named colour is resolved against the widget at each call, then given the alpha.
        return DesignSystem::withAlpha(DesignSystem::color(color, widget), alpha);
    };
}

void SymbolView::setName(const QString &name)
{
    m_name = name;
    update();
}

void SymbolView::setColor(ColorFor color)
{
    m_color = std::move(color);
    update();
}

void SymbolView::setScale(double scale)
{
    m_scale = scale;
    update();
}

void SymbolView::setIconSize(QSizeF size)
{
    m_iconSize = size;
    update();
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    // Translating, scaling and translating back scales about the centre; SymbolIcon::paint reads
    // this transform to render at the enlarged pixel size.
    painter.translate(bounds.center());
    painter.scale(m_scale, m_scale);
    painter.translate(-bounds.center());
    // The icon rectangle is centred in the widget; by default it is the widget's own size.
    const QRectF icon(bounds.center() - QPointF(m_iconSize.width() / 2, m_iconSize.height() / 2), m_iconSize);
    SymbolIcon::paint(painter, icon, m_name, m_color(this));
}
