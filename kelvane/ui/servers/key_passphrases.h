#pragma once

#include "core/ssh/ssh_manager.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class SecretStore;
class ServerPanel;
class QWidget;

// Passphrases of the servers' key files: looked up in the desktop's secret
// store, else asked for on the GUI thread (whichever way the connect was
// started), kept in the store when the user ticks "Im Schlüsselbund
// speichern", and removed from it with their server.
//
// Must exist before the servers are added to the pool; belongs to the
// server panel, so that every connect has ended before it goes.
class KeyPassphrases : public QObject {
    Q_OBJECT

public:
    KeyPassphrases(SSHConnectionPool& pool, ServerPanel& panel, QWidget* window);

    SecretStore* secret_store = nullptr;

    // The question on the GUI thread; nullopt when the user cancels.
    std::optional<QString> ask(const QString& server, const PassphraseRequest& request);

signals:
    void status_message(const QString& text, int timeout_ms);

private:
    void _on_connect_finished(const QString& name, bool ok);
    void _on_server_removed(const QString& name);
    void _on_server_renamed(const QString& from, const QString& to);

    SSHConnectionPool& m_pool;
    QWidget* m_window;
    QHash<QString, QString> m_to_save; // asked with "save" ticked, by server
};
