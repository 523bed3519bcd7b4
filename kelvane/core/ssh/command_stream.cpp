// Streaming commands: a channel per command that stays open, whose pieces of
// output go to the owner's handler as they arrive, and the one thread that
// processes a connection's packets while no command does.
#include "core/ssh/command_stream.h"
#include "core/logging.h"
#include "core/ssh/ssh_client.h"

#include <QCoreApplication>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

namespace ssh_internal {

// The owner's side of a stream: its handlers, and whether they may still be
// called. The lock makes close() wait for a handler call in progress, so
// that nothing the handlers use is touched after close() returns.
struct StreamHandlers {
    std::mutex lock;
    bool open = true;
    CommandStream::DataHandler on_data;
    CommandStream::EndHandler on_end;
    std::weak_ptr<SSHManager> connection;

    // What goes to the server: taken from the owner at once, sent by the
    // thread that holds the connection. Apart from `lock`, so that sending
    // never waits for a handler, nor a handler for the sender.
    mutable std::mutex input_lock;
    QByteArray input;
    std::optional<std::pair<int, int>> new_size; // columns, rows

    void deliver(const char* data, uint32_t length, bool is_stderr) {
        std::lock_guard guard(lock);
        if (open && on_data)
            on_data(QByteArray(data, static_cast<qsizetype>(length)), is_stderr);
    }
    void end(const StreamEnd& how) {
        std::lock_guard guard(lock);
        if (!open)
            return;
        open = false;
        if (on_end)
            on_end(how);
        on_data = nullptr;
        on_end = nullptr;
    }
    // True when the stream was open until now.
    bool close() {
        std::lock_guard guard(lock);
        const bool was_open = open;
        open = false;
        on_data = nullptr;
        on_end = nullptr;
        return was_open;
    }
    bool is_open() {
        std::lock_guard guard(lock);
        return open;
    }
};

// The thread that processes the packets of every connection with a stream
// while no command does: it waits on their sockets and takes a connection
// only when it is free, so it never holds up a command.
class StreamPump {
public:
    static StreamPump& instance() {
        static StreamPump pump;
        return pump;
    }

    void add(const std::shared_ptr<SSHManager>& connection) {
        {
            std::lock_guard guard(m_lock);
            // Compared without taking a reference: one taken here could be
            // the last, and a connection would close under the lock.
            const bool known =
                std::any_of(m_connections.begin(), m_connections.end(),
                            [&](const std::weak_ptr<SSHManager>& c) {
                                return !c.owner_before(connection) && !connection.owner_before(c);
                            });
            if (!known)
                m_connections.push_back(connection);
        }
        wake();
    }

    void wake() {
#ifndef _WIN32
        const uint64_t one = 1;
        if (m_wake >= 0 && ::write(m_wake, &one, sizeof one) < 0) {
            // Full (it never is in practice): the pump is awake anyway.
        }
#endif
    }

private:
    StreamPump() {
#ifndef _WIN32
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
#endif
        m_thread = std::thread([this] { run(); });
    }
    ~StreamPump() {
        {
            std::lock_guard guard(m_lock);
            m_stop = true;
        }
        wake();
        if (m_thread.joinable())
            m_thread.join();
#ifndef _WIN32
        if (m_wake >= 0)
            ::close(m_wake);
#endif
    }

    // How long a connection that a command held is left alone before it is
    // tried again: the command passes the packets on meanwhile.
    static constexpr auto BUSY_PAUSE = std::chrono::milliseconds(20);
    // How long the pump sleeps when nothing happens, and how often it looks
    // at every connection with a stream even so.
    static constexpr int IDLE_WAIT_MS = 250;
    static constexpr auto SWEEP = std::chrono::seconds(1);

    struct Watched {
        std::shared_ptr<SSHManager> connection;
        int fd = -1;
        bool writing = false; // the library holds output the socket did not take yet
    };

