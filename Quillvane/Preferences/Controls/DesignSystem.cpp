/*
 * Holds the window's colours, fonts and shapes and paints its shared decorations. Colours follow
 * the palette's window lightness (light or dark). WCAG contrast checks them, and standingOut
 * adjusts them: button edges, field edges, focus rings and dark-appearance text move toward white
 * or black until they stand far enough from the window, the controls and tinted cards. Shapes are
 * continuous rounded rectangles. Shadows are the shape's mask blurred by three box-blur rounds and
 * cached as images.
 */
#include "DesignSystem.h"

#include <QApplication>
#include <QCache>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace DesignSystem {

namespace {

struct NamedPair
{
    QColor light;
    QColor dark;
};

// The standard colours, each in its light and its dark form.
const NamedPair &pair(NamedColor name)
{
    // The rows are indexed by the NamedColor's value, so they must follow the enum's order.
    static const NamedPair pairs[] = {
        {QColor(0, 122, 255), QColor(10, 132, 255)},    // blue
        {QColor(52, 199, 89), QColor(48, 209, 88)},     // green
        {QColor(175, 82, 222), QColor(191, 90, 242)},   // purple
        {QColor(255, 149, 0), QColor(255, 159, 10)},    // orange
        {QColor(255, 59, 48), QColor(255, 69, 58)},     // red
        {QColor(142, 142, 147), QColor(152, 152, 157)}, // grey
    };
    return pairs[static_cast<int>(name)];
}

// Three box blurs in a row come close to a Gaussian of the same spread.
void boxBlurAlpha(std::vector<int> &alpha, int width, int height, int radius)
{
    if (radius < 1)
        return;
    std::vector<int> line(std::max(width, height));
    // One pass blurs count lines of length values with a running window of 2·radius+1 samples,
    // repeating the edge values beyond the ends. The sum is seeded once, then each step adds the
    // sample entering and drops the one leaving, so the cost does not grow with the radius.
    // Results go through line so that no read sees a value already blurred in this line.
    const auto pass = [&](int count, int length, auto at) {
        for (int i = 0; i < count; ++i) {
            int sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += at(i, std::clamp(k, 0, length - 1));
            for (int j = 0; j < length; ++j) {
                line[j] = sum / (2 * radius + 1);
                const int out = j - radius;
                const int in = j + radius + 1;
                sum += at(i, std::min(in, length - 1)) - at(i, std::max(out, 0));
            }
            for (int j = 0; j < length; ++j)
                at(i, j) = line[j];
        }
    };
    // Each round blurs the rows, then the columns, of the same buffer.
    for (int round = 0; round < 3; ++round) {
        pass(height, width, [&](int y, int x) -> int & { return alpha[y * width + x]; });
        pass(width, height, [&](int x, int y) -> int & { return alpha[y * width + x]; });
    }
}

// The key holds the shape's size and element count but not its position, so the same shape drawn
// in different places shares one cached image.
QString shadowKey(const QPainterPath &shape, const QColor &color, qreal radius, qreal dpr)
{
    const QRectF r = shape.boundingRect();
    return QStringLiteral("%1x%2:%3:%4:%5:%6")
        .arg(r.width())
        .arg(r.height())
        .arg(shape.elementCount())
        .arg(color.rgba())
        .arg(radius)
        .arg(dpr);
}

} // namespace

