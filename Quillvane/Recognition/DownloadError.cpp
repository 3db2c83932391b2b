/*
 * Turns a download error into the one line an engine card shows, with wording chosen by origin
 * and, for the server's answers, by code.
 */
#include "DownloadError.h"

QString DownloadError::summary() const
{
    // The transport's and the file system's own texts are short and name no address; the answers get ours.
    switch (origin) {
    case Origin::answer:
        switch (code) {
        case sizeMismatch:
            return QStringLiteral("Download failed: the file was not the expected size.");
        case digestMismatch:
            return QStringLiteral("Download failed: the file did not match its checksum.");
        case timedOut:
            return QStringLiteral("Download failed: the model host stopped sending.");
        case invalidResponse:
            return QStringLiteral("Download failed: the model host did not send a model.");
        default:
            // Any other answer code is an HTTP status: a code of 404 reads "Download failed: the
            // model host answered HTTP 404."
            return QStringLiteral("Download failed: the model host answered HTTP %1.").arg(code);
        }
    case Origin::network:
        return QStringLiteral("Download failed: %1.").arg(description);
    case Origin::disk:
        return QStringLiteral("Download failed: the file could not be saved (%1).").arg(description);
    case Origin::request:
        return QStringLiteral("Download failed: %1.").arg(description);
    case Origin::cancelled:
        return QStringLiteral("Download cancelled.");
    }
    // Reached only with an Origin value outside the named ones, since each case of the switch
    // returns.
    return {};
}
