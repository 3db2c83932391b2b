/*
 * Keeps each model's state in plain maps that the test can edit directly, answers every
 * ModelDownloads query from those maps, and records every start and cancel request in order. A
 * start or cancel changes the maps only once the event loop runs, so a test must spin the loop
 * before it checks isDownloading. setProgress and markDownloaded change state and emit
 * downloadsChanged at once.
 */
#pragma once

#include "Preferences/ModelDownloads.h"

#include <QMap>
#include <QMetaObject>
#include <QSet>
#include <QStringList>

// A download manager's state that the test sets. Like the manager, it ignores a start for a model that is on disk or
// downloading, and publishes starts and cancels on the next turn of the event loop.
class FakeModelDownloads : public ModelDownloads
{
public:
    bool isDownloaded(const QString &model) const override { return downloaded.contains(model); }
    // A model that was never mentioned reads as not downloading, with progress 0.
    bool isDownloading(const QString &model) const override { return downloading.value(model, false); }
    double downloadProgress(const QString &model) const override { return progress.value(model, 0.0); }
    std::optional<QString> estimatedTimeRemaining(const QString &model) const override
    {
        return timeRemaining.contains(model) ? std::optional(timeRemaining.value(model)) : std::nullopt;
    }

    std::optional<QString> failureMessage(const QString &model) const override
    {
        return failures.contains(model) ? std::optional(failures.value(model)) : std::nullopt;
    }

    void startDownload(const QString &model) override
    {
        // Recorded before the check, so a start that is ignored still shows up in started.
        started << model;
        if (isDownloaded(model) || isDownloading(model))
            return;
        QMetaObject::invokeMethod(
            this,
            [this, model] {
                downloading[model] = true;
                progress[model] = 0.0;
                // Clears any earlier failure, so a retried model has no message once the start
                // lands.
                failures.remove(model);
                emit downloadsChanged();
            },
            Qt::QueuedConnection);
    }

    void cancelDownload(const QString &model) override
    {
        // Recorded and queued even for a model that is not downloading; the queued step then
        // stores false for it in downloading.
        cancelled << model;
        QMetaObject::invokeMethod(
            this,
            [this, model] {
                downloading[model] = false;
                progress.remove(model);
                timeRemaining.remove(model);
                emit downloadsChanged();
            },
            Qt::QueuedConnection);
    }

    void setProgress(const QString &model, double value, const std::optional<QString> &remaining)
    {
        progress[model] = value;
        // A nullopt remaining removes the stored estimate, so estimatedTimeRemaining turns back to
        // nullopt.
        if (remaining)
            timeRemaining[model] = *remaining;
        else
            timeRemaining.remove(model);
        emit downloadsChanged();
    }

    void markDownloaded(const QString &model)
    {
        downloaded.insert(model);
        downloading[model] = false;
        progress.remove(model);
        emit downloadsChanged();
    }

    QSet<QString> downloaded;
    QMap<QString, bool> downloading;
    QMap<QString, double> progress;
    QMap<QString, QString> timeRemaining;
    QMap<QString, QString> failures;
    QStringList started;
    QStringList cancelled;
};