    void run() {
        using clock = std::chrono::steady_clock;
        std::vector<Watched> watched;
        std::vector<pollfd> fds;
        std::vector<std::pair<std::weak_ptr<SSHManager>, clock::time_point>> busy;
        // Connections looked at and passed over: let go outside the lock, as
        // the last reference to one may be among them.
        std::vector<std::shared_ptr<SSHManager>> passed;
        auto last_sweep = clock::now();
        while (true) {
            watched.clear();
            {
                std::lock_guard guard(m_lock);
                if (m_stop)
                    return;
                const auto now = clock::now();
                std::erase_if(m_connections,
                              [](const std::weak_ptr<SSHManager>& c) { return c.expired(); });
                std::erase_if(busy, [&](const auto& b) { return b.second <= now; });
                for (const auto& weak : m_connections) {
                    auto connection = weak.lock();
                    if (!connection)
                        continue;
                    if (connection->_stream_count.load() == 0) {
                        passed.push_back(std::move(connection));
                        continue;
                    }
                    const bool resting = std::any_of(busy.begin(), busy.end(), [&](const auto& b) {
                        return !b.first.owner_before(connection) &&
                               !connection.owner_before(b.first);
                    });
                    // A connection a command holds is not waited on: its
                    // socket stays readable until the command reads it.
                    watched.push_back({connection, resting ? -1 : connection->_socket_fd.load(),
                                       connection->_write_pending.load()});
                }
            }
            passed.clear();
            fds.clear();
#ifndef _WIN32
            fds.push_back({m_wake, POLLIN, 0});
            for (const Watched& w : watched) // a negative fd is skipped by poll()
                fds.push_back({w.fd, static_cast<short>(POLLIN | (w.writing ? POLLOUT : 0)), 0});
            const bool resting = !busy.empty();
            const int wait_ms = resting ? static_cast<int>(BUSY_PAUSE.count()) : IDLE_WAIT_MS;
            if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR)
                std::this_thread::sleep_for(BUSY_PAUSE);
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                if (::read(m_wake, &count, sizeof count) < 0) {
                    // Nothing to read after all: another pass does no harm.
                }
            }
#endif
            // Streams that the server ended while a command processed the
            // packets show no readable socket: every connection with a
            // stream is looked at now and then all the same.
            const auto now = clock::now();
            const bool sweep = now - last_sweep >= SWEEP;
            if (sweep)
                last_sweep = now;
            for (std::size_t i = 0; i < watched.size(); ++i) {
                SSHManager& connection = *watched[i].connection;
                const bool readable = fds[i + 1].revents != 0;
                const bool attention = connection._stream_attention.exchange(false);
                if (!(readable || attention || sweep))
                    continue;
                if (!connection._pump_streams()) {
                    connection._stream_attention.store(true);
                    busy.emplace_back(watched[i].connection, clock::now() + BUSY_PAUSE);
                }
            }
            // The last reference to a connection may be dropped here, on this
            // thread: its destructor takes its streams down.
            watched.clear();
        }
    }

    std::mutex m_lock;
    std::vector<std::weak_ptr<SSHManager>> m_connections;
    bool m_stop = false;
    int m_wake = -1;
    std::thread m_thread;
};

