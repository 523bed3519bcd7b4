#include "core/ssh/ssh_manager.h"

#include "core/ssh/ssh_client.h"

#include "core/logging.h"
#include "core/ssh/jump_transport.h"
#include "core/ssh/ssh_login.h"
#include "core/ssh/tcp_connect.h"
#include "core/user_home.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <libssh/libssh.h>

#include <algorithm>
#include <chrono>
#include <thread>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

using ssh_internal::AttemptError;
using ssh_internal::HostKeyRefused;

namespace {

// A connect that failed, with the reason.
ConnectionError connect_failed(const QString& reason) {
    return ConnectionError(
        QCoreApplication::translate("SSHManager", "SSH-Verbindung fehlgeschlagen: %1").arg(reason));
}

// Never a prompt on a terminal nobody watches: the library's question only
// notes that the key has a passphrase.
int note_passphrase_wanted(const char*, char*, size_t, int, int, void* wanted) {
    *static_cast<bool*>(wanted) = true;
    return -1;
}

} // namespace

void SSHManager::KeyDeleter::operator()(void* key) const {
    ssh_key_free(static_cast<ssh_key>(key));
}

SSHManager::SSHManager(SSHConfig config)
    : config(std::move(config)), _agent_manager(SSHAgentManager::instance()) {}

SSHManager::~SSHManager() { _close_client(); }

QString SSHManager::known_hosts_path() {
    return user_home_dir() + QStringLiteral("/.ssh/known_hosts");
}

QString SSHManager::known_hosts_name(const QString& host, int port) {
    if (port == 22)
        return host;
    return QStringLiteral("[%1]:%2").arg(host).arg(port);
}

bool SSHManager::agent_available() const { return _agent_manager.is_available(); }

QList<KeyInfo> SSHManager::get_agent_keys() const { return _agent_manager.get_key_info(); }

