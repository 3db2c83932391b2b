/*
 * Sizes and paints a padded, rounded button whose symbol and text sit centred as one group.
 * setLook stores the symbol, the text and the two colour functions. sizeHint and paintEvent read
 * them, and the colours are evaluated afresh at each paint.
 */
#include "SetupActionButton.h"

#include "Preferences/Controls/DesignSystem.h"
#include "Preferences/Controls/SymbolIcon.h"

#include <QPainter>

namespace {

constexpr int kVerticalPadding = 10;
constexpr int kSpacing = 8;
constexpr qreal kRadius = 8;

} // namespace

SetupActionButton::SetupActionButton(int horizontalPadding, QWidget *parent)
    : QAbstractButton(parent)
    , m_horizontalPadding(horizontalPadding)
{
    setFont(DesignSystem::font(DesignSystem::TextStyle::body));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SetupActionButton::setLook(const QString &symbol, const QString &text, ColorFor foreground, ColorFor fill)
{
    m_symbol = symbol;
    m_foreground = std::move(foreground);
    m_fill = std::move(fill);
    setText(text);
    // A new text changes the button's width, so layouts are told to ask sizeHint again.
    updateGeometry();
    update();
}

int SetupActionButton::symbolSize() const
{
    return fontMetrics().height();
}

QSize SetupActionButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int width = symbolSize() + kSpacing + metrics.horizontalAdvance(text());
    return QSize(width + 2 * m_horizontalPadding, metrics.height() + 2 * kVerticalPadding);
}

void SetupActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DesignSystem::paintButtonFace(painter, QRectF(rect()), kRadius, fillColor(), palette());

    const QColor foreground = foregroundColor();
    const int symbol = symbolSize();
    const int contentWidth = symbol + kSpacing + fontMetrics().horizontalAdvance(text());
    // The symbol and text are centred as one block. Any width beyond the hint is split evenly
    // between the two sides.
    const qreal left = (width() - contentWidth) / 2.0;
    SymbolIcon::paint(painter, QRectF(left, (height() - symbol) / 2.0, symbol, symbol), m_symbol, foreground);
    painter.setPen(foreground);
    painter.drawText(QRectF(left + symbol + kSpacing, 0, width() - left - symbol - kSpacing, height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus())
        DesignSystem::paintFocusRing(painter, QRectF(rect()), kRadius, fillColor(), palette());
}
