#include "DictationDelivery.h"

#include "Platform/KeyboardLayout.h"
#include "Platform/MainThread.h"
#include "Platform/Notifier.h"
#include "Platform/Pasteboard.h"
#include "Platform/TimerFactory.h"
#include "Recognition/TranslationDecision.h"
#include "Recognition/WavFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QStringList>

DictationDelivery::DictationDelivery(Services services, const DeliverySettings &settings, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_settings(settings)
    , m_hooks(std::move(hooks))
{
    Q_ASSERT(m_services.timers);
}

DictationDelivery::~DictationDelivery() = default;

void DictationDelivery::start(const Dictation &dictation)
{
    if (!m_services.transcription) {
        answerAsFailed([this, dictation] { handleTranscriptionResult(dictation, std::nullopt); });
        return;
    }
    // Every service answers on the main thread after its call returned, so each step runs where the answer
    // arrives.
    QPointer<DictationDelivery> self(this);
    m_services.transcription->transcribe(dictation.audioURL, m_settings, m_settings.isAIEnhancementEnabled(),
                                         [self, dictation](std::optional<QString> text) {
                                             if (self)
                                                 self->handleTranscriptionResult(dictation, text);
                                         });
}

void DictationDelivery::handleTranscriptionResult(const Dictation &dictation, const std::optional<QString> &text)
{
    m_hooks.setProcessing(false);
    if (!text || text->isEmpty()) {
        if (!dictation.cutShortReason.isEmpty() && m_services.notifier)
            m_services.notifier->post(QStringLiteral("Quillvane"), cutShortMessage(dictation.cutShortReason));
        m_hooks.ended(dictation.generation);
        return;
    }
    recordStatistics(dictation, *text);

    if (m_settings.isAIEnhancementEnabled() && m_services.enhancement) {
        m_hooks.setProcessing(true);
        QPointer<DictationDelivery> self(this);
        const QString transcribed = *text;
        m_services.enhancement->enhance(transcribed, m_settings.selectedEnhancementType(),
                                        [self, dictation, transcribed](std::optional<QString> enhanced) {
                                            if (self)
                                                self->handleEnhancementResult(dictation, enhanced, transcribed);
                                        });
        return;
    }
    if (m_settings.isAIEnhancementEnabled()) {
        // No enhancement service: as a failed rewrite, the transcription goes out as it is.
        m_hooks.setProcessing(true);
        answerAsFailed([this, dictation, transcribed = *text] { handleEnhancementResult(dictation, {}, transcribed); });
        return;
    }
    // Live translation that was due and that the transcription could not do because its key is locked away (the
    // text came back untranslated: a key that could be read is no longer seen as locked).
    const bool untranslated =
        m_services.translation && m_services.translation->isTranslationKeyLocked() &&
        TranslationDecision::dueTarget(*text, false, m_settings.isAdvancedTranslationEnabled(), &m_settings);
    outputText(dictation, *text, untranslated ? notTranslatedMessage() : QString());
    endDictation(dictation);
}

void DictationDelivery::handleEnhancementResult(const Dictation &dictation, const std::optional<QString> &enhanced,
                                                const QString &transcribed)
{
    m_hooks.setProcessing(false);
    // A rewrite without text is a failed one: the transcription had words (an empty one ends before the rewrite).
    if (!holdsText(enhanced)) {
        const bool locked = m_services.enhancement && m_services.enhancement->isEnhancementKeyLocked();
        outputText(dictation, transcribed, locked ? notRewrittenMessage() : QString());
        endDictation(dictation);
        return;
    }
    if (const std::optional<QString> targetLanguage = TranslationDecision::targetForRewrite(m_settings)) {
        const QString target = *targetLanguage;
        const QString text = *enhanced;
        if (!m_services.translation) {
            answerAsFailed([this, dictation, text] { handleTranslationResult(dictation, std::nullopt, text); });
            return;
        }
        QPointer<DictationDelivery> self(this);
        m_services.translation->translate(text, target, [self, dictation, text](std::optional<QString> translated) {
            if (self)
                self->handleTranslationResult(dictation, translated, text);
        });
        return;
    }
    outputText(dictation, *enhanced);
    endDictation(dictation);
}

void DictationDelivery::handleTranslationResult(const Dictation &dictation, const std::optional<QString> &translated,
                                                const QString &enhanced)
{
    // A translation without text is a failed one: the rewrite goes out instead (it has words, see above).
    const bool translatedText = holdsText(translated);
    const bool locked = !translatedText && m_services.translation && m_services.translation->isTranslationKeyLocked();
    outputText(dictation, translatedText ? *translated : enhanced, locked ? notTranslatedMessage() : QString());
    endDictation(dictation);
}

void DictationDelivery::recordStatistics(const Dictation &dictation, const QString &text)
{
    if (!m_services.statistics || dictation.audioURL.isEmpty())
        return;
    // The duration comes from the header of the local recording: no wait on another task.
    const auto info = WavFile::readInfo(dictation.audioURL.toLocalFile());
    const double duration = info ? info->durationSeconds() : 0.0;
    m_services.statistics->recordTranscription(m_services.statistics->countWords(text), duration);
}

void DictationDelivery::outputText(const Dictation &dictation, const QString &text, const QString &note)
{
    const QString delivered = text + QLatin1Char(' ');
    if (m_services.pasteboard)
        m_services.pasteboard->setText(delivered);
    // What the notification says after its first line: that less was heard than was said, and why a step was left
    // out, when the person can mend it.
    QStringList notes;
    if (!dictation.cutShortReason.isEmpty())
        notes << cutShortMessage(dictation.cutShortReason);
    if (!note.isEmpty())
        notes << note;
    const auto body = [notes](const QString &outcome) {
        return (QStringList(outcome) << notes).join(QLatin1Char('\n'));
    };

    if (!m_settings.isAutoPasteEnabled()) {
        if (m_services.notifier)
            m_services.notifier->post(QStringLiteral("Quillvane"), body(copiedMessage()));
        m_hooks.delivered(delivered);
        return;
    }
    // The notification says "pasted" only once a paste was really posted.
    std::erase_if(m_pasteDelays, [](const std::unique_ptr<Timer> &delay) { return !delay->isActive(); });
    m_pasteDelays.push_back(m_services.timers->singleShot());
    m_pasteDelays.back()->start(std::chrono::milliseconds(kPasteDelayMs), [this, delivered, body] {
        QPointer<DictationDelivery> self(this);
        simulatePaste(delivered, [self, delivered, body](bool pasted) {
            if (!self)
                return;
            if (self->m_services.notifier)
                self->m_services.notifier->post(
                    QStringLiteral("Quillvane"),
                    body(pasted ? QStringLiteral("Transcribed text pasted!") : copiedMessage()));
            self->m_hooks.delivered(delivered);
        });
    });
}

QString DictationDelivery::notRewrittenMessage()
{
    return QStringLiteral("Not rewritten: your keyring is locked. Unlock it with Reload in Quillvane's API Config.");
}

QString DictationDelivery::notTranslatedMessage()
{
    return QStringLiteral("Not translated: your keyring is locked. Unlock it with Reload in Quillvane's API Config.");
}

QString DictationDelivery::cutShortMessage(const QString &reason)
{
    return QStringLiteral("Recording cut short: %1.").arg(reason);
}

QString DictationDelivery::copiedMessage()
{
    return QStringLiteral("Text copied! (Use %1)").arg(KeyboardLayout::combinationText(Qt::CTRL | Qt::Key_V));
}

void DictationDelivery::simulatePaste(const QString &text, PasteSimulator::Completion done)
{
    if (!m_services.paster || !m_services.paster->canPostSyntheticKeys()) {
        done(false);
        return;
    }
    m_services.paster->postPaste(text, std::move(done));
}

void DictationDelivery::endDictation(const Dictation &dictation)
{
    if (m_settings.autoDeleteFiles() && !dictation.audioURL.isEmpty())
        QFile::remove(dictation.audioURL.toLocalFile());
    m_hooks.ended(dictation.generation);
}

void DictationDelivery::answerAsFailed(std::function<void()> step)
{
    MainThread::post(this, std::move(step));
}
