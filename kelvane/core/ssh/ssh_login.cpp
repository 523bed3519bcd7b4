/*
 * Brings a libssh session over an existing TCP socket to the point of being logged in, and ends it
 * again. log_in sets the options, runs the handshake, lets verify_host_key judge the server's key
 * and only then authenticates; failures leave as AttemptError or HostKeyRefused. The library works
 * on a duplicate of the socket, whose number the caller keeps from log_in and passes to
 * end_session, which closes it if the library has not.
 */
#include "core/ssh/ssh_login.h"

#include "core/ssh/ssh_client.h"

#include "core/logging.h"
#include "core/ssh/known_hosts.h"
#include "core/ssh/tcp_connect.h"
#include "core/user_home.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ssh_internal {

namespace {

// Why the SSH handshake failed on a TCP connection that stood (name,
// refusal and unreachable hosts are told apart by tcp_connect already): a
// server that keeps silent, or anything else the library reports.
QString handshake_failure(ssh_session session, const QString& where) {
    const QString detail = session_error(session);
    const bool timed_out = detail.contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
                           detail.contains(QLatin1String("timed out"), Qt::CaseInsensitive);
    return timed_out
               ? QCoreApplication::translate("SSHManager",
                                             "Zeitüberschreitung: %1 antwortet nicht (%2)")
                     .arg(where, detail)
               : QCoreApplication::translate("SSHManager", "Verbindung zu %1 fehlgeschlagen (%2)")
                     .arg(where, detail);
}

// Frees the key on every way out of verify_host_key, by return or by exception; ssh_key_free
// accepts null.
struct KeyHolder {
    ssh_key key = nullptr;
    ~KeyHolder() { ssh_key_free(key); }
};

// Returns only if the key is known or the user confirms it, and throws otherwise. A changed,
// revoked or differently typed key is refused without asking; confirm is reached for an unknown
// host alone.
void verify_host_key(ssh_session s, const Endpoint& to, const QByteArray& known,
                     const HostKeyHandler& confirm) {
    KeyHolder server_key;
    if (ssh_get_server_publickey(s, &server_key.key) != SSH_OK)
        throw AttemptError{session_error(s)};

    char* base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(server_key.key, &base64) != SSH_OK)
        throw AttemptError{session_error(s)};
    // Copied so that the library's string can be freed at once, before anything below throws. The
    // text goes into the known_hosts line, the decoded blob into the fingerprint and the
    // comparison.
    const QByteArray key_base64(base64);
    ssh_string_free_char(base64);
    const QByteArray blob = QByteArray::fromBase64(key_base64);

    const QString key_type =
        QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(server_key.key)));
    const QString fingerprint = SSHAgentManager::fingerprint_of_blob(blob);
    const QString name = SSHManager::known_hosts_name(to.host, to.port);

    const known_hosts::Verdict verdict = known_hosts::check(
        known, known_hosts::host_name(to.host, to.port), key_type.toLatin1(), blob);
    switch (verdict.kind) {
    case known_hosts::Verdict::Known: return;
    case known_hosts::Verdict::Changed:
    case known_hosts::Verdict::Revoked: {
        const QString text =
            verdict.kind == known_hosts::Verdict::Changed
                ? QCoreApplication::translate(
                      "SSHManager", "Host-Key von %1 stimmt nicht mit known_hosts überein (%2 %3, "
                                    "Zeile %4) – Verbindung abgelehnt")
                : QCoreApplication::translate(
                      "SSHManager", "Host-Key von %1 ist in known_hosts als widerrufen markiert "
                                    "(%2 %3, Zeile %4) – Verbindung abgelehnt");
        throw HostKeyRefused{text.arg(name, key_type, fingerprint).arg(verdict.line)};
    }
    case known_hosts::Verdict::OtherType:
        // Someone who holds the host's real key would show it; a server that
        // suddenly has only keys of another type is treated as a changed one.
        throw HostKeyRefused{
            QCoreApplication::translate(
                "SSHManager", "Für %1 ist in known_hosts ein Host-Key anderen Typs bekannt "
                              "(%2), der Server zeigt %3 %4 – Verbindung abgelehnt")
                .arg(name, verdict.known_types.join(QStringLiteral(", ")), key_type, fingerprint)};
    case known_hosts::Verdict::Unknown: break;
    }

    // Without a handler nobody can agree, so an unknown key is refused.
    if (!confirm || !confirm(to.host, to.port, key_type, fingerprint)) {
        throw HostKeyRefused{
            QCoreApplication::translate("SSHManager", "Host-Key von %1 nicht bestätigt (%2 %3)")
                .arg(name, key_type, fingerprint)};
    }

    const QByteArray line = name.toUtf8() + ' ' + key_type.toLatin1() + ' ' + key_base64;
    const QString path = SSHManager::known_hosts_path();
    QString error;
    if (!known_hosts::append(path, line, &error)) {
        // The user trusted the key for this connection; it is asked again next time.
        qCWarning(lc_ssh).noquote()
            << "Host-Key konnte nicht in" << path << "gespeichert werden:" << error;
    }
}

} // namespace

