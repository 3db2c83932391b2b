#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The desktop's store of secrets (the freedesktop secret service), one secret per service name and account.
// Synchronous and safe to call from any thread; a store that does not answer in time counts as a failure.
class SecretStore
{
public:
    enum class Outcome { done, notFound, failed };

    struct Lookup
    {
        Outcome outcome = Outcome::failed;
        QByteArray secret; // when done: the bytes as stored, not necessarily UTF-8
    };

    virtual ~SecretStore() = default;

    virtual Lookup read(const QString &service, const QString &account) = 0;
    // Stores the text's UTF-8 bytes in one write that replaces, in place, what the names held: on failure the
    // earlier secret is still there.
    virtual bool write(const QString &service, const QString &account, const QString &secret) = 0;
    // done when a secret was removed, notFound when there was none.
    virtual Outcome remove(const QString &service, const QString &account) = 0;

    // Runs, on a thread of the store's, when a request whose caller had stopped waiting is answered after all, the
    // store now usable (a locked keyring that the person unlocked late): what read as a failure then may read
    // otherwise now. Empty: no one is told. Once it has been replaced or cleared, the earlier handler is no longer
    // running or called.
    virtual void setLateAnswerHandler(std::function<void()> handler) = 0;
};
