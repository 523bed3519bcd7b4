/*
 * Lists the keys held by the user's SSH agent and keeps the last answer for the rest of the
 * process. A request goes out over a Unix socket, the framed reply is read against one shared
 * deadline, and each public key blob in it is parsed for its algorithm and size. The manager turns
 * every failure of that exchange into an empty list, so its readers see no exceptions from it. Its
 * lock covers only the stored result, which a refresh replaces as a whole. Fingerprints and the
 * per-platform help texts are worked out on demand.
 */
#include "core/ssh/ssh_agent.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QStringList>
#include <QSysInfo>
#include <QtEndian>

#include <chrono>
#include <stdexcept>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace agent_protocol {
namespace {

constexpr quint8 SSH_AGENT_FAILURE = 5;
constexpr quint8 SSH2_AGENTC_REQUEST_IDENTITIES = 11;
constexpr quint8 SSH2_AGENT_IDENTITIES_ANSWER = 12;
constexpr quint32 MAX_MESSAGE = 256 * 1024; // the agent's own limit

// Reads SSH wire types from a byte buffer; every read fails cleanly at the end.
class WireReader {
public:
    // Only a reference is kept, so the array must outlive the reader.
    explicit WireReader(const QByteArray& data) : m_data(data) {}

    bool u8(quint8& out) {
        if (m_pos + 1 > m_data.size())
            return false;
        out = static_cast<quint8>(m_data[m_pos++]);
        return true;
    }
    bool u32(quint32& out) {
        if (m_pos + 4 > m_data.size())
            return false;
        out = qFromBigEndian<quint32>(m_data.constData() + m_pos);
        m_pos += 4;
        return true;
    }
    // Takes a 32-bit big-endian length, then that many bytes. The length is compared with what is
    // left before anything is copied, and m_pos never passes the end, so the subtraction cannot go
    // negative. After a failure the length may already be consumed; callers stop reading then.
    bool string(QByteArray& out) {
        quint32 len = 0;
        if (!u32(len) || len > static_cast<quint32>(m_data.size() - m_pos))
            return false;
        out = m_data.mid(m_pos, len);
        m_pos += len;
        return true;
    }

private:
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

// Counts from the highest set bit, since an mpint carries a leading zero byte when its top bit
// would otherwise read as a sign. A 2048-bit modulus arrives as 257 bytes, 00 first: i becomes 1,
// the 255 bytes below the top one give 2040, and a top byte of 0x80 or more adds 8. Empty or
// all-zero input gives 0.
int mpint_bits(const QByteArray& mpint) {
    qsizetype i = 0;
    while (i < mpint.size() && mpint[i] == '\0')
        ++i;
    if (i == mpint.size())
        return 0;
    int bits = static_cast<int>(mpint.size() - i - 1) * 8;
    for (auto top = static_cast<quint8>(mpint[i]); top != 0; top >>= 1)
        ++bits;
    return bits;
}

#ifndef _WIN32
// Owns the descriptor, so each throw in the exchange still closes it. Copying is deleted because
// two owners would close the same number twice.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Reads errno, so it has to come straight after the failed call, before anything else can
// overwrite it.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The time left is recomputed on every round, so interrupted polls do not stretch the wait. A poll
// that times out returns 0 and ends at the check on the next round. Any event counts as ready,
// including an error or hang-up; the send or recv that follows then reports it.
void wait_for(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("agent did not answer in time");
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc > 0)
            return;
        if (rc < 0 && errno != EINTR)
            fail("poll");
    }
}

void write_all(int fd, const QByteArray& data, std::chrono::steady_clock::time_point deadline) {
    qsizetype done = 0;
    while (done < data.size()) {
        wait_for(fd, POLLOUT, deadline);
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it the signal SIGPIPE
        // would by default end the whole process. A short send is normal and continues from
        // `done`.
        ssize_t n = ::send(fd, data.constData() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            fail("send");
        }
        done += n;
    }
}

QByteArray read_exactly(int fd, qsizetype count, std::chrono::steady_clock::time_point deadline) {
    // May stay uninitialised because the array is returned only once all `count` bytes have been
    // written; every other way out throws.
    QByteArray out(count, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < count) {
        wait_for(fd, POLLIN, deadline);
        ssize_t n = ::recv(fd, out.data() + done, count - done, 0);
        // End of stream keeps the socket readable, so without this exit the loop would spin until
        // the deadline.
        if (n == 0)
            throw std::runtime_error("agent closed the connection");
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            fail("recv");
        }
        done += n;
    }
    return out;
}
#endif

} // namespace

QString blob_algorithm(const QByteArray& blob) {
    WireReader r(blob);
    QByteArray name;
    if (!r.string(name))
        return {};
    return QString::fromUtf8(name);
}

