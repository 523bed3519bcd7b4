// Running commands on a connection: one channel per command, its output
// read as it comes.
#include "ssh_client.h"
#include "utf8_sink.h"

#include <QByteArray>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

using ssh_internal::NO_CONNECTION;
using ssh_internal::session_error;

CommandResult SSHManager::execute(const QString& command, int timeout) {
    return _run(command, nullptr, timeout);
}

CommandResult SSHManager::execute_with_input(const QString& command, const QByteArray& input,
                                             int timeout) {
    return _run(command, &input, timeout);
}

namespace {

// What the server sends on a command's channel, taken in the library's packet
// callbacks whichever call happens to process the packets. Reading the two
// streams in turn instead would miss output that arrives for one stream while
// the other is being read, and then wait for more packets that never come
// until the time-out ends the wait.
struct Received {
    Utf8Sink out, err;
    bool activity = false;
    bool closed = false;
};

// One command's channel together with the callbacks the library calls for it
// and what they received. The library keeps a channel that the server has not
// closed yet after it was freed here (a command that timed out, say), and
// would go on calling its callbacks for packets that still arrive for it:
// they are taken off the channel before it is let go, so a late packet never
// reaches a command that has ended.
class CommandChannel {
public:
    explicit CommandChannel(ssh_session session) : m_channel(ssh_channel_new(session)) {
        m_callbacks.userdata = &received;
        m_callbacks.channel_data_function = [](ssh_session, ssh_channel, void* data, uint32_t len,
                                               int is_stderr, void* user) -> int {
            auto* r = static_cast<Received*>(user);
            (is_stderr ? r->err : r->out).append(static_cast<const char*>(data), len);
            r->activity = true;
            return static_cast<int>(len);
        };
        m_callbacks.channel_eof_function = [](ssh_session, ssh_channel, void* user) {
            static_cast<Received*>(user)->activity = true;
        };
        m_callbacks.channel_close_function = [](ssh_session, ssh_channel, void* user) {
            auto* r = static_cast<Received*>(user);
            r->activity = true;
            r->closed = true;
        };
        m_callbacks.channel_exit_status_function = [](ssh_session, ssh_channel, int, void* user) {
            static_cast<Received*>(user)->activity = true;
        };
        ssh_callbacks_init(&m_callbacks);
        if (m_channel)
            ssh_set_channel_callbacks(m_channel, &m_callbacks);
    }
    ~CommandChannel() {
        if (!m_channel)
            return;
        ssh_remove_channel_callbacks(m_channel, &m_callbacks);
        ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
    }
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    ssh_channel get() const { return m_channel; }
    Received received;

private:
    ssh_channel m_channel;
    ssh_channel_callbacks_struct m_callbacks{};
};

// The library's event loop over one session, for the life of one command.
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

} // namespace

namespace ssh_internal {

bool probe_link(ssh_session session, int timeout_seconds) {
    // A session channel that the server opens and at once closes again costs
    // it no process, and its answer must come: unlike a keepalive request,
    // whose missing reply the library does not report.
    const long seconds = std::max(1, timeout_seconds);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
    CommandChannel probe(session);
    if (!probe.get())
        return false;
    const int rc = ssh_channel_open_session(probe.get());
    if (rc == SSH_OK)
        return true;
    // SSH_AGAIN: no answer within the time. A refusal (a server at its limit
    // of sessions) is an answer too, as long as the connection still stands.
    return rc == SSH_ERROR && ssh_is_connected(session) &&
           (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0 &&
           ssh_get_error_code(session) != SSH_FATAL;
}

} // namespace ssh_internal

CommandResult SSHManager::_run(const QString& command, const QByteArray* input, int timeout) {
    std::unique_lock lock(_lock);
    if (!_client_alive_locked())
        throw ConnectionError(NO_CONNECTION);
    ssh_session s = _client->session;
    struct Touch {
        std::atomic<std::int64_t>& last;
        ~Touch() { last.store(ssh_internal::now_ms()); }
    } touch{_last_activity};

    // A failure of the session itself leaves the connection dropped.
    auto fail = [&](const QString& what) -> ConnectionError {
        if (!ssh_is_connected(s) || (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) ||
            ssh_get_error_code(s) == SSH_FATAL) {
            _alive.store(false);
        }
        return ConnectionError(QStringLiteral("%1: %2").arg(what, session_error(s)));
    };

    const long wait_seconds = std::max(1, timeout);
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &wait_seconds);

