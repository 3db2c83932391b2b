/*
 * Loads symbols from the :/Symbols SVG resources, renders them at the device's pixel size and
 * recolours them by compositing. Up to 256 rendered pixmaps are kept in a cache keyed by name,
 * pixel size and colour. paint works out the effective pixel ratio from the painter's device and
 * transform, then asks pixmap for the image.
 */
#include "SymbolIcon.h"

#include <QCache>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

QString resourcePath(const QString &name)
{
    return QStringLiteral(":/Symbols/%1.svg").arg(name);
}

} // namespace

bool SymbolIcon::exists(const QString &name)
{
    return QFile::exists(resourcePath(name));
}

QPixmap SymbolIcon::pixmap(const QString &name, QSizeF size, const QColor &color, qreal devicePixelRatio)
{
    // Example: 16×16 at ratio 2 gives 32×32 pixels, and a width of 10.3 at ratio 1.5 rounds up to
    // 16.
    const QSize pixels(int(std::ceil(size.width() * devicePixelRatio)),
                       int(std::ceil(size.height() * devicePixelRatio)));
    // A zero or negative size returns a null pixmap before the cache is touched.
    if (pixels.isEmpty())
        return {};
    static QCache<QString, QPixmap> cache(256);
    // The key carries the ARGB value in hex, so one symbol in two colours is cached twice.
    const QString key =
        QStringLiteral("%1@%2x%3:%4").arg(name).arg(pixels.width()).arg(pixels.height()).arg(color.rgba(), 0, 16);
    if (const QPixmap *cached = cache.object(key))
        return *cached;

    QSvgRenderer renderer(resourcePath(name));
    // An unknown name gives an invalid renderer and a null pixmap, and nothing is cached.
    if (!renderer.isValid())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Square drawings keep their proportions, centred in the space given.
        const QSizeF drawn = renderer.defaultSize().scaled(pixels, Qt::KeepAspectRatio);
        renderer.render(
            &painter,
            QRectF(QPointF((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2), drawn));
        // SourceIn keeps the drawing's alpha and replaces all of its colour with the given one.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    auto *result = new QPixmap(QPixmap::fromImage(image));
    // With the ratio set, the pixmap draws at its size in device-independent pixels.
    result->setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, result);
    return *result;
}

void SymbolIcon::paint(QPainter &painter, const QRectF &rect, const QString &name, const QColor &color)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The painter may be scaled (hover effects): draw at the pixels the symbol really covers.
    const qreal scale = std::sqrt(std::abs(painter.worldTransform().determinant()));
    const QPixmap image = pixmap(name, rect.size(), color, dpr * std::max<qreal>(scale, 1.0));
    if (!image.isNull())
        painter.drawPixmap(rect, image, QRectF(image.rect()));
}
