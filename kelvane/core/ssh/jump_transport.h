#pragma once

#include "core/ssh/jump_host.h"
#include "core/ssh/ssh_manager.h"

#include <QList>
#include <QString>

#include <libssh/libssh.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// The way to a server through one or more jump hosts: an SSH session to each
// hop, each running over a direct-tcpip channel of the hop before it, and a
// channel from the last hop to the server. The server's own session runs on
// fd(), one end of a socket pair; a thread per hop carries the bytes between
// the pair's other end and that hop's channel.
//
// When a hop's connection ends (the jump host goes away), its thread closes
// the pair, so everything behind it fails at once instead of waiting.
class JumpTransport {
public:
    struct Login {
        int timeout_seconds = 30;
        ssh_key key = nullptr; // null: through the agent
        HostKeyHandler confirm_host_key;
    };

    // Connects to every hop in turn and opens the way to host:port. Throws
    // ssh_internal::AttemptError or HostKeyRefused, their text starting with
    // "Jump-Host <hop>: ". `attempt_fd` shows the socket to the first hop
    // while this runs, so that cutting it gives the whole attempt up.
    static std::unique_ptr<JumpTransport> open(const QList<JumpHop>& hops, const QString& host,
                                               int port, const Login& login,
                                               const std::atomic<bool>& cancelled,
                                               std::atomic<int>& attempt_fd);
    ~JumpTransport();
    JumpTransport(const JumpTransport&) = delete;
    JumpTransport& operator=(const JumpTransport&) = delete;

    // The socket the server's session runs on; stays the transport's.
    int fd() const { return _fd; }

private:
    struct Hop;
    JumpTransport();
    void _start_pump(Hop& hop);

    std::vector<std::unique_ptr<Hop>> _hops;
    int _fd = -1;
    int _wake[2] = {-1, -1}; // written to end every pump
};
