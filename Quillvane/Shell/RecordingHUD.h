#pragma once

#include "RecordingClock.h"

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class AudioRecorder;
class AudioWaveformView;
class ProcessingBarsView;
class ShortcutManager;

// The content of the heads-up window: a dark capsule that shows, while the controller records, a pulsing red dot,
// the live level bars and a clock from 0:00; while it processes, a dimmed dot, the processing animation and an
// ellipsis; otherwise nothing. Recording wins when both are set. The clock and the bars start afresh each time the
// recording row comes up. Nothing is written back to the controller. Main thread only.
class RecordingHUD : public QWidget
{
    Q_OBJECT

public:
    enum class Row {
        none,
        recording,
        processing,
    };

    static constexpr int kWidth = 160;
    static constexpr int kHeight = 40;
    static constexpr int kVerticalPadding = 9;
    static constexpr int kSidePadding = 12;
    static constexpr int kDotDiameter = 12;
    static constexpr int kCaptionMinWidth = 28;
    static constexpr int kCaptionPixelSize = 12;
    static constexpr double kPulseScale = 1.2;
    static constexpr int kPulseHalfPeriodMs = 800;
    static constexpr double kProcessingDotOpacity = 0.7;

    static QColor dotColor() { return QColor(255, 59, 48); }
    // Bright enough that the small full stops of the ellipsis read 4.5:1 on the capsule.
    static QColor captionColor() { return QColor(255, 255, 255, 204); }

    // The clock runs on the given timers (tests move them by hand), which must outlive the view.
    explicit RecordingHUD(TimerFactory &clockTimers, QWidget *parent = nullptr);
    ~RecordingHUD() override;

    // Follows the controller's recording and processing state and its recorder's level from now on.
    void observe(ShortcutManager &manager);
    // What observe() feeds in; also for tests and previews.
    void setState(bool isRecording, bool isProcessing);
    void setAudioRecorder(AudioRecorder *recorder);

    Row row() const { return m_row; }
    // The clock while recording, the ellipsis while processing, empty otherwise.
    QString caption() const;
    const RecordingClock &clock() const { return m_clock; }
    double dotScale() const;
    AudioWaveformView *waveform() const { return m_waveform; }
    ProcessingBarsView *processingBars() const { return m_processingBars; }

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setRow(Row row);
    void layoutContent();
    QRectF captionRect() const;
    double captionWidth(const QString &text) const;
    void paintCaption(QPainter &painter, const QString &text, const QRectF &rect) const;

    Row m_row = Row::none;
    RecordingClock m_clock;
    QVariantAnimation m_pulse;
    QFont m_captionFont;
    AudioWaveformView *m_waveform = nullptr;
    ProcessingBarsView *m_processingBars = nullptr;
};
