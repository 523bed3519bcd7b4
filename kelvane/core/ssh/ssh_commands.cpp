// Running commands on a connection: one channel per command, its output
// read as it comes.
#include "core/ssh/ssh_client.h"
#include "core/text/utf8_sink.h"

#include <QByteArray>
#include <QCoreApplication>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

using ssh_internal::session_error;

CommandResult SSHManager::execute(const QString& command, int timeout) {
    return _run(command, nullptr, timeout);
}

CommandResult SSHManager::execute_limited(const QString& command, qsizetype max_output_bytes,
                                          int timeout) {
    return _run(command, nullptr, timeout, max_output_bytes);
}

CommandResult SSHManager::execute_with_input(const QString& command, const QByteArray& input,
                                             int timeout) {
    return _run(command, &input, timeout);
}

namespace {

// How often a command that waits serves the streams on its connection.
constexpr long long STREAM_SERVICE_MS = 20;

// What the server sends on a command's channel, taken in the library's packet
// callbacks whichever call happens to process the packets. Reading the two
// streams in turn instead would miss output that arrives for one stream while
// the other is being read, and then wait for more packets that never come
// until the time-out ends the wait.
struct Received {
    Utf8Sink out, err;
    bool activity = false;
    bool closed = false;
    qsizetype limit = -1;  // bytes of output (both streams) taken at most; -1: no limit
    qsizetype taken = 0;   // bytes of output so far
    bool too_much = false; // more came than the limit
};

// A command printed more than it was allowed to.
QString too_much_text(qsizetype limit) {
    const int kib = static_cast<int>(limit / 1024);
    return QCoreApplication::translate("SSHManager", "Antwort zu groß: mehr als %n KiB", nullptr,
                                       kib);
}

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
            r->activity = true;
            if (r->limit >= 0 && r->taken + static_cast<qsizetype>(len) > r->limit) {
                r->too_much = true; // what is already there stays; nothing more is kept
                return static_cast<int>(len);
            }
            r->taken += len;
            (is_stderr ? r->err : r->out).append(static_cast<const char*>(data), len);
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
        // Only a channel the server opened has a number on its side: closing
        // one it refused or never answered would address its channel 0,
        // which is another command's.
        if (m_opened)
            ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
    }
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // Asks the server to open the channel and waits `seconds` at most for
    // its answer: SSH_OK; SSH_ERROR, refused or the connection broke;
    // SSH_AGAIN, no answer in time.
    int open(ssh_session session, long seconds) {
        if (!m_channel)
            return SSH_ERROR;
        ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
        const int rc = ssh_channel_open_session(m_channel);
        m_opened = rc == SSH_OK;
        return rc;
    }

    ssh_channel get() const { return m_channel; }
    Received received;

private:
    ssh_channel m_channel;
    bool m_opened = false;
    ssh_channel_callbacks_struct m_callbacks{};
};

} // namespace

