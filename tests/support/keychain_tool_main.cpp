// The secret store as another process sees it, for tests that need a process with a broken or hung secret service
// (its own session bus address). Secrets come on standard input, never on the command line.
//
//   qv-keychain-tool [--bound-ms N] write SERVICE ACCOUNT   < secret      prints "true" or "false"
//   qv-keychain-tool [--bound-ms N] read SERVICE ACCOUNT                  prints "done HEX", "notFound" or "failed"
//   qv-keychain-tool [--bound-ms N] launch
//       makes the keychain and the API configuration as the application's launch does and prints "made in N ms",
//       then "deepl STATUS" / "anthropic STATUS" at each change and "translation usable" once it is; it ends when
//       DeepL's key shows as configured, or after a minute.
#include "Platform/ServiceAddresses.h"
#include "Platform/SettingsStore.h"
#include "Platform/linux/SecretServiceStore.h"
#include "Services/APIConfigurationManager.h"
#include "Services/APIKeyTester.h"
#include "Services/KeychainManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTimer>

#include <cstdio>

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
    }
    return "?";
}

int launch(QCoreApplication &app, SecretStore &store)
{
    QNetworkAccessManager network;
    const ServiceAddresses addresses;
    APIKeyTester tester(network, addresses);
    SettingsStore settings(SettingsStore::standardFileName());
    QElapsedTimer clock;
    clock.start();
    KeychainManager keychain(store, settings, KeychainManager::Migration::byCaller);
    APIConfigurationManager configuration(keychain, tester, settings, addresses);
    std::printf("made in %lld ms\n", qlonglong(clock.elapsed()));
    std::fflush(stdout);
    bool usable = false;
    const auto report = [&](const char *service, const APIConfigurationStatus &status) {
        std::printf("%s %s at %lld ms\n", service, kindName(status.kind()), qlonglong(clock.elapsed()));
        if (!usable && configuration.canUseTranslation()) {
            usable = true;
            std::puts("translation usable");
        }
        std::fflush(stdout);
        if (configuration.deeplStatus().countsAsConfigured())
            app.quit();
    };
    QObject::connect(&configuration, &APIConfigurationManager::deeplStatusChanged, &app,
                     [&](const APIConfigurationStatus &status) { report("deepl", status); });
    QObject::connect(&configuration, &APIConfigurationManager::anthropicStatusChanged, &app,
                     [&](const APIConfigurationStatus &status) { report("anthropic", status); });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    std::chrono::milliseconds bound = SecretServiceStore::kDefaultBound;
    if (args.size() >= 2 && args.first() == QLatin1String("--bound-ms")) {
        bound = std::chrono::milliseconds(args.at(1).toLongLong());
        args = args.mid(2);
    }
    SecretServiceStore store(bound);
    if (args == QStringList{QStringLiteral("launch")})
        return launch(app, store);
    if (args.size() != 3) {
        std::fputs("usage: qv-keychain-tool [--bound-ms N] write|read SERVICE ACCOUNT | launch\n", stderr);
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
        }
        return 0;
    }
    return 2;
}
