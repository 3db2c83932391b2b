/*
 * Measures the contrast of the text a Qt widget window shows, and whether keyboard focus is
 * visibly marked. textsOf renders the window twice. First it renders through TextRecorder, a paint
 * device whose engine draws nothing and only records each text run's box and font. Then it takes a
 * real grab, where each run's box gives its commonest colour as the background and its
 * strongest-contrasting pixel as the text colour; the run's size, weight and widget set the ratio
 * it needs. The focus checks shoot the area around a control without and with focus, and count
 * changed pixels that contrast with both the control's face and its surroundings.
 */
#include "ContrastProbe.h"

#include "DesktopServices.h"
#include "TestArtifacts.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsEffect>
#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

#include <cmath>

namespace ContrastProbe {

namespace {

// These are the required ratios: 4.5 for ordinary text, and 3 for large text, disabled text and
// focus-indication pixels.
constexpr double kText = 4.5;
constexpr double kLargeText = 3.0;
constexpr double kDisabledText = 3.0;
constexpr double kFocus = 3.0;

// A run is kept in the window's logical coordinates, with its font size converted to pixels.
struct Run
{
    QString text;
    QRectF rect;
    double pixelSize = 0;
    bool bold = false;
};

// A paint engine that draws nothing and notes every run of text: where it lands (clipped as the widgets clip it)
// and in which font. A window rendered through it tells where its texts are, also those it paints itself.
class TextRecordingEngine final : public QPaintEngine
{
public:
    TextRecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    QList<Run> runs;
    double dpi = 96;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint *, int, PolygonDrawMode) override {}
    void drawRects(const QRectF *, int) override {}
    void drawRects(const QRect *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawLines(const QLine *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawEllipse(const QRect &) override {}
    void drawPoints(const QPointF *, int) override {}
    void drawPoints(const QPoint *, int) override {}

    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        QPainter *painter = this->painter();
        const QColor pen = painter->pen().color();
        // Blank text, a fully transparent pen and near-zero opacity are skipped, since nothing
        // readable is painted.
        if (item.text().trimmed().isEmpty() || pen.alpha() == 0 || painter->opacity() < 0.01)
            return;
        const QTransform device = painter->deviceTransform();
        // The box runs from the ascent above the baseline to the descent below it, mapped by the
        // device transform into window coordinates.
        QRectF rect =
            device.mapRect(QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent()));
        if (painter->hasClipping())
            rect &= device.mapRect(painter->clipBoundingRect());
        // The system clip set by the render call also bounds the run.
        if (!systemClip().isEmpty())
            rect &= QRectF(systemClip().boundingRect());
        // Mostly out of sight (scrolled away, under an edge): nothing to read there.
        if (rect.width() < 2 || rect.height() < 0.6 * (item.ascent() + item.descent()))
            return;
        const QFont font = item.font();
        // Point sizes become pixels through the recorder's dpi; for example, 12 pt at 96 dpi gives
        // 16 px.
        const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi / 72.0;
        // Only QFont::Bold and heavier weights count as bold; DemiBold does not.
        runs.append({item.text(), rect, size, font.weight() >= QFont::Bold});
    }
};

class TextRecorder final : public QPaintDevice
{
public:
    explicit TextRecorder(QSize size)
        : m_size(size)
    {
        // The 1×1 image only supplies the screen's logical and physical dpi, so metrics and font
        // sizes agree with a real image.
        m_engine.dpi = m_reference.logicalDpiY();
    }

    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QList<Run> &runs() const { return m_engine.runs; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return int(m_size.width() * 25.4 / m_reference.logicalDpiX());
        case PdmHeightMM:
            return int(m_size.height() * 25.4 / m_reference.logicalDpiY());
        case PdmNumColors:
            return 0;
        case PdmDepth:
            return 32;
        case PdmDpiX:
            return m_reference.logicalDpiX();
        case PdmDpiY:
            return m_reference.logicalDpiY();
        case PdmPhysicalDpiX:
            return m_reference.physicalDpiX();
        case PdmPhysicalDpiY:
            return m_reference.physicalDpiY();
        case PdmDevicePixelRatio:
            // A pixel ratio of 1 keeps the recorded boxes in logical pixels; textsOf scales them
            // by the grab's ratio afterwards.
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    QImage m_reference{1, 1, QImage::Format_RGB32};
    // The engine is mutable because paintEngine() is const yet hands out the engine that collects
    // runs.
    mutable TextRecordingEngine m_engine;
};

// What the window shows, over `behind` where it is translucent.
QImage rendered(QWidget *window, const QColor &behind)
{
    // With an invalid behind colour, the grab is used on its own. Otherwise it is drawn over a
    // fill of that colour, so translucent parts show what the caller says lies beneath.
    const QImage shot = window->grab().toImage();
    if (!behind.isValid())
        return shot.convertToFormat(QImage::Format_RGB32);
    QImage image(shot.size(), QImage::Format_RGB32);
    image.setDevicePixelRatio(shot.devicePixelRatio());
    image.fill(behind);
    QPainter(&image).drawImage(QPointF(0, 0), shot);
    return image;
}

QRgb commonest(const QImage &image, const QRect &rect)
{
    // Ties go to the colour that reached the top count first in row order; an empty rect gives 0.
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int most = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const int count = ++counts[image.pixel(x, y)];
            if (count > most) {
                most = count;
                best = image.pixel(x, y);
            }
        }
    }
    return best;
}

