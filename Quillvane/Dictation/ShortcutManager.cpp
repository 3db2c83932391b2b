/*
 * Turns the global hot keys into dictations and hands each finished recording to
 * DictationDelivery. The constructor loads the engine and both shortcuts from the settings store,
 * builds the delivery with hooks that call back into this object, and then grabs the hot keys. A
 * hot-key press is posted to the main thread; there it starts or stops a recording, and stopping
 * passes the audio file on for delivery. m_generation tags every dictation, so a late callback can
 * tell whether it still belongs to the current one. m_hotKeySuspensions counts nested suspensions,
 * and only the outermost suspend or resume releases or grabs the keys.
 */
#include "ShortcutManager.h"

#include "AudioRecorder.h"
#include "Core/LanguageInfo.h"
#include "Platform/AlertPresenter.h"
#include "Platform/MainThread.h"
#include "Platform/Notifier.h"
#include "Platform/PasteSimulator.h"
#include "Platform/SharedInstance.h"
#include "Platform/SettingsStore.h"
#include "Platform/TimerFactory.h"

#include <QCoreApplication>

#include <thread>

namespace {

// Why a shortcut cannot be had whatever the desktop says; nothing when it may be tried.
std::optional<ShortcutChange> refusalOf(const CustomShortcut &shortcut, const std::optional<CustomShortcut> &other)
{
    // The checks run in this order and the first match is the answer, so an unknown key with no
    // modifiers reports noKey, not noModifier.
    if (!CustomShortcut::isKnownKey(shortcut.keyCode))
        return ShortcutChange::noKey;
    if (shortcut.isReserved())
        return ShortcutChange::reserved;
    if (shortcut.modifiers == 0)
        return ShortcutChange::noModifier;
    if (shortcut.isShiftedTypingKey())
        return ShortcutChange::shiftOnTypingKey;
    // `other` is optional and an empty optional never equals a shortcut, so when no translation
    // shortcut is stored this check never refuses.
    if (other == shortcut)
        return ShortcutChange::usedByOtherShortcut;
    return std::nullopt;
}

ShortcutChange changeFor(HotKeyCenter::Failure failure)
{
    switch (failure) {
    case HotKeyCenter::Failure::noSuchKey:
        return ShortcutChange::noKey;
    case HotKeyCenter::Failure::unsupported:
        return ShortcutChange::unsupported;
    // A registration that failed while reporting none is still told as taken, because both cases
    // fall through to the return below.
    case HotKeyCenter::Failure::taken:
    case HotKeyCenter::Failure::none:
        break;
    }
    return ShortcutChange::taken;
}

} // namespace

ShortcutManager::ShortcutManager(DictationDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Only these two are asserted; the steps below dereference both the settings store and the
    // timer factory.
    Q_ASSERT(m_deps.settings && m_deps.timers);
    SettingsStore &settings = *m_deps.settings;
    // These loads must come before registerHotKeys() below, which grabs whatever m_currentShortcut
    // and m_translateShortcut hold.
    m_selectedEngine = TranscriptionEngine::load(settings);
    m_currentShortcut = CustomShortcut::load(settings);
    m_translateShortcut = CustomShortcut::loadTranslate(settings);

    DictationDelivery::Services services;
    services.transcription = m_deps.transcription;
    services.enhancement = m_deps.enhancement;
    services.translation = m_deps.translation;
    services.statistics = m_deps.statistics;
    services.pasteboard = m_deps.pasteboard;
    services.paster = m_deps.paster;
    services.notifier = m_deps.notifier;
    services.timers = m_deps.timers;
    DictationDelivery::Hooks hooks;
    hooks.setProcessing = [this](bool processing) { setIsProcessing(processing); };
    hooks.ended = [this](quint64 generation) { hideHUDForDictation(generation); };
    hooks.delivered = [this](const QString &text) { emit textDelivered(text); };
    // The delivery is given *this as its DeliverySettings, so each of its steps reads this
    // object's current settings, and a change made mid-dictation affects the steps still to come.
    // Its hooks route processing, end and delivery back here.
    m_delivery = std::make_unique<DictationDelivery>(services, *this, std::move(hooks));

    m_audioRecorder = m_deps.makeRecorder();
    // This is created before any recording can start, because startRecording(), inputStarted() and
    // every stop path use it without a null check.
    m_startCueDue = m_deps.timers->singleShot();
    connect(m_audioRecorder.get(), &AudioRecorder::inputStarted, this, &ShortcutManager::inputStarted);
    registerHotKeys();
    // The HUD is optional: either the factory or its result may be missing, and every later use
    // checks m_hudManager first.
    if (m_deps.makeHUDManager) {
        m_hudManager = m_deps.makeHUDManager();
        if (m_hudManager)
            m_hudManager->observeScreenChanges();
    }
    if (m_deps.notifier)
        m_deps.notifier->requestAuthorization();
}

