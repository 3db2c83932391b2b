#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace WindowPlacement {

// Where a window of this size goes to be centred in the available area; a window larger than the area keeps its
// top-left corner (and so its title bar) inside it.
QRect centredIn(const QRect &available, const QSize &size);

// The frame the window manager put around the window; none before it has one, or while Qt reads it half-made
// (negative margins) as the window manager takes the window in.
QMargins frameMargins(const QWidget *window);

// Centres the top-level widget on the screen under the mouse pointer (the primary screen when there is none).
void centre(QWidget *window);

} // namespace WindowPlacement
