/*
 * Pins down the model catalogue. For each downloadable file it checks the engine, the local path
 * under the Models folder of the application data directory, the download address built from a
 * host, the expected size or size cap, and the digest. A table of four entries is compared against
 * ModelCatalogue::find, path and downloadUrl. Further tests check which entry each transcription
 * engine loads, how a mirror host's path and query are treated, and which error domain
 * DownloadError reports for each origin of failure.
 */
#include "Recognition/ModelCatalogue.h"
#include "Platform/AppFolder.h"
#include "Recognition/DownloadError.h"
#include "support/TemporaryEnvironment.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Every model file the engines download, as the download manager and the wrappers find it.
TEST(ModelCatalogueTest, EveryFileWithItsFolderAddressAndCheck)
{
    TemporaryEnvironment env;
    // Built from the temporary data home and the bundle identifier, so the expected paths follow
    // TemporaryEnvironment rather than the real user directories.
    const QString models = env.dataHome() + "/" + AppFolder::bundleIdentifier() + "/Models";
    const struct
    {
        const char *identifier;
        ModelEngine engine;
        const char *path; // under Models
        const char *url;  // on the default host
        std::optional<qint64> size;
        std::optional<qint64> maximumSize;
        std::optional<QCryptographicHash::Algorithm> algorithm;
        // Expected hex length of the digest: 64 for SHA-256, 40 for SHA-1, and 0 where the entry
        // carries no digest.
        int digestLength;
    } cases[] = {
        {"parakeet-tdt-0.6b", ModelEngine::parakeet, "parakeet/ggml-parakeet-tdt-0.6b-v3-q8_0.bin",
         "https://huggingface.co/ggml-org/parakeet-GGUF/resolve/main/ggml-parakeet-tdt-0.6b-v3-q8_0.bin", 668757119,
         std::nullopt, QCryptographicHash::Sha256, 64},
        {"ggml-large-v3-turbo-q5_0", ModelEngine::whisperCpp, "whisper-cpp/ggml-large-v3-turbo-q5_0.bin",
         "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q5_0.bin", std::nullopt,
         std::nullopt, QCryptographicHash::Sha1, 40},
        {"ggml-small", ModelEngine::whisperCpp, "whisper-cpp/ggml-small.bin",
         "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.bin", 487601967, std::nullopt,
         QCryptographicHash::Sha1, 40},
        {"ggml-silero-v5.1.2", ModelEngine::voiceActivity, "vad/ggml-silero-v5.1.2.bin",
         "https://huggingface.co/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin", std::nullopt, 2000000 - 1,
         std::nullopt, 0},
    };
    // The table must cover the whole catalogue, so a model added without a row here fails this
    // assertion before any row is checked.
    ASSERT_EQ(ModelCatalogue::all().size(), qsizetype(std::size(cases)));
    QSet<QString> files;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.identifier);
        const std::optional<ModelFile> model = ModelCatalogue::find(QString::fromLatin1(c.identifier));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->engine, c.engine);
        EXPECT_EQ(ModelCatalogue::path(*model), models + "/" + c.path);
        // Addresses are built over a bare host. The test below covers a host that carries a path
        // of its own.
        EXPECT_EQ(ModelCatalogue::downloadUrl(QUrl("https://huggingface.co"), *model).toString(), c.url);
        EXPECT_EQ(model->size, c.size);
        EXPECT_EQ(model->maximumSize, c.maximumSize);
        // A digest is present exactly when the row names an algorithm. When present it must be
        // lowercase hex of the length set for that algorithm.
        EXPECT_EQ(model->digest.has_value(), c.algorithm.has_value());
        if (model->digest) {
            EXPECT_EQ(model->digest->algorithm, *c.algorithm);
            EXPECT_EQ(model->digest->hex, model->digest->hex.toLower());
            EXPECT_EQ(model->digest->hex.size(), c.digestLength);
        }
        files.insert(ModelCatalogue::path(*model));
    }
    // Four distinct paths, so no two catalogue entries resolve to the same file on disk.
    EXPECT_EQ(files.size(), qsizetype(std::size(cases)));
    // Lookup is by identifier only, so the file name with its extension finds nothing.
    EXPECT_FALSE(ModelCatalogue::find(QStringLiteral("ggml-small.bin")));
}

TEST(ModelCatalogueTest, EachEngineChoiceLoadsItsRecogniser)
{
    EXPECT_EQ(ModelCatalogue::recogniserFor(TranscriptionEngine::parakeetV3).identifier, "parakeet-tdt-0.6b");
    EXPECT_EQ(ModelCatalogue::recogniserFor(TranscriptionEngine::whisperCpp).identifier, "ggml-large-v3-turbo-q5_0");
    EXPECT_EQ(ModelCatalogue::recogniserFor(TranscriptionEngine::whisperCppSmall).identifier, "ggml-small");
    // The large and small whisper entries share one engine, which is why that engine lists two
    // files.
    EXPECT_EQ(ModelCatalogue::forEngine(ModelEngine::whisperCpp).size(), 2);
    EXPECT_EQ(ModelCatalogue::forEngine(ModelEngine::parakeet).size(), 1);
    EXPECT_EQ(ModelCatalogue::forEngine(ModelEngine::voiceActivity).size(), 1);
}

// A host with a path of its own (a mirror) keeps it in front of the repository; its query does not carry over.
TEST(ModelCatalogueTest, DownloadAddressesKeepTheHostsPath)
{
    const ModelFile small = *ModelCatalogue::find(QStringLiteral("ggml-small"));
    // The mirror's /mirror/ path is kept and the repository path appended after it. The ?x=1 query
    // and the #f fragment are dropped.
    EXPECT_EQ(ModelCatalogue::downloadUrl(QUrl("http://127.0.0.1:8080/mirror/?x=1#f"), small).toString(),
              "http://127.0.0.1:8080/mirror/ggerganov/whisper.cpp/resolve/main/ggml-small.bin");
}

TEST(DownloadErrorTest, TheEngineNamesTheDomainOfItsOwnFailures)
{
    const QString engine = ModelCatalogue::engineName(ModelEngine::whisperCpp);
    // An HTTP answer error falls in the engine's Download domain and a request failure in its
    // Error domain. Network and disk errors keep the Qt class name as their domain whatever the
    // engine.
    EXPECT_EQ(DownloadError::answer(404, "HTTP 404").domain(engine), "WhisperCppDownload");
    EXPECT_EQ((DownloadError{DownloadError::Origin::request, 0, "modelLoadFailed"}).domain(engine), "WhisperCppError");
    EXPECT_EQ(DownloadError::network(QNetworkReply::TimeoutError, "").domain(engine), "QNetworkReply");
    EXPECT_EQ(DownloadError::disk(QFileDevice::WriteError, "").domain(engine), "QFileDevice");
    // digestMismatch is reported as an answer, so it takes the Download domain of the engine
    // named, here the Parakeet one.
    EXPECT_EQ(DownloadError::answer(DownloadError::digestMismatch, "")
                  .domain(ModelCatalogue::engineName(ModelEngine::parakeet)),
              "ParakeetDownload");
}

} // namespace
