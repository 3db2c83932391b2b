#include "SecretServiceStore.h"

#include "Platform/BoundedCallThread.h"
#include "Platform/Logging.h"

#include <qt6keychain/keychain.h>

QUILLVANE_LOGGING_CATEGORY(lcSecretServiceStore, "platform", "SecretServiceStore")

namespace {

// A job of the library, on the keyring thread, deleted once it has finished.
template <typename JobType> JobType *makeJob(const QString &service, const QString &account)
{
    auto *job = new JobType(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

template <typename T> using Answer = std::function<void(T)>;

// Never destroyed: the library's queue lives on it until the process ends.
BoundedCallThread &keyringThread()
{
    static BoundedCallThread *thread = new BoundedCallThread(QStringLiteral("Keyring"));
    return *thread;
}

} // namespace

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds bound)
    : m_bound(bound)
{
}

SecretStore::Lookup SecretServiceStore::read(const QString &service, const QString &account)
{
    const auto lookup = keyringThread().call<Lookup>(
        [service, account](Answer<Lookup> answer) {
            auto *job = makeJob<QKeychain::ReadPasswordJob>(service, account);
            QObject::connect(job, &QKeychain::Job::finished, job, [job, answer] {
                switch (job->error()) {
                case QKeychain::NoError:
                    answer({Outcome::done, job->binaryData()});
                    return;
                case QKeychain::EntryNotFound:
                    answer({Outcome::notFound, {}});
                    return;
                default:
                    qCDebug(lcSecretServiceStore) << "Read failed with error" << int(job->error());
                    answer({Outcome::failed, {}});
                }
            });
            job->start();
        },
        m_bound);
    if (!lookup) {
        qCWarning(lcSecretServiceStore, "The secret service did not answer a read within %lld ms",
                  qlonglong(m_bound.count()));
        return {Outcome::failed, {}};
    }
    return *lookup;
}

bool SecretServiceStore::write(const QString &service, const QString &account, const QString &secret)
{
    const auto written = keyringThread().call<bool>(
        [service, account, secret](Answer<bool> answer) {
            auto *job = makeJob<QKeychain::WritePasswordJob>(service, account);
            // Text, so the item holds the secret's UTF-8 bytes as they are.
            job->setTextData(secret);
            QObject::connect(job, &QKeychain::Job::finished, job, [job, answer] {
                if (job->error() != QKeychain::NoError)
                    qCDebug(lcSecretServiceStore) << "Write failed with error" << int(job->error());
                answer(job->error() == QKeychain::NoError);
            });
            job->start();
        },
        m_bound);
    if (!written) {
        qCWarning(lcSecretServiceStore, "The secret service did not answer a write within %lld ms",
                  qlonglong(m_bound.count()));
        return false;
    }
    return *written;
}

SecretStore::Outcome SecretServiceStore::remove(const QString &service, const QString &account)
{
    const auto removed = keyringThread().call<Outcome>(
        [service, account](Answer<Outcome> answer) {
            auto *job = makeJob<QKeychain::DeletePasswordJob>(service, account);
            QObject::connect(job, &QKeychain::Job::finished, job, [job, answer] {
                switch (job->error()) {
                case QKeychain::NoError:
                    answer(Outcome::done);
                    return;
                case QKeychain::EntryNotFound:
                    answer(Outcome::notFound);
                    return;
                default:
                    qCDebug(lcSecretServiceStore) << "Removal failed with error" << int(job->error());
                    answer(Outcome::failed);
                }
            });
            job->start();
        },
        m_bound);
    if (!removed) {
        qCWarning(lcSecretServiceStore, "The secret service did not answer a removal within %lld ms",
                  qlonglong(m_bound.count()));
        return Outcome::failed;
    }
    return *removed;
}
