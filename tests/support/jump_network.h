#pragma once

#include "ssh_test_server.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Network namespaces in a line, each joined to the next by a veth pair and
// to nothing else: the client's, one per jump host, and the target's. A real
// sshd runs in every namespace but the client's; the target can be reached
// only through the jump hosts in order. Needs root.
//
//   client --10.231.1.0/24-- jump 1 --10.231.2.0/24-- ... -- target
class JumpNetwork {
public:
    explicit JumpNetwork(int jump_hosts);
    ~JumpNetwork();
    JumpNetwork(const JumpNetwork&) = delete;
    JumpNetwork& operator=(const JumpNetwork&) = delete;

    bool start(QString* error);
    void stop();

    // The namespace file the client must connect from.
    QString client_netns() const;
    // i from 0; the target is server(jump_hosts()).
    SshTestServer& server(int i) { return *m_servers[static_cast<size_t>(i)]; }
    SshTestServer& target() { return *m_servers.back(); }
    int jump_hosts() const { return m_jump_hosts; }
    // The address the servers in front of server i reach it at.
    QString address(int i) const;
    // "user@address:port" of jump hosts 0 .. count-1, joined by commas.
    QString jump_chain(int count) const;
    // The known_hosts line of server i's ed25519 key under its address.
    QByteArray known_hosts_line(int i) const;
    // Appends the known_hosts lines of these servers to the user's known_hosts.
    void trust(const QList<int>& servers) const;

private:
    QString netns(int i) const; // i = -1: the client
    int m_jump_hosts;
    QString m_prefix;
    std::vector<std::unique_ptr<SshTestServer>> m_servers;
    bool m_started = false;
};