bool SSHManager::_client_alive_locked() const {
    if (!_client || !_alive.load())
        return false;
    ssh_session s = _client->session;
    if (!ssh_is_connected(s))
        return false;
    return (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

bool SSHManager::is_connected() const {
    std::unique_lock lock(_lock, std::try_to_lock);
    if (!lock.owns_lock()) {
        // A command is running (or the client is being replaced): report the
        // state last seen instead of touching a session that is in use.
        return _alive.load();
    }
    return _client_alive_locked();
}

bool SSHManager::check_link() {
    std::unique_lock lock(_lock, std::try_to_lock);
    if (!lock.owns_lock())
        return _alive.load();
    if (!_client_alive_locked())
        return false;
    const int interval = std::max(1, config.keepalive_interval);
    if (idle_ms() < interval * 1000LL)
        return true;
    if (ssh_internal::probe_link(_client->session, interval)) {
        _last_activity.store(ssh_internal::now_ms());
        return true;
    }
    _alive.store(false);
    // A server that does not answer is not waited for when the client goes.
    _client->interrupted = true;
    return false;
}

std::int64_t SSHManager::idle_ms() const { return ssh_internal::now_ms() - _last_activity.load(); }

void SSHManager::_close_client() {
    _alive.store(false);
    std::unique_ptr<Client> old;
    {
        std::unique_lock lock(_lock, std::try_to_lock);
        if (!lock.owns_lock()) {
            // A command holds the session: cut the socket so that it fails at
            // once and gives up the lock.
            const int fd = _socket_fd.load();
#ifndef _WIN32
            if (fd >= 0)
                ::shutdown(fd, SHUT_RDWR);
#endif
            lock.lock();
            if (_client)
                _client->interrupted = true;
        }
        _socket_fd.store(-1);
        old = std::move(_client);
    }
    // `old` closes here, outside the lock.
}

void SSHManager::_install_client(std::unique_ptr<Client> client) {
    {
        std::lock_guard facts(_facts_lock);
        _facts.clear(); // perhaps another machine behind the same name now
    }
    std::lock_guard lock(_lock);
    _socket_fd.store(client->socket());
    _client = std::move(client);
    _last_activity.store(ssh_internal::now_ms());
    _alive.store(true);
}

void SSHManager::disconnect() {
    abort_connect();
    _close_client();
}

void SSHManager::abort_connect() {
    _abort_attempt.store(true);
#ifndef _WIN32
    // The attempt looks at the flag after it publishes its socket, so either
    // it sees the flag or the socket is cut here.
    if (const int fd = _attempt_fd.load(); fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
#endif
}

bool SSHManager::connect() {
    _abort_attempt.store(false);
    switch (config.auth_method) {
    case AuthMethod::AGENT:
        if (_connect_with_agent())
            return true;
        // A server that was never reached says nothing about the agent.
        if (_agent_unreachable)
            throw connect_failed(_agent_failure);
        throw ConnectionError(
            QCoreApplication::translate(
                "SSHManager", "SSH-Agent nicht verfügbar oder Authentifizierung fehlgeschlagen: %1")
                .arg(_agent_failure));
    case AuthMethod::KEY_FILE: return _connect_with_key_file();
    case AuthMethod::AUTO: break;
    }
    if (config.use_agent && _connect_with_agent())
        return true;
    // A server that could not be reached through the agent attempt cannot be
    // reached with the key file either; dialling again would only double the
    // wait for a dead host.
    if (config.use_agent && _agent_unreachable)
        throw connect_failed(_agent_failure);
    return _connect_with_key_file();
}

bool SSHManager::_connect_with_agent() {
    _agent_unreachable = false;
    // Asked at every connect: keys added with ssh-add since the last look
    // count at once.
    _agent_manager.refresh();
    if (!_agent_manager.is_available()) {
        _agent_failure = QCoreApplication::translate("SSHManager", "kein Schlüssel im SSH-Agent");
        return false;
    }
    _close_client();
    try {
        _install_client(_open_client(nullptr));
    } catch (const HostKeyRefused& refused) {
        throw ConnectionError(refused.text);
    } catch (const AttemptError& error) {
        _agent_failure = error.text;
        _agent_unreachable = error.unreachable;
        return false;
    }
    _used_auth_method = AuthMethod::AGENT;
    return true;
}

bool SSHManager::_connect_with_key_file() {
    _close_client();
    try {
        PrivateKey key = _load_private_key();
        _install_client(_open_client(&key));
    } catch (const HostKeyRefused& refused) {
        throw connect_failed(refused.text);
    } catch (const AttemptError& error) {
        throw connect_failed(error.text);
    }
    _used_auth_method = AuthMethod::KEY_FILE;
    return true;
}

std::optional<QString> SSHManager::key_passphrase() const {
    std::lock_guard lock(_facts_lock);
    return _passphrase ? _passphrase : config.key_passphrase;
}

SSHManager::PrivateKey SSHManager::_load_private_key() {
    const QString path = config.key_path.value_or(QString());
    if (path.isEmpty() || !QFileInfo::exists(path))
        throw AttemptError{
            QCoreApplication::translate("SSHManager", "SSH-Key nicht gefunden: %1").arg(path)};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AttemptError{QStringLiteral("%1: %2").arg(file.errorString(), path)};
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AttemptError{QStringLiteral("%1: %2").arg(file.errorString(), path)};
    const AttemptError unreadable{
        QCoreApplication::translate("SSHManager", "Konnte SSH-Key nicht laden: %1").arg(path)};

    // The library recognises the key's type itself; only Ed25519, RSA and
    // ECDSA keys are accepted.
    auto accepted = [](ssh_key key) {
        switch (ssh_key_type(key)) {
        case SSH_KEYTYPE_ED25519:
        case SSH_KEYTYPE_RSA:
        case SSH_KEYTYPE_ECDSA_P256:
        case SSH_KEYTYPE_ECDSA_P384:
        case SSH_KEYTYPE_ECDSA_P521: return true;
        default: return false;
        }
    };
    // First without a passphrase: whether the key has one shows in whether
    // the library asks for it.
    bool asked = false;
    ssh_key key = nullptr;
    int rc = ssh_pki_import_privkey_base64(content.constData(), nullptr, note_passphrase_wanted,
                                           &asked, &key);
    PrivateKey owned(key);
    if (rc == SSH_OK && key) {
        if (!accepted(key))
            throw unreadable;
        return owned;
    }
    if (!asked)
        throw unreadable; // no key at all

    auto try_passphrase = [&](const QString& passphrase) {
        const QByteArray bytes = passphrase.toUtf8();
        ssh_key opened = nullptr;
        const int result = ssh_pki_import_privkey_base64(content.constData(), bytes.constData(),
                                                         nullptr, nullptr, &opened);
        PrivateKey candidate(opened);
        if (result != SSH_OK || !opened)
            return PrivateKey();
        if (!accepted(opened))
            throw unreadable;
        std::lock_guard lock(_facts_lock);
        _passphrase = passphrase; // for the next connect
        return candidate;
    };

    bool wrong = false;
    if (const std::optional<QString> held = key_passphrase()) {
        if (PrivateKey opened = try_passphrase(*held))
            return opened;
        wrong = true;
    }
    if (stored_passphrase && !_abort_attempt.load()) {
        if (const std::optional<QString> stored = stored_passphrase()) {
            if (PrivateKey opened = try_passphrase(*stored))
                return opened;
            wrong = true;
        }
    }
    if (!ask_passphrase)
        throw unreadable; // nobody to ask
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (_abort_attempt.load())
            throw AttemptError{connect_aborted_text(), true};
        const std::optional<QString> answer = ask_passphrase({path, attempt, wrong});
        if (_abort_attempt.load())
            throw AttemptError{connect_aborted_text(), true};
        if (!answer)
            throw AttemptError{QCoreApplication::translate(
                                   "SSHManager", "Passphrase-Eingabe für SSH-Key %1 abgebrochen")
                                   .arg(path)};
        if (PrivateKey opened = try_passphrase(*answer))
            return opened;
        wrong = true;
    }
    throw AttemptError{
        QCoreApplication::translate("SSHManager",
                                    "Konnte SSH-Key nicht laden: %1 (Passphrase dreimal falsch)")
            .arg(path)};
}

// A server that drops the connection before it greets is asked again twice,
// after a short, growing and jittered pause, so that many connects at once
// spread out; abort_connect() ends the pause at once.
std::unique_ptr<SSHManager::Client> SSHManager::_open_client(const PrivateKey* key) {
    constexpr int ATTEMPTS = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            return _open_client_once(key);
        } catch (const AttemptError& error) {
            if (!error.dropped || attempt == ATTEMPTS || _abort_attempt.load())
                throw;
            qCInfo(lc_connect).noquote() << known_hosts_name(config.host, config.port)
                                         << "closed the connection before greeting; trying again";
        }
        const auto pause =
            std::chrono::milliseconds(200 * attempt + QRandomGenerator::global()->bounded(300));
        const auto until = std::chrono::steady_clock::now() + pause;
        while (std::chrono::steady_clock::now() < until && !_abort_attempt.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (_abort_attempt.load())
            throw AttemptError{connect_aborted_text(), true};
    }
}

std::unique_ptr<SSHManager::Client> SSHManager::_open_client_once(const PrivateKey* key) {
    auto client = std::make_unique<Client>();
    ssh_session s = client->session;
    if (!s)
        throw AttemptError{ssh_internal::session_not_created_text()};
    ssh_key login_key = key ? static_cast<ssh_key>(key->get()) : nullptr;

    // The connection is opened here rather than by the library, so that
    // abort_connect() can cut it at any moment.
    struct Unpublish {
        std::atomic<int>& fd;
        ~Unpublish() { fd.store(-1); }
    } unpublish{_attempt_fd};
    int fd = -1;
    if (!config.jump_host.isEmpty()) {
        QString error;
        const auto hops = parse_jump_hosts(config.jump_host, local_user_name(), &error);
        if (!hops)
            throw AttemptError{
                QCoreApplication::translate("SSHManager", "Jump-Host ungültig: %1").arg(error),
                true};
        client->transport = JumpTransport::open(*hops, config.host, config.port,
                                                {config.timeout, login_key, confirm_host_key},
                                                _abort_attempt, _attempt_fd);
        fd = client->transport->fd();
    } else {
        const QString where = known_hosts_name(config.host, config.port);
        QString tcp_error;
        fd = tcp_connect(config.host, config.port, config.timeout, _abort_attempt, where,
                         &tcp_error);
        if (fd < 0)
            throw AttemptError{tcp_error, true};
        client->fd = fd;
    }
    _attempt_fd.store(fd);
    if (_abort_attempt.load())
        ::shutdown(fd, SHUT_RDWR);

    ssh_internal::log_in(s, fd, client->given, {config.host, config.port, config.username},
                         config.timeout, login_key, confirm_host_key, _abort_attempt);
    return client;
}
