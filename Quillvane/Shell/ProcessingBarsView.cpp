/*
 * Draws a row of rounded bars whose heights come from the clock's current time alone. Each paint
 * asks the clock for seconds, phase() scales them by the style's speed, and the static barHeights
 * turns that phase into one height per bar. The frame timer only requests repaints and runs just
 * between show and hide, so nothing carries over from one frame to the next. A clock given through
 * setClock is used from the next paint on.
 */
#include "ProcessingBarsView.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// 1 January 2001 UTC, the zero of the phase, in Unix seconds.
constexpr double kReferenceDate = 978307200.0;
// Phase step from one bar to the next, in radians.
constexpr double kBarPhaseOffset = 0.35;

} // namespace

ProcessingBarsView::ProcessingBarsView(Style style, QWidget *parent)
    : QWidget(parent)
    , m_style(std::move(style))
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0 - kReferenceDate; })
{
    // Mouse events pass through the bars to whatever lies under them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A precise timer keeps the ticks close to 16 ms apart, about one display frame.
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    m_frameTimer.setInterval(kFrameIntervalMs);
    connect(&m_frameTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void ProcessingBarsView::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // Repaint at once, so a pinned clock shows even while the frame timer is stopped.
    update();
}

double ProcessingBarsView::phase() const
{
    // For example, speed 1.3 and a clock of 10 seconds give phase 13, a whole number.
    return m_clock() * m_style.speed;
}

std::vector<double> ProcessingBarsView::barHeights(const Style &style, double phase)
{
    std::vector<double> heights;
    if (style.barCount < 1)
        return heights;
    heights.reserve(style.barCount);
    // With one bar there is no row to shape; it sits at the row's end.
    const double last = std::max(1, style.barCount - 1);
    for (int i = 0; i < style.barCount; ++i) {
        // Runs from 0 at the first bar to 1 at the last; with 12 bars, bar 11 gives 11 / 11 = 1.
        const double position = i / last;
        // The sine is moved from [-1, 1] into [0, 1], and each bar lags the one before by 0.35
        // rad; at a whole-number phase, bar 0 gives (sin 0 + 1) / 2 = 0.5.
        const double wave = (std::sin(2.0 * std::numbers::pi * phase + kBarPhaseOffset * i) + 1.0) * 0.5;
        // The envelope is 1.0 at both ends (cos 0 and cos 2π) and 0.7 at position 0.5, which makes
        // the dip in the middle of the row.
        const double envelope = std::cos(2.0 * std::numbers::pi * position) * 0.15 + 0.85;
        // With the default heights 2 to 20, bar 0 at a whole-number phase gets 2 + 18 × 0.5 × 1 =
        // 11.
        heights.push_back(style.minHeight + (style.maxHeight - style.minHeight) * wave * envelope);
    }
    return heights;
}

QSize ProcessingBarsView::sizeHint() const
{
    const int count = std::max(0, m_style.barCount);
    // The default style gives 12 × 3 + 11 × 3 = 69 wide and 20 high.
    const double width = count * m_style.barWidth + std::max(0, count - 1) * m_style.spacing;
    return {int(std::ceil(width)), int(std::ceil(m_style.maxHeight))};
}

void ProcessingBarsView::paintEvent(QPaintEvent *)
{
    const std::vector<double> heights = barHeights(m_style, phase());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_style.barColor);
    const qsizetype count = qsizetype(heights.size());
    const double rowWidth = count * m_style.barWidth + std::max<qsizetype>(0, count - 1) * m_style.spacing;
    // A row wider than the widget gives a negative left, and the bars are cut off on both sides
    // alike.
    const double left = (width() - rowWidth) / 2.0;
    const double middle = height() / 2.0;
    for (qsizetype i = 0; i < count; ++i) {
        const QRectF bar(left + i * (m_style.barWidth + m_style.spacing), middle - heights[i] / 2.0, m_style.barWidth,
                         heights[i]);
        // The radius is capped at half the shorter side; a 3-wide, 2-high bar gets min(1.5, 1) =
        // 1, a pill.
        const double radius = std::min(kCornerRadius, std::min(bar.width(), bar.height()) / 2.0);
        painter.drawRoundedRect(bar, radius, radius);
    }
}

void ProcessingBarsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Frames are only requested while the view is visible; hideEvent stops them again.
    m_frameTimer.start();
}

void ProcessingBarsView::hideEvent(QHideEvent *event)
{
    m_frameTimer.stop();
    QWidget::hideEvent(event);
}
