#pragma once

#include <QWidget>

class EasedAnimation;
class ModelDownloads;
class StyledLabel;

// A model download's progress: a thin bar whose fill slides to the progress over 0.3 s, and under it the
// percentage and, when the download manager has one, the time remaining.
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
    QString percentageText() const;
    QString timeRemainingText() const;
    // Asks the manager for the time remaining again.
    void refresh();

    static QString percentage(double progress);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_model;
    double m_progress;
    ModelDownloads &m_downloads;
    EasedAnimation *m_fill;
    StyledLabel *m_percentage;
    StyledLabel *m_timeRemaining;
};
