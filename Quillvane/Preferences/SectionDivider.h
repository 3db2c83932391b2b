#pragma once

#include <QWidget>

// The divider between the cards of a section: an elegant hairline at 15% with 12 of space above and below.
class SectionDivider : public QWidget
{
    Q_OBJECT

public:
    explicit SectionDivider(QWidget *parent = nullptr);
};