// One streaming command's channel, with the library's callbacks for it. The
// callbacks are taken off before the channel is freed: the library keeps a
// channel the server has not closed yet and would call them for late packets.
struct StreamChannel {
    StreamChannel(ssh_session session, std::shared_ptr<StreamHandlers> owner,
                  std::atomic<int>& count, std::atomic<bool>& attention,
                  std::atomic<std::int64_t>& activity)
        : channel(ssh_channel_new(session)), handlers(std::move(owner)), m_count(count),
          m_attention(attention), m_activity(activity) {
        callbacks.userdata = this;
        callbacks.channel_data_function = [](ssh_session, ssh_channel, void* data, uint32_t len,
                                             int is_stderr, void* user) -> int {
            auto* self = static_cast<StreamChannel*>(user);
            self->m_activity.store(now_ms());
            self->handlers->deliver(static_cast<const char*>(data), len, is_stderr != 0);
            return static_cast<int>(len);
        };
        callbacks.channel_exit_status_function = [](ssh_session, ssh_channel, int status,
                                                    void* user) {
            static_cast<StreamChannel*>(user)->exit_status = status;
        };
        callbacks.channel_close_function = [](ssh_session, ssh_channel, void* user) {
            auto* self = static_cast<StreamChannel*>(user);
            self->server_closed = true;
            self->m_attention.store(true);
            StreamPump::instance().wake();
        };
        ssh_callbacks_init(&callbacks);
        if (channel)
            ssh_set_channel_callbacks(channel, &callbacks);
        m_count.fetch_add(1);
    }
    ~StreamChannel() {
        m_count.fetch_sub(1);
        if (!channel)
            return;
        ssh_remove_channel_callbacks(channel, &callbacks);
        if (opened && !server_closed) {
            // Without a terminal the command would go on until it next writes
            // into the closed channel; for `docker events` that may be never.
            ssh_channel_request_send_signal(channel, "TERM");
            ssh_channel_close(channel);
        }
        ssh_channel_free(channel);
    }
    StreamChannel(const StreamChannel&) = delete;
    StreamChannel& operator=(const StreamChannel&) = delete;

    ssh_channel channel;
    ssh_channel_callbacks_struct callbacks{};
    std::shared_ptr<StreamHandlers> handlers;
    bool opened = false;
    bool server_closed = false;
    bool terminal = false;
    std::optional<int> exit_status;

private:
    std::atomic<int>& m_count;
    std::atomic<bool>& m_attention;
    std::atomic<std::int64_t>& m_activity;
};

// Sends what the owner has given for the stream, as much as the server's
// window takes now; the rest stays for the next pass. With the connection
// held.
void send_input(StreamChannel& stream) {
    if (!stream.opened || stream.server_closed || !stream.channel)
        return;
    StreamHandlers& owner = *stream.handlers;
    std::optional<std::pair<int, int>> size;
    QByteArray chunk;
    {
        std::lock_guard guard(owner.input_lock);
        size = std::exchange(owner.new_size, std::nullopt);
    }
    if (size && stream.terminal)
        ssh_channel_change_pty_size(stream.channel, size->first, size->second);
    // Written without the owner's lock: only this side takes from the front.
    constexpr qsizetype PIECE = 32 * 1024;
    while (true) {
        const qsizetype room = static_cast<qsizetype>(ssh_channel_window_size(stream.channel));
        {
            std::lock_guard guard(owner.input_lock);
            if (owner.input.isEmpty() || room <= 0)
                return;
            chunk = owner.input.first(std::min({owner.input.size(), room, PIECE}));
        }
        const int sent = ssh_channel_write(stream.channel, chunk.constData(),
                                           static_cast<uint32_t>(chunk.size()));
        if (sent <= 0)
            return; // the connection's own checks see what went wrong
        std::lock_guard guard(owner.input_lock);
        owner.input.remove(0, sent);
    }
}

// The session without waiting, for as long as it lives: what does not go
// at once stays in the library's buffer and goes as the socket takes it.
// Streams are served by whoever holds the connection, and none of them may
// hold it while a slow or stalled link drains.
class WithoutWaiting {
public:
    explicit WithoutWaiting(ssh_session session)
        : m_session(session), m_was(ssh_is_blocking(session)) {
        ssh_set_blocking(m_session, 0);
    }
    ~WithoutWaiting() { ssh_set_blocking(m_session, m_was); }
    WithoutWaiting(const WithoutWaiting&) = delete;
    WithoutWaiting& operator=(const WithoutWaiting&) = delete;

private:
    ssh_session m_session;
    int m_was;
};

bool has_input(const StreamChannel& stream) {
    std::lock_guard guard(stream.handlers->input_lock);
    return !stream.handlers->input.isEmpty() || stream.handlers->new_size.has_value();
}

void end_streams(StreamChannels& streams, const QString& why) {
    StreamChannels ending;
    ending.swap(streams);
    for (const auto& stream : ending)
        stream->handlers->end(StreamEnd{std::nullopt, why});
}

} // namespace ssh_internal

