/*
 * Dashboard statistics whose three texts are plain fields the test sets, either directly or
 * through set(), which also tells listeners that they changed.
 */
#pragma once

#include "Preferences/DashboardStatistics.h"

// Statistics texts the test sets.
class FakeDashboardStatistics : public DashboardStatistics
{
public:
    qint64 totalTranscriptions() const override { return transcriptions; }
    QString formattedTimeSaved() const override { return timeSaved; }
    QString formattedSpeed() const override { return speed; }

    void set(qint64 count, const QString &saved, const QString &wpm)
    {
        transcriptions = count;
        timeSaved = saved;
        speed = wpm;
        // Emitted once, after all three fields are set, so listeners read a consistent set;
        // writing the fields directly emits nothing.
        emit statisticsChanged();
    }

    qint64 transcriptions = 0;
    QString timeSaved = QStringLiteral("< 1min");
    QString speed = QStringLiteral("Calculating speed...");
};
