#include "ssh_manager.h"

#include "ssh_client.h"

#include "known_hosts.h"
#include "logging.h"
#include "tcp_connect.h"
#include "user_home.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <libssh/libssh.h>

#include <algorithm>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

using ssh_internal::NO_CONNECTION;
using ssh_internal::session_error;

namespace {

const QString AGENT_FAILED =
    QStringLiteral("SSH-Agent nicht verfügbar oder Authentifizierung fehlgeschlagen");

// A failure inside one connection attempt; its text becomes {e} in the
// caller's message. `unreachable` marks a failure before the server spoke
// (name, route, refusal, time-out), which another login method cannot mend.
struct AttemptError {
    QString text;
    bool unreachable = false;
};

// The user (or the known_hosts file) refused the server's host key. Ends the
// whole connect, whichever method was running.
struct HostKeyRefused {
    QString text;
};

// Why the SSH handshake failed on a TCP connection that stood (name,
// refusal and unreachable hosts are told apart by tcp_connect already): a
// server that keeps silent, or anything else the library reports.
QString handshake_failure(ssh_session session, const QString& where) {
    const QString detail = session_error(session);
    const bool timed_out = detail.contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
                           detail.contains(QLatin1String("timed out"), Qt::CaseInsensitive);
    const QString cause = timed_out
                              ? QStringLiteral("Zeitüberschreitung: %1 antwortet nicht").arg(where)
                              : QStringLiteral("Verbindung zu %1 fehlgeschlagen").arg(where);
    return QStringLiteral("%1 (%2)").arg(cause, detail);
}

struct KeyHolder {
    ssh_key key = nullptr;
    ~KeyHolder() { ssh_key_free(key); }
};

// No prompt, ever: a missing passphrase is a failed load, not a question on a
// terminal nobody watches.
int refuse_passphrase(const char*, char*, size_t, int, int, void*) { return -1; }

} // namespace

QString auth_method_value(AuthMethod method) {
    switch (method) {
    case AuthMethod::AGENT: return QStringLiteral("agent");
    case AuthMethod::KEY_FILE: return QStringLiteral("key_file");
    case AuthMethod::AUTO: break;
    }
    return QStringLiteral("auto");
}

std::optional<AuthMethod> auth_method_from_value(const QString& value) {
    for (AuthMethod m : {AuthMethod::AGENT, AuthMethod::KEY_FILE, AuthMethod::AUTO}) {
        if (auth_method_value(m) == value)
            return m;
    }
    return std::nullopt;
}

SSHConfig::SSHConfig(QString host, int port, QString username, std::optional<QString> key_path,
                     std::optional<QString> key_passphrase, int timeout, AuthMethod auth_method,
                     bool use_agent)
    : host(std::move(host)), port(port), username(std::move(username)),
      key_path(key_path ? std::move(key_path) : std::optional<QString>(default_key_path())),
      key_passphrase(std::move(key_passphrase)), timeout(timeout), auth_method(auth_method),
      use_agent(use_agent) {}

QString SSHConfig::default_key_path() {
    return QDir::toNativeSeparators(user_home_dir() + QStringLiteral("/.ssh/id_rsa"));
}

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
    _socket_fd.store(ssh_get_fd(client->session));
    _client = std::move(client);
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
    if (!config.jump_host.isEmpty()) {
        // Dialling such a server directly could reach another machine of the
        // same name on this network; it is refused instead.
        throw ConnectionError(
            QStringLiteral(
                "Jump-Host %1: Verbindungen über einen Jump-Host sind noch nicht möglich")
                .arg(config.jump_host.section(QLatin1Char(','), 0, 0).trimmed()));
    }
    switch (config.auth_method) {
    case AuthMethod::AGENT:
        if (_connect_with_agent())
            return true;
        throw ConnectionError(AGENT_FAILED + QStringLiteral(": ") + _agent_failure);
    case AuthMethod::KEY_FILE: return _connect_with_key_file();
    case AuthMethod::AUTO: break;
    }
    if (config.use_agent && _connect_with_agent())
        return true;
    // A server that could not be reached through the agent attempt cannot be
    // reached with the key file either; dialling again would only double the
    // wait for a dead host.
    if (config.use_agent && _agent_unreachable)
        throw ConnectionError(QStringLiteral("SSH-Verbindung fehlgeschlagen: ") + _agent_failure);
    return _connect_with_key_file();
}

