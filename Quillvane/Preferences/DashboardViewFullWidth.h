#pragma once

#include <QWidget>

class StatsManager;
class StatCardFullWidth;

// The productivity dashboard at the top of the General section: "📊 Your Productivity" over the Time Saved and
// Speed cards, on a rounded panel. It follows the statistics manager's totals as they change.
class DashboardViewFullWidth : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardViewFullWidth(StatsManager &statsManager, QWidget *parent = nullptr);

    StatCardFullWidth *timeSavedCard() const { return m_timeSaved; }
    StatCardFullWidth *speedCard() const { return m_speed; }

    // The line under a card's value: the card's own invitation before the first transcription, then the count.
    static QString subtitle(qint64 transcriptions, const QString &invitation);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    StatsManager &m_statsManager;
    StatCardFullWidth *m_timeSaved;
    StatCardFullWidth *m_speed;
};
