#pragma once

#include "DesignSystem.h"

#include <QWidget>

class StyledLabel;

// A line that says what went wrong, such as why a press was refused, optionally after a symbol. Screen readers hear it
// when it shows: it is read as an alert named by its text, its parts are not read on their own. (Qt 6.4's AT-SPI
// bridge drops alert events; an alert that starts showing is what reaches a screen reader.)
class AlertLine : public QWidget
{
    Q_OBJECT

public:
    AlertLine(const QFont &font, DesignSystem::NamedColor color, QWidget *parent = nullptr);

    // A symbol before the text, in the text's colour.
    void addSymbol(const QString &name, QSize size);
    StyledLabel *label() const { return m_label; }
    QString text() const;
    void setText(const QString &text);

    // Shows the line; one that already shows is shown anew, so that a screen reader says it again: the same thing
    // happened once more.
    void announce();

private:
    DesignSystem::NamedColor m_color;
    StyledLabel *m_label;
};
