#pragma once

#include "Platform/SecretStore.h"

#include <chrono>
#include <memory>

// The freedesktop secret service (GNOME Keyring, KWallet) through QtKeychain, never its plain-text fallback. The
// library's jobs run on one keyring thread for the whole process (the library keeps its job queue on the thread
// that first used it); a caller waits for each at most the bound, so a locked keyring whose prompt nobody answers,
// or a service that hangs, reads as a failure after one bounded wait. When such a request succeeds later (the
// person unlocked the keyring), the late-answer handler is told.
class SecretServiceStore : public SecretStore
{
public:
    static constexpr std::chrono::milliseconds kDefaultBound{5000};

    explicit SecretServiceStore(std::chrono::milliseconds bound = kDefaultBound);
    ~SecretServiceStore() override;

    Lookup read(const QString &service, const QString &account) override;
    bool write(const QString &service, const QString &account, const QString &secret) override;
    Outcome remove(const QString &service, const QString &account) override;
    void setLateAnswerHandler(std::function<void()> handler) override;

    struct LateAnswers;

private:
    std::chrono::milliseconds m_bound;
    // Shared with the jobs, which can outlive the store.
    std::shared_ptr<LateAnswers> m_lateAnswers;
};
