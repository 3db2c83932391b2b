/*
 * Builds a card's header row: a square symbol as tall as the title 3 pixel size, in the
 * placeholder-text colour, then a semibold title 3 label, 8 apart and centred vertically. The
 * trailing stretch keeps both at the left.
 */
#include "SectionHeader.h"

#include "Controls/DesignSystem.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"

#include <QHBoxLayout>

QWidget *sectionHeader(const QString &icon, const QString &title, QWidget *parent)
{
    using namespace DesignSystem;
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const int size = pixelSize(TextStyle::title3);
    layout->addWidget(new SymbolView(icon, QSize(size, size), SymbolView::role(QPalette::PlaceholderText), row), 0,
                      Qt::AlignVCenter);
    layout->addWidget(
        new StyledLabel(title, DesignSystem::font(TextStyle::title3, QFont::DemiBold), QPalette::WindowText, row), 0,
        Qt::AlignVCenter);
    layout->addStretch();
    return row;
}
