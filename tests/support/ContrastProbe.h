#pragma once

#include "Appearances.h"

#include <QColor>
#include <QList>
#include <QPalette>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

class QWidget;

// What a person sees of a window's colours, measured on its rendered pixels: every text against what lies behind
// it, and the ring that shows the keyboard focus against the control and its surroundings. WCAG 2.x AA: text at
// 4.5:1 (3:1 when large: 24 px, or 18.7 px bold), focus indicators at 3:1.
namespace ContrastProbe {

// WCAG's contrast ratio of two opaque colours, from 1 to 21.
double ratio(QRgb a, QRgb b);

// One run of text as the window draws it.
struct DrawnText
{
    QString text;
    QRect rect;          // in the rendered image's pixels
    QRgb background = 0; // the commonest colour under it
    QRgb strongest = 0;  // its pixel that stands out most from the background
    double contrast = 1;
    double required = 4.5;
    QString widget; // the widget it lies on: class and object name
};

// Every text the widget draws (labels, painted texts, buttons, placeholders), wherever a layout or a scroll area
// shows it, measured on the widget's rendering. `behind` is what shows through a translucent window (invalid:
// its own grab). A text on a disabled control needs 3:1, the rest 4.5:1 or 3:1 when large.
QList<DrawnText> textsOf(QWidget *window, const QColor &behind = QColor());

// Every text of the window reaches its ratio; the window's rendering is saved as <name>.png under the artefacts.
::testing::AssertionResult textsReadable(QWidget *window, const QString &name, const QColor &behind = QColor());

// The control, given the keyboard focus (its window made active), shows a ring that stands 3:1 apart from both its
// face and the surface around it, over at least the length of its outline.
::testing::AssertionResult focusVisible(QWidget *control);

// The widget the window gave the focus to (a step change, an opened page) shows it as focusVisible asks, also one
// that Tab does not reach.
::testing::AssertionResult focusShown(QWidget *window);

// focusVisible for every control of the window that takes the focus with Tab and is shown and enabled.
::testing::AssertionResult focusRingsVisible(QWidget *window);

// A test of the colours in one appearance, on the test desktop.
class AppearanceContrastTest : public ::testing::TestWithParam<AppearanceCase>
{
protected:
    // Needs the display, and parks the pointer in the screen's far corner: where an earlier test left it, it could
    // rest on a control (the windows open at the top left) and lift or tint it.
    void SetUp() override;

    QPalette palette() const { return DesignSystem::palette(GetParam().appearance); }
};

} // namespace ContrastProbe
