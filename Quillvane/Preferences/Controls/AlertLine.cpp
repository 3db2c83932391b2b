/*
 * Builds a hidden alert line around a word-wrapped label and reveals it through announce, whose
 * fresh show is what screen readers pick up.
 */
#include "AlertLine.h"

#include "AccessibleControl.h"
#include "StyledLabel.h"
#include "SymbolView.h"

#include <QHBoxLayout>

AlertLine::AlertLine(const QFont &font, DesignSystem::NamedColor color, QWidget *parent)
    : QWidget(parent)
    , m_color(color)
{
    AccessibleControl::describe<AlertLine>({
        .role = QAccessible::AlertMessage,
        .name = [](const QWidget *w) { return static_cast<const AlertLine *>(w)->text(); },
    });
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new StyledLabel(QString(), font, color, this);
    m_label->setWordWrap(true);
    layout->addWidget(m_label, 1, Qt::AlignVCenter);
    // It starts hidden, so the first announce is a real show.
    hide();
}

void AlertLine::addSymbol(const QString &name, QSize size)
{
    // Index 0 puts the symbol before the label; stretch 0 keeps it at its own size while the label
    // takes the width.
    static_cast<QHBoxLayout *>(layout())->insertWidget(0, new SymbolView(name, size, SymbolView::named(m_color), this),
                                                       0, Qt::AlignVCenter);
}

QString AlertLine::text() const
{
    return m_label->text();
}

void AlertLine::setText(const QString &text)
{
    m_label->setText(text);
}

void AlertLine::announce()
{
    if (isVisible())
        hide();
    show();
}
