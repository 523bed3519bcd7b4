#pragma once

// Bringing one libssh session up on a connected socket: the handshake, the
// host key judged against known_hosts, and the login. Shared by the
// connection to a server and by every jump host on the way to it.

#include "core/ssh/ssh_manager.h"

#include <QString>

#include <libssh/libssh.h>

#include <atomic>

namespace ssh_internal {

// A failure inside one connection attempt; its text becomes {e} in the
// caller's message. `unreachable` marks a failure before the server spoke
// (name, route, refusal, time-out), which another login method cannot mend.
struct AttemptError {
    QString text;
    bool unreachable = false;
    // The server closed the connection before it greeted: what OpenSSH's
    // sshd does while too many connections wait for their login
    // (MaxStartups), e.g. when many servers behind one host connect at once.
    // Worth another try after a moment.
    bool dropped = false;
};

// The user (or the known_hosts file) refused the server's host key. Ends the
// whole connect, whichever method was running.
struct HostKeyRefused {
    QString text;
};

struct Endpoint {
    QString host;
    int port = 22;
    QString user;
};

// Runs the SSH handshake with `to` on the connected socket `fd`, checks the
// host key as known_hosts and `confirm` decide, and logs in with `key`, or
// through the agent when `key` is null. `cancelled` turning true ends it with
// "Verbindungsaufbau abgebrochen". Throws AttemptError or HostKeyRefused.
//
// `fd` stays the caller's and open until the caller closes it. The library
// gets a descriptor of its own for the socket, `given`, set before anything
// can fail: libssh closes the descriptor it runs on after some failures and
// in a silent disconnect, but not after a polite one, and a descriptor
// closed twice closes whatever another thread opened under that number
// meanwhile. end_session() settles it.
void log_in(ssh_session session, int fd, int& given, const Endpoint& to, int timeout_seconds,
            ssh_key key, const HostKeyHandler& confirm, const std::atomic<bool>& cancelled);

// Ends `session`, politely or at once (for a peer that may no longer read),
// frees it, and closes `given` (from log_in, or -1) unless the library closed
// it already. `fd`, the caller's descriptor of the same socket, must still
// be open.
void end_session(ssh_session session, int fd, int given, bool politely);

} // namespace ssh_internal
