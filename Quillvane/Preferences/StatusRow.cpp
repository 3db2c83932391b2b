/*
 * Shows a title and a coloured value in a rounded row and keeps the value's colour right as the
 * palette changes. The colour is stored as a function rather than a QColor. applyColor reruns it
 * against this row on setValue and on each PaletteChange, so a switch between light and dark
 * recolours the value with no help from the caller.
 */
#include "StatusRow.h"

#include "Controls/DesignSystem.h"
#include "Controls/StyledLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

StatusRow::StatusRow(const QString &title, const QString &value, ColorFor color, QWidget *parent)
    : QWidget(parent)
{
    using namespace DesignSystem;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    m_title = new StyledLabel(title, DesignSystem::font(TextStyle::body), QPalette::PlaceholderText, this);
    m_value = new StyledLabel(value, DesignSystem::font(TextStyle::body, QFont::Medium), QPalette::WindowText, this);
    m_title->setObjectName(QStringLiteral("statusTitle"));
    m_value->setObjectName(QStringLiteral("statusValue"));
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    layout->addStretch();
    layout->addWidget(m_value, 0, Qt::AlignVCenter);
    // Goes through setValue so the first colour is applied the same way as every later one.
    setValue(value, std::move(color));
}

QString StatusRow::title() const
{
    return m_title->text();
}

QString StatusRow::value() const
{
    return m_value->text();
}

QColor StatusRow::valueColor() const
{
    return m_value->palette().color(QPalette::WindowText);
}

void StatusRow::setValue(const QString &value, ColorFor color)
{
    m_value->setText(value);
    m_color = std::move(color);
    applyColor();
}

void StatusRow::applyColor()
{
    // Writes the colour into the value label's own palette; that changes the child's palette, not
    // the row's, so it raises no further PaletteChange here.
    QPalette p = m_value->palette();
    p.setColor(QPalette::WindowText, m_color(this));
    m_value->setPalette(p);
}

void StatusRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColor();
}

void StatusRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The row's box uses the window background, resolved on each paint.
    painter.fillPath(DesignSystem::continuousRoundedRect(QRectF(rect()), 6), DesignSystem::windowBackground(palette()));
}