    CommandChannel channel(s);
    ssh_channel ch = channel.get();
    Received& received = channel.received;
    if (!ch)
        throw fail(QStringLiteral("SSH-Kanal konnte nicht geöffnet werden"));
    if (ssh_channel_open_session(ch) != SSH_OK)
        throw fail(QStringLiteral("SSH-Kanal konnte nicht geöffnet werden"));
    if (ssh_channel_request_exec(ch, command.toUtf8().constData()) != SSH_OK)
        throw fail(QStringLiteral("Befehl konnte nicht gestartet werden"));
    // The input, if any, is written whole before the output is waited for;
    // it is meant for small texts (keys, configuration files), which fit into
    // the server's window at once. A command may end without reading all of
    // its input: the channel is then closed, and the rest is dropped without
    // a failure. Ending the input keeps a command that reads it from waiting
    // for ever.
    if (input) {
        const char* data = input->constData();
        qsizetype left = input->size();
        while (left > 0) {
            const auto piece = static_cast<uint32_t>(std::min<qsizetype>(left, 32 * 1024));
            const int n = ssh_channel_write(ch, data, piece);
            if (n <= 0 && ssh_is_connected(s) &&
                (received.closed || ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch)))
                break; // the command has ended
            if (n <= 0)
                throw fail(QStringLiteral("Eingabe des Befehls konnte nicht gesendet werden"));
            data += n;
            left -= n;
        }
    }
    ssh_channel_send_eof(ch);

    SessionEvents events(s);
    using clock = std::chrono::steady_clock;
    const auto limit = std::chrono::seconds(wait_seconds);
    // A server that stays silent this long is asked for a sign of life, and
    // one that gives none in as long again is gone: a command that waits for
    // a dead link ends then, not only at its own time-out.
    const auto probe_after = std::chrono::seconds(std::max(1, config.keepalive_interval));
    auto last_activity = clock::now();
    bool probed = false;
    while (!received.closed && !ssh_channel_is_closed(ch)) {
        const auto silent = clock::now() - last_activity;
        if (silent >= limit) {
            throw CommandTimeoutError(
                QStringLiteral("Zeitüberschreitung: Der Befehl lieferte %1 s lang nichts")
                    .arg(wait_seconds));
        }
        if (!probed && silent >= probe_after) {
            probed = true;
            if (!ssh_internal::probe_link(s, config.keepalive_interval)) {
                _alive.store(false);
                throw ConnectionError(ssh_internal::LINK_LOST);
            }
            ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &wait_seconds);
            continue;
        }
        const auto next = probed ? limit : std::min(limit, probe_after);
        const auto wait_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - silent).count() + 1;
        const int rc = events.poll(static_cast<int>(std::min<long long>(wait_ms, 60'000)));
        if (rc == SSH_ERROR)
            throw fail(QStringLiteral("Verbindung während des Befehls verloren"));
        if (received.activity) {
            received.activity = false;
            last_activity = clock::now();
            probed = false;
        }
    }

    // The channel ends either with the server's close or because the session
    // went away; only the former is a finished command.
    if (!received.closed || !ssh_is_connected(s) ||
        (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)))
        throw fail(QStringLiteral("Verbindung während des Befehls verloren"));

    const int exit_code = ssh_channel_get_exit_status(ch);
    return CommandResult(command, received.out.finish(), received.err.finish(), exit_code);
}

CommandResult SSHManager::execute_sudo(const QString& command, int timeout) {
    return execute(QStringLiteral("sudo ") + command, timeout);
}

CommandResult SSHManager::execute_sudo_with_input(const QString& command, const QByteArray& input,
                                                  int timeout) {
    return execute_with_input(QStringLiteral("sudo ") + command, input, timeout);
}

bool SSHManager::test_connection() {
    try {
        if (!is_connected())
            connect();
        const CommandResult result = execute(QStringLiteral("echo 'connection_test'"));
        return result.success && result.stdout.contains(QLatin1String("connection_test"));
    } catch (...) {
        return false;
    }
}
