/*
 * Gives each kind of watch event its stored name, its display text, its severity and its subject,
 * and builds the short text naming the object an event concerns. One table serves the name lookup
 * in both directions and the list of kinds, so these three cannot disagree. Text, severity and
 * subject come from separate switches, which a new kind has to be added to as well. Nothing here
 * changes after its first use, so the functions can be called in any order.
 */
#include "core/watch/watch_event.h"

#include <QCoreApplication>

#include <array>
#include <utility>

namespace {

// The stored names, in the order of the enum.
constexpr std::array<std::pair<WatchKind, const char*>, 13> KEYS{{
    {WatchKind::ContainerDied, "container_died"},
    {WatchKind::ContainerOom, "container_oom"},
    {WatchKind::ContainerUnhealthy, "container_unhealthy"},
    {WatchKind::ContainerHealthy, "container_healthy"},
    {WatchKind::RestartLoop, "restart_loop"},
    {WatchKind::RestartLoopRecovered, "restart_loop_recovered"},
    {WatchKind::PeerStale, "peer_stale"},
    {WatchKind::PeerBack, "peer_back"},
    {WatchKind::InterfaceDown, "interface_down"},
    {WatchKind::InterfaceUp, "interface_up"},
    {WatchKind::ServerLost, "server_lost"},
    {WatchKind::ServerBack, "server_back"},
    {WatchKind::PeerExpired, "peer_expired"},
}};

} // namespace

QString watch_kind_key(WatchKind kind) {
    for (const auto& [k, key] : KEYS) {
        if (k == kind)
            return QString::fromLatin1(key);
    }
    // Reached only by a value without a row in the table; the empty name does not convert back to
    // a kind.
    return QString();
}

// The match is exact and case-sensitive: "peer_back" gives PeerBack, while "Peer_Back" or an empty
// key gives nullopt.
std::optional<WatchKind> watch_kind_from_key(const QString& key) {
    for (const auto& [k, name] : KEYS) {
        if (key == QLatin1String(name))
            return k;
    }
    return std::nullopt;
}

const QList<WatchKind>& watch_kinds() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference; C++ makes this initialization safe across threads.
    static const QList<WatchKind> all = [] {
        QList<WatchKind> list;
        for (const auto& entry : KEYS)
            list.append(entry.first);
        return list;
    }();
    return all;
}

QString watch_kind_text(WatchKind kind) {
    // Without a default label, compilers can warn when a kind has no case here.
    switch (kind) {
    case WatchKind::ContainerDied:
        return QCoreApplication::translate("WatchEvent", "Container beendet");
    case WatchKind::ContainerOom:
        return QCoreApplication::translate("WatchEvent", "Speicher erschöpft (OOM)");
    case WatchKind::ContainerUnhealthy:
        return QCoreApplication::translate("WatchEvent", "Container ungesund");
    case WatchKind::ContainerHealthy:
        return QCoreApplication::translate("WatchEvent", "Container wieder gesund");
    case WatchKind::RestartLoop:
        return QCoreApplication::translate("WatchEvent", "Neustart-Schleife");
    case WatchKind::RestartLoopRecovered:
        return QCoreApplication::translate("WatchEvent", "Neustart-Schleife beendet");
    case WatchKind::PeerStale:
        return QCoreApplication::translate("WatchEvent", "Peer ohne Handshake");
    case WatchKind::PeerBack: return QCoreApplication::translate("WatchEvent", "Peer wieder da");
    case WatchKind::InterfaceDown:
        return QCoreApplication::translate("WatchEvent", "Interface ausgefallen");
    case WatchKind::InterfaceUp:
        return QCoreApplication::translate("WatchEvent", "Interface wieder aktiv");
    case WatchKind::ServerLost:
        return QCoreApplication::translate("WatchEvent", "Verbindung verloren");
    case WatchKind::ServerBack:
        return QCoreApplication::translate("WatchEvent", "Verbindung wieder da");
    case WatchKind::PeerExpired:
        return QCoreApplication::translate("WatchEvent", "Peer abgelaufen");
    }
    return QString();
}

bool watch_kind_is_problem(WatchKind kind) {
    switch (kind) {
    case WatchKind::ContainerDied:
    case WatchKind::ContainerOom:
    case WatchKind::ContainerUnhealthy:
    case WatchKind::RestartLoop:
    case WatchKind::PeerStale:
    case WatchKind::InterfaceDown:
    case WatchKind::ServerLost: return true;
    case WatchKind::ContainerHealthy:
    case WatchKind::RestartLoopRecovered:
    case WatchKind::PeerBack:
    case WatchKind::InterfaceUp:
    // Not a recovery like its neighbours, yet no problem either: the access ended because it was
    // switched off on purpose.
    case WatchKind::PeerExpired:
    case WatchKind::ServerBack: return false;
    }
    return false;
}

WatchSubject watch_kind_subject(WatchKind kind) {
    switch (kind) {
    case WatchKind::PeerStale:
    case WatchKind::PeerBack:
    case WatchKind::InterfaceDown:
    case WatchKind::InterfaceUp:
    case WatchKind::PeerExpired: return WatchSubject::Tunnel;
    case WatchKind::ServerLost:
    case WatchKind::ServerBack: return WatchSubject::Server;
    // Takes the six container and restart-loop kinds, and also any new kind that gets no case
    // above.
    default: return WatchSubject::Container;
    }
}

QString watch_object_text(const WatchEvent& event) {
    switch (watch_kind_subject(event.kind)) {
    case WatchSubject::Server: return QString();
    case WatchSubject::Tunnel:
        // For a tunnel the id holds the interface and the name holds the peer's key, of which the
        // first 8 characters are shown; without a key the interface stands alone.
        return event.object_name.isEmpty()
                   ? event.object_id
                   : event.object_id + QStringLiteral(" · ") + event.object_name.left(8);
    case WatchSubject::Container: break;
    }
    // A 64-character container id is cut to its first 12, the short form Docker itself prints; a
    // shorter id stays whole.
    return event.object_name.isEmpty() ? event.object_id.left(12) : event.object_name;
}
