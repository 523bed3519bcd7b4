#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Key passphrases in the desktop's secret store (Secret Service: GNOME
// Keyring, KeePassXC, KWallet), one per server name, never in a file of
// ours. Every call returns at once; its result comes later on the calling
// thread, which must run an event loop (the GUI thread).
class SecretStore : public QObject {
    Q_OBJECT

public:
    explicit SecretStore(QObject* parent = nullptr);

    // The service name the secrets are filed under.
    static QString service();

    // `done` gets the stored passphrase, or nullopt with the reason (empty
    // when there simply is none).
    void read(const QString& server,
              std::function<void(std::optional<QString> passphrase, const QString& error)> done);
    // `done` gets "" on success, else the reason.
    void write(const QString& server, const QString& passphrase,
               std::function<void(const QString& error)> done);
    // Removing a secret that does not exist succeeds.
    void remove(const QString& server, std::function<void(const QString& error)> done);
    // Files the secret of `from` under `to` (a renamed server); nothing
    // happens when `from` has none.
    void rename(const QString& from, const QString& to,
                std::function<void(const QString& error)> done);
};
