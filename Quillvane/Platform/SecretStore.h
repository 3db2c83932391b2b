#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The desktop's store of secrets (the freedesktop secret service), one secret per service name and account.
// Synchronous and safe to call from any thread; a store that does not answer in time counts as a failure.
class SecretStore
{
public:
    enum class Outcome {
        done,
        notFound,
        failed,
        // The keyring that holds the item (or would take it) is locked: its unlock prompt was dismissed, is still
        // waiting for the person, or was not asked for.
        locked,
    };

    struct Lookup
    {
        Outcome outcome = Outcome::failed;
        QByteArray secret; // when done: the bytes as stored, not necessarily UTF-8
    };

    // Whether the item can be read or written now without anyone unlocking a keyring first.
    enum class Access { open, locked, unknown };

    virtual ~SecretStore() = default;

    // A locked keyring brings up its unlock prompt first, and the read waits for the person's answer (within the
    // store's bound).
    virtual Lookup read(const QString &service, const QString &account) = 0;
    // Stores the text's UTF-8 bytes in one write that replaces, in place, what the names held: on failure the
    // earlier secret is still there.
    virtual bool write(const QString &service, const QString &account, const QString &secret) = 0;
    // done when a secret was removed, notFound when there was none.
    virtual Outcome remove(const QString &service, const QString &account) = 0;

    // Whether reading the item now would bring up an unlock prompt first; asked without raising one, and without
    // waiting behind the store's other requests. locked: it lies in a locked keyring (and in no unlocked one); open:
    // it lies in an unlocked keyring, or nowhere; unknown: the store cannot tell (no secret service, no answer).
    virtual Access readAccess(const QString &service, const QString &account) = 0;
    // The same for storing a new item: whether the keyring new items go to is unlocked.
    virtual Access writeAccess() = 0;

    // Runs, on a thread of the store's, when what could not be read may be readable now: a keyring was unlocked
    // (through any program), or a request whose caller had stopped waiting was answered after all with the store
    // usable. Empty: no one is told. Once it has been replaced or cleared, the earlier handler is no longer running
    // or called.
    virtual void setUnlockHandler(std::function<void()> handler) = 0;
};
