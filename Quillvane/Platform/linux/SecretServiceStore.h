#pragma once

#include "Platform/SecretStore.h"

#include <chrono>
#include <memory>

class QObject;

// The desktop's store of secrets through QtKeychain, never its plain-text fallback: the freedesktop secret service
// (GNOME Keyring and others), or KWallet, which the library asks directly on a KDE desktop that runs it. The
// library's jobs run on one keyring thread for the whole process (the library keeps its job queue on the thread
// that first used it); a caller waits for each at most the bound, so a locked keyring whose prompt nobody answers,
// or a service that hangs, reads as a failure (or as locked) after one bounded wait. The store watches the keyrings
// (wallets) being unlocked, and tells the unlock handler then, and when such a request succeeds late.
class SecretServiceStore : public SecretStore
{
public:
    static constexpr std::chrono::milliseconds kDefaultBound{5000};

    explicit SecretServiceStore(std::chrono::milliseconds bound = kDefaultBound);
    ~SecretServiceStore() override;

    Lookup read(const QString &service, const QString &account) override;
    bool write(const QString &service, const QString &account, const QString &secret) override;
    Outcome remove(const QString &service, const QString &account) override;
    Access readAccess(const QString &service, const QString &account) override;
    Access writeAccess() override;
    void setUnlockHandler(std::function<void()> handler) override;

    struct Unlocks;

private:
    std::chrono::milliseconds m_bound;
    // Shared with the jobs, which can outlive the store.
    std::shared_ptr<Unlocks> m_unlocks;
    // Follows the service's signals on the thread that made the store.
    std::unique_ptr<QObject> m_watcher;
};
