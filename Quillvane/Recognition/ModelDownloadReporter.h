#pragma once

#include <QString>

// How an engine wrapper tells the model download manager that a download it asked for ended. The manager changes
// its published state on the main thread itself, so these may be called from any thread.
class ModelDownloadReporter
{
public:
    virtual ~ModelDownloadReporter() = default;
    virtual void markDownloaded(const QString &modelIdentifier) = 0;
    // The download ended without the model, on purpose (a "Cancel").
    virtual void cancelDownload(const QString &modelIdentifier) = 0;
    // The download failed: the model is not on disk, and `message` says why in a few words the engine card can show.
    virtual void downloadFailed(const QString &modelIdentifier, const QString & /*message*/)
    {
        cancelDownload(modelIdentifier);
    }
    // A dictation's own fetch of the model failed. Such a report can come after the person asked for the model
    // again; the download asked for then tells its own end.
    virtual void fetchFailed(const QString &modelIdentifier, const QString &message)
    {
        downloadFailed(modelIdentifier, message);
    }
};

// Reports to nobody, until the download manager is installed.
class NullModelDownloadReporter : public ModelDownloadReporter
{
public:
    void markDownloaded(const QString &) override {}
    void cancelDownload(const QString &) override {}
};
