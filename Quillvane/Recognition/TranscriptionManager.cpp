#include "TranscriptionManager.h"

#include "RecognitionStop.h"
#include "TranscriptionOutputFilter.h"
#include "TranslationDecision.h"

#include <QCoreApplication>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <memory>
#include <utility>

namespace {

// One dictation's transcription: the four items every step (and the fallback) carries.
struct Job
{
    TranscriptionEngines engines;
    QUrl audioURL;
    const DictationSettings *settings;
    std::weak_ptr<const void> settingsLifetime;
    bool isAIEnhancementEnabled = false;
    TextCompletion completion;

    // The controller's settings while they exist; every engine and service answers on the main thread, so each
    // read sees a whole value as it stands at that moment.
    const DictationSettings *liveSettings() const { return settingsLifetime.expired() ? nullptr : settings; }
    // The application quits: whatever an engine or the translation answers now is dropped.
    bool isStopped() const { return RecognitionStop::requested(engines.stop); }
};
using JobPtr = std::shared_ptr<const Job>;

void succeed(const JobPtr &job, bool isTranslationEnabled, const QString &engineText)
{
    const QString filtered = TranscriptionOutputFilter::filter(engineText);
    const std::optional<QString> target =
        TranslationDecision::targetForTranscription(filtered, job->isAIEnhancementEnabled, isTranslationEnabled,
                                                    job->liveSettings(), job->engines.translationAvailability);
    if (!target || !job->engines.translation) {
        job->completion(filtered);
        return;
    }
    // A provider that answers twice must not deliver twice.
    auto answered = std::make_shared<bool>(false);
    job->engines.translation->translate(filtered, *target,
                                        [job, filtered, answered](std::optional<QString> translated) {
                                            if (std::exchange(*answered, true) || job->isStopped())
                                                return;
                                            // No translation, or one without text: the text as transcribed.
                                            job->completion(holdsText(translated) ? *translated : filtered);
                                        });
}

void runWhisperCpp(const JobPtr &job)
{
    if (!job->engines.whisperCpp) {
        job->completion(std::nullopt);
        return;
    }
    const DictationSettings *settings = job->liveSettings();
    const bool isTranslationEnabled = settings && settings->isAdvancedTranslationEnabled();
    const std::optional<QString> language = settings ? settings->selectedLanguageCode() : std::nullopt;
    // The fallback passes the engine as it stands (normally parakeetV3): the loaded model, or else the small one.
    const TranscriptionEngine engine = settings ? settings->selectedEngine() : TranscriptionEngine();
    job->engines.whisperCpp->transcribe(job->audioURL, language, engine,
                                        [job, isTranslationEnabled](Result<QString, WhisperCppError> result) {
                                            if (job->isStopped())
                                                return;
                                            if (result)
                                                succeed(job, isTranslationEnabled, result.value());
                                            else
                                                job->completion(std::nullopt);
                                        });
}

void runParakeet(const JobPtr &job)
{
    const DictationSettings *settings = job->liveSettings();
    const bool isTranslationEnabled = settings && settings->isAdvancedTranslationEnabled();
    job->engines.parakeet->transcribe(job->audioURL.toLocalFile(),
                                      [job, isTranslationEnabled](std::optional<QString> text) {
                                          // Stopped, a failure is no reason to fall back.
                                          if (job->isStopped())
                                              return;
                                          if (text) {
                                              succeed(job, isTranslationEnabled, *text);
                                              return;
                                          }
                                          // Whatever failed, the next Parakeet dictation starts from fresh models;
                                          // this one goes to whisper.cpp.
                                          job->engines.parakeet->releaseAfterFailure();
                                          runWhisperCpp(job);
                                      });
}

// CLD2 writes a few codes its own way; these are the forms the rest of the application (and the translation
// table) use.
QString normalisedLanguageCode(const char *code)
{
    static const QHash<QByteArray, QString> renamed = {
        {"zh", QStringLiteral("zh-Hans")}, {"iw", QStringLiteral("he")}, {"no", QStringLiteral("nb")},
        {"jw", QStringLiteral("jv")},      {"in", QStringLiteral("id")},
    };
    const QByteArray raw(code);
    return renamed.value(raw, QString::fromLatin1(raw));
}

} // namespace

void TranscriptionManager::transcribe(const TranscriptionEngines &engines, const QUrl &audioURL,
                                      const DictationSettings &settings, bool isAIEnhancementEnabled,
                                      TextCompletion completion)
{
    auto job = std::make_shared<const Job>(
        Job{engines, audioURL, &settings, settings.lifetime(), isAIEnhancementEnabled, std::move(completion)});
    const bool parakeet = settings.selectedEngine() == TranscriptionEngine::parakeetV3;
    if (parakeet && engines.parakeet) {
        runParakeet(job);
    } else if (engines.whisperCpp) {
        runWhisperCpp(job);
    } else {
        // No engine to answer: the completion still comes after this returned.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [job] { job->completion(std::nullopt); }, Qt::QueuedConnection);
    }
}

std::optional<QString> TranscriptionManager::detectLanguage(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    const CLD2::CLDHints hints = {nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language languages[3];
    int percents[3];
    double scores[3];
    int textBytes = 0;
    int validPrefixBytes = 0;
    bool isReliable = false;
    // Best effort: like the platform recogniser, short texts still get their likeliest language.
    const CLD2::Language language = CLD2::ExtDetectLanguageSummaryCheckUTF8(
        utf8.constData(), int(utf8.size()), true, &hints, CLD2::kCLDFlagBestEffort, languages, percents, scores,
        nullptr, &textBytes, &isReliable, &validPrefixBytes);
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    const char *code = CLD2::LanguageCode(language);
    if (!code || !*code)
        return std::nullopt;
    return normalisedLanguageCode(code);
}
