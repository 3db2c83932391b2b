/*
 * Holds the fixed table of model files and derives the rest from it: lookups by engine or
 * identifier, which recogniser file an engine choice loads, the folder and path each file goes to,
 * and the URL it is fetched from. The table is built once, on the first call to all(), and the
 * lookups read it through that call.
 */
#include "ModelCatalogue.h"

#include "Platform/AppFolder.h"

namespace ModelCatalogue {

const QList<ModelFile> &all()
{
    // Sizes and digests of the published files (whisper.cpp's models/README.md and the repositories' manifests). A
    // wrong value here shows up as a download that fails its check, never as a wrong file installed.
    static const QList<ModelFile> models = {
        {QString::fromLatin1(kParakeetIdentifier), ModelEngine::parakeet,
         QStringLiteral("ggml-parakeet-tdt-0.6b-v3-q8_0.bin"), QStringLiteral("ggml-org/parakeet-GGUF"), 668757119,
         std::nullopt,
         FileDigest{QCryptographicHash::Sha256,
                    QByteArrayLiteral("4d64e9e96c2792186d072fde0034df0ad670cf680a2f53069052ead827fd600e")}},
        // The large file's exact size is not pinned; its digest is.
        {QString::fromLatin1(kWhisperLargeIdentifier), ModelEngine::whisperCpp,
         QStringLiteral("ggml-large-v3-turbo-q5_0.bin"), QStringLiteral("ggerganov/whisper.cpp"), std::nullopt,
         std::nullopt,
         FileDigest{QCryptographicHash::Sha1, QByteArrayLiteral("e050f7970618a659205450ad97eb95a18d69c9ee")}},
        {QString::fromLatin1(kWhisperSmallIdentifier), ModelEngine::whisperCpp, QStringLiteral("ggml-small.bin"),
         QStringLiteral("ggerganov/whisper.cpp"), 487601967, std::nullopt,
         FileDigest{QCryptographicHash::Sha1, QByteArrayLiteral("55356645c2b361a969dfd0ef2c5a50d530afd8d5")}},
        // Not pinned: the file is checked by its structure, and it must stay under 2 MB.
        {QString::fromLatin1(kVoiceActivityIdentifier), ModelEngine::voiceActivity,
         QStringLiteral("ggml-silero-v5.1.2.bin"), QStringLiteral("ggml-org/whisper-vad"), std::nullopt, 2000000 - 1,
         std::nullopt},
    };
    return models;
}

QList<ModelFile> forEngine(ModelEngine engine)
{
    QList<ModelFile> models;
    // Keeps the table's order; an engine with no files gives an empty list.
    for (const ModelFile &model : all()) {
        if (model.engine == engine)
            models.append(model);
    }
    return models;
}

std::optional<ModelFile> find(const QList<ModelFile> &models, const QString &identifier)
{
    // The first match wins; an identifier absent from the list gives nullopt.
    for (const ModelFile &model : models) {
        if (model.identifier == identifier)
            return model;
    }
    return std::nullopt;
}

std::optional<ModelFile> find(const QString &identifier)
{
    return find(all(), identifier);
}

ModelFile recogniserFor(TranscriptionEngine engine)
{
    // Every identifier dereferenced here and in whisperCppModelFor is in the table, so find has a
    // value for each of them.
    if (engine == TranscriptionEngine::parakeetV3)
        return *find(QString::fromLatin1(kParakeetIdentifier));
    return whisperCppModelFor(engine);
}

ModelFile whisperCppModelFor(TranscriptionEngine engine)
{
    // Only whisperCpp picks the large file; any other value, parakeetV3 included, gets the small
    // one.
    return *find(QString::fromLatin1(engine == TranscriptionEngine::whisperCpp ? kWhisperLargeIdentifier
                                                                               : kWhisperSmallIdentifier));
}

QString folderName(ModelEngine engine)
{
    switch (engine) {
    case ModelEngine::parakeet:
        return QStringLiteral("parakeet");
    case ModelEngine::whisperCpp:
        return QStringLiteral("whisper-cpp");
    case ModelEngine::voiceActivity:
        return QStringLiteral("vad");
    }
    // Reached only for a value outside the three enumerators, which then gets an empty name.
    return {};
}

QString directory(ModelEngine engine)
{
    // For example, ModelEngine::voiceActivity gives "<models folder>/vad".
    return AppFolder::modelsPath() + QLatin1Char('/') + folderName(engine);
}

QString path(const ModelFile &model)
{
    return directory(model.engine) + QLatin1Char('/') + model.fileName;
}

QUrl downloadUrl(const QUrl &host, const ModelFile &model)
{
    QUrl url = host;
    QString base = url.path();
    // Trailing slashes are stripped so that the join adds exactly one: a host path "/mirror//"
    // gives "/mirror/ggerganov/whisper.cpp/resolve/main/ggml-small.bin", and an empty path gives
    // "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QLatin1Char('/') + model.repository + QStringLiteral("/resolve/main/") + model.fileName);
    // Any query or fragment on the host would otherwise be carried onto the file's URL.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString engineName(ModelEngine engine)
{
    switch (engine) {
    case ModelEngine::parakeet:
        return QStringLiteral("Parakeet");
    case ModelEngine::whisperCpp:
        return QStringLiteral("WhisperCpp");
    case ModelEngine::voiceActivity:
        return QStringLiteral("VoiceActivity");
    }
    return {};
}

} // namespace ModelCatalogue