bool SSHManager::_connect_with_agent() {
    _agent_unreachable = false;
    if (!_agent_manager.is_available()) {
        _agent_failure = QStringLiteral("kein Schlüssel im SSH-Agent");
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
        throw ConnectionError(QStringLiteral("SSH-Verbindung fehlgeschlagen: ") + refused.text);
    } catch (const AttemptError& error) {
        throw ConnectionError(QStringLiteral("SSH-Verbindung fehlgeschlagen: ") + error.text);
    }
    _used_auth_method = AuthMethod::KEY_FILE;
    return true;
}

SSHManager::PrivateKey SSHManager::_load_private_key() {
    const QString path = config.key_path.value_or(QString());
    if (path.isEmpty() || !QFileInfo::exists(path))
        throw AttemptError{QStringLiteral("SSH-Key nicht gefunden: %1").arg(path)};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AttemptError{QStringLiteral("%1: %2").arg(file.errorString(), path)};
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AttemptError{QStringLiteral("%1: %2").arg(file.errorString(), path)};

    // The library recognises the key's type itself; only Ed25519, RSA and
    // ECDSA keys are accepted. A wrong or missing passphrase and a file that
    // is no such key end alike.
    const QByteArray passphrase = config.key_passphrase.value_or(QString()).toUtf8();
    ssh_key key = nullptr;
    const int rc = ssh_pki_import_privkey_base64(
        content.constData(), config.key_passphrase ? passphrase.constData() : nullptr,
        config.key_passphrase ? nullptr : refuse_passphrase, nullptr, &key);
    PrivateKey owned(key);
    if (rc == SSH_OK && key) {
        switch (ssh_key_type(key)) {
        case SSH_KEYTYPE_ED25519:
        case SSH_KEYTYPE_RSA:
        case SSH_KEYTYPE_ECDSA_P256:
        case SSH_KEYTYPE_ECDSA_P384:
        case SSH_KEYTYPE_ECDSA_P521: return owned;
        default: break;
        }
    }
    throw AttemptError{QStringLiteral("Konnte SSH-Key nicht laden: %1").arg(path)};
}

std::unique_ptr<SSHManager::Client> SSHManager::_open_client(const PrivateKey* key) {
    auto client = std::make_unique<Client>();
    ssh_session s = client->session;
    if (!s)
        throw AttemptError{QStringLiteral("SSH-Sitzung konnte nicht angelegt werden")};

    const QByteArray host = config.host.toUtf8();
    const QByteArray user = config.username.toUtf8();
    const QByteArray ssh_dir = QDir::toNativeSeparators(user_home_dir() + "/.ssh").toLocal8Bit();
    const QByteArray known_hosts = QDir::toNativeSeparators(known_hosts_path()).toLocal8Bit();
    const unsigned int port = static_cast<unsigned int>(config.port);
    const long connect_timeout = config.timeout;
    const bool process_config = false;
#ifdef _WIN32
    const char* no_global_file = "NUL";
#else
    const char* no_global_file = "/dev/null";
#endif

    // Exactly the configured host, port and user: no ssh_config, only the
    // user's own known_hosts, and the connect time-out only (command waits are
    // bounded by execute itself).
    if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &process_config) < 0 ||
        ssh_options_set(s, SSH_OPTIONS_HOST, host.constData()) < 0 ||
        ssh_options_set(s, SSH_OPTIONS_PORT, &port) < 0 ||
        ssh_options_set(s, SSH_OPTIONS_USER, user.constData()) < 0 ||
        ssh_options_set(s, SSH_OPTIONS_SSH_DIR, ssh_dir.constData()) < 0 ||
        ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, known_hosts.constData()) < 0 ||
        ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, no_global_file) < 0 ||
        ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &connect_timeout) < 0) {
        throw AttemptError{session_error(s)};
    }

    // known_hosts is read once per attempt: for the host key types to offer
    // first, and to judge the key the server then shows.
    QByteArray known;
    if (QFileInfo::exists(known_hosts_path())) {
        QFile file(known_hosts_path());
        if (!file.open(QIODevice::ReadOnly))
            throw HostKeyRefused{QStringLiteral("known_hosts konnte nicht gelesen werden: %1")
                                     .arg(file.errorString())};
        known = file.readAll();
    }
    const QByteArray algorithms = known_hosts::preferred_algorithms(
        known_hosts::known_types(known, known_hosts::host_name(config.host, config.port)));
    if (ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, algorithms.constData()) < 0)
        throw AttemptError{session_error(s)};

    // The TCP connection is opened here rather than by the library, so that
    // abort_connect() can cut it at any moment.
    const QString where = known_hosts_name(config.host, config.port);
    QString tcp_error;
    const int fd =
        tcp_connect(config.host, config.port, config.timeout, _abort_attempt, where, &tcp_error);
    if (fd < 0)
        throw AttemptError{tcp_error, true};
    client->fd = fd;
    struct Unpublish {
        std::atomic<int>& fd;
        ~Unpublish() { fd.store(-1); }
    } unpublish{_attempt_fd};
    _attempt_fd.store(fd);
    if (_abort_attempt.load())
        ::shutdown(fd, SHUT_RDWR);
    const socket_t socket = fd;
    if (ssh_options_set(s, SSH_OPTIONS_FD, &socket) < 0)
        throw AttemptError{session_error(s)};
    auto aborted = [] {
        return AttemptError{QStringLiteral("Verbindungsaufbau abgebrochen"), true};
    };
    if (ssh_connect(s) != SSH_OK) {
        if (_abort_attempt.load())
            throw aborted();
        throw AttemptError{handshake_failure(s, where), true};
    }

    _verify_host_key(*client, known);
    if (_abort_attempt.load())
        throw aborted();

    const int rc = key ? ssh_userauth_publickey(s, nullptr, static_cast<ssh_key>(key->get()))
                       : ssh_userauth_agent(s, nullptr);
    if (_abort_attempt.load())
        throw aborted();
    if (rc != SSH_AUTH_SUCCESS) {
        const QString by = key ? QStringLiteral("Schlüssel") : QStringLiteral("SSH-Agent");
        if (rc == SSH_AUTH_ERROR)
            throw AttemptError{
                QStringLiteral("Anmeldung mit %1 fehlgeschlagen (%2)").arg(by, session_error(s))};
        throw AttemptError{
            QStringLiteral("Authentifizierung abgelehnt: %1@%2 nimmt den %3 nicht an")
                .arg(config.username, known_hosts_name(config.host, config.port), by)};
    }
    return client;
}