// A null key means logging in through the SSH agent. cancelled is looked at after each step that
// can block, so a cancel takes effect once that step returns, not in the middle of it.
void log_in(ssh_session s, int fd, int& given, const Endpoint& to, int timeout_seconds, ssh_key key,
            const HostKeyHandler& confirm, const std::atomic<bool>& cancelled) {
    // Set before anything can throw, so the caller can pass it to end_session after a failure as
    // well; it is negative if no duplicate was made. The caller's own fd is never given to the
    // library. CLOEXEC keeps the duplicate out of programs started later.
    given = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (given < 0)
        throw AttemptError{qt_error_string(errno)};
    const QByteArray host = to.host.toUtf8();
    const QByteArray user = to.user.toUtf8();
    const QByteArray ssh_dir = QDir::toNativeSeparators(user_home_dir() + "/.ssh").toLocal8Bit();
    const QString known_hosts_file = SSHManager::known_hosts_path();
    const QByteArray known_hosts = QDir::toNativeSeparators(known_hosts_file).toLocal8Bit();
    // ssh_options_set reads its value through an untyped pointer, so these variables need exactly
    // the type the option expects: unsigned int for the port, long for the time-out. Another width
    // would compile and be misread.
    const unsigned int port = static_cast<unsigned int>(to.port);
    const long connect_timeout = timeout_seconds;
    const bool process_config = false;
#ifdef _WIN32
    const char* no_global_file = "NUL";
#else
    const char* no_global_file = "/dev/null";
#endif

    // Exactly the given host, port and user: no ssh_config, only the user's
    // own known_hosts, and the connect time-out only (command waits are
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
    // A missing file leaves known empty, as before the first connection ever made. A file that
    // exists but cannot be read ends the attempt, since a changed key would otherwise look like
    // that of an unknown host.
    if (QFileInfo::exists(known_hosts_file)) {
        QFile file(known_hosts_file);
        if (!file.open(QIODevice::ReadOnly))
            throw HostKeyRefused{QCoreApplication::translate(
                                     "SSHManager", "known_hosts konnte nicht gelesen werden: %1")
                                     .arg(file.errorString())};
        known = file.readAll();
    }
    // A server with several keys might otherwise show one of a type not on file, which
    // verify_host_key refuses as OtherType.
    const QByteArray algorithms = known_hosts::preferred_algorithms(
        known_hosts::known_types(known, known_hosts::host_name(to.host, to.port)));
    if (ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, algorithms.constData()) < 0)
        throw AttemptError{session_error(s)};

    const socket_t socket = given;
    // With a descriptor set, ssh_connect uses this connection instead of opening one of its own.
    if (ssh_options_set(s, SSH_OPTIONS_FD, &socket) < 0)
        throw AttemptError{session_error(s)};
    auto aborted = [] {
        return AttemptError{connect_aborted_text(), true};
    };
    const QString where = SSHManager::known_hosts_name(to.host, to.port);
    if (ssh_connect(s) != SSH_OK) {
        // Asked first, so that a cancelled attempt is reported as aborted and not with whatever
        // error the handshake ended in.
        if (cancelled.load())
            throw aborted();
        const QString detail = session_error(s);
        const bool silent = detail.contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
                            detail.contains(QLatin1String("timed out"), Qt::CaseInsensitive);
        // The last value is true only if the connection failed without a time-out and before the
        // server sent its banner. A time-out, or a failure after the banner, gives false.
        throw AttemptError{handshake_failure(s, where), true,
                           !silent && ssh_get_serverbanner(s) == nullptr};
    }

    // Has to stand before the authentication: no key or agent is offered to a server whose host
    // key was not accepted. The handler may wait for the user, hence the cancel check after it.
    verify_host_key(s, to, known, confirm);
    if (cancelled.load())
        throw aborted();

    // The null user name makes libssh take the one set in the options above.
    const int rc = key ? ssh_userauth_publickey(s, nullptr, key) : ssh_userauth_agent(s, nullptr);
    if (cancelled.load())
        throw aborted();
    if (rc == SSH_AUTH_ERROR) {
        throw AttemptError{(key ? QCoreApplication::translate(
                                      "SSHManager", "Anmeldung mit Schlüssel fehlgeschlagen (%1)")
                                : QCoreApplication::translate(
                                      "SSHManager", "Anmeldung mit SSH-Agent fehlgeschlagen (%1)"))
                               .arg(session_error(s))};
    }
    // The library worked but the login is not complete; besides a plain denial this includes a
    // server that accepts the key and demands a further method.
    if (rc != SSH_AUTH_SUCCESS) {
        throw AttemptError{
            (key ? QCoreApplication::translate(
                       "SSHManager",
                       "Authentifizierung abgelehnt: %1@%2 nimmt den Schlüssel nicht an")
                 : QCoreApplication::translate(
                       "SSHManager",
                       "Authentifizierung abgelehnt: %1@%2 nimmt den SSH-Agent nicht an"))
                .arg(to.user, where)};
    }
}

// Ends the session and cleans up the duplicate made by log_in. fd must still be open, as it serves
// for comparison below; closing it stays with the caller. A polite end sends the server a
// disconnect message, the other sends nothing.
void end_session(ssh_session session, int fd, int given, bool politely) {
    if (politely)
        ssh_disconnect(session);
    else
        ssh_silent_disconnect(session);
    ssh_free(session);
    // log_in made no duplicate, so there is nothing to close.
    if (given < 0)
        return;
    // Still open under that number and still this socket: the library left
    // it open (nobody else holds a descriptor of this socket; a number the
    // library closed and another thread reused names another file).
    struct stat ours = {};
    struct stat theirs = {};
    // Device and inode together identify the socket. If the library has closed given, fstat fails
    // on it or reports another file, and the number is left alone. This must follow ssh_free, as
    // the library may close the descriptor up to then.
    if (::fstat(fd, &ours) == 0 && ::fstat(given, &theirs) == 0 && ours.st_dev == theirs.st_dev &&
        ours.st_ino == theirs.st_ino)
        ::close(given);
}

} // namespace ssh_internal