std::optional<int> blob_bits(const QByteArray& blob) {
    WireReader r(blob);
    QByteArray name;
    if (!r.string(name))
        return std::nullopt;
    if (name == "ssh-ed25519" || name == "sk-ssh-ed25519@openssh.com")
        return 256;
    if (name == "ssh-ed448")
        return 456;
    // RSA blobs hold e before n, and the key size is that of n, so the first number is read only
    // to step over it.
    if (name == "ssh-rsa" || name == "ssh-dss") {
        QByteArray first, second;
        if (!r.string(first))
            return std::nullopt;
        if (name == "ssh-dss")
            return mpint_bits(first); // p comes first
        if (!r.string(second))
            return std::nullopt;
        return mpint_bits(second); // e, then n
    }
    // The size comes from the curve field, not from the algorithm name; a curve not listed here
    // leaves the size absent.
    if (name.startsWith("ecdsa-sha2-nistp") || name.startsWith("sk-ecdsa-sha2-nistp")) {
        QByteArray curve;
        if (!r.string(curve))
            return std::nullopt;
        if (curve == "nistp256")
            return 256;
        if (curve == "nistp384")
            return 384;
        if (curve == "nistp521")
            return 521;
    }
    return std::nullopt;
}

QList<AgentKey> request_identities(const QString& socket_path, int timeout_ms) {
#ifdef _WIN32
    Q_UNUSED(socket_path);
    Q_UNUSED(timeout_ms);
    throw std::runtime_error("agent access is not available on this platform");
#else
    const QByteArray path = socket_path.toLocal8Bit();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Demanding a path shorter than sun_path leaves room for the terminating zero, which the
    // zero-initialised address already supplies after the copy.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof(addr.sun_path))
        throw std::runtime_error("no usable agent socket path");
    std::memcpy(addr.sun_path, path.constData(), path.size());

    // Non-blocking, so that waiting happens in wait_for() and the deadline holds; a blocking recv
    // could hang on a silent agent. SOCK_CLOEXEC keeps the descriptor out of programs started
    // meanwhile.
    Socket sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.fd() < 0)
        fail("socket");
    // One deadline for connecting, sending and both reads together, not a fresh time-out for each.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    if (::connect(sock.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            fail("connect");
        wait_for(sock.fd(), POLLOUT, deadline);
    }

    // A frame is a four-byte big-endian length followed by the body, here the single type byte,
    // hence length 1.
    const char request[5] = {0, 0, 0, 1, static_cast<char>(SSH2_AGENTC_REQUEST_IDENTITIES)};
    write_all(sock.fd(), QByteArray(request, 5), deadline);

    const QByteArray header = read_exactly(sock.fd(), 4, deadline);
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    // Checked before the length is used to allocate the buffer. Refusing 0 also guarantees the
    // type byte below, which is why the result of u8() needs no check.
    if (length == 0 || length > MAX_MESSAGE)
        throw std::runtime_error("agent answered with a bad message length");
    const QByteArray message = read_exactly(sock.fd(), length, deadline);

    WireReader r(message);
    quint8 type = 0;
    r.u8(type);
    if (type == SSH_AGENT_FAILURE)
        throw std::runtime_error("agent refused to list its keys");
    if (type != SSH2_AGENT_IDENTITIES_ANSWER)
        throw std::runtime_error("agent answered with an unexpected message");
    quint32 count = 0;
    if (!r.u32(count))
        throw std::runtime_error("agent answer is truncated");

    QList<AgentKey> keys;
    // The count is the agent's claim and reserves nothing; the loop throws as soon as the bytes
    // run out. An entry takes at least 8 bytes for its two lengths, so a full 256 KiB message,
    // less 5 bytes for type and count, holds at most 32767 entries.
    for (quint32 i = 0; i < count; ++i) {
        QByteArray blob, comment;
        if (!r.string(blob) || !r.string(comment))
            throw std::runtime_error("agent answer is truncated");
        // A blob that cannot be parsed does not fail the list: its key stays, with an empty
        // algorithm and no size.
        keys.append(
            AgentKey{blob, QString::fromUtf8(comment), blob_algorithm(blob), blob_bits(blob)});
    }
    return keys;
#endif
}

} // namespace agent_protocol

SSHAgentManager::SSHAgentManager() { _check_agent(); }

// The static is initialised once even when threads race here; the others wait for the first, which
// may take as long as the agent's time-out.
SSHAgentManager& SSHAgentManager::instance() {
    static SSHAgentManager manager;
    return manager;
}

void SSHAgentManager::refresh() { _check_agent(); }

