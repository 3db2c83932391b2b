#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

// The window's symbols: our own SVG drawings (Resources/Symbols/<name>.svg), named as the design names them
// ("gearshape", "chevron.right"), drawn in one colour at the device's pixel ratio so they stay sharp at 1× and 2×.
class SymbolIcon
{
public:
    static bool exists(const QString &name);
    // The symbol filled with the colour, sized in device-independent pixels at the given pixel ratio. Null for an
    // unknown name.
    static QPixmap pixmap(const QString &name, QSizeF size, const QColor &color, qreal devicePixelRatio);
    // Draws the symbol into the rectangle at the painter's pixel ratio.
    static void paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color);
};
