/*
 * Holds the table of the two downloadable whisper.cpp model files with their SHA-1 digests, and
 * where to find and fetch them. host() picks the download host, using the environment override
 * when it parses as an http(s) address and otherwise the default. downloadUrl() then builds the
 * file's address on that host. The table is built once, on the first call to pinned(), and later
 * calls return the same list.
 */
#include "WhisperCppModels.h"

#include "Platform/AppFolder.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWhisperCppTranscriber)

namespace WhisperCppModels {

const QList<WhisperCppModel> &pinned()
{
    // The large file's exact size is not pinned; its digest is.
    static const QList<WhisperCppModel> models = {
        {QString::fromLatin1(kLargeIdentifier), QStringLiteral("ggml-large-v3-turbo-q5_0.bin"), std::nullopt,
         QByteArrayLiteral("e050f7970618a659205450ad97eb95a18d69c9ee")},
        {QString::fromLatin1(kSmallIdentifier), QStringLiteral("ggml-small.bin"), 487601967,
         QByteArrayLiteral("55356645c2b361a969dfd0ef2c5a50d530afd8d5")},
    };
    return models;
}

// Linear scan in table order, so when two entries share an identifier the first one wins. An
// unknown identifier gives nullopt.
std::optional<WhisperCppModel> find(const QList<WhisperCppModel> &models, const QString &identifier)
{
    for (const WhisperCppModel &model : models) {
        if (model.identifier == identifier)
            return model;
    }
    return std::nullopt;
}

QString fileNameForEngine(TranscriptionEngine engine)
{
    return engine == TranscriptionEngine::whisperCpp ? QStringLiteral("ggml-large-v3-turbo-q5_0.bin")
                                                     : QStringLiteral("ggml-small.bin");
}

QString directory()
{
    return AppFolder::modelsPath() + QStringLiteral("/whisper-cpp");
}

QUrl host()
{
    const QByteArray configured = qgetenv(kHostEnvironmentVariable);
    if (!configured.isEmpty()) {
        // A malformed value or one without a host name falls through to the warning and then to
        // the default host; it never stops the download.
        const QUrl url(QString::fromUtf8(configured), QUrl::StrictMode);
        if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
            !url.host().isEmpty())
            return url;
        qCWarning(lcWhisperCppTranscriber, "[WhisperCppTranscriber] Ignoring %s: not an http(s) address",
                  kHostEnvironmentVariable);
    }
    return QUrl(QString::fromLatin1(kDefaultHost));
}

QUrl downloadUrl(const QUrl &host, const QString &fileName)
{
    QUrl url = host;
    QString base = url.path();
    // Trailing slashes are trimmed so the repository path's leading slash is not doubled: a host
    // path of "/base/" gives "/base" + kRepositoryPath + "ggml-small.bin".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QString::fromLatin1(kRepositoryPath) + fileName);
    // Any query or fragment on the configured host is dropped so it does not carry onto the file
    // request.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace WhisperCppModels
