#pragma once

#include "Dictation/SettingsTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The whisper.cpp model files: which file serves which engine, where they live, where they come from and what a
// complete download must hash to.
struct WhisperCppModel
{
    QString identifier;         // the download manager's key, e.g. "ggml-small"
    QString fileName;           // in the models folder, e.g. "ggml-small.bin"
    std::optional<qint64> size; // bytes, when known exactly
    QByteArray sha1;            // lower-case hex
};

namespace WhisperCppModels {

inline constexpr const char *kLargeIdentifier = "ggml-large-v3-turbo-q5_0";
inline constexpr const char *kSmallIdentifier = "ggml-small";
// Path of whisper.cpp's model repository on the model host; the file name follows.
inline constexpr const char *kRepositoryPath = "/ggerganov/whisper.cpp/resolve/main/";
inline constexpr const char *kDefaultHost = "https://huggingface.co";
// Points the downloads at another host (a mirror, or a loopback peer in tests). The digests still apply.
inline constexpr const char *kHostEnvironmentVariable = "QUILLVANE_MODEL_HOST_URL";

// The two published files and their digests (whisper.cpp's models/README.md).
const QList<WhisperCppModel> &pinned();
std::optional<WhisperCppModel> find(const QList<WhisperCppModel> &models, const QString &identifier);

// "ggml-large-v3-turbo-q5_0.bin" for whisperCpp; "ggml-small.bin" for every other engine, Parakeet's fallback
// included.
QString fileNameForEngine(TranscriptionEngine engine);

// "<application folder>/Models/whisper-cpp"; not created here.
QString directory();

// The host from the environment when it names an http(s) address, else the model host.
QUrl host();
QUrl downloadUrl(const QUrl &host, const QString &fileName);

} // namespace WhisperCppModels