using ssh_internal::StreamChannel;
using ssh_internal::StreamHandlers;

namespace {

// Takes down the streams that the server ended (telling their owners how) or
// whose owners closed them.
void take_down_ended(ssh_internal::StreamChannels& streams) {
    std::erase_if(streams, [](const std::shared_ptr<StreamChannel>& stream) {
        if (stream->server_closed) {
            stream->handlers->end(StreamEnd{stream->exit_status, QString()});
            return true;
        }
        return !stream->handlers->is_open();
    });
}

} // namespace

void SSHManager::_start_stream(const QString& command,
                               const std::shared_ptr<StreamHandlers>& handlers,
                               const CommandStream::Terminal* terminal) {
    std::lock_guard lock(_lock);
    if (!_client_alive_locked())
        throw ConnectionError(ssh_internal::no_connection_text());
    ssh_session s = _client->session;
    const long answer_seconds = std::max(1, config.keepalive_interval);
    auto stream = std::make_shared<StreamChannel>(s, handlers, _stream_count, _stream_attention,
                                                  _last_activity);
    auto fail = [&](const QString& what) {
        if (!ssh_is_connected(s) || (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) ||
            ssh_get_error_code(s) == SSH_FATAL)
            _alive.store(false);
        return ConnectionError(what.arg(ssh_internal::session_error(s)));
    };
    if (!stream->channel)
        throw fail(QCoreApplication::translate("SSHManager",
                                               "SSH-Kanal konnte nicht geöffnet werden: %1"));
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &answer_seconds);
    const int opened = ssh_channel_open_session(stream->channel);
    if (opened == SSH_AGAIN) {
        _alive.store(false);
        _client->interrupted = true;
        throw ConnectionError(ssh_internal::link_lost_text());
    }
    if (opened != SSH_OK)
        throw fail(QCoreApplication::translate("SSHManager",
                                               "SSH-Kanal konnte nicht geöffnet werden: %1"));
    stream->opened = true;
    if (terminal) {
        stream->terminal = true;
        const int pty = ssh_channel_request_pty_size(stream->channel, terminal->type.constData(),
                                                     terminal->columns, terminal->rows);
        if (pty == SSH_AGAIN) {
            stream->opened = false;
            _alive.store(false);
            _client->interrupted = true;
            throw ConnectionError(ssh_internal::link_lost_text());
        }
        if (pty != SSH_OK)
            throw fail(QCoreApplication::translate("SSHManager",
                                                   "Der Server gibt kein Terminal (pty): %1"));
        for (const auto& [name, value] : terminal->environment) {
            // Refused, it is left out; only a link that stopped answering
            // ends it.
            if (ssh_channel_request_env(stream->channel, name.constData(), value.constData()) ==
                SSH_AGAIN) {
                stream->opened = false;
                _alive.store(false);
                _client->interrupted = true;
                throw ConnectionError(ssh_internal::link_lost_text());
            }
        }
    }
    const int started =
        command.isEmpty() ? ssh_channel_request_shell(stream->channel)
                          : ssh_channel_request_exec(stream->channel, command.toUtf8().constData());
    if (started == SSH_AGAIN) {
        // No answer within the keepalive interval: the link is gone, as for
        // a command. The channel goes without a signal, which would wait for
        // the same answer once more before it is sent.
        stream->opened = false;
        _alive.store(false);
        _client->interrupted = true;
        throw ConnectionError(ssh_internal::link_lost_text());
    }
    if (started != SSH_OK)
        throw fail(
            QCoreApplication::translate("SSHManager", "Befehl konnte nicht gestartet werden: %1"));
    _last_activity.store(ssh_internal::now_ms());
    _client->streams.push_back(std::move(stream));
}

bool SSHManager::_serve_streams_locked() {
    if (!_client || _client->streams.empty())
        return false;
    ssh_internal::WithoutWaiting quick(_client->session);
    take_down_ended(_client->streams);
    bool more = false;
    for (const auto& stream : _client->streams) {
        ssh_internal::send_input(*stream);
        more = more || ssh_internal::has_input(*stream);
    }
    return more;
}

