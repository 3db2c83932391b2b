// The secret store as another process sees it, for tests that need a process with a broken or hung secret service
// (its own session bus address). Secrets come on standard input, never on the command line.
//
//   qv-keychain-tool [--bound-ms N] write SERVICE ACCOUNT   < secret      prints "true" or "false"
//   qv-keychain-tool [--bound-ms N] read SERVICE ACCOUNT                  prints "done HEX", "notFound" or "failed"
#include "Platform/linux/SecretServiceStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    std::chrono::milliseconds bound = SecretServiceStore::kDefaultBound;
    if (args.size() >= 2 && args.first() == QLatin1String("--bound-ms")) {
        bound = std::chrono::milliseconds(args.at(1).toLongLong());
        args = args.mid(2);
    }
    if (args.size() != 3) {
        std::fputs("usage: qv-keychain-tool [--bound-ms N] write|read SERVICE ACCOUNT\n", stderr);
        return 2;
    }
    SecretServiceStore store(bound);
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
