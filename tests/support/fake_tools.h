#pragma once

#include "ssh_test_server.h"

#include <QList>
#include <QString>
#include <QStringList>

// Recording stand-ins for the server's tools (docker, systemctl, ...), put
// first in the PATH of the test server's login user. Each call is logged with
// its arguments exactly as they arrived, and answers with prepared output
// chosen by its first argument. `sudo` is a stand-in too: it runs the rest of
// its arguments and marks the call as made through sudo.
class FakeTools {
public:
    explicit FakeTools(SshTestServer& server);

    // Installs a recording stand-in named `tool`.
    void install(const QString& tool);
    // What `tool first_arg ...` prints and returns; with a delay, it prints,
    // then waits that long before it ends. `first_arg` may also name the
    // first two arguments ("show wg0"), which then wins over the first alone.
    void respond(const QString& tool, const QString& first_arg, const QByteArray& out,
                 const QByteArray& err = QByteArray(), int exit_code = 0, double delay_seconds = 0);
    // Forgets recorded calls and prepared answers.
    void reset();
    // Every call so far, in order: ["sudo",] tool, arguments...
    QList<QStringList> calls() const;
    QString state_dir() const { return m_state; }

private:
    SshTestServer& m_server;
    QString m_state;
};
