// One verified model download in a process of its own, for the tests of two processes that share a models folder
// (a second instance, or a home folder two machines share).
//
//   qv-download-tool URL TARGET SIZE SHA1-HEX INACTIVITY-MS     prints "done" or "failed DESCRIPTION"
#include "Recognition/VerifiedFileDownload.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool sized = false;
    bool timed = false;
    const qint64 size = arguments.value(3).toLongLong(&sized);
    VerifiedFileDownload::Limits limits;
    limits.inactivityTimeoutMs = arguments.value(5).toInt(&timed);
    if (arguments.size() != 6 || !sized || !timed) {
        std::fprintf(stderr, "usage: qv-download-tool URL TARGET SIZE SHA1-HEX INACTIVITY-MS\n");
        return 2;
    }
    const VerifiedFileDownload::Expectation expectation{
        size, FileDigest{QCryptographicHash::Sha1, arguments.at(4).toLatin1()}};
    auto *download = new VerifiedFileDownload(QUrl(arguments.at(1)), arguments.at(2), expectation, limits);
    int status = 1;
    download->start([&](std::optional<DownloadError> error) {
        if (error)
            std::printf("failed %s\n", qPrintable(error->description));
        else
            std::printf("done\n");
        std::fflush(stdout);
        status = error ? 1 : 0;
        QMetaObject::invokeMethod(
            &app, [&] { app.exit(status); }, Qt::QueuedConnection); // may come before exec()
    });
    app.exec();
    return status;
}
