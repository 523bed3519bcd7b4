/*
 * Looks up a host name and port and opens a TCP connection to the first address that accepts. The
 * addresses share one deadline and are tried in turn, each on its own non-blocking socket that is
 * polled in short slices so that a cancel is noticed while waiting. The outcome for one address
 * decides whether the next is tried, and the last outcome picks the error text. A connected socket
 * passes to the caller, who must close it; those of failed attempts are closed here.
 */
#include "core/ssh/tcp_connect.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using clock = std::chrono::steady_clock;

// How long a wait runs before it looks at `cancelled` again.
constexpr int SLICE_MS = 50;

QString system_text(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

enum class Outcome { Connected, Refused, TimedOut, Cancelled, Failed };

// Connects `fd` (non-blocking) to one address, waiting until `deadline`.
Outcome connect_one(int fd, const addrinfo* address, clock::time_point deadline,
                    const std::atomic<bool>& cancelled, int* error) {
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0)
        return Outcome::Connected;
    // EINPROGRESS is the normal answer of a non-blocking connect: the handshake goes on and its
    // result is fetched below.
    if (errno != EINPROGRESS) {
        *error = errno;
        return errno == ECONNREFUSED ? Outcome::Refused : Outcome::Failed;
    }
    for (;;) {
        // Looked at before the deadline, so a cancel wins when both apply.
        if (cancelled.load())
            return Outcome::Cancelled;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0)
            return Outcome::TimedOut;
        pollfd p{fd, POLLOUT, 0};
        // With 120 ms left the waits are at most 50, 50 and about 20 ms. A wait cut short by a
        // signal (EINTR) just goes round again with the time recomputed.
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, SLICE_MS)));
        if (n < 0 && errno != EINTR) {
            *error = errno;
            return Outcome::Failed;
        }
        // Being writable only means that the attempt is over, not that it succeeded; SO_ERROR
        // holds the result, 0 for connected.
        if (n > 0) {
            socklen_t length = sizeof(*error);
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, error, &length) != 0)
                *error = errno;
            if (*error == 0)
                return Outcome::Connected;
            return *error == ECONNREFUSED ? Outcome::Refused : Outcome::Failed;
        }
    }
}

} // namespace

int tcp_connect(const QString& host, int port, int timeout_seconds,
                const std::atomic<bool>& cancelled, const QString& where, QString* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* addresses = nullptr;
    const QByteArray service = QByteArray::number(port);
    const int rc =
        ::getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &addresses);
    if (rc != 0) {
        const QString detail =
            rc == EAI_SYSTEM ? system_text(errno) : QString::fromLocal8Bit(::gai_strerror(rc));
        *error = QCoreApplication::translate("SSHManager", "Host %1 nicht auflösbar (%2)")
                     .arg(host, detail);
        return -1;
    }
    // Frees the address list on each way out below, the early return with a connected socket
    // included.
    struct Free {
        addrinfo* list;
        ~Free() { ::freeaddrinfo(list); }
    } free_later{addresses};

    // Set once before the loop: with 10 s, an address that uses up 4 leaves 6 for the rest. Zero
    // or less counts as 1 s.
    const auto deadline = clock::now() + std::chrono::seconds(std::max(1, timeout_seconds));
    Outcome last = Outcome::Failed;
    int last_error = 0;
    for (const addrinfo* a = addresses; a; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        int error_code = 0;
        last = connect_one(fd, a, deadline, cancelled, &error_code);
        if (last == Outcome::Connected) {
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            return fd;
        }
        ::close(fd);
        last_error = error_code;
        // A refusal or other failure concerns one address only, but a cancel or the spent deadline
        // would end the next attempt too.
        if (last == Outcome::Cancelled || last == Outcome::TimedOut)
            break;
    }
    switch (last) {
    case Outcome::Cancelled: *error = connect_aborted_text(); break;
    case Outcome::TimedOut: {
        // Clamped as for the deadline, so the text names the time really allowed.
        const int seconds = std::max(1, timeout_seconds);
        *error = QCoreApplication::translate(
                     "SSHManager", "Zeitüberschreitung: %1 antwortet nicht (keine Antwort in %n s)",
                     nullptr, seconds)
                     .arg(where);
        break;
    }
    case Outcome::Refused:
        *error = QCoreApplication::translate("SSHManager", "Verbindung zu %1 abgelehnt (%2)")
                     .arg(where, system_text(last_error));
        break;
    default:
        *error = QCoreApplication::translate("SSHManager", "%1 nicht erreichbar (%2)")
                     .arg(where, system_text(last_error));
        break;
    }
    return -1;
}

QString connect_aborted_text() {
    return QCoreApplication::translate("SSHManager", "Verbindungsaufbau abgebrochen");
}
