/*
 * Paints the heads-up capsule and switches its contents between three rows. setState, fed by
 * observe() from the controller's signals, picks the row. setRow shuts down the old row's pulse,
 * clock, waveform or bars before it starts the new row's, then lays out and repaints. The two
 * child views share the strip between the dot and the caption, and that strip depends on the
 * caption's width, so layoutContent runs again on every clock change and resize. The capsule, the
 * dot with its pulse, and the caption are painted here directly.
 */
#include "RecordingHUD.h"

#include "AudioWaveformView.h"
#include "ProcessingBarsView.h"
#include "Dictation/ShortcutManager.h"

#include <QApplication>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The outline's pen width, also used to inset the outline so that it stays inside the capsule.
constexpr double kBorderWidth = 0.5;

// The usual ease-in-out curve of user interfaces, (0.42, 0) (0.58, 1).
QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

bool isDigit(QChar c)
{
    // Only ASCII digits get the common digit cell; every other character keeps its own advance.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

RecordingHUD::RecordingHUD(TimerFactory &clockTimers, QWidget *parent)
    : QWidget(parent)
    , m_clock(clockTimers)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Outside the capsule the view is see-through, also when it is grabbed or rendered on its own.
    setAttribute(Qt::WA_NoSystemBackground);
    // Painting and layout use kWidth and kHeight rather than the widget's size, so the fixed size
    // keeps them in step.
    setFixedSize(kWidth, kHeight);

    // Starts from the application font, so the family follows the desktop; only the pixel size and
    // the weight are set.
    m_captionFont = QApplication::font();
    m_captionFont.setPixelSize(kCaptionPixelSize);
    m_captionFont.setWeight(QFont::Medium);

    // One swell and one shrink per loop; the dot's scale is worked out from the progress when painting.
    m_pulse.setStartValue(0.0);
    m_pulse.setEndValue(1.0);
    // One loop is 1600 ms, 800 swelling and 800 shrinking; a loop count of -1 repeats until setRow
    // stops it.
    m_pulse.setDuration(2 * kPulseHalfPeriodMs);
    m_pulse.setLoopCount(-1);
    connect(&m_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));

    // A new second can widen the caption (from "9:59" to "10:00"), so the strip is laid out again
    // before the repaint.
    m_clock.onChanged = [this] {
        layoutContent();
        update();
    };

    m_waveform = new AudioWaveformView(this);
    m_waveform->hide();
    m_processingBars = new ProcessingBarsView({}, this);
    // Both views start hidden; setRow shows only the one that belongs to the row.
    m_processingBars->hide();
    // With no row the caption is empty, so this first layout uses kCaptionMinWidth.
    layoutContent();
}

RecordingHUD::~RecordingHUD() = default;

void RecordingHUD::observe(ShortcutManager &manager)
{
    // Each signal reads both flags afresh, so the order in which the two signals arrive does not
    // matter.
    auto follow = [this, controller = &manager] { setState(controller->isRecording(), controller->isProcessing()); };
    connect(&manager, &ShortcutManager::isRecordingChanged, this, follow);
    connect(&manager, &ShortcutManager::isProcessingChanged, this, follow);
    setAudioRecorder(&manager.audioRecorder());
    // Applies the current state at once, so a HUD made in the middle of a recording shows the
    // right row without waiting for a signal.
    follow();
}

void RecordingHUD::setState(bool isRecording, bool isProcessing)
{
    // When both flags are set, recording is chosen.
    setRow(isRecording ? Row::recording : isProcessing ? Row::processing : Row::none);
}

void RecordingHUD::setAudioRecorder(AudioRecorder *recorder)
{
    m_waveform->setAudioRecorder(recorder);
}

void RecordingHUD::setRow(Row row)
{
    // A repeated state returns here, so it neither restarts the clock nor clears the waveform.
    if (row == m_row)
        return;
    if (m_row == Row::recording) {
        m_pulse.stop();
        m_clock.stop();
        m_waveform->hide();
    } else if (m_row == Row::processing) {
        m_processingBars->hide();
    }
    m_row = row;
    if (row == Row::recording) {
        // Cleared before it is shown, so levels from the last recording do not appear for a frame.
        m_waveform->reset();
        m_waveform->show();
        m_pulse.start();
        m_clock.start();
    } else if (row == Row::processing) {
        m_processingBars->show();
    }
    // Each row has a different caption and caption width, so the strip moves with the row.
    layoutContent();
    update();
}

QString RecordingHUD::caption() const
{
    switch (m_row) {
    case Row::recording:
        return m_clock.text();
    case Row::processing:
        return tr("...");
    case Row::none:
        break;
    }
    return {};
}

