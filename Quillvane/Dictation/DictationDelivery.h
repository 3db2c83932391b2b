#pragma once

#include "Core/DictationServices.h"
#include "Platform/PasteSimulator.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Notifier;
class Pasteboard;
class Timer;
class TimerFactory;

// What delivery reads from the controller, each when its step runs (a change made during a dictation holds for the
// steps still to come). The dictation controller implements it. Main thread only.
class DeliverySettings : public DictationSettings
{
public:
    virtual bool isAIEnhancementEnabled() const = 0;
    virtual EnhancementType selectedEnhancementType() const = 0;
    virtual bool isAutoPasteEnabled() const = 0;
    virtual bool autoDeleteFiles() const = 0;
};

// A stopped recording's way to the focused application: transcription → statistics → enhancement → translation →
// clipboard and paste → end (the recording removed when asked, the heads-up window let go). Each step runs in the
// completion of the service before it, which comes on the main thread after the call returned (the services'
// rule, in DictationServices.h), so no step posts to the main thread itself; a missing service behaves as one that
// failed.
//
// The places the coming services plug into: the transcription service (which picks the engine, Parakeet or
// whisper.cpp), recordStatistics() for the statistics recorder, the enhancement and translation providers; all
// are handed over in Services by the application root.
class DictationDelivery : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        TranscriptionService *transcription = nullptr;
        EnhancementProvider *enhancement = nullptr;
        TranslationProvider *translation = nullptr;
        StatisticsRecorder *statistics = nullptr;
        Pasteboard *pasteboard = nullptr;
        PasteSimulator *paster = nullptr;
        Notifier *notifier = nullptr;
        TimerFactory *timers = nullptr; // the paste delay; required
    };

    // How delivery tells the controller what happens; each runs on the main thread.
    struct Hooks
    {
        std::function<void(bool processing)> setProcessing;
        // The dictation is over (delivered, empty or failed): the controller lets its window go.
        std::function<void(quint64 generation)> ended;
        // The text went to the clipboard (and, with auto-paste, a paste was attempted).
        std::function<void(const QString &text)> delivered;
    };

    // One dictation; carried through the steps so a late answer acts on its own recording and window.
    struct Dictation
    {
        quint64 generation = 0;
        QUrl audioURL;
        // Why the recording lost what came after some point (AudioRecorder::cutShortReason); empty when whole.
        QString cutShortReason;
    };

    static constexpr int kPasteDelayMs = 50;

    DictationDelivery(Services services, const DeliverySettings &settings, Hooks hooks, QObject *parent = nullptr);
    ~DictationDelivery() override;

    // Hands the recording to transcription; the rest follows from its answer.
    void start(const Dictation &dictation);

    // The notification when the text is on the clipboard but was not pasted: "Text copied! (Use Ctrl+V)".
    static QString copiedMessage();
    // The line the notification adds when the rewrite or the translation was left out because its key is in a
    // locked keyring (a dictation never brings up the unlock prompt).
    static QString notRewrittenMessage();
    static QString notTranslatedMessage();
    // The line the notification adds when the recording was cut short, with the reason: "Recording cut short: the
    // disk is full.". Said also when nothing came of the recording, which is otherwise not told.
    static QString cutShortMessage(const QString &reason);

private:
    void handleTranscriptionResult(const Dictation &dictation, const std::optional<QString> &text);
    void handleEnhancementResult(const Dictation &dictation, const std::optional<QString> &enhanced,
                                 const QString &transcribed);
    void handleTranslationResult(const Dictation &dictation, const std::optional<QString> &translated,
                                 const QString &enhanced);
    void recordStatistics(const Dictation &dictation, const QString &text);
    // `note`: a line the notification adds after saying what became of the text (and that the recording was cut
    // short, when it was).
    void outputText(const Dictation &dictation, const QString &text, const QString &note = {});
    void simulatePaste(const QString &text, PasteSimulator::Completion done);
    void endDictation(const Dictation &dictation);

    // A missing service answers as a failed one would: on the main thread after the step returned (unless this
    // object is gone by then).
    void answerAsFailed(std::function<void()> step);

    Services m_services;
    const DeliverySettings &m_settings;
    Hooks m_hooks;
    // Deliveries waiting for their paste; a fired one stays until the next delivery.
    std::vector<std::unique_ptr<Timer>> m_pasteDelays;
};