void SSHManager::_verify_host_key(Client& client, const QByteArray& known) {
    ssh_session s = client.session;
    KeyHolder server_key;
    if (ssh_get_server_publickey(s, &server_key.key) != SSH_OK)
        throw AttemptError{session_error(s)};

    char* base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(server_key.key, &base64) != SSH_OK)
        throw AttemptError{session_error(s)};
    const QByteArray key_base64(base64);
    ssh_string_free_char(base64);
    const QByteArray blob = QByteArray::fromBase64(key_base64);

    const QString key_type =
        QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(server_key.key)));
    const QString fingerprint = SSHAgentManager::fingerprint_of_blob(blob);
    const QString name = known_hosts_name(config.host, config.port);

    const known_hosts::Verdict verdict = known_hosts::check(
        known, known_hosts::host_name(config.host, config.port), key_type.toLatin1(), blob);
    switch (verdict.kind) {
    case known_hosts::Verdict::Known: return;
    case known_hosts::Verdict::Changed:
        throw HostKeyRefused{
            QStringLiteral("Host-Key von %1 stimmt nicht mit known_hosts überein (%2 %3, Zeile "
                           "%4) – Verbindung abgelehnt")
                .arg(name, key_type, fingerprint)
                .arg(verdict.line)};
    case known_hosts::Verdict::Revoked:
        throw HostKeyRefused{QStringLiteral("Host-Key von %1 ist in known_hosts als widerrufen "
                                            "markiert (%2 %3, Zeile %4) – Verbindung abgelehnt")
                                 .arg(name, key_type, fingerprint)
                                 .arg(verdict.line)};
    case known_hosts::Verdict::OtherType:
        // Someone who holds the host's real key would show it; a server that
        // suddenly has only keys of another type is treated as a changed one.
        throw HostKeyRefused{
            QStringLiteral("Für %1 ist in known_hosts ein Host-Key anderen Typs bekannt (%2), "
                           "der Server zeigt %3 %4 – Verbindung abgelehnt")
                .arg(name, verdict.known_types.join(QStringLiteral(", ")), key_type, fingerprint)};
    case known_hosts::Verdict::Unknown: break;
    }

    if (!confirm_host_key || !confirm_host_key(config.host, config.port, key_type, fingerprint)) {
        throw HostKeyRefused{QStringLiteral("Host-Key von %1 nicht bestätigt (%2 %3)")
                                 .arg(name, key_type, fingerprint)};
    }

    const QByteArray line = name.toUtf8() + ' ' + key_type.toLatin1() + ' ' + key_base64;

    QString error;
    if (!known_hosts::append(known_hosts_path(), line, &error)) {
        // The user trusted the key for this connection; it is asked again next time.
        qCWarning(lc_ssh).noquote()
            << "Host-Key konnte nicht in" << known_hosts_path() << "gespeichert werden:" << error;
    }
}
