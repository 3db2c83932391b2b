#pragma once

#include <QWidget>

class DashboardStatistics;
class StatCardFullWidth;

// The productivity dashboard at the top of the General section: "📊 Your Productivity" over the Time Saved and
// Speed cards, on a rounded panel. It follows the statistics as they change.
class DashboardViewFullWidth : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardViewFullWidth(DashboardStatistics &statistics, QWidget *parent = nullptr);

    StatCardFullWidth *timeSavedCard() const { return m_timeSaved; }
    StatCardFullWidth *speedCard() const { return m_speed; }

    // The line under a card's value: the card's own invitation before the first transcription, then the count.
    static QString subtitle(qint64 transcriptions, const QString &invitation);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    DashboardStatistics &m_statistics;
    StatCardFullWidth *m_timeSaved;
    StatCardFullWidth *m_speed;
};