double RecordingHUD::dotScale() const
{
    // Outside recording, or while the pulse is not running, the dot keeps its plain size.
    if (m_row != Row::recording || m_pulse.state() != QAbstractAnimation::Running)
        return 1.0;
    const double progress = m_pulse.currentValue().toDouble();
    // Folds the loop into a triangle: progress 0.25 and 0.75 both give 0.5, and progress 0.5 gives
    // 1, where the scale reaches 1 + 0.2 × 1 = 1.2.
    const double half = progress < 0.5 ? progress * 2.0 : (1.0 - progress) * 2.0;
    // Built once and then shared by every call.
    static const QEasingCurve curve = easeInOut();
    return 1.0 + (kPulseScale - 1.0) * curve.valueForProgress(half);
}

double RecordingHUD::captionWidth(const QString &text) const
{
    const QFontMetricsF metrics(m_captionFont);
    double digitWidth = 0.0;
    for (char digit = '0'; digit <= '9'; ++digit)
        digitWidth = std::max(digitWidth, metrics.horizontalAdvance(QLatin1Char(digit)));
    double width = 0.0;
    for (const QChar c : text)
        width += isDigit(c) ? digitWidth : metrics.horizontalAdvance(c);
    return width;
}

QRectF RecordingHUD::captionRect() const
{
    // Short captions such as the ellipsis still get 28 pixels, so the strip beside them stays put.
    const double width = std::max<double>(kCaptionMinWidth, captionWidth(caption()));
    const double right = kWidth - kSidePadding;
    // Right-aligned at 160 − 12 = 148 and inset 9 from top and bottom, which leaves 22 of the 40
    // pixels in height.
    return QRectF(right - width, kVerticalPadding, width, kHeight - 2 * kVerticalPadding);
}

void RecordingHUD::layoutContent()
{
    // The bars sit centred between the dot and the caption and use the capsule's full height: loud bars may grow
    // past the row.
    const int left = kSidePadding + kDotDiameter;
    // Rounded down, so the strip never reaches into the caption by a fraction of a pixel.
    const int right = int(std::floor(captionRect().left()));
    // The strip starts at 24; with the minimum caption width, right is 120 and the strip is 96
    // wide. max keeps the width from going negative.
    const QRect middle(left, 0, std::max(0, right - left), kHeight);
    m_waveform->setGeometry(middle);
    m_processingBars->setGeometry(middle);
}

void RecordingHUD::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void RecordingHUD::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF bounds(0, 0, kWidth, kHeight);
    QPainterPath capsule;
    // A radius of half the height makes both ends full semicircles.
    capsule.addRoundedRect(bounds, kHeight / 2.0, kHeight / 2.0);
    painter.fillPath(capsule, QColor(0, 0, 0, 230));
    QLinearGradient sheen(bounds.topLeft(), bounds.bottomLeft());
    sheen.setColorAt(0.0, QColor(0, 0, 0, 242));
    sheen.setColorAt(1.0, QColor(38, 38, 38, 230));
    // The gradient is painted over the flat fill, and the two translucent layers combine.
    painter.fillPath(capsule, sheen);

    // An inner stroke: the line lies inside the capsule's outline.
    const QRectF borderRect = bounds.adjusted(kBorderWidth / 2, kBorderWidth / 2, -kBorderWidth / 2, -kBorderWidth / 2);
    painter.setPen(QPen(QColor(255, 255, 255, 77), kBorderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(borderRect, borderRect.height() / 2.0, borderRect.height() / 2.0);

    // With no row, only the empty capsule is drawn.
    if (m_row == Row::none)
        return;

    // The radius of 6 grows to 7.2 at the height of the pulse.
    const double radius = kDotDiameter / 2.0 * dotScale();
    const QPointF centre(kSidePadding + kDotDiameter / 2.0, kHeight / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor());
    painter.setOpacity(m_row == Row::processing ? kProcessingDotOpacity : 1.0);
    painter.drawEllipse(centre, radius, radius);
    // Opacity goes back to full so the caption is not dimmed with the dot.
    painter.setOpacity(1.0);

    paintCaption(painter, caption(), captionRect());
}

void RecordingHUD::paintCaption(QPainter &painter, const QString &text, const QRectF &rect) const
{
    // Digits each take the width of the widest one, so the clock does not jitter as it counts.
    const QFontMetricsF metrics(m_captionFont);
    double digitWidth = 0.0;
    for (char digit = '0'; digit <= '9'; ++digit)
        digitWidth = std::max(digitWidth, metrics.horizontalAdvance(QLatin1Char(digit)));
    painter.setFont(m_captionFont);
    painter.setPen(captionColor());
    // Uses the same digit-padded width as captionRect, so the text sits centred in the rectangle
    // that was laid out for it.
    double x = rect.left() + (rect.width() - captionWidth(text)) / 2.0;
    // Puts the midpoint between ascent and descent on the rectangle's vertical centre.
    const double baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2.0;
    for (const QChar c : text) {
        const double advance = metrics.horizontalAdvance(c);
        const double cell = isDigit(c) ? digitWidth : advance;
        // Each glyph is centred in its cell, so a narrow digit sits in the middle of a
        // widest-digit cell.
        painter.drawText(QPointF(x + (cell - advance) / 2.0, baseline), QString(c));
        x += cell;
    }
}
