/*
 * Turns recorder readings into bar heights in two stages. updateBars normalises each reading,
 * weights it by bar position and gain, and smooths it into a target; a bar whose target moved more
 * than half a pixel gets that target as its spring's rest point. A 16 ms precise timer then calls
 * advanceAnimation, which steps every drawn height along its spring until all bars rest and the
 * timer stops. The timer runs only while animating and visible.
 */
#include "AudioWaveformView.h"

#include "Dictation/AudioRecorder.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <cmath>
#include <numbers>

namespace {

constexpr double kRisingFactor = 0.3;
constexpr double kFallingFactor = 0.6;
// Smaller moves are not worth an animation; the bar stays where it is.
constexpr double kMinimumMove = 0.5;
constexpr int kFrameIntervalMs = 16;
// Fine enough for the stiffest spring here to stay stable.
constexpr double kMaxStep = 1.0 / 480.0;
// A bar within 0.01 pixel of its rest point and slower than 0.05 pixel per second is snapped
// there.
constexpr double kRestDistance = 0.01;
constexpr double kRestSpeed = 0.05;

} // namespace

AudioWaveformView::AudioWaveformView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    m_frameTimer.setInterval(kFrameIntervalMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &AudioWaveformView::animateFrame);
    reset();
}

void AudioWaveformView::setAudioRecorder(AudioRecorder *recorder)
{
    // Drops the previous recorder's feed first, so readings from two recorders never mix.
    disconnect(m_meterConnection);
    m_recorder = recorder;
    if (recorder) {
        // The level arrives as a double; it is taken at single precision like every other level on screen.
        m_meterConnection = connect(recorder, &AudioRecorder::audioMeterChanged, this,
                                    [this](const AudioMeter &meter) { updateBars(float(meter.averagePower)); });
    }
}

void AudioWaveformView::reset(const std::optional<Heights> &gains)
{
    if (gains) {
        m_gains = *gains;
    } else {
        for (double &gain : m_gains)
            gain = kMinGain + QRandomGenerator::global()->generateDouble() * (kMaxGain - kMinGain);
    }
    m_targetHeights.fill(kMinHeight);
    m_barHeights.fill(kMinHeight);
    m_motion.fill(Motion{});
    m_animating = false;
    m_frameTimer.stop();
    update();
}

double AudioWaveformView::normalisedLevel(double level)
{
    // Written as !(level < 1.0) so that NaN also takes the full-scale branch. Example: 0.65 maps
    // to (0.65-0.3)/0.7 = 0.5.
    const double clamped = !(level < 1.0) ? 1.0 : (level < 0.0 ? 0.0 : level);
    if (clamped < kHardThreshold)
        return 0.0;
    return (clamped - kHardThreshold) / (1.0 - kHardThreshold);
}

double AudioWaveformView::centreWeight(int index)
{
    const int half = kBarCount / 2;
    // half is 6, so index 0 gives 0.6, index 6 gives 1 and index 11 gives 1-0.4*5/6, about 0.67.
    return 1.0 - 0.4 * std::abs(index - half) / double(half);
}

void AudioWaveformView::updateBars(double level)
{
    const double normalised = normalisedLevel(level);
    bool moved = false;
    for (int i = 0; i < kBarCount; ++i) {
        // Gains above 1 can take a bar past kMaxHeight: normalised 0.5, weight 1 and gain 1.9 give
        // 5+15*0.5*1.9 = 19.25, and full scale gives 33.5.
        const double raw = kMinHeight + (kMaxHeight - kMinHeight) * normalised * centreWeight(i) * m_gains[i];
        const double old = m_targetHeights[i];
        const bool falling = raw < old;
        const double factor = falling ? kFallingFactor : kRisingFactor;
        m_targetHeights[i] = raw * factor + old * (1.0 - factor);
        // Smaller changes still move the target but leave the spring's rest point alone.
        if (std::abs(m_barHeights[i] - m_targetHeights[i]) > kMinimumMove) {
            m_barHeights[i] = m_targetHeights[i];
            // A new spring takes over from where the bar is, keeping its speed, so retargeting never jerks.
            m_motion[i].spring = falling ? kFallingSpring : kRisingSpring;
            moved = true;
        }
    }
    if (moved && !m_animating) {
        m_animating = true;
        // The clock starts now, so the first frame measures from this reading. While the view is
        // hidden, showEvent starts the timer instead.
        m_frameClock.start();
        if (isVisible())
            m_frameTimer.start();
    }
}

