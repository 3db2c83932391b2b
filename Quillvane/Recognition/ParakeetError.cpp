/*
 * Converts between the wrapper's ASRError values and ParakeetError, builds the error for a failed
 * model download, and chooses the short text an engine card shows for a failure.
 */
#include "ParakeetError.h"

const char *toString(ASRError error)
{
    switch (error) {
    case ASRError::notInitialized:
        return "notInitialized";
    case ASRError::invalidAudioData:
        return "invalidAudioData";
    }
    // Reached only for a value outside the two enumerators, such as one cast from an integer.
    return "unknown";
}

ParakeetError ParakeetError::from(ASRError error)
{
    // Any value other than notInitialized becomes invalidAudioData.
    return {error == ASRError::notInitialized ? Kind::notInitialized : Kind::invalidAudioData,
            QString::fromLatin1(toString(error))};
}

ParakeetError ParakeetError::download(const DownloadError &error, const QString &engineName)
{
    return {Kind::modelDownload,
            QStringLiteral("%1 %2 %3").arg(error.domain(engineName)).arg(error.code).arg(error.description), error};
}

QString ParakeetError::summary() const
{
    // A stored download error supplies its own wording; without one, modelDownload gets a generic
    // line and every other kind the load message.
    if (downloadError)
        return downloadError->summary();
    if (kind == Kind::modelDownload)
        return QStringLiteral("Download failed.");
    return QStringLiteral("The downloaded model could not be loaded.");
}

std::optional<ASRError> ParakeetError::asrError() const
{
    switch (kind) {
    case Kind::notInitialized:
        return ASRError::notInitialized;
    case Kind::invalidAudioData:
        return ASRError::invalidAudioData;
    default:
        return std::nullopt;
    }
}