ShortcutManager::~ShortcutManager()
{
    tearDownRegistrations();
    // The recorder outlives the members its signal reaches.
    disconnect(m_audioRecorder.get(), nullptr, this, nullptr);
}

ShortcutManager &ShortcutManager::shared()
{
    return SharedInstance<ShortcutManager>::get("ShortcutManager");
}

// --- Published properties -------------------------------------------------------------------------------------

#define QV_SETTER(Setter, member, signal)                                                                             \
    void ShortcutManager::Setter(decltype(member) value)                                                              \
    {                                                                                                                 \
        if (member == value)                                                                                          \
            return;                                                                                                   \
        member = value;                                                                                               \
        emit signal(member);                                                                                          \
    }

// Each generated setter emits only on a real change: calling setIsProcessing(false) twice in a row
// sends a single isProcessingChanged.
QV_SETTER(setIsRecording, m_isRecording, isRecordingChanged)
QV_SETTER(setIsProcessing, m_isProcessing, isProcessingChanged)
QV_SETTER(setIsPushToTalkEnabled, m_isPushToTalkEnabled, isPushToTalkEnabledChanged)
QV_SETTER(setIsAutoPasteEnabled, m_isAutoPasteEnabled, isAutoPasteEnabledChanged)
QV_SETTER(setSelectedLanguage, m_selectedLanguage, selectedLanguageChanged)
QV_SETTER(setAppLanguage, m_appLanguage, appLanguageChanged)
QV_SETTER(setIsAdvancedTranslationEnabled, m_isAdvancedTranslationEnabled, isAdvancedTranslationEnabledChanged)
QV_SETTER(setAutoDeleteFiles, m_autoDeleteFiles, autoDeleteFilesChanged)
QV_SETTER(setIsAIEnhancementEnabled, m_isAIEnhancementEnabled, isAIEnhancementEnabledChanged)
QV_SETTER(setSelectedEnhancementType, m_selectedEnhancementType, selectedEnhancementTypeChanged)
QV_SETTER(setIsShortcutRecording, m_isShortcutRecording, isShortcutRecordingChanged)
QV_SETTER(setIsTranslateModeActive, m_isTranslateModeActive, isTranslateModeActiveChanged)
#undef QV_SETTER

QString ShortcutManager::selectedLanguageName() const
{
    // The language picker writes the code and resets the older setting, so the code decides when there is one.
    if (!m_selectedLanguageCode)
        return m_selectedLanguage.rawValue();
    const std::optional<LanguageInfo> language =
        LanguageInfo::find(*m_selectedLanguageCode, LanguageInfo::loadWhisperLanguages());
    // A stored code that the whisper language list does not contain is shown as the raw code
    // rather than as an empty name.
    return language ? language->englishName : *m_selectedLanguageCode;
}

void ShortcutManager::setSelectedLanguageCode(const std::optional<QString> &value)
{
    if (m_selectedLanguageCode == value)
        return;
    m_selectedLanguageCode = value;
    emit selectedLanguageCodeChanged(value);
}

void ShortcutManager::setAppLanguageCode(const std::optional<QString> &value)
{
    if (m_appLanguageCode == value)
        return;
    m_appLanguageCode = value;
    emit appLanguageCodeChanged(value);
}

void ShortcutManager::setTranslationTargetLanguageCode(const std::optional<QString> &value)
{
    if (m_translationTargetLanguageCode == value)
        return;
    m_translationTargetLanguageCode = value;
    emit translationTargetLanguageCodeChanged(value);
}

