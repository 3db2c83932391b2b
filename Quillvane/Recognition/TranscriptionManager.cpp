#include "TranscriptionManager.h"

#include "Dictation/ShortcutManager.h"
#include "TranscriptionOutputFilter.h"

#include <QCoreApplication>
#include <QPointer>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <atomic>
#include <memory>

namespace {

// One dictation's transcription: the four items every step (and the fallback) carries.
struct Job
{
    TranscriptionEngines engines;
    QUrl audioURL;
    QPointer<ShortcutManager> manager;
    bool isAIEnhancementEnabled = false;
    TextCompletion completion;
};
using JobPtr = std::shared_ptr<const Job>;

// Runs on the main thread after the current event. The controller's settings are read inside such steps, so each
// read sees a whole value as it stood at that moment.
void onMain(std::function<void()> step)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
}

void deliver(const JobPtr &job, std::optional<QString> text)
{
    onMain([job, text = std::move(text)] { job->completion(text); });
}

void succeed(const JobPtr &job, bool isTranslationEnabled, const QString &engineText)
{
    const QString filtered = TranscriptionOutputFilter::filter(engineText);
    // With enhancement on, the controller translates the rewritten text itself.
    if (job->isAIEnhancementEnabled || !isTranslationEnabled) {
        deliver(job, filtered);
        return;
    }
    // Read now, after the engine returned: a change made during the transcription counts.
    const std::optional<QString> target = job->manager ? job->manager->translationTargetLanguageCode() : std::nullopt;
    if (!target) {
        deliver(job, filtered);
        return;
    }
    const std::optional<QString> detected = TranscriptionManager::detectLanguage(filtered);
    if (!detected || *detected == *target) {
        deliver(job, filtered);
        return;
    }
    TranslationAvailability *availability = job->engines.translationAvailability;
    TranslationProvider *translation = job->engines.translation;
    if (!availability || !translation || !availability->canUseTranslation()) {
        deliver(job, filtered);
        return;
    }
    // A provider that answers twice must not deliver twice.
    auto answered = std::make_shared<std::atomic_bool>(false);
    translation->translate(filtered, *target, [job, filtered, answered](std::optional<QString> translated) {
        if (answered->exchange(true))
            return;
        deliver(job, translated ? *translated : filtered);
    });
}

void runWhisperCpp(const JobPtr &job)
{
    const bool isTranslationEnabled = job->manager && job->manager->isAdvancedTranslationEnabled();
    const std::optional<QString> language = job->manager ? job->manager->selectedLanguageCode() : std::nullopt;
    // The fallback passes the engine as it stands (normally parakeetV3): the loaded model, or else the small one.
    const TranscriptionEngine engine =
        job->manager ? job->manager->selectedEngine() : TranscriptionEngine(TranscriptionEngine::parakeetV3);
    if (!job->engines.whisperCpp) {
        deliver(job, std::nullopt);
        return;
    }
    job->engines.whisperCpp->transcribe(job->audioURL, language, engine,
                                        [job, isTranslationEnabled](Result<QString, WhisperCppError> result) {
                                            onMain([job, isTranslationEnabled, result = std::move(result)] {
                                                if (result)
                                                    succeed(job, isTranslationEnabled, result.value());
                                                else
                                                    deliver(job, std::nullopt);
                                            });
                                        });
}

void runParakeet(const JobPtr &job)
{
    const bool isTranslationEnabled = job->manager && job->manager->isAdvancedTranslationEnabled();
    ParakeetEngine *parakeet = job->engines.parakeet;
    if (!parakeet) {
        runWhisperCpp(job);
        return;
    }
    parakeet->transcribe(job->audioURL.toLocalFile(), [job, isTranslationEnabled](std::optional<QString> text) {
        onMain([job, isTranslationEnabled, text = std::move(text)] {
            if (text) {
                succeed(job, isTranslationEnabled, *text);
                return;
            }
            // Whatever failed, the next Parakeet dictation starts from fresh models; this one goes to whisper.cpp.
            job->engines.parakeet->releaseAfterFailure();
            runWhisperCpp(job);
        });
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
                                      ShortcutManager &manager, bool isAIEnhancementEnabled, TextCompletion completion)
{
    auto job = std::make_shared<const Job>(
        Job{engines, audioURL, QPointer<ShortcutManager>(&manager), isAIEnhancementEnabled, std::move(completion)});
    if (manager.selectedEngine() == TranscriptionEngine::parakeetV3)
        onMain([job] { runParakeet(job); });
    else
        onMain([job] { runWhisperCpp(job); });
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
