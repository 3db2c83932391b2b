#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPalette>
#include <QPointF>
#include <QRectF>

#include <initializer_list>

class QImage;
class QPainter;
class QWidget;

// The look the preferences window shares. Lengths are in device-independent pixels, one per point of the design.
// Named colours (blue, green, …) come from our own light and dark table; label, background, separator and accent
// colours from the widget's QPalette, so the window follows whatever palette it is given.
namespace DesignSystem {

namespace Spacing {
constexpr int small = 12;
constexpr int medium = 16;
constexpr int large = 24;
constexpr int extraLarge = 32;
} // namespace Spacing

namespace CornerRadius {
constexpr qreal card = 16;
} // namespace CornerRadius

enum class Appearance { light, dark };

// Dark when the palette's window colour is dark.
Appearance appearance(const QPalette &palette);
Appearance appearance(const QWidget *widget);
// Complete palettes of our own for the two appearances (window, text, base, highlight, …).
QPalette palette(Appearance appearance);

enum class NamedColor { blue, green, purple, orange, red, gray };
QColor color(NamedColor name, Appearance appearance);
QColor color(NamedColor name, const QWidget *widget);
QColor withAlpha(QColor color, qreal alpha);

// WCAG's contrast ratio of two opaque colours (1 to 21); a translucent one is taken over the other.
double contrast(const QColor &a, const QColor &b);
// The colour mixed toward white (over a dark background) or black (over a light one) until it stands at least
// `ratio` apart from every background; the colour itself when it already does.
QColor standingOut(const QColor &color, std::initializer_list<QColor> backgrounds, double ratio);

// Faces that carry white text: the named colours dark enough for white text at 4.5:1, in both appearances.
QColor filledColor(NamedColor name, Appearance appearance);
// A named colour as text or a symbol on the window's light or dark surfaces, at 4.5:1 or more against them.
QColor textColor(NamedColor name, Appearance appearance);
// A disabled button: a neutral face without the accent, its text dimmer yet readable.
QColor disabledFace(Appearance appearance);
QColor disabledText(Appearance appearance);
// A button's rounded face, with a two-pixel edge where the face alone would not stand 3:1 apart from the
// window's surfaces (the dark appearance's are too close to a face that carries white text).
void paintButtonFace(QPainter &painter, const QRectF &rect, qreal radius, const QColor &face, const QPalette &palette);

// A text field's edge, drawn over the style's: 3:1 against the window and the field's inside.
void paintFieldEdge(QPainter &painter, const QRectF &rect, const QPalette &palette);

QColor primaryLabel(const QPalette &palette);
QColor secondaryLabel(const QPalette &palette);
QColor controlBackground(const QPalette &palette);
QColor windowBackground(const QPalette &palette);
QColor separator(const QPalette &palette);
QColor accent(const QPalette &palette);

namespace Colors {
QColor selectionBackground(Appearance appearance); // blue at 10%
const QColor infoLight = QColor::fromRgbF(0.91f, 0.94f, 1.0f);
const QColor successLight = QColor::fromRgbF(0.91f, 0.98f, 0.90f);
const QColor errorLight = QColor::fromRgbF(1.0f, 0.91f, 0.91f);
const QColor neutralLight = QColor::fromRgbF(0.98f, 0.98f, 0.98f);
const QColor infoDark = QColor::fromRgbF(0.15f, 0.20f, 0.35f);
const QColor successDark = QColor::fromRgbF(0.15f, 0.25f, 0.15f);
const QColor errorDark = QColor::fromRgbF(0.35f, 0.15f, 0.15f);
const QColor neutralDark = QColor::fromRgbF(0.18f, 0.18f, 0.18f);
QColor toggleOn(Appearance appearance);  // green
QColor toggleOff(Appearance appearance); // grey
} // namespace Colors

namespace Shadows {
const QColor soft = QColor::fromRgbF(0, 0, 0, 0.08f);
const QColor card = QColor::fromRgbF(0, 0, 0, 0.05f);
} // namespace Shadows

// A spring as designers give it: the time of one undamped oscillation and the share of critical damping.
struct Spring
{
    double response = 0.4;
    double dampingFraction = 0.8;
};

namespace Animations {
constexpr Spring spring{0.4, 0.8};
} // namespace Animations

// The text styles, each a fixed pixel size with its usual weight.
enum class TextStyle { largeTitle, title, title2, title3, headline, body, callout, subheadline, caption, caption2 };
int pixelSize(TextStyle style);
QFont font(TextStyle style);
QFont font(TextStyle style, QFont::Weight weight);
// The system font at a given pixel size.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospacedSystemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// The system font with a font of plain symbols before the colour emoji: a pictograph takes the text's colour.
QFont symbolFont(int pixelSize);

// A rounded rectangle with continuous corners: each corner eases out of the straight edge instead of meeting a
// circular arc at a kink, and starts a little further along the edge than a circular one of the same radius.
QPainterPath continuousRoundedRect(const QRectF &rect, qreal radius);

// A blurred shadow of the shape, drawn before the shape itself.
void paintShadow(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal radius, QPointF offset);
// The shadow of whatever the image covers (its alpha), in the colour, blurred by the radius in the image's pixels.
// The result is larger than the image by `margin` pixels on each side.
QImage blurredShadow(const QImage &image, const QColor &color, qreal radiusPixels, int *margin);

// The ring that shows which control has the keyboard focus: a 2-pixel line `inset` inside the rectangle, rounded
// like the control, in focusRingColor() for the face it is drawn on (transparent: the window's surfaces alone).
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius, const QColor &face, const QPalette &palette,
                    qreal inset = 1);
// The accent where it stands 3:1 apart from the face and the surfaces around the control; else, as on a face filled
// with the accent, the accent darkened or lightened until it does.
QColor focusRingColor(const QColor &face, const QPalette &palette);

} // namespace DesignSystem
