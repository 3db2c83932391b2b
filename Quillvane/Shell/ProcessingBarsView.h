#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

// How the processing bars look and move; the defaults are the heads-up window's.
struct ProcessingBarsStyle
{
    int barCount = 12;
    QColor barColor = QColor(255, 255, 255, 153);
    double barWidth = 3.0;
    double spacing = 3.0;
    double minHeight = 2.0;
    double maxHeight = 20.0;
    // Wave cycles per second.
    double speed = 1.3;
};

// The heads-up window's "working on it" animation: a row of bars under a travelling sine wave, a little lower in the
// middle of the row than at its ends. The heights follow from the time alone, so nothing accumulates between frames;
// the view repaints every display frame while it is shown. Main thread only.
class ProcessingBarsView : public QWidget
{
    Q_OBJECT

public:
    using Style = ProcessingBarsStyle;
    static constexpr double kCornerRadius = 1.5;
    static constexpr int kFrameIntervalMs = 16;

    // Seconds since a fixed moment; only differences matter.
    using Clock = std::function<double()>;

    explicit ProcessingBarsView(Style style = {}, QWidget *parent = nullptr);

    const Style &style() const { return m_style; }
    // By default the wall clock; tests and screenshots pin the time.
    void setClock(Clock clock);
    // Wave cycles since the clock's zero.
    double phase() const;

    // The bar heights at a phase; a whole-number phase puts the wave's rising zero at the first bar. No bars for a
    // count below 1.
    static std::vector<double> barHeights(const Style &style, double phase);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Style m_style;
    Clock m_clock;
    QTimer m_frameTimer;
};
