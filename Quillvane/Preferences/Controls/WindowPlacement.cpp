#include "WindowPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace WindowPlacement {

QRect centredIn(const QRect &available, const QSize &size)
{
    QRect rect(QPoint(0, 0), size);
    rect.moveCenter(available.center());
    rect.moveLeft(qMax(rect.left(), available.left()));
    rect.moveTop(qMax(rect.top(), available.top()));
    return rect;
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
