#pragma once

#include "DownloadError.h"
#include "FileDigest.h"

#include "Platform/FileLock.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// One GET streamed into a partial file beside the target ("<target>.quillvane-partial"), hashed on the way, and
// renamed over the target only when the answer was 200, complete, of the expected size and digest. Anything else
// removes the partial file and leaves an existing target as it was. Redirects are followed up to a limit (never from
// https to http); a transfer that goes quiet for the inactivity timeout is abandoned.
//
// Lives on a thread that runs an event loop (the main thread), which starts it and hears its end. The transfer itself
// (the socket's reads, the hashing and the writes) runs on a thread of its own: on a link faster than the disk and
// the hash, those keep a thread busy for the whole transfer, and it must not be the one the windows and the quit need.
//
// The partial file is locked while it is written, so two downloads of one target (two processes sharing the home
// folder, or two objects in one) never write, remove or rename each other's file: the later one waits for the
// earlier, succeeds without a transfer of its own when that one installed the target, and otherwise downloads.
class VerifiedFileDownload : public QObject
{
    Q_OBJECT

public:
    struct Expectation
    {
        std::optional<qint64> size;       // exact bytes, when known
        std::optional<FileDigest> digest; // none: any content of the right size or bound
        // Refused beyond this when the size is not known, so a runaway answer cannot fill the disk.
        qint64 maximumSize = 4LL * 1024 * 1024 * 1024;
    };
    struct Limits
    {
        int inactivityTimeoutMs = 60000;
        int maximumRedirects = 10;
        // How often a download waiting for another one of the same target looks whether it ended. It gives up
        // when that one's file did not grow for twice the inactivity timeout (by then that one gave up too).
        int lockPollIntervalMs = 500;
    };
    using Completion = std::function<void(std::optional<DownloadError>)>;

    VerifiedFileDownload(QUrl url, QString targetPath, Expectation expectation, Limits limits,
                         QObject *parent = nullptr);
    ~VerifiedFileDownload() override;

    // Calls the completion exactly once, on this object's thread, then deletes this object later. Deleting this
    // object before that stops the transfer (at once, however fast data arrives) and removes its temporary file; the
    // completion is then never called.
    void start(Completion completion);

    // Whether `fileName` is the partial file a download of `targetPath` writes beside it; the target never is.
    static bool isPartialFile(const QString &targetPath, const QString &fileName);
    // Removes the partial file that a download of `targetPath` left when its process was killed; true when there
    // was one. A partial file that a running download holds, in this process or another, stays.
    static bool removePartialFile(const QString &targetPath);

private:
    friend class VerifiedFileDownloadTestAccess;
    class Transfer;
    class TransferThread;

    void claimPartialFile();
    void waitForOtherDownload();
    void onLockPoll();
    bool tookOtherInstall();
    void sendRequest();
    void onTransferEnded(std::optional<DownloadError> error);
    void stopTransfer();
    void finish(std::optional<DownloadError> error);
    void discardPartialFile();

    QUrl m_url;
    QString m_targetPath;
    Expectation m_expectation;
    Limits m_limits;
    Completion m_completion;

    QFile m_file;          // the partial file beside the target; the transfer writes it through a descriptor of its own
    FileLock m_lock;       // on m_file, while this download writes it
    bool m_opened = false; // claimed by this download, and not yet renamed or removed
    // While another download holds the partial file: polls its lock and watches its size.
    QTimer m_lockPoll;
    qint64 m_heldSize = -1;
    QElapsedTimer m_heldQuiet;
    std::unique_ptr<TransferThread> m_transfer; // while the GET runs
    bool m_finished = false;
    // Runs between the partial file's open and its lock, where another download may end: for tests only.
    std::function<void()> m_afterOpen;
};