// Unlike the other setters, this one writes the engine to settings even when it is unchanged; it
// emits selectedEngineChanged only when the value differs.
void ShortcutManager::setSelectedEngine(TranscriptionEngine value)
{
    const bool changed = m_selectedEngine != value;
    m_selectedEngine = value;
    value.save(*m_deps.settings);
    if (changed)
        emit selectedEngineChanged(value);
}

// This only updates state and emits; saving and grabbing are done by updateShortcutDuringSetup(),
// which calls this after the grab has succeeded.
void ShortcutManager::setCurrentShortcut(const CustomShortcut &value)
{
    if (m_currentShortcut == value)
        return;
    m_currentShortcut = value;
    emit currentShortcutChanged(value);
}

void ShortcutManager::setTranslateShortcut(const std::optional<CustomShortcut> &value)
{
    if (m_translateShortcut == value)
        return;
    m_translateShortcut = value;
    emit translateShortcutChanged(value);
}

// --- Hot keys -------------------------------------------------------------------------------------------------

void ShortcutManager::registerHotKeys()
{
    // The dictation key is grabbed first, and the translation key only when one is stored.
    registerHotKey(m_currentShortcut);
    if (m_deps.statistics)
        m_deps.statistics->migrateIfNeeded();
    if (m_translateShortcut)
        registerTranslateHotKey(*m_translateShortcut);
}

std::optional<ShortcutChange> ShortcutManager::problemOf(const HotKeyRegistration &registration) const
{
    // A registration never tried (no translation shortcut stored) or let go has no failure.
    if (m_hotKeySuspensions > 0 || registration.failure() == HotKeyCenter::Failure::none)
        return std::nullopt;
    // This is reached only when not suspended and a failure was recorded, and it maps that failure
    // to the answer a settings page shows.
    return changeFor(registration.failure());
}

void ShortcutManager::registerHotKey(const CustomShortcut &shortcut)
{
    // The old key goes first: the new one may be the same key.
    m_dictationHotKey.reset();
    if (m_hotKeySuspensions > 0)
        return; // grabbed when the recorder lets go
    // The press callback only posts to the main thread (see hotKeyPressed()), so the work never
    // runs inside the hot-key layer's callback.
    m_dictationHotKey = HotKeyRegistration(*m_deps.hotKeys, shortcut.keyCode, shortcut.modifiers,
                                           kDictationHotKeyId, this, [this] { hotKeyPressed(); });
}

void ShortcutManager::registerTranslateHotKey(const CustomShortcut &shortcut)
{
    m_translateHotKey.reset();
    if (m_hotKeySuspensions > 0)
        return;
    m_translateHotKey = HotKeyRegistration(*m_deps.hotKeys, shortcut.keyCode, shortcut.modifiers,
                                           kTranslateHotKeyId, this, [this] { translateHotKeyPressed(); });
}

ShortcutChange ShortcutManager::grabInstead(HotKeyRegistration &registration, const std::optional<CustomShortcut> &held,
                                            const CustomShortcut &shortcut, HotKeyId id, std::function<void()> pressed)
{
    // Re-choosing the shortcut that is already held and registered is accepted without a second
    // grab of the same combination.
    if (registration.isRegistered() && held == shortcut)
        return ShortcutChange::accepted;
    // The new combination is grabbed while the old one is still held. `registration` is replaced
    // only after this succeeds, so a refused change leaves the previous shortcut working.
    HotKeyRegistration grabbed(*m_deps.hotKeys, shortcut.keyCode, shortcut.modifiers, id, this, std::move(pressed));
    if (!grabbed.isRegistered())
        return changeFor(grabbed.failure());
    // While a recorder listens nothing stays grabbed: the grab only showed that the combination is free, and the
    // last resume grabs it again.
    if (m_hotKeySuspensions == 0)
        registration = std::move(grabbed);
    return ShortcutChange::accepted;
}

ShortcutChange ShortcutManager::updateShortcut(const CustomShortcut &shortcut)
{
    // Only this entry point marks the shortcut as configured, and only when accepted; the
    // DuringSetup variant leaves the flag untouched.
    const ShortcutChange change = updateShortcutDuringSetup(shortcut);
    if (change == ShortcutChange::accepted)
        m_deps.settings->setValue(SettingsKeys::hasConfiguredShortcut, true);
    return change;
}