QString describe(const QWidget *widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char(' ') + widget->objectName();
    return name;
}

std::string hex(QRgb colour)
{
    return QColor(colour).name().toStdString();
}

bool makeActive(QWidget *window)
{
    // There are up to three rounds, each waiting up to two seconds and stopping once the window is
    // active. The final state is read afresh, so a window that becomes active late still passes.
    for (int attempt = 0; attempt < 3 && !window->isActiveWindow(); ++attempt) {
        window->raise();
        window->activateWindow();
        if (QTest::qWaitForWindowActive(window, 2000))
            break;
    }
    return window->isActiveWindow();
}

} // namespace

double ratio(QRgb a, QRgb b)
{
    // Each sRGB channel is linearised, then the channels are weighted to give relative luminance.
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 offsets keep the ratio finite. White on black gives 1.05 / 0.05 = 21, and equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QList<DrawnText> textsOf(QWidget *window, const QColor &behind)
{
    // Pending events are handled first so the recorded positions and the later grab see the same
    // layout.
    QCoreApplication::processEvents();
    TextRecorder recorder(window->size());
    // Effects at rest draw their widget as it is; through them Qt would place the texts of a paint device other than
    // an image twice as far from the window's corner.
    QList<QGraphicsEffect *> effects;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (QGraphicsEffect *effect = widget->graphicsEffect(); effect && effect->isEnabled()) {
            effect->setEnabled(false);
            effects.append(effect);
        }
    }
    // This render paints nothing visible; it only fills the recorder's runs.
    window->render(&recorder, QPoint(), QRegion(),
                   QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
    // Effects are re-enabled before the grab, so the image shows the window with its effects as
    // displayed.
    for (QGraphicsEffect *effect : effects)
        effect->setEnabled(true);
    const QImage shot = rendered(window, behind);
    QList<DrawnText> texts;
    const qreal dpr = shot.devicePixelRatio();
    for (const Run &run : recorder.runs()) {
        // Runs are in logical pixels, but the grab may be denser. For example, a 10×20 run at
        // (5,5) with ratio 2 covers 20×40 at (10,10). Runs wholly outside the image are dropped.
        const QRect rect = QRectF(run.rect.topLeft() * dpr, run.rect.size() * dpr).toAlignedRect() & shot.rect();
        if (rect.isEmpty())
            continue;
        DrawnText text;
        text.text = run.text;
        text.rect = rect;
        // The commonest colour in the box counts as the background. The pixel that contrasts most
        // with it counts as the text colour, and that ratio is the run's contrast.
        text.background = commonest(shot, rect);
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const double r = ratio(shot.pixel(x, y), text.background);
                if (r > text.contrast) {
                    text.contrast = r;
                    text.strongest = shot.pixel(x, y);
                }
            }
        }
        // The widget is found at the run's centre, and the window itself stands in when no child
        // is there.
        QWidget *at = window->childAt(run.rect.center().toPoint());
        if (!at)
            at = window;
        text.widget = describe(at);
        // A run is large at 24 px, or when bold at 18.66 px. So 20 px bold needs 3 and 20 px
        // regular needs 4.5, while a disabled widget needs 3 at any size.
        const bool large = run.pixelSize >= 24 || (run.bold && run.pixelSize >= 18.66);
        text.required = !at->isEnabled() ? kDisabledText : large ? kLargeText : kText;
        texts.append(text);
    }
    return texts;
}

