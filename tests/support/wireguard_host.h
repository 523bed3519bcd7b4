#pragma once

#include "ssh_test_server.h"
#include "test_env.h"

#include "core/ssh/ssh_manager.h"

#include <QString>

#include <memory>

// A WireGuard test host: a network namespace of its own, with a private
// mount namespace in which /etc/wireguard, /run/wireguard and the sudoers
// folder are empty temporary folders. Its OpenSSH server runs inside; its
// wg-quick uses the userspace implementation (wireguard-go), and systemctl is
// a recording stand-in (there is no systemd). Logins work for root and for a
// dedicated non-root user with passwordless sudo. Needs root.
class WireguardTestHost {
public:
    static constexpr const char* TEST_USER = SUDO_TEST_USER;

    WireguardTestHost();
    ~WireguardTestHost();

    // False with a reason when this machine cannot host it (not root, no
    // /dev/net/tun, ...).
    bool start(QString* error);
    void stop();

    SshTestServer& server() { return m_server; }
    QString netns_path() const { return QStringLiteral("/run/netns/") + m_netns; }
    QString state_dir() const { return m_server.dir() + QStringLiteral("/host-state"); }
    QString client_key() const { return m_key; }

    // A new connection for `user`, connected from inside the namespace.
    std::shared_ptr<SSHManager> connect(const QString& user);
    // A veth link from the host's namespace to `device_ns` (made by the
    // caller), named `link` + "a" and "b", with `host_address` and
    // `device_address` in a /24 on its ends; the device's loopback up too.
    bool link_device(const QString& device_ns, const QString& link, const QString& host_address,
                     const QString& device_address, QString* error);
    // Runs a command as root inside the host (its namespaces), for checks.
    ProcessOutput run_as_root(const QString& shell_command);

    // Lines the systemctl stand-in was called with.
    QStringList systemctl_calls() const;
    // What wg and cat recorded so far: per call a line "== tool first-argument",
    // then the command line of each process above it, up to sshd.
    QString command_lines() const;
    void forget_command_lines();
    // The next wg or cat run with `word` among its arguments ends the SSH
    // session it runs in, as a lost connection would: "before" the tool
    // runs, or "after" it ran. Once.
    void cut_connection(const QString& when, const QString& word);

private:
    QString m_netns;
    SshTestServer m_server;
    QString m_key;
    bool m_started = false;
};