ShortcutChange ShortcutManager::updateShortcutDuringSetup(const CustomShortcut &shortcut)
{
    // The dictation shortcut is checked against the translation shortcut here, and
    // updateTranslateShortcut() does the reverse, so the two can never be the same combination.
    if (const auto refusal = refusalOf(shortcut, m_translateShortcut))
        return *refusal;
    const ShortcutChange grabbed =
        grabInstead(m_dictationHotKey, m_currentShortcut, shortcut, kDictationHotKeyId, [this] { hotKeyPressed(); });
    if (grabbed != ShortcutChange::accepted)
        return grabbed;
    // State and settings change only after the grab succeeded, so a refusal changes neither.
    setCurrentShortcut(shortcut);
    shortcut.save(*m_deps.settings);
    return ShortcutChange::accepted;
}

ShortcutChange ShortcutManager::updateTranslateShortcut(const std::optional<CustomShortcut> &shortcut)
{
    // No shortcut leaves the stored one: a translation shortcut can be replaced, not cleared.
    if (!shortcut)
        return ShortcutChange::noKey;
    if (const auto refusal = refusalOf(*shortcut, m_currentShortcut))
        return *refusal;
    const ShortcutChange grabbed = grabInstead(m_translateHotKey, m_translateShortcut, *shortcut, kTranslateHotKeyId,
                                               [this] { translateHotKeyPressed(); });
    if (grabbed != ShortcutChange::accepted)
        return grabbed;
    setTranslateShortcut(shortcut);
    shortcut->saveTranslate(*m_deps.settings);
    return ShortcutChange::accepted;
}

void ShortcutManager::suspendHotKeys()
{
    // The post-increment means only the move from 0 to 1 releases the keys. For example, two
    // suspends leave the count at 2; the first resume brings it to 1 and does nothing, and the
    // second brings it to 0, grabs again and emits hotKeysRegistered.
    if (m_hotKeySuspensions++ > 0)
        return;
    m_dictationHotKey.reset();
    m_translateHotKey.reset();
}

void ShortcutManager::resumeHotKeys()
{
    // A resume with nothing suspended is ignored, so the count never goes below zero.
    if (m_hotKeySuspensions == 0 || --m_hotKeySuspensions > 0)
        return;
    registerHotKey(m_currentShortcut);
    if (m_translateShortcut)
        registerTranslateHotKey(*m_translateShortcut);
    emit hotKeysRegistered();
}

void ShortcutManager::hotKeyPressed()
{
    // Hot-key callbacks only post, so handleHotKeyPressed() always runs on the main thread after
    // the callback has returned.
    postToMain([this] { handleHotKeyPressed(); });
}

void ShortcutManager::translateHotKeyPressed()
{
    postToMain([this] { handleTranslateHotKeyPressed(); });
}

// --- Recording ------------------------------------------------------------------------------------------------

void ShortcutManager::handleHotKeyPressed()
{
    // A press while the previous dictation is still being delivered does nothing. In push-to-talk
    // mode a press during a recording is ignored too, because releasing the keys is what stops it.
    if (m_isProcessing)
        return;
    if (!m_isRecording) {
        // Translate mode belongs to the dictation the translation shortcut started. One that is still fading out
        // has left it on, and a plain dictation must not be translated.
        resetTranslateMode();
        startRecording();
        if (m_isPushToTalkEnabled)
            stopIfShortcutReleased();
    } else if (!m_isPushToTalkEnabled) {
        stopRecording();
    }
}

void ShortcutManager::handleTranslateHotKeyPressed()
{
    // The translation key stops any running recording, including one the dictation key started.
    if (m_isRecording) {
        stopRecording();
        return;
    }
    if (m_isProcessing)
        return;
    if (!m_deps.apiConfiguration || !m_deps.apiConfiguration->canUseTranslation()) {
        showTranslationServiceUnavailableAlert();
        return;
    }
    if (!m_translationTargetLanguageCode) {
        showNoTranslationLanguageAlert();
        return;
    }
    // Translate mode is set only when this press switched advanced translation on. If the person
    // already had it on, resetTranslateMode() later leaves their setting alone.
    if (!m_isAdvancedTranslationEnabled) {
        setIsAdvancedTranslationEnabled(true);
        setIsTranslateModeActive(true);
    }
    startRecording();
}

