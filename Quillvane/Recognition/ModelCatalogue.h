#pragma once

#include "Core/SettingsTypes.h"
#include "FileDigest.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The engines that run on downloaded model files.
enum class ModelEngine {
    parakeet,      // the Parakeet recogniser
    whisperCpp,    // the whisper.cpp recogniser
    voiceActivity, // the Silero voice-activity detector that segments audio before Parakeet
};

// One model file: which engine reads it, where it lives, where it comes from and how a download of it is checked.
struct ModelFile
{
    QString identifier; // the download manager's key, e.g. "ggml-small"
    ModelEngine engine = ModelEngine::whisperCpp;
    QString fileName;                  // in the engine's folder, e.g. "ggml-small.bin"
    QString repository;                // on the model host, e.g. "ggerganov/whisper.cpp"
    std::optional<qint64> size;        // exact bytes, when pinned
    std::optional<qint64> maximumSize; // a bound instead, when the size is not pinned; none: the download's own limit
    std::optional<FileDigest> digest;  // none: the engine checks the file's structure alone
};

// The one table of model files, for every engine, and where they go.
namespace ModelCatalogue {

inline constexpr const char *kParakeetIdentifier = "parakeet-tdt-0.6b";
inline constexpr const char *kWhisperLargeIdentifier = "ggml-large-v3-turbo-q5_0";
inline constexpr const char *kWhisperSmallIdentifier = "ggml-small";
inline constexpr const char *kVoiceActivityIdentifier = "ggml-silero-v5.1.2";

// Every published file with its pinned size or bound and digest.
const QList<ModelFile> &all();
// The files one engine reads.
QList<ModelFile> forEngine(ModelEngine engine);
std::optional<ModelFile> find(const QList<ModelFile> &models, const QString &identifier);
std::optional<ModelFile> find(const QString &identifier);

// The recogniser file an engine choice loads: Parakeet's own for parakeetV3 (whose whisper.cpp fallback takes the
// small model, see whisperCppModelFor), the large whisper.cpp model for whisperCpp, the small one for
// whisperCppSmall.
ModelFile recogniserFor(TranscriptionEngine engine);
// The whisper.cpp file an engine choice loads: the large one for whisperCpp, the small one for every other engine,
// Parakeet's fallback included.
ModelFile whisperCppModelFor(TranscriptionEngine engine);

// The engine's folder name under the application's "Models" folder: "parakeet", "whisper-cpp" or "vad".
QString folderName(ModelEngine engine);
// "<application folder>/Models/<folder>"; not created here.
QString directory(ModelEngine engine);
// The file's path in its engine's folder.
QString path(const ModelFile &model);

// "<host>/<repository>/resolve/main/<file>", the host's own path kept in front.
QUrl downloadUrl(const QUrl &host, const ModelFile &model);

// How an engine is named in logs and error domains: "Parakeet", "WhisperCpp", "VoiceActivity".
QString engineName(ModelEngine engine);

} // namespace ModelCatalogue
