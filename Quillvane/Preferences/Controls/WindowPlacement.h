#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace WindowPlacement {

// Where a window of this size goes to be centred in the available area; a window larger than the area keeps its
// top-left corner (and so its title bar) inside it.
QRect centredIn(const QRect &available, const QSize &size);

// Where a shown window goes when its screen, or that screen's free area, changed: no larger than the free area
// leaves room for below its frame, and where it was. What it has to give up is cut from what of it lies outside that
// area (its top or left first), so that nothing of it in the area goes and its middle stays on its screen; it never
// grows. Only a window of which nothing is left in the area is moved, centred in it. geometry: the client area.
QRect keptReachable(const QRect &geometry, const QMargins &frame, const QRect &available);

// The frame the window manager put around the window; none before it has one, or while Qt reads it half-made
// (negative margins) as the window manager takes the window in.
QMargins frameMargins(const QWidget *window);

// Centres the top-level widget on the screen under the mouse pointer (the primary screen when there is none).
void centre(QWidget *window);

} // namespace WindowPlacement