void SSHAgentManager::_check_agent() {
    // The agent is asked without the lock held: a slow agent must not hold
    // up a thread that only wants the last answer.
    QList<AgentKey> keys;
    try {
        keys = agent_protocol::request_identities(qEnvironmentVariable("SSH_AUTH_SOCK"));
    } catch (const std::exception&) {
        // No socket path, an agent that is gone and a malformed answer all end here, so a failed
        // refresh also drops the keys listed before.
        keys.clear();
    }
    std::lock_guard lock(_lock);
    // An agent that answers but holds no keys counts as unavailable, just like one that cannot be
    // reached.
    _available = !keys.isEmpty();
    _keys = std::move(keys);
}

bool SSHAgentManager::is_available() const {
    std::lock_guard lock(_lock);
    return _available;
}

// Hands out a copy, so callers can walk it without the lock while a refresh replaces the list. A
// refresh may fall between is_available() and this call, so the list can be empty after a true
// answer.
QList<AgentKey> SSHAgentManager::keys() const {
    std::lock_guard lock(_lock);
    return _keys;
}

QString SSHAgentManager::fingerprint_of_blob(const QByteArray& blob) {
    // A digest of 32 bytes encodes to 44 characters, the last one '=', which leaves 43 after the
    // loop.
    QByteArray b64 = QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toBase64();
    while (b64.endsWith('='))
        b64.chop(1);
    return QStringLiteral("SHA256:") + QString::fromLatin1(b64);
}

QString SSHAgentManager::_get_fingerprint(const AgentKey& key) {
    return fingerprint_of_blob(key.blob);
}

QList<KeyInfo> SSHAgentManager::get_key_info() const {
    QList<KeyInfo> infos;
    for (const AgentKey& key : keys()) {
        infos.append(KeyInfo{key.name.isEmpty()
                                 ? QCoreApplication::translate("SSHAgentManager", "Unbekannt")
                                 : key.name,
                             key.algorithm, _get_fingerprint(key), key.bits});
    }
    return infos;
}

PlatformInfo SSHAgentManager::get_platform_info() {
    const QString kernel = QSysInfo::kernelType();
    QString platform;
    if (kernel == QLatin1String("linux"))
        platform = QStringLiteral("Linux");
    else if (kernel == QLatin1String("darwin"))
        platform = QStringLiteral("Darwin");
    else if (kernel == QLatin1String("winnt"))
        platform = QStringLiteral("Windows");
    else if (kernel == QLatin1String("freebsd"))
        platform = QStringLiteral("FreeBSD");
    else
        platform = kernel;
    // Kernel names not mapped above are passed on as Qt reports them.
    return _platform_info_for(platform, qEnvironmentVariable("SSH_AUTH_SOCK"));
}

PlatformInfo SSHAgentManager::_platform_info_for(const QString& platform,
                                                 const QString& agent_socket) {
    // These values stand for platforms without a branch below, FreeBSD among them: type "unknown"
    // and no instructions. The result depends on the arguments, not on the running system, apart
    // from the translation of the texts.
    PlatformInfo info{platform, agent_socket, QStringLiteral("unknown"), QString()};
    if (platform == QLatin1String("Darwin")) {
        info.agent_type = QStringLiteral("macOS ssh-agent (Keychain)");
        info.instructions =
            QStringList{
                QCoreApplication::translate("SSHAgentManager", "Keys zum Keychain hinzufügen:"),
                QStringLiteral("  ssh-add --apple-use-keychain ~/.ssh/id_ed25519"),
                QCoreApplication::translate("SSHAgentManager", "In ~/.ssh/config hinzufügen:"),
                QStringLiteral("  Host *"),
                QStringLiteral("    AddKeysToAgent yes"),
                QStringLiteral("    UseKeychain yes"),
            }
                .join(QLatin1Char('\n'));
    } else if (platform == QLatin1String("Linux")) {
        info.agent_type = QStringLiteral("ssh-agent");
        info.instructions =
            QStringList{
                QCoreApplication::translate("SSHAgentManager", "Agent starten:"),
                QStringLiteral("  eval $(ssh-agent -s)"),
                QCoreApplication::translate("SSHAgentManager", "Key hinzufügen:"),
                QStringLiteral("  ssh-add ~/.ssh/id_ed25519"),
            }
                .join(QLatin1Char('\n'));
    } else if (platform == QLatin1String("Windows")) {
        info.agent_type = QStringLiteral("Windows OpenSSH Agent");
        info.instructions =
            QStringList{
                QCoreApplication::translate("SSHAgentManager", "OpenSSH Agent Service aktivieren:"),
                QStringLiteral("  Get-Service ssh-agent | Set-Service -StartupType Automatic"),
                QStringLiteral("  Start-Service ssh-agent"),
                QCoreApplication::translate("SSHAgentManager", "Key hinzufügen:"),
                QStringLiteral("  ssh-add $env:USERPROFILE\\.ssh\\id_ed25519"),
            }
                .join(QLatin1Char('\n'));
    }
    return info;
}
