// The secret store as another process sees it, for tests that need a process with a broken, hung or locked secret
// service (its own session bus address). Secrets come on standard input, never on the command line.
//
//   qv-keychain-tool [--bound-ms N] write SERVICE ACCOUNT   < secret      prints "true" or "false"
//   qv-keychain-tool [--bound-ms N] read SERVICE ACCOUNT      prints "done HEX", "notFound", "failed" or "locked"
//   qv-keychain-tool [--bound-ms N] access SERVICE ACCOUNT    prints "open", "locked" or "unknown" (asked without
//       a prompt)
//   qv-keychain-tool [--bound-ms N] launch
//       makes the keychain and the API configuration as the application's launch does and prints "made in N ms",
//       then "deepl STATUS" / "anthropic STATUS" at each change and "translation usable" once it is; it ends when
//       DeepL's key shows as configured, or after a minute.
//   qv-keychain-tool [--bound-ms N] dictate rewrite|translate TEXT
//       launches the same way and prints "ready" once both statuses are read; then, on each line "go" on standard
//       input, runs one dictation through the dictation controller, as the application does, with AI Magic on
//       (rewrite) or live translation into English on (translate): the recording is transcribed as TEXT, the
//       services are at the addresses of QUILLVANE_ANTHROPIC_URL and QUILLVANE_DEEPL_URL, the result is pasted into
//       the window that has the keyboard focus. It prints "notified BODY" for the notification (its lines joined by
//       " | "), "delivered TEXT" and "longest stall N ms" (the longest time the main thread did not get to its
//       events during the dictation). It ends when standard input closes.
#include "Dictation/AudioRecorder.h"
#include "Dictation/ShortcutManager.h"
#include "Platform/NotificationHub.h"
#include "Platform/Notifier.h"
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Platform/TimerFactory.h"
#include "Platform/linux/QtPasteboard.h"
#include "Platform/linux/SecretServiceStore.h"
#include "Platform/linux/X11PasteSimulator.h"
#include "Recognition/RecognitionEngines.h"
#include "Recognition/TranscriptionManager.h"
#include "Services/AIEnhancementService.h"
#include "Services/APIConfigurationManager.h"
#include "Services/APIKeyTester.h"
#include "Services/KeychainManager.h"
#include "Services/TranslationService.h"
#include "support/FakeAudioCapture.h"
#include "support/FakeDictationServices.h"
#include "support/FakeHotKeyCenter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

const char *kindName(APIConfigurationStatus::Kind kind)
{
    switch (kind) {
    case APIConfigurationStatus::Kind::notConfigured:
        return "notConfigured";
    case APIConfigurationStatus::Kind::configured:
        return "configured";
    case APIConfigurationStatus::Kind::testing:
        return "testing";
    case APIConfigurationStatus::Kind::testSuccess:
        return "testSuccess";
    case APIConfigurationStatus::Kind::testFailure:
        return "testFailure";
    case APIConfigurationStatus::Kind::keyringLocked:
        return "keyringLocked";
    }
    return "?";
}

// The keychain and the API configuration as the application makes them, printing the statuses as they change.
struct Launch
{
    explicit Launch(SecretStore &store)
        : keychain(store, settings, KeychainManager::Migration::byCaller)
    {
        clock.start();
        configuration = std::make_unique<APIConfigurationManager>(keychain, tester, settings, addresses);
        std::printf("made in %lld ms\n", qlonglong(clock.elapsed()));
        std::fflush(stdout);
        const auto report = [this](const char *service, const APIConfigurationStatus &status) {
            std::printf("%s %s at %lld ms\n", service, kindName(status.kind()), qlonglong(clock.elapsed()));
            if (!usable && configuration->canUseTranslation()) {
                usable = true;
                std::puts("translation usable");
            }
            std::fflush(stdout);
        };
        QObject::connect(configuration.get(), &APIConfigurationManager::deeplStatusChanged, qApp,
                         [report](const APIConfigurationStatus &status) { report("deepl", status); });
        QObject::connect(configuration.get(), &APIConfigurationManager::anthropicStatusChanged, qApp,
                         [report](const APIConfigurationStatus &status) { report("anthropic", status); });
    }

    QNetworkAccessManager network;
    const ServiceAddresses addresses = ServiceAddresses::fromEnvironment();
    APIKeyTester tester{network, addresses};
    SettingsStore settings{SettingsStore::standardFileName()};
    QElapsedTimer clock;
    KeychainManager keychain;
    std::unique_ptr<APIConfigurationManager> configuration;
    bool usable = false;
};

int launch(QCoreApplication &app, SecretStore &store)
{
    Launch made(store);
    const auto quitWhenConfigured = [&] {
        if (made.configuration->deeplStatus().countsAsConfigured())
            app.quit();
    };
    QObject::connect(made.configuration.get(), &APIConfigurationManager::deeplStatusChanged, &app, quitWhenConfigured);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    return 0;
}

// Every recording transcribes as the same text, answered on the main thread after the call, as the engines do.
class FixedEngine : public WhisperCppEngine
{
public:
    explicit FixedEngine(QString text)
        : m_text(std::move(text))
    {
    }
    void transcribe(const QUrl &, const std::optional<QString> &, TranscriptionEngine, Completion completion) override
    {
        QMetaObject::invokeMethod(
            qApp, [text = m_text, completion = std::move(completion)] { completion(text); }, Qt::QueuedConnection);
    }

private:
    QString m_text;
};

class PrintingNotifier : public Notifier
{
public:
    void requestAuthorization() override {}
    void post(const QString &, const QString &body) override
    {
        std::printf("notified %s\n", qPrintable(QString(body).replace(QLatin1Char('\n'), QStringLiteral(" | "))));
        std::fflush(stdout);
    }
};

