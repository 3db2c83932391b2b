#pragma once

#include "ServiceRequest.h"

#include "Core/DictationServices.h"

#include <QuillvaneBuildSettings.h> // generated in the build folder from the build settings

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class APIConfigurationManager;
class AlertPresenter;
class NotificationHub;
class QNetworkAccessManager;
struct ServiceAddresses;
class Timer;
class TimerFactory;

struct TranslationServiceOptions
{
    // The relay's X-App-Token; the build setting by default. Without one the relay is never asked.
    QByteArray appToken = QUILLVANE_RELAY_APP_TOKEN;
    std::chrono::milliseconds deepLTimeout{60000};
    std::chrono::milliseconds relayTimeout{30000};
};

// Translates a finished text, directly through DeepL with the user's own key, or through the translation relay
// (only while the relay switch of the API configuration is on). Every failure ends in "nothing"; the relay's
// "daily quota used up" also raises an alert that can lead the user to the DeepL key of the preferences window.
// Lives on the main thread, where its requests are made and answered; the key and the relay's device identifier are
// read through the API configuration, off the main thread and never through an unlock prompt, so a key in a locked
// keyring counts as none.
class TranslationService : public QObject, public TranslationProvider, public TranslationAvailability
{
    Q_OBJECT

public:
    using Options = TranslationServiceOptions;

    static constexpr std::chrono::milliseconds kConfigureSheetDelay{300};

    // Keeps DeepL's address; the relay's comes from the configuration.
    TranslationService(APIConfigurationManager &configuration, QNetworkAccessManager &network, AlertPresenter &alerts,
                       NotificationHub &notifications, TimerFactory &timers, const ServiceAddresses &addresses,
                       Options options = {}, QObject *parent = nullptr);
    ~TranslationService() override;

    // May be called from any thread; the work starts on the main thread after the current event. The completion
    // runs once, on the main thread: with the translation, or with nothing.
    void translate(const QString &text, const QString &targetLanguage, TextCompletion completion) override;

    // Whether translation can be used (the API configuration's answer). From another thread it waits for the main
    // thread to answer; on the main thread it answers at once.
    bool isAvailable();
    bool canUseTranslation() override { return isAvailable(); }
    // The relay is off and the DeepL key is in a locked keyring, as last seen. Main thread.
    bool isTranslationKeyLocked() override;

    // The DeepL target code of a language or locale code: "en-US" → "EN", "pt" → "PT-PT", "zh-Hant" → "ZH"; a code
    // the table does not know comes back upper-cased.
    static QString deepLLanguageCode(const QString &language);

    // The relay's "daily quota used up" alert, with "OK" and "Configure my DeepL key"; the second sends the
    // preferences window to the DeepL key (two notifications, 0.3 s apart). Main thread.
    void showRelayQuotaAlert();

    // DeepL's answer read as the translation: the first element's "text", when every element of "translations"
    // has its two strings. The status is not looked at: an error answer does not decode.
    static std::optional<QString> handleDeepLResponse(const ServiceRequest::Answer &answer);

private:
    void route(const QString &text, const QString &targetLanguage, TextCompletion completion);
    void translateWithUserKey(const QString &text, const QString &targetLanguage, TextCompletion completion);
    void sendDeepLRequest(const QString &key, const QString &text, const QString &targetLanguage,
                          TextCompletion completion);
    void translateViaRelay(const QString &text, const QString &targetLanguage, TextCompletion completion);
    void sendRelayRequest(const QUrl &relay, const QString &deviceId, const QString &text,
                          const QString &targetLanguage, TextCompletion completion);
    std::optional<QString> handleRelayResponse(const ServiceRequest::Answer &answer);

    APIConfigurationManager &m_configuration;
    QNetworkAccessManager &m_network;
    AlertPresenter &m_alerts;
    NotificationHub &m_notifications;
    TimerFactory &m_timers;
    Options m_options;
    QUrl m_deepL;
    // The delays before "OpenDeepLConfigSheet", one per answered alert.
    std::vector<std::unique_ptr<Timer>> m_sheetDelays;
};
