/*
 * Stores, reads, deletes and renames SSH key passphrases through QtKeychain, one entry per server
 * name. Each basic operation creates a job, sets its key, connects to its finished signal and
 * starts it; the callback then gets the outcome from the event loop. rename has no job of its own
 * but chains read, write and remove, each started from the callback of the one before.
 */
#include "core/secrets/secret_store.h"

#include <qt6keychain/keychain.h>

namespace {

// The key under which a passphrase is found again: with another prefix, entries already stored
// would no longer be found.
QString key_of(const QString& server) { return QStringLiteral("ssh-key-passphrase/") + server; }

// Must not return an empty text, because callers take that as success; hence the general wording
// when the job gives no detail.
QString error_text(const QKeychain::Job& job) {
    const QString detail = job.errorString();
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        return SecretStore::tr("kein Schlüsselbund verfügbar (%1)").arg(detail);
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return SecretStore::tr("Zugriff auf den Schlüsselbund verweigert (%1)").arg(detail);
    default: return detail.isEmpty() ? SecretStore::tr("Fehler des Schlüsselbunds") : detail;
    }
}

} // namespace

// The jobs have no parent: one deleted while the secret store still works on
// it would be called back after its end. Each deletes itself once finished;
// its result is dropped when this store has gone meanwhile.
SecretStore::SecretStore(QObject* parent) : QObject(parent) {}

// Part of where each entry is filed, so changing it would leave stored passphrases out of reach.
QString SecretStore::service() { return QStringLiteral("Kelvane"); }

void SecretStore::read(
    const QString& server,
    std::function<void(std::optional<QString> passphrase, const QString& error)> done) {
    auto* job = new QKeychain::ReadPasswordJob(service());
    job->setKey(key_of(server));
    // With this store as context, the connection ends with it, and done is not called after that.
    // The cast fits because the job was created above as a ReadPasswordJob.
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* j) {
        auto* read = static_cast<QKeychain::ReadPasswordJob*>(j);
        if (read->error() == QKeychain::NoError)
            done(read->textData(), QString());
        else if (read->error() == QKeychain::EntryNotFound)
            done(std::nullopt, QString());
        else
            done(std::nullopt, error_text(*read));
    });
    job->start(); // deletes itself once finished
}

void SecretStore::write(const QString& server, const QString& passphrase,
                        std::function<void(const QString& error)> done) {
    auto* job = new QKeychain::WritePasswordJob(service());
    job->setKey(key_of(server));
    job->setTextData(passphrase);
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* j) {
        done(j->error() == QKeychain::NoError ? QString() : error_text(*j));
    });
    job->start();
}

void SecretStore::remove(const QString& server, std::function<void(const QString& error)> done) {
    auto* job = new QKeychain::DeletePasswordJob(service());
    job->setKey(key_of(server));
    connect(job, &QKeychain::Job::finished, this, [done = std::move(done)](QKeychain::Job* j) {
        // The entry being absent is the wanted end state, so a missing one counts as removed.
        const bool gone =
            j->error() == QKeychain::NoError || j->error() == QKeychain::EntryNotFound;
        done(gone ? QString() : error_text(*j));
    });
    job->start();
}

// Writes the new entry before removing the old one, so the passphrase is stored under at least one
// name at any time. If only the removal fails, it exists under both names and done gets the
// reason.
void SecretStore::rename(const QString& from, const QString& to,
                         std::function<void(const QString& error)> done) {
    read(from, [this, from, to, done = std::move(done)](std::optional<QString> passphrase,
                                                        const QString& error) {
        if (!passphrase) {
            // Empty when the old name simply had no passphrase, so that renaming such a server
            // counts as success; otherwise the reason why reading failed.
            done(error);
            return;
        }
        write(to, *passphrase, [this, from, done](const QString& written) {
            if (!written.isEmpty()) {
                done(written); // the old entry stays
                return;
            }
            // done passes straight through, so the result of the removal is the result of the
            // whole rename.
            remove(from, done);
        });
    });
}