::testing::AssertionResult textsReadable(QWidget *window, const QString &name, const QColor &behind)
{
    const QList<DrawnText> texts = textsOf(window, behind);
    // The image is saved before any check so a failing run can be looked at; a failed save ends
    // the check.
    if (auto saved = TestArtifacts::saveImage(rendered(window, behind), name); !saved)
        return saved;
    // A window with no recorded text fails instead of passing with nothing measured.
    if (texts.isEmpty())
        return ::testing::AssertionFailure() << name.toStdString() << ": no text drawn";
    std::string faults;
    for (const DrawnText &text : texts) {
        if (text.contrast >= text.required)
            continue;
        // Ratios are cut to a few characters: 3.2172 prints as 3.21, and the requirement 4.5
        // prints as 4.5.
        faults += "\n  \"" + text.text.toStdString() + "\" (" + text.widget.toStdString() + ") " +
                  std::to_string(text.contrast).substr(0, 4) + ":1, " + hex(text.strongest) + " on " +
                  hex(text.background) + ", needs " + std::to_string(text.required).substr(0, 3);
    }
    if (faults.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name.toStdString() << ":" << faults;
}

namespace {

// The control's place shot without the focus and with it (given for the reason), and what the focus changed there.
::testing::AssertionResult ringShown(QWidget *control, Qt::FocusReason reason)
{
    QWidget *window = control->window();
    // Each enclosing scroll area scrolls the control into view with a 12-pixel margin, so its
    // surroundings are on screen.
    for (QWidget *parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(parent))
            area->ensureWidgetVisible(control, 12, 12);
    }
    if (!makeActive(window))
        return ::testing::AssertionFailure() << describe(window).toStdString() << " could not be made active";
    // Where the control is once pending layouts are done; the focus must not move it.
    control->clearFocus();
    QCoreApplication::processEvents();
    const auto placed = [&] { return QRect(control->mapTo(window, QPoint(0, 0)), control->size()); };
    const QRect bounds = placed();
    // Four extra pixels on each side, clipped to the window, are shot too, so a ring drawn outside
    // the control is captured.
    const QRect area = bounds.adjusted(-4, -4, 4, 4) & window->rect();
    const auto shot = [&] {
        QCoreApplication::processEvents();
        return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage before = shot();
    // The reason is passed on, so a widget that paints focus differently by reason is tested with
    // the one given.
    control->setFocus(reason);
    if (!control->hasFocus())
        return ::testing::AssertionFailure() << describe(control).toStdString() << " did not take the focus";
    const QImage after = shot();
    // Focus is cleared again so the next control checked starts from the same state.
    control->clearFocus();
    if (placed() != bounds)
        return ::testing::AssertionFailure() << describe(control).toStdString() << " moved when it took the focus";

    const QRect inside = bounds.translated(-area.topLeft());
    // The face is the control's commonest colour without focus.
    const QRgb face = commonest(before, inside);
    // The surface around the control: what lies just outside it.
    QHash<QRgb, int> around;
    QRgb surroundings = face;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            // Pixels within one pixel of the control's edge are skipped, so the surroundings come
            // only from outside it.
            if (inside.adjusted(-1, -1, 1, 1).contains(x, y))
                continue;
            // When the shot has no pixels outside the control, the face also stands for the
            // surroundings.
            if (++around[before.pixel(x, y)] > around.value(surroundings))
                surroundings = before.pixel(x, y);
        }
    }
    int changed = 0, againstFace = 0, againstSurroundings = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const QRgb was = before.pixel(x, y), is = after.pixel(x, y);
            // A pixel counts as changed only when its channel differences add up to 24 or more;
            // smaller shifts are ignored.
            if (std::abs(qRed(was) - qRed(is)) + std::abs(qGreen(was) - qGreen(is)) + std::abs(qBlue(was) - qBlue(is)) <
                24)
                continue;
            ++changed;
            againstFace += ratio(is, face) >= kFocus;
            againstSurroundings += ratio(is, surroundings) >= kFocus;
        }
    }
    // A two-pixel line around the control covers about twice its outline; one pixel all round is the least.
    const int outline = int(0.75 * 2 * (inside.width() + inside.height()));
    if (againstFace >= outline && againstSurroundings >= outline)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe(control).toStdString() << ": focus changed " << changed
                                         << " pixels, " << againstFace << " of them 3:1 against its face " << hex(face)
                                         << ", " << againstSurroundings << " against the surroundings "
                                         << hex(surroundings) << "; an outline needs " << outline;
}

} // namespace

::testing::AssertionResult focusVisible(QWidget *control)
{
    return ringShown(control, Qt::TabFocusReason);
}

::testing::AssertionResult focusShown(QWidget *window)
{
    if (!makeActive(window))
        return ::testing::AssertionFailure() << describe(window).toStdString() << " could not be made active";
    QWidget *focused = window->focusWidget();
    if (!focused || !focused->hasFocus())
        return ::testing::AssertionFailure() << describe(window).toStdString() << ": nothing has the focus";
    ::testing::AssertionResult result = ringShown(focused, Qt::OtherFocusReason);
    // Where the window put it, for what comes next.
    focused->setFocus(Qt::OtherFocusReason);
    return result;
}

::testing::AssertionResult focusRingsVisible(QWidget *window)
{
    std::string faults;
    // Focus moving may end widgets another one left behind.
    QList<QPointer<QWidget>> controls;
    for (QWidget *control : window->findChildren<QWidget *>())
        controls.append(control);
    for (const QPointer<QWidget> &control : std::as_const(controls)) {
        // Only enabled, visible, tab-focusable controls are checked; a control with a focus proxy
        // passes its focus on and is skipped.
        if (!control || !(control->focusPolicy() & Qt::TabFocus) || control->focusProxy() ||
            !control->isVisibleTo(window) || !control->isEnabled())
            continue;
        // Every failing control is collected, so one run reports all of them together.
        if (auto result = focusVisible(control); !result)
            faults += std::string("\n  ") + result.message();
    }
    if (faults.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe(window).toStdString() << ":" << faults;
}

void AppearanceContrastTest::SetUp()
{
    ASSERT_TRUE(DesktopServices::requireDisplay());
    // The cursor is parked in the screen's corner so hover effects do not change the measured
    // colours.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    QCoreApplication::processEvents();
}

} // namespace ContrastProbe
