#pragma once

#include <QWidget>

class EasedAnimation;
class ModelDownloads;

// A model download's progress: a thin bar whose fill slides to the progress over 0.3 s, and under it the
// percentage and, when the download manager has one, the time remaining. Painted as one piece, so that it can
// fade as a whole.
class DownloadProgressBar : public QWidget
{
    Q_OBJECT

public:
    DownloadProgressBar(const QString &modelIdentifier, double progress, ModelDownloads &downloads,
                        QWidget *parent = nullptr);

    void setProgress(double progress);
    double progress() const { return m_progress; }
    // The fill's width now, while it slides too.
    double fillWidth() const;
    QRectF trackRect() const;
    QString percentageText() const { return percentage(m_progress); }
    // Empty when the manager has no estimate.
    QString timeRemainingText() const { return m_timeRemaining; }
    // Asks the manager for the time remaining again.
    void refresh();
    void setOpacity(double opacity);

    static QString percentage(double progress);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont percentageFont() const;
    QFont timeFont() const;

    QString m_model;
    double m_progress;
    ModelDownloads &m_downloads;
    EasedAnimation *m_fill;
    QString m_timeRemaining;
    double m_opacity = 1.0;
};