void ShortcutManager::startRecording()
{
    // The generation is bumped before anything else, so callbacks from earlier dictations compare
    // unequal from now on.
    ++m_generation;
    setIsRecording(true);
    setIsProcessing(false);

    // The cue says the recording hears you: it waits for the input (a microphone that wakes from its sleep takes up
    // to a second), and is not played at all when that takes longer than a press waits for the input. A press that
    // finds its sound still loading plays none, as before the wait.
    m_startCueDue->stop();
    if (m_deps.sound && m_deps.sound->canPlayAppear()) {
        // The timer's callback does nothing; the timer serves only as a deadline that
        // inputStarted() tests through isActive().
        m_startCueDue->start(kLatestStartCue, [] {});
        m_sincePress.start();
    }

    // The input first: it takes the longest to deliver, and the window need not hold it up.
    const quint64 generation = m_generation;
    // The generation is captured by value, so a failure report arriving after a newer press is
    // told apart from the current dictation.
    m_audioRecorder->startRecording([this, generation](bool started) {
        if (!started) {
            postToMain([this, generation] {
                // A later dictation may have started meanwhile; only this one's failure is handled.
                if (generation == m_generation && m_isRecording)
                    recordingDidFailToStart();
            });
        }
    });

    if (m_hudManager)
        m_hudManager->showHUD(*this);
    if (m_isPushToTalkEnabled)
        installPushToTalkMonitors();

    // With Parakeet selected, warmUp() is called as soon as the recording starts.
    if (m_selectedEngine == TranscriptionEngine::parakeetV3 && m_deps.parakeetWarmUp)
        m_deps.parakeetWarmUp->warmUp();
}

void ShortcutManager::inputStarted()
{
    if (!m_isRecording || !m_startCueDue->isActive())
        return;
    m_startCueDue->stop();
    // Elapsed time is checked again alongside isActive(), so the cue is skipped once
    // kLatestStartCue has passed since the press even if the timer is still active.
    if (m_sincePress.elapsed() < kLatestStartCue.count())
        m_deps.sound->playAppear();
}

// A failed start clears recording without setting processing, so the next press can start again at
// once.
void ShortcutManager::recordingDidFailToStart()
{
    m_startCueDue->stop();
    setIsRecording(false);
    removePushToTalkMonitors();
    hideHUDForDictation(m_generation);
}

void ShortcutManager::stopRecording()
{
    if (!m_isRecording)
        return;
    // Recording is cleared first, so the push-to-talk monitors and further key events see a
    // stopped dictation. The file URL and cut-short reason are read only after the recorder has
    // stopped.
    setIsRecording(false);
    setIsProcessing(true);
    m_startCueDue->stop();
    removePushToTalkMonitors();
    m_audioRecorder->stopRecording();

    const DictationDelivery::Dictation dictation{m_generation, m_audioRecorder->audioFileURL(),
                                                 m_audioRecorder->cutShortReason()};
    // With no file there is nothing to transcribe: processing is cleared and the window hidden
    // here, without involving the delivery.
    if (dictation.audioURL.isEmpty()) {
        setIsProcessing(false);
        hideHUDForDictation(dictation.generation);
        return;
    }
    m_delivery->start(dictation);
}

void ShortcutManager::installPushToTalkMonitors()
{
    if (!m_deps.eventMonitor)
        return;
    QPointer<ShortcutManager> self(this);
    m_keyUpMonitor = m_deps.eventMonitor->addKeyUpMonitor([self](quint32 keyCode) {
        // Only the main key's release counts; the modifiers are watched by the flags monitor
        // below.
        if (self && self->m_isRecording && keyCode == self->m_currentShortcut.keyCode)
            self->stopRecording();
    });
    m_flagsChangedMonitor = m_deps.eventMonitor->addFlagsChangedMonitor([self](quint32 heldModifiers) {
        if (!self || !self->m_isRecording)
            return;
        const quint32 needed = self->m_currentShortcut.modifiers & ShortcutModifier::all;
        // A needed modifier that is no longer held stops the recording. For example, with
        // Ctrl+Shift held and Shift released, `needed & ~heldModifiers` keeps the Shift bit, which
        // is nonzero.
        if (needed & ~heldModifiers)
            self->stopRecording();
    });
}

