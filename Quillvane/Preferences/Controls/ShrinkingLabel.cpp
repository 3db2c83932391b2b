#include "ShrinkingLabel.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

ShrinkingLabel::ShrinkingLabel(const QFont &font, QPalette::ColorRole role, double minimumScale, QWidget *parent)
    : QWidget(parent)
    , m_minimumScale(std::clamp(minimumScale, 0.1, 1.0))
{
    setFont(font);
    setForegroundRole(role);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ShrinkingLabel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Read out whole, whatever is drawn.
    setAccessibleName(text);
    updateGeometry();
    update();
}

double ShrinkingLabel::fullWidth() const
{
    return QFontMetricsF(font()).horizontalAdvance(m_text);
}

double ShrinkingLabel::shownScale() const
{
    const double full = fullWidth();
    if (full <= width() || full <= 0)
        return 1.0;
    return std::max(m_minimumScale, width() / full);
}

QString ShrinkingLabel::shownText() const
{
    // At the smallest scale the room, measured in the full-size font, is width / scale.
    const double room = width() / shownScale();
    if (fullWidth() <= room + 0.5)
        return m_text;
    return QFontMetricsF(font()).elidedText(m_text, Qt::ElideMiddle, room);
}

QSize ShrinkingLabel::sizeHint() const
{
    return QSize(int(std::ceil(fullWidth())), int(std::ceil(QFontMetricsF(font()).height())));
}

QSize ShrinkingLabel::minimumSizeHint() const
{
    // Room for the ellipsis at the smallest size.
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(QChar(0x2026)) * m_minimumScale)),
                 int(std::ceil(metrics.height())));
}

void ShrinkingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(palette().color(foregroundRole()));
    const double scale = shownScale();
    // Scaled about the left edge's middle: the line keeps its place and its centre line.
    painter.translate(0, height() / 2.0);
    painter.scale(scale, scale);
    const double height = QFontMetricsF(font()).height();
    painter.drawText(QRectF(0, -height / 2, width() / scale, height), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}
