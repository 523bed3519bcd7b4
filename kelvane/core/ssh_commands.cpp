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

CommandResult SSHManager::_run(const QString& command, const QByteArray* input, int timeout) {
    std::unique_lock lock(_lock);
    if (!_client_alive_locked())
        throw ConnectionError(NO_CONNECTION);
    ssh_session s = _client->session;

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

    // Everything the server sends on the channel is taken in the library's
    // packet callbacks, whichever call happens to process the packets. Reading
    // the two streams in turn instead would miss output that arrives for one
    // stream while the other is being read, and then wait for more packets
    // that never come until the time-out ends the wait.
    struct Received {
        Utf8Sink out, err;
        bool activity = false;
        bool closed = false;
    } received;
    ssh_channel_callbacks_struct callbacks{};
    callbacks.userdata = &received;
    callbacks.channel_data_function = [](ssh_session, ssh_channel, void* data, uint32_t len,
                                         int is_stderr, void* user) -> int {
        auto* r = static_cast<Received*>(user);
        (is_stderr ? r->err : r->out).append(static_cast<const char*>(data), len);
        r->activity = true;
        return static_cast<int>(len);
    };
    callbacks.channel_eof_function = [](ssh_session, ssh_channel, void* user) {
        static_cast<Received*>(user)->activity = true;
    };
    callbacks.channel_close_function = [](ssh_session, ssh_channel, void* user) {
        auto* r = static_cast<Received*>(user);
        r->activity = true;
        r->closed = true;
    };
    callbacks.channel_exit_status_function = [](ssh_session, ssh_channel, int, void* user) {
        static_cast<Received*>(user)->activity = true;
    };
    ssh_callbacks_init(&callbacks);

    struct ChannelHolder {
        ssh_channel channel;
        ~ChannelHolder() {
            if (channel) {
                ssh_channel_close(channel);
                ssh_channel_free(channel);
            }
        }
    } holder{ssh_channel_new(s)};
    ssh_channel ch = holder.channel;
    if (!ch)
        throw fail(QStringLiteral("SSH-Kanal konnte nicht geöffnet werden"));
    ssh_set_channel_callbacks(ch, &callbacks);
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

    struct EventHolder {
        ssh_event event;
        ssh_session session;
        ~EventHolder() {
            ssh_event_remove_session(event, session);
            ssh_event_free(event);
        }
    } events{ssh_event_new(), s};
    ssh_event_add_session(events.event, s);

    using clock = std::chrono::steady_clock;
    const auto limit = std::chrono::seconds(wait_seconds);
    auto last_activity = clock::now();
    while (!received.closed && !ssh_channel_is_closed(ch)) {
        const auto left = limit - (clock::now() - last_activity);
        if (left <= clock::duration::zero()) {
            throw CommandTimeoutError(
                QStringLiteral("Zeitüberschreitung: Der Befehl lieferte %1 s lang nichts")
                    .arg(wait_seconds));
        }
        const auto wait_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
        const int rc =
            ssh_event_dopoll(events.event, static_cast<int>(std::min<long long>(wait_ms, 60'000)));
        if (rc == SSH_ERROR)
            throw fail(QStringLiteral("Verbindung während des Befehls verloren"));
        if (received.activity) {
            received.activity = false;
            last_activity = clock::now();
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
