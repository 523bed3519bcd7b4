#pragma once

#include "test_env.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A real OpenSSH server on a free loopback port, for one test executable.
// Logins are for the user running the tests, with keys from an authorized
// keys file of its own. The folder bin_dir() comes first in the PATH of every
// remote command, so tests can place stand-in tools (docker, sudo, ...) there.
class SshTestServer {
public:
    SshTestServer();
    ~SshTestServer();
    SshTestServer(const SshTestServer&) = delete;
    SshTestServer& operator=(const SshTestServer&) = delete;

    // Extra sshd_config lines, before start().
    void add_config(const QString& line) { m_extra_config.append(line); }
    // An environment variable of every session ("NAME=value", no blanks),
    // before start(). sshd takes only its first SetEnv line, so these join it.
    void add_environment(const QString& assignment) { m_extra_env.append(assignment); }
    // Runs sshd through this command prefix (e.g. to start it inside a
    // network namespace), before start(). `netns` names that namespace's
    // file, where the server's loopback port is to be found.
    void set_launcher(const QStringList& prefix, const QString& netns) {
        m_launcher = prefix;
        m_netns = netns;
    }
    QString netns() const { return m_netns; }
    // Generates host keys and config and starts sshd. Returns false with a
    // reason in *error when the server cannot run here.
    bool start(QString* error);
    void stop();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return m_port; }
    QString dir() const { return m_dir.path(); }
    QString bin_dir() const { return m_dir.path() + QStringLiteral("/bin"); }
    QString login_user() const;
    qint64 pid() const;

    // Path of the public host key of one type: ed25519, rsa, ecdsa.
    QString host_key_pub(const QString& type) const;
    // The known_hosts line for this server's key of one type.
    QByteArray known_hosts_line(const QString& type = QStringLiteral("ed25519")) const;
    // Appends that line to the user's known_hosts (under the test HOME).
    void trust_host_key() const;
    // Lets the public key at pub_path log in.
    void authorize_key(const QString& pub_path);
    void clear_authorized_keys();
    // Makes a client key (ed25519) that logs in here, trusts this server's
    // host key, and returns the key's path.
    QString make_client_key();

    // Writes an executable script into bin_dir().
    void install_tool(const QString& name, const QByteArray& script);

    QString log() const;
    // Prints the server's log to standard error; call from cleanup() when a
    // test failed.
    void print_log_if_failed() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ChildProcess> m_process;
    QStringList m_extra_config;
    QStringList m_extra_env;
    QStringList m_launcher;
    QString m_netns;
    int m_port = 0;
};

// A real ssh-agent with its own socket; SSH_AUTH_SOCK points at it while it
// runs (and is unset again by stop()).
class SshTestAgent {
public:
    SshTestAgent();
    ~SshTestAgent();
    SshTestAgent(const SshTestAgent&) = delete;
    SshTestAgent& operator=(const SshTestAgent&) = delete;

    bool start(QString* error);
    void stop();
    QString socket_path() const { return m_dir.path() + QStringLiteral("/agent.sock"); }

    // ssh-add of a private key file; returns false on failure.
    bool add(const QString& key_path, const QString& passphrase = QString());
    bool remove_all();
    qint64 pid() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ChildProcess> m_process;
};