AudioWaveformView::Heights AudioWaveformView::drawnHeights() const
{
    Heights heights;
    for (int i = 0; i < kBarCount; ++i)
        heights[i] = m_motion[i].height;
    return heights;
}

void AudioWaveformView::advanceAnimation(double seconds)
{
    // Zero, negative or NaN steps change nothing.
    if (!m_animating || !(seconds > 0.0))
        return;
    bool settled = true;
    for (int i = 0; i < kBarCount; ++i) {
        Motion &motion = m_motion[i];
        const double target = m_barHeights[i];
        // For the rising spring, the stiffness is (2π/0.3)², about 438.6, and the damping is
        // 4π*0.7/0.3, about 29.3.
        const double stiffness = std::pow(2.0 * std::numbers::pi / motion.spring.response, 2.0);
        const double damping = 4.0 * std::numbers::pi * motion.spring.dampingFraction / motion.spring.response;
        // Integrates in substeps of at most 1/480 s, updating velocity before height. A 16 ms
        // frame takes 8 substeps.
        for (double left = seconds; left > 0.0; left -= kMaxStep) {
            const double step = std::min(left, kMaxStep);
            const double acceleration = -stiffness * (motion.height - target) - damping * motion.velocity;
            motion.velocity += acceleration * step;
            motion.height += motion.velocity * step;
        }
        if (std::abs(motion.height - target) < kRestDistance && std::abs(motion.velocity) < kRestSpeed) {
            motion.height = target;
            motion.velocity = 0.0;
        } else {
            settled = false;
        }
    }
    if (settled) {
        m_animating = false;
        m_frameTimer.stop();
    }
    update();
}

void AudioWaveformView::animateFrame()
{
    // Real elapsed time, so a late frame moves the bars as far as they would have gone.
    const double elapsed = m_frameClock.restart() / 1000.0;
    // Capped at 0.1 s, so a long stall cannot run thousands of substeps in one frame.
    advanceAnimation(std::min(elapsed, 0.1));
}

QSize AudioWaveformView::sizeHint() const
{
    const double width = kBarCount * kBarWidth + (kBarCount - 1) * kBarSpacing;
    return {int(std::ceil(width)), int(kMaxHeight)};
}

void AudioWaveformView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 153));
    const double rowWidth = kBarCount * kBarWidth + (kBarCount - 1) * kBarSpacing;
    const double left = (width() - rowWidth) / 2.0;
    const double middle = height() / 2.0;
    for (int i = 0; i < kBarCount; ++i) {
        // A spring overshooting below zero draws nothing rather than a negative rectangle.
        const double barHeight = std::max(0.0, m_motion[i].height);
        const QRectF bar(left + i * (kBarWidth + kBarSpacing), middle - barHeight / 2.0, kBarWidth, barHeight);
        // Limits the radius to half the smaller side, so short bars stay valid rounded shapes.
        const double radius = std::min(kCornerRadius, std::min(bar.width(), bar.height()) / 2.0);
        painter.drawRoundedRect(bar, radius, radius);
    }
}

void AudioWaveformView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_animating) {
        // Restarts the clock so the time spent hidden is not replayed as motion.
        m_frameClock.start();
        m_frameTimer.start();
    }
}

void AudioWaveformView::hideEvent(QHideEvent *event)
{
    // Hidden bars need no frames; they go on from where they were when shown again.
    m_frameTimer.stop();
    QWidget::hideEvent(event);
}