namespace ssh_internal {

bool probe_link(ssh_session session, int timeout_seconds) {
    // A session channel that the server opens and at once closes again costs
    // it no process, and its answer must come: unlike a keepalive request,
    // whose missing reply the library does not report.
    CommandChannel probe(session);
    const int rc = probe.open(session, std::max(1, timeout_seconds));
    if (rc == SSH_OK)
        return true;
    // SSH_AGAIN: no answer within the time. A refusal (a server at its limit
    // of sessions) is an answer too, as long as the connection still stands.
    return rc == SSH_ERROR && ssh_is_connected(session) &&
           (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0 &&
           ssh_get_error_code(session) != SSH_FATAL;
}

} // namespace ssh_internal

CommandResult SSHManager::_run(const QString& command, const QByteArray* input, int timeout,
                               qsizetype max_output_bytes) {
    std::unique_lock lock(_lock);
    if (!_client_alive_locked())
        throw ConnectionError(ssh_internal::no_connection_text());
    ssh_session s = _client->session;
    // Only what the server sends counts as a sign of life, never a failure.
    auto heard = [this] {
        _last_activity.store(ssh_internal::now_ms());
    };

    // A failure of the session itself leaves the connection dropped. `what`
    // holds %1 for the session's error.
    auto fail = [&](const QString& what) -> ConnectionError {
        if (!ssh_is_connected(s) || (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) ||
            ssh_get_error_code(s) == SSH_FATAL) {
            _alive.store(false);
        }
        return ConnectionError(what.arg(session_error(s)));
    };
    // The server did not answer within the keepalive interval: the link is
    // gone, and the client is let go without waiting for it.
    auto lost = [&] {
        _alive.store(false);
        _client->interrupted = true;
        return ConnectionError(ssh_internal::link_lost_text());
    };

    auto lost_during_command = [] {
        return QCoreApplication::translate("SSHManager",
                                           "Verbindung während des Befehls verloren: %1");
    };

    const int keepalive = std::max(1, config.keepalive_interval);
    const long wait_seconds = std::max(1, timeout);
    // Opening the channel and starting the command are answered at once by
    // a server that is there; waiting for them is itself a probe.
    const long answer_seconds = std::min<long>(wait_seconds, keepalive);

    CommandChannel channel(s);
    ssh_channel ch = channel.get();
    Received& received = channel.received;
    received.limit = max_output_bytes;
    const int opened = channel.open(s, answer_seconds);
    if (opened == SSH_AGAIN)
        throw lost();
    if (opened != SSH_OK)
        throw fail(QCoreApplication::translate("SSHManager",
                                               "SSH-Kanal konnte nicht geöffnet werden: %1"));
    heard();
    const int started = ssh_channel_request_exec(ch, command.toUtf8().constData());
    if (started == SSH_AGAIN)
        throw lost();
    if (started != SSH_OK)
        throw fail(
            QCoreApplication::translate("SSHManager", "Befehl konnte nicht gestartet werden: %1"));
    heard();
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &wait_seconds);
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
                throw fail(QCoreApplication::translate(
                    "SSHManager", "Eingabe des Befehls konnte nicht gesendet werden: %1"));
            data += n;
            left -= n;
        }
    }
    ssh_channel_send_eof(ch);

    ssh_internal::SessionEvents events(s);
    using clock = std::chrono::steady_clock;
    const auto limit = std::chrono::seconds(wait_seconds);
    // A server that stays silent for the keepalive interval is asked for a
    // sign of life, and one that gives none in as long again is gone: a
    // command that waits on a dead link ends then, not only at its own
    // time-out. A server that answers is asked again after the next
    // interval of silence.
    const auto probe_after = std::chrono::seconds(keepalive);
    auto last_output = clock::now(); // for the command's own time-out
    auto last_sign = last_output;    // for the probes
    auto take_activity = [&] {
        if (!received.activity)
            return;
        received.activity = false;
        last_output = last_sign = clock::now();
        heard();
    };
    while (!received.closed && !ssh_channel_is_closed(ch)) {
        const auto now = clock::now();
        if (now - last_output >= limit) {
            const int seconds = static_cast<int>(wait_seconds);
            throw CommandTimeoutError(QCoreApplication::translate(
                "SSHManager", "Zeitüberschreitung: Der Befehl lieferte %n s lang nichts", nullptr,
                seconds));
        }
        if (now - last_sign >= probe_after) {
            if (!ssh_internal::probe_link(s, keepalive))
                throw lost();
            ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &wait_seconds);
            last_sign = clock::now();
            heard();
            take_activity(); // output that came while the probe waited
            continue;
        }
        const auto next = std::min(last_output + limit, last_sign + probe_after);
        auto wait_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        // Streams on this connection are served meanwhile: what was typed
        // into a terminal, or a stream closed, does not wait for the command.
        if (_stream_count.load() > 0) {
            _serve_streams_locked();
            wait_ms = std::min<long long>(wait_ms, STREAM_SERVICE_MS);
        }
        const int rc = events.poll(static_cast<int>(std::min<long long>(wait_ms, 60000)));
        if (rc == SSH_ERROR)
            throw fail(lost_during_command());
        take_activity();
        if (received.too_much)
            throw ConnectionError(too_much_text(max_output_bytes));
    }

    // The channel ends either with the server's close or because the session
    // went away; only the former is a finished command.
    if (!received.closed || !ssh_is_connected(s) ||
        (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)))
        throw fail(lost_during_command());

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
