/*
 * Keeps a 2-pixel margin between the scroll area's edge and its viewport and paints the focus ring
 * into it after the area's own painting. A repaint on each focus change makes the ring appear and
 * vanish.
 */
#include "FocusRingScrollArea.h"

#include "DesignSystem.h"

#include <QEvent>
#include <QPainter>

namespace {

constexpr int kMargin = 2;
constexpr qreal kRadius = 4;

} // namespace

FocusRingScrollArea::FocusRingScrollArea(QWidget *parent)
    : QScrollArea(parent)
{
    setViewportMargins(kMargin, kMargin, kMargin, kMargin);
}

bool FocusRingScrollArea::event(QEvent *event)
{
    // The area's own paint event covers its frame and the margin; the viewport paints the rest.
    const bool handled = QScrollArea::event(event);
    // Painted after the base class, so the ring lies over the frame; a transparent face measures
    // its colour against the window's surfaces alone.
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        DesignSystem::paintFocusRing(painter, QRectF(rect()), kRadius, Qt::transparent, palette());
    }
    return handled;
}

void FocusRingScrollArea::focusInEvent(QFocusEvent *event)
{
    QScrollArea::focusInEvent(event);
    // The ring depends on hasFocus(), which paint cannot see change by itself.
    update();
}

void FocusRingScrollArea::focusOutEvent(QFocusEvent *event)
{
    QScrollArea::focusOutEvent(event);
    update();
}
