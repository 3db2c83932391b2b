#include "WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace WindowPlacement {

namespace {

// One side of a window, [start, start + length), cut to the room's length when it is longer: first what lies before
// the room, then what lies after it. What lies outside is at least the excess, so nothing inside the room is cut.
std::pair<int, int> cutTo(int start, int length, int roomStart, int roomLength)
{
    const int excess = length - roomLength;
    if (excess <= 0)
        return {start, length};
    return {start + std::clamp(roomStart - start, 0, excess), roomLength};
}

} // namespace

QRect centredIn(const QRect &available, const QSize &size)
{
    QRect rect(QPoint(0, 0), size);
    rect.moveCenter(available.center());
    rect.moveLeft(qMax(rect.left(), available.left()));
    rect.moveTop(qMax(rect.top(), available.top()));
    return rect;
}

QRect keptReachable(const QRect &geometry, const QMargins &frame, const QRect &available)
{
    const QRect room = available - frame;
    const auto [x, width] = cutTo(geometry.x(), geometry.width(), room.x(), std::max(room.width(), 1));
    const auto [y, height] = cutTo(geometry.y(), geometry.height(), room.y(), std::max(room.height(), 1));
    QRect kept(x, y, width, height);
    const QRect placed = kept.marginsAdded(frame);
    if (!available.intersects(placed))
        kept.moveTopLeft(centredIn(available, placed.size()).topLeft() + QPoint(frame.left(), frame.top()));
    return kept;
}

QMargins frameMargins(const QWidget *window)
{
    const QMargins frame = window && window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    return frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0 ? QMargins() : frame;
}

void centre(QWidget *window)
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is known only once the window manager has decorated the window; before that the client size is
    // the best guess.
    const QSize frame = window->frameGeometry().size().expandedTo(window->size());
    window->move(centredIn(screen->availableGeometry(), frame).topLeft());
}

} // namespace WindowPlacement
