#pragma once

#include <QObject>
#include <QVariant>

// The application-wide download requests the model download manager posts and the engine wrappers observe. The
// object of each request is the model identifier; a handler ignores anything that is not a string. Requests may be
// posted from any thread; a receiver living on the main thread gets them there (queued).
class ModelDownloadNotifications : public QObject
{
    Q_OBJECT

public:
    static ModelDownloadNotifications &instance();

    void postDownloadParakeetModel(const QVariant &object) { emit DownloadParakeetModel(object); }
    void postDownloadWhisperCppModel(const QVariant &object) { emit DownloadWhisperCppModel(object); }

signals:
    void DownloadParakeetModel(const QVariant &object);
    void DownloadWhisperCppModel(const QVariant &object);

private:
    ModelDownloadNotifications() = default;
};
