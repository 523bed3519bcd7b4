/*
 * Answers the pool's two passphrase questions, first from the desktop's secret store and then from
 * a dialog, and writes a passphrase to the store only after a successful connect that used it. An
 * answer with the save box ticked waits in m_to_save until the connect of that server finishes.
 * Removing or renaming a server changes both the waiting entry and the stored one, and the outcome
 * of the store's work is reported through status_message.
 */
#include "ui/servers/key_passphrases.h"

#include "ui/message_box.h"
#include "ui/servers/passphrase_dialog.h"
#include "ui/servers/server_panel.h"

#include "core/logging.h"
#include "core/secrets/secret_store.h"
#include "core/ssh/connect_runner.h"

#include <memory>

KeyPassphrases::KeyPassphrases(SSHConnectionPool& pool, ServerPanel& panel, QWidget* window)
    : QObject(&panel), secret_store(new SecretStore(this)), m_pool(pool), m_window(window) {
    // Both run on the connect's thread and wait for the GUI thread.
    pool.stored_passphrase = [this](const QString& name) {
        // The store answers through a callback, which hands the result on by reply. An error is
        // logged, but reply is still called, because the connect's thread is waiting for it.
        return fetch_on_thread_of(this, [this, name](TextReply reply) {
            secret_store->read(
                name, [name, reply](std::optional<QString> passphrase, const QString& error) {
                    if (!error.isEmpty()) {
                        qCWarning(lc_ssh).noquote()
                            << "Schlüsselbund nicht lesbar für" << name << "–" << error;
                    }
                    reply(std::move(passphrase));
                });
        });
    };
    pool.ask_passphrase = [this](const QString& name,
                                 const PassphraseRequest& request) -> std::optional<QString> {
        // Held by both sides, so that the question still has a valid place to write to when this
        // function has already returned.
        auto answer = std::make_shared<std::optional<QString>>();
        const bool given = ask_on_thread_of(this, [this, name, request, answer] {
            *answer = ask(name, request);
            return answer->has_value();
        });
        // Read only when the question was answered: a connect given up
        // meanwhile leaves the answer to the GUI thread alone.
        return given ? *answer : std::nullopt;
    };
    connect(
        panel.connect_runner, &ConnectRunner::connect_finished, this,
        [this](const QString& name, bool ok, const QString&) { _on_connect_finished(name, ok); });
    connect(&panel, &ServerPanel::server_removed, this, &KeyPassphrases::_on_server_removed);
    connect(&panel, &ServerPanel::server_renamed, this, &KeyPassphrases::_on_server_renamed);
}

std::optional<QString> KeyPassphrases::ask(const QString& server,
                                           const PassphraseRequest& request) {
    PassphraseDialog dialog(server, request, m_window);
    if (message_box::run_dialog(dialog) != QDialog::Accepted)
        return std::nullopt;
    // A repeated question replaces or drops the earlier entry: ticked for a wrong first try and
    // unticked for the second, nothing is left to save.
    if (dialog.save_in_keyring())
        m_to_save.insert(server, dialog.passphrase());
    else
        m_to_save.remove(server);
    return dialog.passphrase();
}

void KeyPassphrases::_on_connect_finished(const QString& name, bool ok) {
    // The entry is taken out whatever the outcome, so a failed connect leaves nothing behind that
    // a later one would find.
    const std::optional<QString> passphrase =
        m_to_save.contains(name) ? std::optional(m_to_save.take(name)) : std::nullopt;
    const std::shared_ptr<SSHManager> connection = m_pool.get_connection(name);
    // Only the passphrase that opened the key is kept.
    if (!ok || !passphrase || !connection || connection->key_passphrase() != passphrase)
        return;
    secret_store->write(name, *passphrase, [this, name](const QString& error) {
        if (error.isEmpty()) {
            emit status_message(tr("Passphrase für „%1“ im Schlüsselbund gespeichert").arg(name),
                                5000);
        } else {
            emit status_message(tr("Passphrase für „%1“ konnte nicht im Schlüsselbund gespeichert "
                                   "werden: %2")
                                    .arg(name, error),
                                15000);
        }
    });
}

void KeyPassphrases::_on_server_removed(const QString& name) {
    // An answer still waiting goes as well, or a new server of the same name would find it.
    m_to_save.remove(name);
    secret_store->remove(name, [this, name](const QString& error) {
        if (!error.isEmpty()) {
            emit status_message(tr("Passphrase von „%1“ konnte nicht aus dem "
                                   "Schlüsselbund entfernt werden: %2")
                                    .arg(name, error),
                                15000);
        }
    });
}

void KeyPassphrases::_on_server_renamed(const QString& from, const QString& to) {
    // m_to_save is keyed by server name, so a waiting passphrase has to move along;
    // _on_connect_finished looks under the name it is given.
    if (m_to_save.contains(from))
        m_to_save.insert(to, m_to_save.take(from));
    secret_store->rename(from, to, [this, from](const QString& error) {
        if (!error.isEmpty()) {
            emit status_message(tr("Passphrase von „%1“ konnte im Schlüsselbund "
                                   "nicht umbenannt werden: %2")
                                    .arg(from, error),
                                15000);
        }
    });
}
