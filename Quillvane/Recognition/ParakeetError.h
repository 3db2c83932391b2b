#pragma once

#include "ASRError.h"
#include "DownloadError.h"

#include <QString>

#include <optional>

// Why a Parakeet operation failed: one of the wrapper's own ASRError values, or a failure of the recogniser, the
// voice-activity detector or a model download, with the description the logs show. Holds no user data.
struct ParakeetError
{
    enum class Kind {
        notInitialized,   // ASRError::notInitialized
        invalidAudioData, // ASRError::invalidAudioData
        modelDownload,    // a model file is missing and could not be downloaded
        modelLoad,        // a model file is damaged, or the library refused it
        recognition,      // the recogniser failed on the audio
        voiceActivity,    // the detector failed on the audio
    };

    Kind kind = Kind::notInitialized;
    QString description;
    // For modelDownload: the download's own failure.
    std::optional<DownloadError> downloadError = std::nullopt;

    static ParakeetError from(ASRError error);
    // "<domain> <code> <description>" of the download, e.g. "ParakeetDownload 404 HTTP 404".
    static ParakeetError download(const DownloadError &error, const QString &engineName);

    std::optional<ASRError> asrError() const;
    // A download stopped on purpose rather than failed.
    bool isCancelled() const { return downloadError && downloadError->isCancelled(); }
    // The few words an engine card shows for a failed download or load of the models.
    QString summary() const;
    bool operator==(const ParakeetError &other) const = default;
};

inline QDebug operator<<(QDebug debug, const ParakeetError &error)
{
    return debug << error.description;
}