int dictate(QGuiApplication &app, SecretStore &store, bool rewrite, const QString &text)
{
    Launch made(store);
    TimerFactory &timers = TimerFactory::system();
    FakeAlertPresenter alerts;
    NotificationHub hub;
    TranslationService translation(*made.configuration, made.network, alerts, hub, timers, made.addresses);
    AIEnhancementService enhancement(*made.configuration, made.network, made.addresses);
    FixedEngine engine(text);
    TranscriptionManagerService transcription(
        TranscriptionEngines{&engine, nullptr, &translation, made.configuration.get()});
    FakeAudioInput microphone;
    FakeHotKeyCenter hotKeys;
    QtPasteboard pasteboard;
    X11PasteSimulator paster(timers);
    PrintingNotifier notifier;

    DictationDependencies deps;
    deps.hotKeys = &hotKeys;
    deps.pasteboard = &pasteboard;
    deps.paster = &paster;
    deps.notifier = &notifier;
    deps.alerts = &alerts;
    deps.settings = &made.settings;
    deps.timers = &timers;
    deps.makeRecorder = [&] { return std::make_unique<AudioRecorder>(timers, microphone.factory()); };
    deps.transcription = &transcription;
    deps.translation = &translation;
    deps.enhancement = &enhancement;
    deps.apiConfiguration = made.configuration.get();
    ShortcutManager manager(std::move(deps));
    manager.setSelectedEngine(TranscriptionEngine::whisperCpp);
    if (rewrite) {
        manager.setIsAIEnhancementEnabled(true);
    } else {
        manager.setTranslationTargetLanguageCode(QStringLiteral("en"));
        manager.setIsAdvancedTranslationEnabled(true);
    }

    // The main thread's longest absence from its events, measured while a dictation runs.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticks, &QTimer::timeout, &app,
                     [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
    QObject::connect(&manager, &ShortcutManager::textDelivered, &app, [&](const QString &delivered) {
        std::printf("delivered %s\n", qPrintable(delivered));
        std::fflush(stdout);
        // What the paste and the notification still do counts too.
        QTimer::singleShot(500, &app, [&] {
            ticks.stop();
            std::printf("longest stall %lld ms\n", qlonglong(longestStall));
            std::fflush(stdout);
        });
    });
    // A press, one tenth of a second of sound once the microphone runs, another press.
    QTimer recording;
    recording.setInterval(10);
    QObject::connect(&recording, &QTimer::timeout, &app, [&] {
        if (microphone.runningCount() == 0)
            return;
        recording.stop();
        microphone.feed(std::vector<qint16>(1600, 0));
        hotKeys.press(ShortcutManager::kDictationHotKeyId);
    });

    bool ready = false;
    const auto announce = [&] {
        const bool read = made.configuration->deeplStatus().countsAsConfigured() &&
                          made.configuration->anthropicStatus().countsAsConfigured();
        if (read && !std::exchange(ready, true)) {
            std::puts("ready");
            std::fflush(stdout);
        }
    };
    QObject::connect(made.configuration.get(), &APIConfigurationManager::statusesLoaded, &app, announce);
    announce();

    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    QSocketNotifier lines(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&lines, &QSocketNotifier::activated, &app, [&] {
        const QByteArray line = input.readLine();
        if (line.isEmpty()) {
            app.quit();
            return;
        }
        if (line.trimmed() != "go")
            return;
        longestStall = 0;
        sinceTick.start();
        ticks.start(10);
        hotKeys.press(ShortcutManager::kDictationHotKeyId);
        recording.start();
    });
    app.exec();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    std::chrono::milliseconds bound = SecretServiceStore::kDefaultBound;
    if (args.size() >= 2 && args.first() == QLatin1String("--bound-ms")) {
        bound = std::chrono::milliseconds(args.at(1).toLongLong());
        args = args.mid(2);
    }
    // A dictation pastes: it needs the display.
    if (args.size() == 3 && args.first() == QLatin1String("dictate")) {
        QGuiApplication app(argc, argv);
        SecretServiceStore store(bound);
        return dictate(app, store, args.at(1) == QLatin1String("rewrite"), args.at(2));
    }
    QCoreApplication app(argc, argv);
    SecretServiceStore store(bound);
    if (args == QStringList{QStringLiteral("launch")})
        return launch(app, store);
    if (args.size() != 3) {
        std::fputs("usage: qv-keychain-tool [--bound-ms N] write|read|access SERVICE ACCOUNT | launch | "
                   "dictate rewrite|translate TEXT\n",
                   stderr);
        return 2;
    }
    if (args.first() == QLatin1String("write")) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return 2;
        const bool written = store.write(args.at(1), args.at(2), QString::fromUtf8(input.readAll()));
        std::puts(written ? "true" : "false");
        return 0;
    }
    if (args.first() == QLatin1String("read")) {
        const SecretStore::Lookup lookup = store.read(args.at(1), args.at(2));
        switch (lookup.outcome) {
        case SecretStore::Outcome::done:
            std::printf("done %s\n", lookup.secret.toHex().constData());
            break;
        case SecretStore::Outcome::notFound:
            std::puts("notFound");
            break;
        case SecretStore::Outcome::failed:
            std::puts("failed");
            break;
        case SecretStore::Outcome::locked:
            std::puts("locked");
            break;
        }
        return 0;
    }
    if (args.first() == QLatin1String("access")) {
        const SecretStore::Access access = store.readAccess(args.at(1), args.at(2));
        std::puts(access == SecretStore::Access::open     ? "open"
                  : access == SecretStore::Access::locked ? "locked"
                                                          : "unknown");
        return 0;
    }
    return 2;
}
