/*
 * Builds a dashboard stat card once in its constructor: a coloured symbol, a column with the title
 * row, the value and the subtitle, and a tinted rounded background painted by paintEvent.
 * Afterwards only the value and subtitle change through their setters; the title and optional note
 * stay fixed. Every colour comes from the one NamedColor resolved against this widget, and
 * shadowShape, in parent coordinates, lets the parent paint the shadow outside the card's bounds.
 */
#include "StatCardFullWidth.h"

#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

StatCardFullWidth::StatCardFullWidth(const QString &icon, const QString &title, const QString &value,
                                     const QString &subtitle, DesignSystem::NamedColor color,
                                     const std::optional<QString> &note, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    using namespace DesignSystem;
    // Expanding horizontally so the card spans its row; the height follows its content.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);

    auto *symbol = new SymbolView(icon, QSize(36, 36), SymbolView::named(color), this);
    // The symbol view stays 36 by 36 while its glyph is drawn at the large title's pixel size.
    const qreal glyph = pixelSize(TextStyle::largeTitle);
    symbol->setIconSize(QSizeF(glyph, glyph));
    layout->addWidget(symbol, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_title = new StyledLabel(title, DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, this);
    titleRow->addWidget(m_title, 0, Qt::AlignVCenter);
    // An empty note counts as none, so m_note stays null and no parentheses show.
    if (note && !note->isEmpty()) {
        m_note = new StyledLabel(tr("(%1)").arg(*note), DesignSystem::font(TextStyle::body), QPalette::PlaceholderText,
                                 this);
        titleRow->addWidget(m_note, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch();
    column->addLayout(titleRow);
    m_value = new StyledLabel(value, DesignSystem::font(TextStyle::title, QFont::Bold), QPalette::WindowText, this);
    column->addWidget(m_value);
    m_subtitle = new StyledLabel(subtitle, DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, this);
    m_subtitle->setWordWrap(true);
    // At most two lines; a longer text is cut after the second.
    m_subtitle->setMaximumHeight(2 * m_subtitle->fontMetrics().lineSpacing());
    m_subtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_subtitle);
    // Stretch factor 1 gives the text column all the spare width beside the symbol.
    layout->addLayout(column, 1);
}

QString StatCardFullWidth::titleRowText() const
{
    // Example: title "Words" with note "today" gives "Words (today)", since the note label already
    // holds the parentheses.
    return m_note ? m_title->text() + QLatin1Char(' ') + m_note->text() : m_title->text();
}

QString StatCardFullWidth::value() const
{
    return m_value->text();
}

void StatCardFullWidth::setValue(const QString &value)
{
    m_value->setText(value);
}

QString StatCardFullWidth::subtitle() const
{
    return m_subtitle->text();
}

void StatCardFullWidth::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
}

QColor StatCardFullWidth::color() const
{
    return DesignSystem::color(m_color, this);
}

QPainterPath StatCardFullWidth::shadowShape() const
{
    // geometry() rather than rect(), so the path sits where the card sits within its parent.
    return DesignSystem::continuousRoundedRect(QRectF(geometry()), kCornerRadius);
}

QColor StatCardFullWidth::shadowColor() const
{
    return DesignSystem::withAlpha(color(), 0.15);
}

void StatCardFullWidth::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline's half-pixel inset keeps its whole width inside the card.
    const QPainterPath shape =
        DesignSystem::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius);
    // The fill uses 5% of the colour and the outline 20%; shadowColor uses 15%.
    painter.fillPath(shape, DesignSystem::withAlpha(color(), 0.05));
    painter.strokePath(shape, QPen(DesignSystem::withAlpha(color(), 0.2), 1));
}
