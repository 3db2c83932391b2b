#pragma once

#include <QObject>
#include <QVariant>

// The notifications between subsystems, each a signal of this one object: the model download manager asks an engine
// wrapper for a model ("DownloadParakeetModel", "DownloadWhisperCppModel"; the object is the model identifier, and a
// handler ignores anything that is not a string) or to stop that download ("CancelModelDownload", the same object;
// each wrapper acts only on a download of its own), and the translation service sends the preferences window to the
// DeepL key ("SwitchToAPIConfigTab", then "OpenDeepLConfigSheet"). Posting is safe from any thread; a receiver that
// lives on another thread, the main one for instance, gets the signal there (queued).
class NotificationHub : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The hub the application root owns and installed.
    static NotificationHub &shared();

    void postDownloadParakeetModel(const QVariant &object) { emit DownloadParakeetModel(object); }
    void postDownloadWhisperCppModel(const QVariant &object) { emit DownloadWhisperCppModel(object); }
    void postCancelModelDownload(const QVariant &object) { emit CancelModelDownload(object); }
    void postSwitchToAPIConfigTab() { emit SwitchToAPIConfigTab(); }
    void postOpenDeepLConfigSheet() { emit OpenDeepLConfigSheet(); }

signals:
    void DownloadParakeetModel(const QVariant &object);
    void DownloadWhisperCppModel(const QVariant &object);
    void CancelModelDownload(const QVariant &object);
    void SwitchToAPIConfigTab();
    void OpenDeepLConfigSheet();
};
