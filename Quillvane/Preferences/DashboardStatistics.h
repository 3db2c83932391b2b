#pragma once

#include <QObject>
#include <QString>

// What the productivity dashboard reads of the usage statistics, and the signal that they changed. The statistics
// manager is shown through it; tests hand in totals of their own.
class DashboardStatistics : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual qint64 totalTranscriptions() const = 0;
    // "< 1min", "10min", "1h2min".
    virtual QString formattedTimeSaved() const = 0;
    // "150 wpm", or "Calculating speed...".
    virtual QString formattedSpeed() const = 0;

signals:
    void statisticsChanged();
};
