#pragma once

#include <QAbstractButton>

// The acceptance box of the setup's last page: a ticked square in blue while checked, an empty one in the
// secondary colour otherwise, in the size of the title 3 text; a click toggles it.
class CheckboxButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CheckboxButton(QWidget *parent = nullptr);

    QString symbol() const;
    QColor symbolColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
