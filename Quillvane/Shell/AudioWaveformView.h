#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <optional>

class AudioRecorder;

// The heads-up window's live level meter: twelve white bars that rise with the recorder's average input level,
// tallest in the middle, each with its own random gain so the row looks like a waveform rather than a bar graph.
// Levels below a hard threshold count as silence. Targets are smoothed (quick to fall, slower to rise) and a bar
// moves to a new height on a spring, only when it is more than half a pixel away. The bars are centred in the view
// and may grow past a 20-pixel row; give the view room above and below. Main thread only.
class AudioWaveformView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBarCount = 12;
    static constexpr double kMinHeight = 5.0;
    static constexpr double kMaxHeight = 20.0;
    static constexpr double kBarWidth = 3.0;
    static constexpr double kBarSpacing = 2.3;
    static constexpr double kCornerRadius = 1.5;
    static constexpr double kHardThreshold = 0.3;
    static constexpr double kMinGain = 0.2;
    static constexpr double kMaxGain = 1.9;

    using Heights = std::array<double, kBarCount>;

    // A spring given the way designers give one: the time it takes to settle roughly, and how much it overshoots.
    struct Spring
    {
        double response = 0.3;
        double dampingFraction = 0.7;
    };
    static constexpr Spring kRisingSpring{0.3, 0.7};
    static constexpr Spring kFallingSpring{0.4, 0.8};

    explicit AudioWaveformView(QWidget *parent = nullptr);

    // Follows the recorder's level from its next change on (not the value it holds now); null stops following.
    void setAudioRecorder(AudioRecorder *recorder);
    // Silent bars and a fresh set of gains, drawn at random unless given, as when the view is first shown.
    void reset(const std::optional<Heights> &gains = std::nullopt);

    // One level reading from 0 to 1; beyond is clamped, and not-a-number counts as full scale.
    void updateBars(double level);

    const Heights &gains() const { return m_gains; }
    // Where each bar is heading after smoothing.
    const Heights &targetHeights() const { return m_targetHeights; }
    // The height each bar was last sent to (its spring's rest point).
    const Heights &barHeights() const { return m_barHeights; }
    // The heights on screen, moving along their springs towards barHeights().
    Heights drawnHeights() const;
    bool isAnimating() const { return m_animating; }

    // Moves the drawn heights along their springs. The view's frame timer calls it; tests call it directly.
    void advanceAnimation(double seconds);

    // 0 below the threshold, rising linearly to 1 at full scale.
    static double normalisedLevel(double level);
    // 1 for the middle bar, falling to 0.6 at the ends.
    static double centreWeight(int index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Motion
    {
        double height = kMinHeight;
        double velocity = 0.0;
        Spring spring;
    };

    void animateFrame();

    QPointer<AudioRecorder> m_recorder;
    QMetaObject::Connection m_meterConnection;

    Heights m_gains{};
    Heights m_targetHeights{};
    Heights m_barHeights{};
    std::array<Motion, kBarCount> m_motion{};
    bool m_animating = false;

    QTimer m_frameTimer;
    QElapsedTimer m_frameClock;
};