Appearance appearance(const QPalette &palette)
{
    // A lightness below 128, the lower half of its 0–255 range, counts as dark.
    return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

Appearance appearance(const QWidget *widget)
{
    return appearance(widget ? widget->palette() : QApplication::palette());
}

QPalette palette(Appearance appearance)
{
    const bool dark = appearance == Appearance::dark;
    const QColor window = dark ? QColor(50, 50, 50) : QColor(236, 236, 236);
    const QColor base = dark ? QColor(30, 30, 30) : QColor(255, 255, 255);
    const QColor text = dark ? QColor(255, 255, 255, 217) : QColor(0, 0, 0, 217);
    // Secondary text reads 4.5:1 on every surface of the window, tinted cards included.
    const QColor secondary = dark ? QColor(255, 255, 255, 140) : QColor(0, 0, 0, 158);
    const QColor button = dark ? QColor(70, 70, 70) : QColor(250, 250, 250);
    // Roles left unset, including most of the Disabled group, keep what QPalette's constructor
    // derives from the window colour.
    QPalette p(window);
    // Active and Inactive get the same colours, so the window looks the same with or without
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, dark ? QColor(40, 40, 40) : QColor(244, 244, 244));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, secondary);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        // The accent: text and symbols in it read 4.5:1 on the window and the controls; in the light appearance it
        // is also the face of prominent buttons under white text, in the dark one those keep the darker filled
        // shade, and a selection's text is black on the lighter accent.
        p.setColor(group, QPalette::Highlight, dark ? QColor(80, 165, 255) : filledColor(NamedColor::blue, appearance));
        p.setColor(group, QPalette::HighlightedText, dark ? Qt::black : Qt::white);
        p.setColor(group, QPalette::Light, dark ? QColor(90, 90, 90) : Qt::white);
        p.setColor(group, QPalette::Midlight, dark ? QColor(70, 70, 70) : QColor(230, 230, 230));
        p.setColor(group, QPalette::Mid, dark ? QColor(60, 60, 60) : QColor(200, 200, 200));
        p.setColor(group, QPalette::Dark, dark ? QColor(20, 20, 20) : QColor(160, 160, 160));
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Link, textColor(NamedColor::blue, appearance));
    }
    // Each kind of disabled text takes the secondary colour.
    p.setColor(QPalette::Disabled, QPalette::WindowText, secondary);
    p.setColor(QPalette::Disabled, QPalette::Text, secondary);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, secondary);
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Button, button);
    return p;
}

QColor color(NamedColor name, Appearance appearance)
{
    return appearance == Appearance::dark ? pair(name).dark : pair(name).light;
}

QColor color(NamedColor name, const QWidget *widget)
{
    return color(name, appearance(widget));
}

