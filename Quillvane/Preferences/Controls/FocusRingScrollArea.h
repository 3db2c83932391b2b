#pragma once

#include <QScrollArea>

// A scroll area that is a Tab stop of its own (the arrow keys scroll it) and shows the keyboard focus: a ring in a
// thin margin kept free around its contents, where they cannot cover it.
class FocusRingScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    explicit FocusRingScrollArea(QWidget *parent = nullptr);

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};
