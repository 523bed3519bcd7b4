#pragma once

#include "core/connection_error.h"
#include "core/ssh/ssh_agent.h"
#include "core/ssh/ssh_settings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// The outcome of one remote command.
struct CommandResult {
    CommandResult(QString command, QString stdout_text, QString stderr_text, int exit_code)
        : command(std::move(command)), stdout(std::move(stdout_text)),
          stderr(std::move(stderr_text)), exit_code(exit_code), success(exit_code == 0) {}

    QString command;
    QString stdout;
    QString stderr;
    int exit_code;
    bool success;
};

// Answers whether to trust a host key that known_hosts does not hold yet.
using HostKeyHandler = std::function<bool(const QString& host, int port, const QString& key_type,
                                          const QString& fingerprint)>;

// A key file needs a passphrase that is not held, or the one held was wrong.
struct PassphraseRequest {
    QString key_path;
    int attempt = 1;    // 1 to 3
    bool wrong = false; // a passphrase was tried for this key and did not fit
};
// Asked on the connecting thread; the passphrase, or nullopt to give up.
using PassphraseHandler = std::function<std::optional<QString>(const PassphraseRequest& request)>;
// A passphrase kept for the key file elsewhere (the secret store), or nullopt.
using StoredPassphrase = std::function<std::optional<QString>()>;

class CommandStream;
struct StreamTerminal;
namespace ssh_internal {
class StreamPump;
struct StreamHandlers;
} // namespace ssh_internal

// One SSH connection to one server. Shared (std::shared_ptr) between the pool
// and the views that were handed it. connect() and disconnect() belong to the
// GUI thread; execute() may run on any thread and is serialised per connection.
class SSHManager {
public:
    explicit SSHManager(SSHConfig config);
    ~SSHManager();
    SSHManager(const SSHManager&) = delete;
    SSHManager& operator=(const SSHManager&) = delete;

    const SSHConfig config;
    HostKeyHandler confirm_host_key;
    // For a key file with a passphrase: what is kept elsewhere is tried
    // first, then the user is asked, at most three times.
    StoredPassphrase stored_passphrase;
    PassphraseHandler ask_passphrase;

    // The passphrase that opened the key file, held for later connects (the
    // configured one until then). Safe from any thread.
    std::optional<QString> key_passphrase() const;

    bool is_connected() const;
    // Whether the connection still stands. One that was idle for the
    // keepalive interval asks its server for a sign of life first, waiting
    // as long again at most; a connection whose server gives none is
    // dropped. A running command watches the link itself and is not waited
    // for. Any thread but the GUI's: it may wait.
    bool check_link();
    // Milliseconds since the connection last heard from its server (the end
    // of the last command or probe, or the connect).
    std::int64_t idle_ms() const;
    std::optional<AuthMethod> used_auth_method() const { return _used_auth_method; }
    bool agent_available() const;
    QList<KeyInfo> get_agent_keys() const;

    bool connect();
    // Closes the client; a connect running on another thread meanwhile is
    // given up at once (see abort_connect).
    void disconnect();
    // Gives up a connect that runs on another thread: it fails at once with
    // "Verbindungsaufbau abgebrochen" and leaves no client behind.
    void abort_connect();
    CommandResult execute(const QString& command, int timeout = 60);
    // Like execute(), for a command whose answer is small unless something
    // is wrong: one that prints more than `max_output_bytes` (both streams
    // together) fails with "Antwort zu groß", instead of being held whole.
    CommandResult execute_limited(const QString& command, qsizetype max_output_bytes,
                                  int timeout = 60);
    CommandResult execute_sudo(const QString& command, int timeout = 60);
    // Like execute() and execute_sudo(), with `input` written to the command's
    // standard input (then ended). For values that must not be part of a
    // command line, such as keys: the server's process list shows every
    // command line to all its users while the command runs. Meant for small
    // inputs; the whole input is sent before the output is read.
    CommandResult execute_with_input(const QString& command, const QByteArray& input,
                                     int timeout = 60);
    CommandResult execute_sudo_with_input(const QString& command, const QByteArray& input,
                                          int timeout = 60);
    bool test_connection();

