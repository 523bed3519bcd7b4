#include "core/ssh/jump_transport.h"

#include "core/ssh/ssh_client.h"
#include "core/ssh/ssh_login.h"
#include "core/ssh/tcp_connect.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using ssh_internal::AttemptError;
using ssh_internal::HostKeyRefused;
using ssh_internal::session_error;

struct JumpTransport::Hop {
    QString name; // as the user wrote it
    ssh_session session = ssh_new();
    int fd = -1;    // what the session runs on (owned)
    int given = -1; // the library's own descriptor of it (see log_in)
    ssh_channel channel = nullptr;
    int local = -1; // the pair's end the pump serves (owned)
    std::thread pump;
    bool healthy = true; // the pump ended only because it was told to

    ~Hop() {
        // The goodbyes are sent if the socket takes them at once; a hop that
        // no longer reads must not hold up the disconnect.
        if (session)
            ssh_set_blocking(session, 0);
        if (channel) {
            if (healthy)
                ssh_channel_close(channel);
            ssh_channel_free(channel);
        }
        if (session)
            ssh_internal::end_session(session, fd, given, healthy);
        if (fd >= 0)
            ::close(fd);
        if (local >= 0)
            ::close(local);
    }
};

namespace {

// What a pump holds back from either side before it stops reading it.
constexpr size_t BUFFER_LIMIT = 256 * 1024;

// Carries bytes between the channel (whose session runs on the socket
// `remote`) and the local socket until either side ends or `wake` becomes
// readable. Runs on a thread of its own, the only one to touch the hop's
// session meanwhile. Returns whether it ended cleanly.
bool pump(ssh_channel channel, int remote, int local, int wake) {
    std::string to_local;
    std::string to_remote;
    bool remote_eof = false;
    bool local_eof = false;
    bool local_shut = false;
    char buffer[32 * 1024];

    for (;;) {
        bool progress = false;
        if (!remote_eof && to_local.size() < BUFFER_LIMIT) {
            const int n = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 0);
            if (n > 0) {
                to_local.append(buffer, static_cast<size_t>(n));
                progress = true;
            } else if (n == SSH_EOF || ssh_channel_is_eof(channel) ||
                       ssh_channel_is_closed(channel)) {
                remote_eof = true;
                progress = true;
            } else if (n < 0) {
                return false; // the hop's connection broke
            }
        }
        if (!to_local.empty()) {
            const ssize_t n =
                ::send(local, to_local.data(), to_local.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                to_local.erase(0, static_cast<size_t>(n));
                progress = true;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
        }
        if (remote_eof && to_local.empty() && !local_shut) {
            ::shutdown(local, SHUT_WR);
            local_shut = true;
        }
        if (!local_eof && to_remote.empty()) {
            const ssize_t n = ::recv(local, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                to_remote.assign(buffer, static_cast<size_t>(n));
                progress = true;
            } else if (n == 0) {
                local_eof = true;
                if (!remote_eof)
                    ssh_channel_send_eof(channel);
                progress = true;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
        }
        if (!to_remote.empty() && !remote_eof) {
            // Never more than the window: a write that had to wait for it
            // would stop the other direction meanwhile.
            const uint32_t window = ssh_channel_window_size(channel);
            if (window > 0) {
                const uint32_t length =
                    std::min<uint32_t>(window, static_cast<uint32_t>(to_remote.size()));
                const int n = ssh_channel_write(channel, to_remote.data(), length);
                if (n < 0)
                    return false;
                to_remote.erase(0, static_cast<size_t>(n));
                progress = progress || n > 0;
            }
        } else if (remote_eof) {
            to_remote.clear(); // nobody left to take it
        }
        if (remote_eof && local_eof && to_local.empty())
            return true;
        if (progress)
            continue;

        pollfd fds[3] = {{local, 0, 0}, {remote, 0, 0}, {wake, POLLIN, 0}};
        if (!local_eof && to_remote.empty())
            fds[0].events |= POLLIN;
        if (!to_local.empty())
            fds[0].events |= POLLOUT;
        if (!remote_eof)
            fds[1].events = POLLIN; // data, window adjusts, the end of the connection
        // Nothing is left in the library's buffers here: the read above
        // handled every whole packet the socket held and found no data, so
        // the next thing to happen shows on one of the descriptors. (The
        // library's "read pending" flag only says that it wants input, which
        // is always; polling without a wait on it kept an idle hop busy.) The
        // time-out is a guard, not a schedule.
        if (::poll(fds, 3, 1000) < 0 && errno != EINTR)
            return false;
        if (fds[2].revents)
            return true;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return false;
    }
}

[[noreturn]] void rethrow_for_hop(const QString& hop) {
    auto on_hop = [&hop](const QString& text) {
        return QCoreApplication::translate("SSHManager", "Jump-Host %1: %2").arg(hop, text);
    };
    try {
        throw;
    } catch (const AttemptError& error) {
        throw AttemptError{on_hop(error.text), error.unreachable};
    } catch (const HostKeyRefused& refused) {
        throw HostKeyRefused{on_hop(refused.text)};
    }
}

} // namespace

JumpTransport::JumpTransport() = default;

JumpTransport::~JumpTransport() {
    if (_wake[1] >= 0) {
        const char end = 1;
        [[maybe_unused]] const ssize_t n = ::write(_wake[1], &end, 1);
    }
    // A pump can be inside a write to a jump host that stopped reading;
    // cutting the sockets ends that write at once, so that nothing waits
    // for the host's time-out.
    for (auto& hop : _hops) {
        if (hop->fd >= 0)
            ::shutdown(hop->fd, SHUT_RDWR);
    }
    for (auto& hop : _hops) {
        if (hop->pump.joinable())
            hop->pump.join();
    }
    // The server's end first, then the hops from the last to the first: each
    // goes while the way to it still stands.
    if (_fd >= 0)
        ::close(_fd);
    while (!_hops.empty())
        _hops.pop_back();
    for (const int fd : _wake) {
        if (fd >= 0)
            ::close(fd);
    }
}

void JumpTransport::_start_pump(Hop& hop) {
    // Handed over to the pump: blocking calls stay short, since no more than
    // the window is ever written.
    hop.pump = std::thread([&hop, wake = _wake[0]] {
        hop.healthy = pump(hop.channel, hop.fd, hop.local, wake);
        // Whatever runs behind this hop sees its end now.
        ::shutdown(hop.local, SHUT_RDWR);
    });
}

std::unique_ptr<JumpTransport> JumpTransport::open(const QList<JumpHop>& hops, const QString& host,
                                                   int port, const Login& login,
                                                   const std::atomic<bool>& cancelled,
                                                   std::atomic<int>& attempt_fd) {
    std::unique_ptr<JumpTransport> transport(new JumpTransport);
    if (::pipe2(transport->_wake, O_CLOEXEC) != 0)
        throw AttemptError{
            QCoreApplication::translate("SSHManager", "Jump-Host: %1").arg(qt_error_string(errno))};

    int fd = -1; // the socket the next session runs on
    for (qsizetype i = 0; i < hops.size(); ++i) {
        const JumpHop& jump = hops[i];
        auto hop = std::make_unique<Hop>();
        hop->name = jump.text;
        Hop& h = *hop;
        transport->_hops.push_back(std::move(hop));
        try {
            if (!h.session)
                throw AttemptError{ssh_internal::session_not_created_text()};
            if (i == 0) {
                QString error;
                const QString where = SSHManager::known_hosts_name(jump.host, jump.port);
                h.fd = tcp_connect(jump.host, jump.port, login.timeout_seconds, cancelled, where,
                                   &error);
                if (h.fd < 0)
                    throw AttemptError{error, true};
                attempt_fd.store(h.fd);
                if (cancelled.load())
                    ::shutdown(h.fd, SHUT_RDWR);
            } else {
                h.fd = fd;
            }
            ssh_internal::log_in(h.session, h.fd, h.given, {jump.host, jump.port, jump.user},
                                 login.timeout_seconds, login.key, login.confirm_host_key,
                                 cancelled);

            const bool last = i + 1 == hops.size();
            const QString next_host = last ? host : hops[i + 1].host;
            const int next_port = last ? port : hops[i + 1].port;
            h.channel = ssh_channel_new(h.session);
            if (!h.channel)
                throw AttemptError{session_error(h.session)};
            if (ssh_channel_open_forward(h.channel, next_host.toUtf8().constData(), next_port,
                                         "127.0.0.1", 0) != SSH_OK) {
                const QString next = SSHManager::known_hosts_name(next_host, next_port);
                throw AttemptError{
                    QCoreApplication::translate("SSHManager", "keine Verbindung zu %1 möglich (%2)")
                        .arg(next, session_error(h.session)),
                    true};
            }
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
                throw AttemptError{qt_error_string(errno)};
            h.local = pair[1];
            fd = pair[0];
            transport->_start_pump(h);
        } catch (...) {
            if (fd >= 0 && fd != h.fd)
                ::close(fd);
            if (cancelled.load())
                throw AttemptError{connect_aborted_text(), true};
            rethrow_for_hop(jump.text);
        }
    }
    transport->_fd = fd;
    return transport;
}