void ShortcutManager::stopIfShortcutReleased()
{
    if (!m_isRecording || !hasPushToTalkMonitors())
        return;
    // A tap shorter than the way from the hot key to here was over before the monitors existed, and they would
    // wait for a release that already happened.
    const auto state = m_deps.eventMonitor->currentState(m_currentShortcut.keyCode);
    // When the monitor cannot report the key's state, the recording keeps going and waits for the
    // monitors.
    if (!state)
        return;
    const quint32 needed = m_currentShortcut.modifiers & ShortcutModifier::all;
    if (!state->keyDown || (needed & ~state->heldModifiers))
        stopRecording();
}

// A monitor id of 0 means none is installed. The ids are reset to 0, so a second call does
// nothing.
void ShortcutManager::removePushToTalkMonitors()
{
    if (m_keyUpMonitor) {
        m_deps.eventMonitor->removeMonitor(m_keyUpMonitor);
        m_keyUpMonitor = 0;
    }
    if (m_flagsChangedMonitor) {
        m_deps.eventMonitor->removeMonitor(m_flagsChangedMonitor);
        m_flagsChangedMonitor = 0;
    }
}

void ShortcutManager::resetTranslateMode()
{
    // Only the translate mode that handleTranslateHotKeyPressed() switched on is undone, and
    // advanced translation goes back to off.
    if (!m_isTranslateModeActive)
        return;
    setIsAdvancedTranslationEnabled(false);
    setIsTranslateModeActive(false);
}

void ShortcutManager::showNoTranslationLanguageAlert()
{
    // Without an alert presenter the press fails silently.
    if (m_deps.alerts)
        m_deps.alerts->runModal(
            QStringLiteral("No Translation Language Configured"),
            QStringLiteral("Please select a target language in the Advanced settings before using the translation "
                           "shortcut."),
            AlertPresenter::Style::warning, {QStringLiteral("OK")});
}

void ShortcutManager::showTranslationServiceUnavailableAlert()
{
    if (!m_deps.alerts)
        return;
    // A stored key that the locked keyring keeps is not a missing one: the person unlocks it, not configures it.
    const bool locked = m_deps.apiConfiguration && m_deps.apiConfiguration->isTranslationKeyLocked();
    m_deps.alerts->runModal(
        QStringLiteral("Translation Service Unavailable"),
        locked ? QStringLiteral("Your DeepL API key is in your keyring, which is locked. To unlock it, press Reload "
                                "(or Test & Save) in the API Config tab and enter your keyring's password.")
               : QStringLiteral("Live Translate requires either the integrated proxy service or a personal DeepL API "
                                "key. Please configure in the API Config tab."),
        AlertPresenter::Style::warning, {QStringLiteral("OK")});
}

// --- Delivery -------------------------------------------------------------------------------------------------

void ShortcutManager::hideHUDForDictation(quint64 generation)
{
    // A newer dictation owns the window and translate mode now: leave both to it.
    if (generation != m_generation)
        return;
    QPointer<ShortcutManager> self(this);
    auto completion = [self, generation] {
        if (self && generation == self->m_generation && !self->m_isRecording)
            self->resetTranslateMode();
    };
    if (m_hudManager)
        m_hudManager->hideHUD(completion);
    else
        completion();
}

// --- Shutdown -------------------------------------------------------------------------------------------------

void ShortcutManager::tearDownRegistrations()
{
    // Teardown stops the cue timer, the monitors and both hot keys before the HUD cleanup, and
    // finishes any running recording last.
    m_startCueDue->stop();
    removePushToTalkMonitors();
    m_dictationHotKey.reset();
    m_translateHotKey.reset();
    if (m_hudManager)
        m_hudManager->cleanup();
    // A recording still running is finished so its file is complete.
    if (m_isRecording && m_audioRecorder)
        m_audioRecorder->stopRecording();
}

void ShortcutManager::cleanup(std::function<void()> completion)
{
    QPointer<ShortcutManager> self(this);
    // Posted with the application as context so the completion runs even when the controller is gone by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, completion = std::move(completion)] {
            // When the controller is already gone, only the completion runs.
            if (self)
                self->tearDownRegistrations();
            if (completion)
                completion();
        },
        Qt::QueuedConnection);
}

void ShortcutManager::postToMain(std::function<void()> fn)
{
    // Every hot-key press and every recorder failure reaches the main thread through this one
    // call, with this object as the context.
    MainThread::post(this, std::move(fn));
}