    // What was found out about the server over this connection (which
    // compose command it has, ...), so it is asked once. A new connect
    // forgets it all. Safe from any thread.
    std::optional<QString> remembered(const QString& key) const {
        std::lock_guard lock(_facts_lock);
        const auto found = _facts.constFind(key);
        return found == _facts.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }
    void remember(const QString& key, const QString& value) {
        std::lock_guard lock(_facts_lock);
        _facts.insert(key, value);
    }

    // The name a host goes by in known_hosts: "host", or "[host]:port" off port 22.
    static QString known_hosts_name(const QString& host, int port);
    static QString known_hosts_path();

private:
    friend class CommandStream;
    friend class ssh_internal::StreamPump;

    struct Client;
    struct KeyDeleter {
        void operator()(void* key) const;
    };
    using PrivateKey = std::unique_ptr<void, KeyDeleter>;

    bool _connect_with_agent();
    bool _connect_with_key_file();
    PrivateKey _load_private_key();
    std::unique_ptr<Client> _open_client(const PrivateKey* key);
    std::unique_ptr<Client> _open_client_once(const PrivateKey* key);
    void _install_client(std::unique_ptr<Client> client);
    void _close_client();
    bool _client_alive_locked() const;
    CommandResult _run(const QString& command, const QByteArray* input, int timeout,
                       qsizetype max_output_bytes = -1);
    // Streaming commands (command_stream.cpp).
    void _start_stream(const QString& command,
                       const std::shared_ptr<ssh_internal::StreamHandlers>& handlers,
                       const StreamTerminal* terminal);
    // Passes on what the server sent for the streams and takes down those
    // that ended or were closed; false when a command holds the connection
    // (it passes the data on itself then).
    bool _pump_streams();
    // With the connection held (a command's loop): takes down the streams
    // that ended or were closed and sends what their owners gave, without
    // waiting; true when input is left for later.
    bool _serve_streams_locked();

    SSHAgentManager& _agent_manager;
    std::optional<AuthMethod> _used_auth_method;
    QString _agent_failure;          // why the last agent attempt failed
    bool _agent_unreachable = false; // ... and whether the server was never reached

    mutable std::mutex _lock;                    // guards _client and its session
    std::unique_ptr<Client> _client;             // the current or last client, or none
    std::atomic<int> _socket_fd{-1};             // the client's socket, for interrupting it
    std::atomic<bool> _alive{false};             // last known transport state
    std::atomic<bool> _abort_attempt{false};     // abort_connect() was called
    std::atomic<int> _attempt_fd{-1};            // the socket of a connect in progress
    std::atomic<std::int64_t> _last_activity{0}; // steady clock, ms (see idle_ms)
    std::atomic<int> _stream_count{0};           // streams with a channel on the client
    std::atomic<bool> _stream_attention{false};  // one of them ended or was closed
    std::atomic<bool> _write_pending{false};     // stream output waits for the socket

    mutable std::mutex _facts_lock;
    QHash<QString, QString> _facts;
    std::optional<QString> _passphrase; // under _facts_lock
};

// Connects on construction and disconnects when it goes out of scope.
class ScopedConnection {
public:
    explicit ScopedConnection(SSHManager& manager) : m_manager(manager) { m_manager.connect(); }
    ~ScopedConnection() { m_manager.disconnect(); }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

    SSHManager& operator*() const { return m_manager; }
    SSHManager* operator->() const { return &m_manager; }

private:
    SSHManager& m_manager;
};

// Connections by server name, in the order the names were first added.
class SSHConnectionPool {
public:
    SSHConnectionPool() = default;
    SSHConnectionPool(const SSHConnectionPool&) = delete;
    SSHConnectionPool& operator=(const SSHConnectionPool&) = delete;

    HostKeyHandler confirm_host_key;
    // Given to each connection with the server's name first.
    std::function<std::optional<QString>(const QString& name)> stored_passphrase;
    std::function<std::optional<QString>(const QString& name, const PassphraseRequest& request)>
        ask_passphrase;

    // Given to every connection added from now on, when set.
    std::optional<int> keepalive_interval;

    std::shared_ptr<SSHManager> add_server(const QString& name, const SSHConfig& config);
    std::shared_ptr<SSHManager> get_connection(const QString& name) const;
    std::vector<std::pair<QString, bool>> connect_all();
    void disconnect_all();
    void remove_server(const QString& name);
    QStringList servers() const;

private:
    std::vector<std::pair<QString, std::shared_ptr<SSHManager>>> _connections;
};
