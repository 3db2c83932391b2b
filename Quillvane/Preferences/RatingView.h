#pragma once

#include "Controls/DesignSystem.h"

#include <QWidget>

class SymbolView;

// A label followed by a row of marks, the first `rating` of `maxRating` filled. Screen readers read the whole as
// one label, "<label>: <rating> out of <maxRating>"; its parts are not read on their own.
class RatingView : public QWidget
{
    Q_OBJECT

public:
    RatingView(const QString &label, int rating, int maxRating, DesignSystem::NamedColor filledColor,
               DesignSystem::NamedColor emptyColor, QWidget *parent = nullptr);

    int rating() const { return m_rating; }
    QList<SymbolView *> marks() const { return m_marks; }

private:
    int m_rating;
    QList<SymbolView *> m_marks;
};
