#pragma once

#include "DesignSystem.h"

#include <QPushButton>

// A push button drawn in the window's own colours, whatever the widget style would make of a palette (Fusion
// lightens a button colour into a pale gradient): bordered (a light face with a grey edge), prominent (white text
// on a named colour's filled shade) or borderless (the text alone, in the named colour). Disabled, it has a neutral
// face and a dimmer text, without the colour.
class PushButton : public QPushButton
{
    Q_OBJECT

public:
    enum class Look { bordered, prominent, borderless };

    PushButton(const QString &text, Look look, DesignSystem::NamedColor color = DesignSystem::NamedColor::blue,
               QWidget *parent = nullptr);

    Look look() const { return m_look; }
    // What is painted under the text (transparent when borderless) and the text's colour, in the current state.
    QColor faceColor() const;
    QColor labelColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    DesignSystem::NamedColor m_color;
};
