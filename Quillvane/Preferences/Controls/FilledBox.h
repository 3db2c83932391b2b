#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

// A box filled with a colour worked out at each paint (so it follows the palette), rounded by the radius.
class FilledBox : public QWidget
{
public:
    using Fill = std::function<QColor(const QWidget *)>;

    FilledBox(Fill fill, qreal radius, QWidget *parent);

    // A one-pixel line in the separator colour, for a layout that divides its rows.
    static FilledBox *hairline(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Fill m_fill;
    qreal m_radius;
};
