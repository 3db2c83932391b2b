/*
 * Test doubles for the services the dictation controller uses. Each one records its calls in
 * public lists or counters for the test to inspect. Calls that take a completion keep it until
 * answer() or finishFades() runs it, oldest first. The onShow, onAppear and onAlert hooks let a
 * test act at the very moment of the call.
 */
#pragma once

#include "Core/DictationServices.h"
#include "Dictation/ShortcutManager.h"
#include "Platform/AlertPresenter.h"
#include "Platform/Notifier.h"
#include "Platform/Pasteboard.h"

#include <QList>
#include <QPair>
#include <QStringList>

// Fakes of the services the dictation controller talks to. Each records what it was asked and lets the test
// decide when and how it answers: from the test's own code, so on the main thread after the call returned, as the
// services' rule asks.

class FakeTranscriptionService : public TranscriptionService
{
public:
    struct Call
    {
        QUrl audioURL;
        bool isAIEnhancementEnabled;
        TextCompletion completion;
        bool translated; // live translation was on when the manager was asked, so the text would be translated
    };
    void transcribe(const QUrl &audioURL, const DictationSettings &settings, bool isAIEnhancementEnabled,
                    TextCompletion completion) override
    {
        // The translation setting is read when the call arrives, so later changes to the settings
        // do not change the recorded flag.
        calls.append(
            {audioURL, isAIEnhancementEnabled, std::move(completion), settings.isAdvancedTranslationEnabled()});
    }
    // Answers the oldest pending call.
    void answer(std::optional<QString> text)
    {
        // At least one call must be pending; the call is removed before its completion runs, so
        // the completion may queue a new one.
        auto call = calls.takeFirst();
        call.completion(std::move(text));
    }
    QList<Call> calls;
};

// One fake serves both translation and enhancement, and both kinds of call go into the same queue,
// so answer() completes whichever came first. For a translation, argument holds the target; for an
// enhancement, it holds the type's raw value.
class FakeTextProvider : public TranslationProvider, public EnhancementProvider
{
public:
    struct Call
    {
        QString text;
        QString argument;
        TextCompletion completion;
    };
    void translate(const QString &text, const QString &target, TextCompletion completion) override
    {
        calls.append({text, target, std::move(completion)});
    }
    void enhance(const QString &text, EnhancementType type, TextCompletion completion) override
    {
        calls.append({text, type.rawValue(), std::move(completion)});
    }
    // One flag answers both lock questions.
    bool isTranslationKeyLocked() override { return keyLocked; }
    bool isEnhancementKeyLocked() override { return keyLocked; }
    void answer(std::optional<QString> text)
    {
        auto call = calls.takeFirst();
        call.completion(std::move(text));
    }
    QList<Call> calls;
    bool keyLocked = false; // its key is in a locked keyring
};

class FakeWarmUp : public EngineWarmUp
{
public:
    void warmUp() override { ++count; }
    int count = 0;
};

class FakeTranslationAvailability : public TranslationAvailability
{
public:
    bool canUseTranslation() override { return available; }
    bool isTranslationKeyLocked() override { return keyLocked; }
    bool available = true;
    bool keyLocked = false;
};

class FakeStatistics : public StatisticsRecorder
{
public:
    void migrateIfNeeded() override { ++migrations; }
    // Splits on single spaces and skips empty pieces, so "a  b " gives 2; tabs and newlines do not
    // separate words.
    int countWords(const QString &text) override { return int(text.split(' ', Qt::SkipEmptyParts).size()); }
    void recordTranscription(int wordCount, double audioDuration) override
    {
        recorded.append({wordCount, audioDuration});
    }
    int migrations = 0;
    QList<QPair<int, double>> recorded;
};

// Fades complete only when the test says so, so overlapping dictations can be staged.
class FakeHUDManager : public HUDManager
{
public:
    void showHUD(ShortcutManager &) override
    {
        ++shows;
        visible = true;
        if (onShow)
            onShow();
    }
    // visible stays true until finishFades() runs the completion.
    void hideHUD(std::function<void()> completion) override
    {
        ++hides;
        pendingFades.append(std::move(completion));
    }
    void cleanup() override { ++cleanups; }
    void observeScreenChanges() override { ++observers; }
    void finishFades()
    {
        // Takes one completion at a time, so a completion that hides again adds to the list and is
        // completed in the same call.
        while (!pendingFades.isEmpty()) {
            visible = false;
            pendingFades.takeFirst()();
        }
    }
    int shows = 0, hides = 0, cleanups = 0, observers = 0;
    bool visible = false;
    std::function<void()> onShow;
    QList<std::function<void()>> pendingFades;
};

class FakeSoundCues : public SoundCues
{
public:
    bool isEnabled() const override { return enabled; }
    // Both enabled and loaded must be true.
    bool canPlayAppear() const override { return enabled && loaded; }
    void playAppear() override
    {
        ++appearPlays;
        if (onAppear)
            onAppear();
    }
    bool enabled = true;
    bool loaded = true;
    int appearPlays = 0;
    std::function<void()> onAppear;
};

class FakePasteboard : public Pasteboard
{
public:
    void setText(const QString &text) override { m_text = text; }
    QString text() const override { return m_text; }

private:
    QString m_text;
};

class FakeNotifier : public Notifier
{
public:
    void requestAuthorization() override { ++authorizationRequests; }
    void post(const QString &title, const QString &body) override { posted.append({title, body}); }
    int authorizationRequests = 0;
    QList<QPair<QString, QString>> posted;
};

class FakeAlertPresenter : public AlertPresenter
{
public:
    struct Alert
    {
        QString messageText;
        QString informativeText;
        Style style;
        QStringList buttons;
        Placement placement;
    };
    using AlertPresenter::runModal;
    int runModal(const QString &messageText, const QString &informativeText, Style style, const QStringList &buttons,
                 Placement placement) override
    {
        shown.append(messageText);
        alerts.append({messageText, informativeText, style, buttons, placement});
        // Runs after the alert has been recorded, so the hook sees it in shown and alerts. answer
        // is read only afterwards, so the hook can change what this call returns.
        if (onAlert)
            onAlert();
        return answer;
    }
    QStringList shown; // message texts, oldest first
    QList<Alert> alerts;
    // Returned by every runModal call.
    int answer = 0;
    std::function<void()> onAlert; // runs while the alert is "open"
};
