#pragma once

#include "ModelDownloadReporter.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class NotificationHub;
class Timer;
class TimerFactory;

// For each on-device speech model: whether it is on disk, whether it is being downloaded, and a progress and time
// left to show meanwhile. A download is asked for from an engine card: the manager marks the model as downloading,
// posts the request to the engine wrapper of its family ("DownloadParakeetModel" or "DownloadWhisperCppModel", from
// a worker thread) and shows a simulated progress, as the transfers report none. The wrapper reports the end with
// markDownloaded(), cancelDownload() or downloadFailed(); a failure's few words stay for the card to show until the
// model is asked for again. A dictation's failed fetch (fetchFailed()) is shown the same way, but not while a download
// asked for from a card is under way: that one reports its own end. Which models are on disk is looked up once, at
// creation, after the temporary files of downloads that a killed process left behind are removed.
//
// Lives on the main thread; every change of the published state happens there, each followed by its signal.
// "Cancel" (stopDownload()) resets this state and asks the wrapper to stop its transfer, which it does unless a
// dictation waits for the model.
class ModelDownloadManager : public QObject, public ModelDownloadReporter
{
    Q_OBJECT
    // Model identifier to a fraction in [0, 1], from the start of a download until its state is cleared.
    Q_PROPERTY(QHash<QString, double> downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    // The models on disk: found at creation or reported downloaded since. Nothing is ever removed.
    Q_PROPERTY(QSet<QString> downloadedModels READ downloadedModels NOTIFY downloadedModelsChanged)
    // True while a download runs; false (not removed) once it ended or was cancelled; absent if never started.
    Q_PROPERTY(QHash<QString, bool> isDownloading READ isDownloading NOTIFY isDownloadingChanged)
    // Model identifier to why its last download failed; removed when it is asked for again or arrives.
    Q_PROPERTY(QHash<QString, QString> downloadFailures READ downloadFailures NOTIFY downloadFailuresChanged)

public:
    struct ModelEstimate
    {
        double downloadTime; // seconds: drives the simulated progress and the time left
        QString size;        // the download's size as shown
    };

    // A monotonic clock; the default is the system's.
    using Clock = std::function<std::chrono::milliseconds()>;

    struct Options
    {
        // Only read, at creation; empty: "<application folder>/Models".
        QString modelsFolder;
        // Where the download requests go; null: nowhere.
        NotificationHub *notifications = nullptr;
        // The progress ticks and the delay before a finished download's state clears; required.
        TimerFactory *timers = nullptr;
        Clock clock;
    };

    explicit ModelDownloadManager(Options options, QObject *parent = nullptr);
    ~ModelDownloadManager() override;

    // The three models and their estimates: "parakeet-tdt-0.6b", "ggml-large-v3-turbo-q5_0", "ggml-small".
    static const QHash<QString, ModelEstimate> &modelEstimates();
    // Seconds as "42s" or "2m 5s" (truncated to whole seconds).
    static QString formatDuration(double seconds);

    QHash<QString, double> downloadProgress() const { return m_downloadProgress; }
    QSet<QString> downloadedModels() const { return m_downloadedModels; }
    QHash<QString, bool> isDownloading() const { return m_isDownloading; }
    QHash<QString, QString> downloadFailures() const { return m_downloadFailures; }

    // One model's state, as an engine card shows it.
    bool isModelDownloaded(const QString &modelIdentifier) const
    {
        return m_downloadedModels.contains(modelIdentifier);
    }
    bool isModelDownloading(const QString &modelIdentifier) const { return m_isDownloading.value(modelIdentifier); }
    std::optional<double> progress(const QString &modelIdentifier) const;
    std::optional<QString> failureMessage(const QString &modelIdentifier) const;

    // From an engine card's download button. Does nothing while the model is downloading or once it is on disk.
    // The downloading state is set by the event loop right after this returns.
    void startDownload(const QString &modelIdentifier);
    // From the engine wrapper, on any thread: the progress shows 1.0 and the model is on disk; the downloading
    // state clears 0.5 s later.
    void markDownloaded(const QString &modelIdentifier) override;
    // From the engine wrapper when its download ended without the model, on any thread: the model returns to
    // available. The transfer itself is not touched.
    void cancelDownload(const QString &modelIdentifier) override;
    // From the engine wrapper when a download failed, on any thread: as cancelDownload(), and the card shows the
    // message.
    void downloadFailed(const QString &modelIdentifier, const QString &message) override;
    // From the engine wrapper when a dictation's fetch failed, on any thread: as downloadFailed(), unless a download
    // asked for from the card is under way when the report reaches the main thread. The report may have been made
    // before the card asked (it is queued), or be of an attempt older than the one the card started.
    void fetchFailed(const QString &modelIdentifier, const QString &message) override;
    // From an engine card's "Cancel": as cancelDownload(), and the wrapper is asked to stop the transfer.
    void stopDownload(const QString &modelIdentifier);
    // The time left as the card shows it, counted down from the estimate; nothing before the first progress
    // tick or without an estimate.
    std::optional<QString> estimatedTimeRemaining(const QString &modelIdentifier) const;

signals:
    void downloadProgressChanged();
    void downloadedModelsChanged();
    void isDownloadingChanged();
    void downloadFailuresChanged();

private:
    void removePartialDownloads();
    void scanExistingModels();
    void setFailure(const QString &modelIdentifier, const std::optional<QString> &message);
    void endWithFailure(const QString &modelIdentifier, const QString &message);
    void beginDownloadState(const QString &modelIdentifier);
    void startProgressTimer(const QString &modelIdentifier);
    void stopProgressTimer(const QString &modelIdentifier);
    void postDownloadRequest(const QString &modelIdentifier);
    void advanceProgress(const QString &modelIdentifier, double increment);
    void finishDownload(const QString &modelIdentifier);
    void clearDownloadState(const QString &modelIdentifier);
    void onMainThread(std::function<void()> step);
    std::chrono::milliseconds now() const;

    Options m_options;
    TimerFactory &m_timers;

    QHash<QString, double> m_downloadProgress;
    QSet<QString> m_downloadedModels;
    QHash<QString, bool> m_isDownloading;
    QHash<QString, QString> m_downloadFailures;
    QSet<QString> m_requested; // asked for from a card, from startDownload() until the download state clears
    std::map<QString, std::unique_ptr<Timer>> m_progressTimers;
    QHash<QString, std::chrono::milliseconds> m_downloadStartTimes;
    std::vector<std::unique_ptr<Timer>> m_clearTimers; // the pending 0.5 s delays

    QThreadPool m_posting; // the requests leave the main thread here; waited for before anything above goes
};