bool SSHManager::_pump_streams() {
    std::unique_lock lock(_lock, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    if (!_client)
        return true;
    auto& streams = _client->streams;
    ssh_internal::WithoutWaiting quick(_client->session);
    take_down_ended(streams);
    if (streams.empty())
        return true;
    if (!_client_alive_locked()) {
        ssh_internal::end_streams(streams, ssh_internal::link_lost_text());
        return true;
    }
    ssh_session s = _client->session;
    for (const auto& stream : streams)
        ssh_internal::send_input(*stream);
    ssh_internal::SessionEvents events(s);
    const int polled = events.poll(0);
    if (polled == SSH_ERROR || !ssh_is_connected(s) ||
        (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR))) {
        qCInfo(lc_ssh) << "connection lost while streaming:" << ssh_internal::session_error(s);
        _alive.store(false);
        ssh_internal::end_streams(streams, ssh_internal::link_lost_text());
        return true;
    }
    take_down_ended(streams);
    // What the server's window did not take yet goes on the next pass, once
    // the server has made room (its packet wakes the pump); what the socket
    // did not take yet, once it is writable.
    for (const auto& stream : streams) {
        ssh_internal::send_input(*stream);
        if (ssh_internal::has_input(*stream))
            _stream_attention.store(true);
    }
    _write_pending.store((ssh_get_poll_flags(s) & SSH_WRITE_PENDING) != 0);
    return true;
}

CommandStream::CommandStream(std::shared_ptr<StreamHandlers> handlers)
    : m_handlers(std::move(handlers)) {}

std::unique_ptr<CommandStream> CommandStream::start(const std::shared_ptr<SSHManager>& ssh,
                                                    const QString& command, DataHandler on_data,
                                                    EndHandler on_end) {
    return _open(ssh, command, nullptr, std::move(on_data), std::move(on_end));
}

std::unique_ptr<CommandStream>
CommandStream::start_terminal(const std::shared_ptr<SSHManager>& ssh, const QString& command,
                              const Terminal& terminal, DataHandler on_data, EndHandler on_end) {
    return _open(ssh, command, &terminal, std::move(on_data), std::move(on_end));
}

std::unique_ptr<CommandStream> CommandStream::_open(const std::shared_ptr<SSHManager>& ssh,
                                                    const QString& command,
                                                    const Terminal* terminal, DataHandler on_data,
                                                    EndHandler on_end) {
    auto handlers = std::make_shared<StreamHandlers>();
    handlers->on_data = std::move(on_data);
    handlers->on_end = std::move(on_end);
    handlers->connection = ssh;
    ssh->_start_stream(command, handlers, terminal);
    ssh_internal::StreamPump::instance().add(ssh);
    return std::unique_ptr<CommandStream>(new CommandStream(std::move(handlers)));
}

void CommandStream::write(const QByteArray& data) {
    if (data.isEmpty() || !is_open())
        return;
    {
        std::lock_guard guard(m_handlers->input_lock);
        m_handlers->input.append(data);
    }
    if (auto connection = m_handlers->connection.lock())
        connection->_stream_attention.store(true);
    ssh_internal::StreamPump::instance().wake();
}

void CommandStream::resize(int columns, int rows) {
    if (columns <= 0 || rows <= 0 || !is_open())
        return;
    {
        std::lock_guard guard(m_handlers->input_lock);
        m_handlers->new_size = std::make_pair(columns, rows);
    }
    if (auto connection = m_handlers->connection.lock())
        connection->_stream_attention.store(true);
    ssh_internal::StreamPump::instance().wake();
}

qsizetype CommandStream::pending_input() const {
    std::lock_guard guard(m_handlers->input_lock);
    return m_handlers->input.size();
}

CommandStream::~CommandStream() { close(); }

void CommandStream::close() {
    if (!m_handlers->close())
        return;
    if (auto connection = m_handlers->connection.lock())
        connection->_stream_attention.store(true);
    ssh_internal::StreamPump::instance().wake();
}

bool CommandStream::is_open() const { return m_handlers->is_open(); }
