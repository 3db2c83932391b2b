#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What the engine cards read and ask of the model download manager, keyed by model identifier, and the signal that
// its state changed. The download manager is shown through it; tests hand in a state of their own.
class ModelDownloads : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isDownloaded(const QString &model) const = 0;
    virtual bool isDownloading(const QString &model) const = 0;
    // 0 to 1; 0 when the model has no progress.
    virtual double downloadProgress(const QString &model) const = 0;
    // "45s", "1m 5s"; none without an estimate.
    virtual std::optional<QString> estimatedTimeRemaining(const QString &model) const = 0;
    // Why the model's last download failed, in a few words; none when it did not, or once it is asked for again.
    virtual std::optional<QString> failureMessage(const QString &model) const = 0;
    virtual void startDownload(const QString &model) = 0;
    // "Cancel": stops the transfer, unless a dictation waits for the model.
    virtual void cancelDownload(const QString &model) = 0;

signals:
    void downloadsChanged();
};