QColor withAlpha(QColor color, qreal alpha)
{
    // This scales the alpha rather than replacing it: 217/255 text at 0.3 gives about 0.26.
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

namespace {

double luminance(const QColor &c)
{
    // sRGB channels are linearised and weighted as in the WCAG relative luminance; white gives 1
    // and black 0.
    const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

QColor over(const QColor &top, const QColor &bottom)
{
    // Composites top over bottom by top's alpha and drops bottom's own alpha: white at 50% over
    // black gives mid grey.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

} // namespace

double contrast(const QColor &a, const QColor &b)
{
    // A translucent b is first laid on white, and a is laid on that; white against black gives (1
    // + 0.05) / (0 + 0.05) = 21, the highest ratio.
    const QColor base = b.alpha() == 255 ? b : over(b, Qt::white);
    const double la = luminance(over(a, base));
    const double lb = luminance(base);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor standingOut(const QColor &color, std::initializer_list<QColor> backgrounds, double ratio)
{
    const auto worst = [&](const QColor &c) {
        // 21 is the largest possible ratio, so any background can only lower it.
        double least = 21;
        for (const QColor &background : backgrounds)
            least = std::min(least, contrast(c, background));
        return least;
    };
    double dark = 0;
    // The backgrounds vote: a luminance under 0.18 favours white, any other favours black; a tie
    // goes to black.
    for (const QColor &background : backgrounds)
        dark += luminance(background) < 0.18 ? 1 : -1;
    const QColor target = dark > 0 ? Qt::white : Qt::black;
    // The mix starts from the colour as laid on the first background.
    const QColor opaque = over(color, *backgrounds.begin());
    QColor mixed = opaque;
    // Moves toward the target in 5% steps and stops at the first step that reaches ratio on every
    // background, or at the target itself after 20 steps.
    for (int step = 1; step <= 20 && worst(mixed) < ratio; ++step) {
        const double t = step / 20.0;
        mixed = QColor::fromRgbF(float(opaque.redF() + (target.redF() - opaque.redF()) * t),
                                 float(opaque.greenF() + (target.greenF() - opaque.greenF()) * t),
                                 float(opaque.blueF() + (target.blueF() - opaque.blueF()) * t));
    }
    // A colour that already reaches the ratio comes back untouched, its alpha included.
    return worst(color) >= ratio ? color : mixed;
}

QColor filledColor(NamedColor name, Appearance)
{
    // White text needs a face of relative luminance 0.18 or less; the standard shades are lighter than that.
    static const QColor fills[] = {
        QColor(0, 100, 220),   // blue
        QColor(25, 128, 56),   // green
        QColor(140, 60, 190),  // purple
        QColor(184, 80, 0),    // orange
        QColor(210, 38, 38),   // red
        QColor(110, 110, 116), // grey
    };
    // The shade is the same in both appearances and is indexed like pair().
    return fills[static_cast<int>(name)];
}

QColor textColor(NamedColor name, Appearance appearance)
{
    // Light: the filled shades read 4.5:1 on white and on the window grey; dark: the standard shades lightened.
    // With room to spare: small text is drawn thinner than its colour, and it may lie on a tint of itself.
    if (appearance == Appearance::light)
        return filledColor(name, appearance).darker(130);
    // Dark: the two backgrounds have luminances of about 0.06 and 0.01, both under 0.18, so the
    // colour is lightened toward white until it reads 4.5:1 on both.
    return standingOut(color(name, appearance), {QColor(72, 72, 72), QColor(30, 30, 30)}, 4.5);
}

QColor disabledFace(Appearance appearance)
{
    return appearance == Appearance::dark ? QColor(72, 72, 72) : QColor(218, 218, 218);
}

QColor disabledText(Appearance appearance)
{
    return appearance == Appearance::dark ? QColor(170, 170, 170) : QColor(105, 105, 105);
}

namespace {

// The surfaces a control lies on: the window, the controls, and a tinted card a little away from the window.
struct Surfaces
{
    QColor window;
    QColor base;
    QColor tinted;
};

Surfaces surfaces(const QPalette &palette)
{
    const QColor window = windowBackground(palette);
    // Tinted cards are the window lightened to 130% in the dark appearance and darkened by a
    // factor of 1.05 in the light one.
    return {window, controlBackground(palette),
            appearance(palette) == Appearance::dark ? window.lighter(130) : window.darker(105)};
}

} // namespace

void paintButtonFace(QPainter &painter, const QRectF &rect, qreal radius, const QColor &face, const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(rect, radius);
    painter.fillPath(shape, face);
    const auto [window, base, tinted] = surfaces(palette);
    const QColor opaqueFace = over(face, window);
    // The edge is drawn only when the face, laid on the window, stands under 3:1 from one of the
    // three surfaces.
    if (std::min({contrast(opaqueFace, window), contrast(opaqueFace, base), contrast(opaqueFace, tinted)}) < 3.0) {
        // The edge starts from the face made opaque and is pushed until it reaches 3:1 on all
        // three surfaces.
        const QColor edge = standingOut(face.alpha() == 255 ? face : QColor(face.red(), face.green(), face.blue()),
                                        {window, base, tinted}, 3.0);
        // A 2-pixel pen on a path inset by 1 keeps the whole stroke inside rect, with the corner
        // radius shrunk to follow.
        painter.strokePath(continuousRoundedRect(rect.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1)),
                           QPen(edge, 2));
    }
    painter.restore();
}

void paintFieldEdge(QPainter &painter, const QRectF &rect, const QPalette &palette)
{
    // The edge is 30% of the text colour, strengthened where needed to 3:1 on both the window and
    // the control background.
    const QColor edge = standingOut(withAlpha(palette.color(QPalette::WindowText), 0.3),
                                    {windowBackground(palette), controlBackground(palette)}, 3.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(edge, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(rect.adjusted(1, 1, -1, -1), 3));
    painter.restore();
}

QColor primaryLabel(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondaryLabel(const QPalette &palette)
{
    return palette.color(QPalette::PlaceholderText);
}

QColor controlBackground(const QPalette &palette)
{
    return palette.color(QPalette::Base);
}

QColor windowBackground(const QPalette &palette)
{
    return palette.color(QPalette::Window);
}

QColor separator(const QPalette &palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.12);
}

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

namespace Colors {

QColor selectionBackground(Appearance appearance)
{
    return withAlpha(color(NamedColor::blue, appearance), 0.1);
}

// The tracks stand 3:1 apart from the cards and the window they lie on, also where their gradient fades to 80%.
QColor toggleOn(Appearance appearance)
{
    return appearance == Appearance::dark ? color(NamedColor::green, appearance)
                                          : filledColor(NamedColor::green, appearance);
}

QColor toggleOff(Appearance appearance)
{
    return appearance == Appearance::dark ? QColor(150, 150, 156) : QColor(104, 104, 110);
}

} // namespace Colors

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::caption:
    case TextStyle::caption2:
        return 10;
    }
    // Only a value outside the enum reaches this line; it gets the body size.
    return 13;
}

QFont font(TextStyle style)
{
    // Only headline differs from body, by weight: the same 13 pixels, demi-bold.
    return font(style, style == TextStyle::headline ? QFont::DemiBold : QFont::Normal);
}

QFont font(TextStyle style, QFont::Weight weight)
{
    return systemFont(pixelSize(style), weight);
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    // Emoji in colour: left to itself the fallback may pick a monochrome symbol font first. The family the system
    // font resolves to stays first (an alias such as "Sans Serif" would not), so only what it lacks comes from the
    // emoji font.
    f.setFamilies({QFontInfo(f).family(), QStringLiteral("Noto Color Emoji")});
    f.setWeight(weight);
    return f;
}

QFont symbolFont(int pixelSize)
{
    QFont f = systemFont(pixelSize);
    // Characters the system font lacks try DejaVu Sans before the emoji font.
    f.setFamilies({QFontInfo(f).family(), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Color Emoji")});
    return f;
}

QFont monospacedSystemFont(int pixelSize, QFont::Weight weight)
{
    // It starts from the platform's fixed-pitch font, not the application font, and gets no emoji
    // fallback.
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    // The curve leaves the edge 1.528 radii before the corner (a circular corner: 1 radius) and its control points
    // sit close to the corner, so the curvature rises smoothly from the straight edge. The middle of the curve lies
    // where a circular arc of the same radius has its middle.
    const qreal limit = std::min(rect.width(), rect.height()) / 2;
    // The extent is capped at half the shorter side so that opposite corners never overlap; scale
    // shrinks the control points by the same ratio.
    const qreal extent = std::min(radius * 1.528, limit);
    // E.g. 100 by 20 with radius 10: limit 10, extent min(15.28, 10) = 10, scale 10 / 15.28 ≈
    // 0.65, and control ≈ 10 × 0.2717 × 0.65 ≈ 1.8.
    const qreal scale = radius > 0 ? extent / (radius * 1.528) : 0;
    const qreal control = radius * 0.2717 * scale;
    // A zero or negative radius gives a plain rectangle.
    if (extent <= 0) {
        path.addRect(rect);
        return path;
    }
    const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    // The path starts where the top edge leaves the top-left corner and runs clockwise, each time
    // a straight edge and then a cubic corner.
    path.moveTo(l + extent, t);
    path.lineTo(r - extent, t);
    path.cubicTo(r - control, t, r, t + control, r, t + extent);
    path.lineTo(r, b - extent);
    path.cubicTo(r, b - control, r - control, b, r - extent, b);
    path.lineTo(l + extent, b);
    path.cubicTo(l + control, b, l, b - control, l, b - extent);
    path.lineTo(l, t + extent);
    path.cubicTo(l, t + control, l + control, t, l + extent, t);
    path.closeSubpath();
    return path;
}

QColor focusRingColor(const QColor &face, const QPalette &palette)
{
    const auto [window, base, tinted] = surfaces(palette);
    const QColor ring = accent(palette);
    // A transparent or invalid face leaves the ring on the surfaces alone; otherwise the ring must
    // also stand 3:1 from the face laid on the window.
    if (!face.isValid() || face.alpha() == 0)
        return standingOut(ring, {window, base, tinted}, 3.0);
    return standingOut(ring, {over(face, window), window, base, tinted}, 3.0);
}

void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QColor &face, const QPalette &palette,
                    qreal inset)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks by the inset so that the ring follows the inset outline.
    painter.strokePath(
        continuousRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max<qreal>(0, radius - inset)),
        QPen(focusRingColor(face, palette), 2));
    painter.restore();
}

void paintShadow(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal radius, QPointF offset)
{
    if (shape.isEmpty() || color.alpha() == 0)
        return;
    // Without a paint device the pixel ratio is taken as 1.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF bounds = shape.boundingRect();
    // The margin leaves room around the shape for the blur: radius 6 gives ceil(12) + 1 = 13
    // logical pixels on each side.
    const int margin = int(std::ceil(radius * 2)) + 1;

    // The cache holds up to 64 images at cost 1 each, and it owns and deletes them.
    static QCache<QString, QImage> cache(64);
    const QString key = shadowKey(shape, color, radius, dpr);
    QImage *image = cache.object(key);
    if (!image) {
        // The mask is sized in device pixels: a 100 by 40 shape with margin 13 at ratio 2 gives
        // 252 by 132.
        const QSize size = (bounds.size() + QSizeF(2 * margin, 2 * margin)).toSize() * dpr;
        QImage mask(size, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QPainter p(&mask);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(dpr, dpr);
            // Shifting by the margin less the shape's origin puts the shape's bounds at (margin,
            // margin) in the mask.
            p.translate(margin - bounds.left(), margin - bounds.top());
            p.fillPath(shape, Qt::black);
        }
        int extra = 0;
        image = new QImage(blurredShadow(mask, color, radius * dpr, &extra));
        // The mask has room for the blur already: cut the extra margin away again.
        *image = image->copy(extra, extra, size.width(), size.height());
        // The ratio makes drawImage paint the image at logical size.
        image->setDevicePixelRatio(dpr);
        cache.insert(key, image);
    }
    // Subtracting the margin lays the image's shape exactly over the shape, moved by offset.
    painter.drawImage(bounds.topLeft() + offset - QPointF(margin, margin), *image);
}

QImage blurredShadow(const QImage &image, const QColor &color, qreal radiusPixels, int *margin)
{
    // E.g. 12 device pixels gives blur 6 and pad 3 × 6 + 1 = 19, which leaves room for three
    // rounds that each reach 6 pixels out.
    const int blur = std::max(0, int(std::round(radiusPixels / 2)));
    const int pad = blur * 3 + 1;
    *margin = pad;
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QSize size(source.width() + 2 * pad, source.height() + 2 * pad);
    std::vector<int> alpha(std::size_t(size.width()) * size.height(), 0);
    // Only the source's alpha is used; its colours are ignored.
    for (int y = 0; y < source.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < source.width(); ++x)
            alpha[std::size_t(y + pad) * size.width() + x + pad] = qAlpha(line[x]);
    }
    // A shadow radius spreads about twice as far as one box pass of the same size.
    boxBlurAlpha(alpha, size.width(), size.height(), blur);
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // The blurred coverage is scaled by the colour's own alpha, then premultiplied as the
            // image format needs.
            const int a = alpha[std::size_t(y) * size.width() + x] * color.alpha() / 255;
            line[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
        }
    }
    return result;
}

} // namespace DesignSystem
