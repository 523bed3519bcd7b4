#pragma once

// What the parts of SSHManager share inside the library: its client (the
// libssh session and the socket it runs on) and the texts of its errors.

#include "core/ssh/jump_transport.h"
#include "core/ssh/ssh_login.h"
#include "core/ssh/ssh_manager.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <libssh/libssh.h>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ssh_internal {

inline QString no_connection_text() {
    return QCoreApplication::translate("SSHManager", "Keine aktive SSH-Verbindung");
}

// A connection that stopped answering: its server went silent for the
// keepalive interval and then did not answer a probe within as long again.
inline QString link_lost_text() {
    return QCoreApplication::translate("SSHManager", "Verbindung verloren");
}

// Milliseconds on the steady clock, for times kept in atomics.
inline std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Asks the server for a sign of life on `session`; false when none came
// within `timeout_seconds` or the connection broke meanwhile. Packets for
// other channels that arrive meanwhile go to their callbacks as usual.
bool probe_link(ssh_session session, int timeout_seconds);

// ssh_new() failed.
inline QString session_not_created_text() {
    return QCoreApplication::translate("SSHManager", "SSH-Sitzung konnte nicht angelegt werden");
}

inline QString session_error(ssh_session session) {
    const char* text = ssh_get_error(session);
    return text && *text ? QString::fromUtf8(text)
                         : QCoreApplication::translate("SSHManager", "unbekannter SSH-Fehler");
}

// The library's event loop over one session, for the life of one command or
// one pass over the streams.
class SessionEvents {
public:
    explicit SessionEvents(ssh_session session) : m_event(ssh_event_new()), m_session(session) {
        ssh_event_add_session(m_event, m_session);
    }
    ~SessionEvents() {
        ssh_event_remove_session(m_event, m_session);
        ssh_event_free(m_event);
    }
    SessionEvents(const SessionEvents&) = delete;
    SessionEvents& operator=(const SessionEvents&) = delete;

    int poll(int timeout_ms) { return ssh_event_dopoll(m_event, timeout_ms); }

private:
    ssh_event m_event;
    ssh_session m_session;
};

// A streaming command's channel (see command_stream.h).
struct StreamChannel;
using StreamChannels = std::vector<std::shared_ptr<StreamChannel>>;
// Tells each stream's owner that it ended with `why` and takes its channel
// down; the list is empty afterwards. With the connection held.
void end_streams(StreamChannels& streams, const QString& why);

inline QString disconnected_text() {
    return QCoreApplication::translate("SSHManager", "Verbindung getrennt");
}

} // namespace ssh_internal

struct SSHManager::Client {
    ssh_session session = nullptr;
    int fd = -1;    // the TCP socket (owned)
    int given = -1; // the library's own descriptor of the socket (see log_in)
    // The way through jump hosts, when there is one; the session runs on its
    // socket then, and `fd` stays -1. Goes after the session.
    std::unique_ptr<JumpTransport> transport;
    bool interrupted = false;
    // The streaming commands on this session; their channels go before it.
    ssh_internal::StreamChannels streams;

    Client() : session(ssh_new()) {}
    ~Client() {
        ssh_internal::end_streams(streams, interrupted ? ssh_internal::link_lost_text()
                                                       : ssh_internal::disconnected_text());
        if (session)
            ssh_internal::end_session(session, socket(), given, !interrupted);
        if (fd >= 0)
            ::close(fd);
    }

    // The socket the session runs on; open as long as the client is.
    int socket() const { return transport ? transport->fd() : fd; }
};
