/*
 * Builds a rating row: a caption label followed by maxRating circle marks of 8 by 8, the first
 * rating of them filled in filledColor and the rest outlined in emptyColor, all centred vertically
 * with 2 between items. The widget carries one accessible name holding the label and both numbers.
 */
#include "RatingView.h"

#include "Controls/AccessibleControl.h"
#include "Controls/StyledLabel.h"
#include "Controls/SymbolView.h"

#include <QHBoxLayout>

RatingView::RatingView(const QString &label, int rating, int maxRating, DesignSystem::NamedColor filledColor,
                       DesignSystem::NamedColor emptyColor, QWidget *parent)
    : QWidget(parent)
    , m_rating(rating)
{
    using namespace DesignSystem;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new StyledLabel(label, DesignSystem::font(TextStyle::caption), QPalette::PlaceholderText, this),
                      0, Qt::AlignVCenter);
    AccessibleControl::describe<RatingView>({.role = QAccessible::StaticText});
    // For example, label "Speed" with 3 of 5 is read as "Speed: 3 out of 5".
    setAccessibleName(tr("%1: %2 out of %3").arg(label).arg(rating).arg(maxRating));
    // A negative count shows no marks.
    for (int i = 0; i < maxRating; ++i) {
        // With rating 3 and maxRating 5, marks 0 to 2 are filled and 3 and 4 are empty; a rating
        // of maxRating or more fills every mark.
        const bool filled = i < rating;
        auto *mark = new SymbolView(filled ? QStringLiteral("circle.fill") : QStringLiteral("circle"), QSize(8, 8),
                                    SymbolView::named(filled ? filledColor : emptyColor), this);
        m_marks.append(mark);
        layout->addWidget(mark, 0, Qt::AlignVCenter);
    }
}
