#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// What the watcher saw happen on a server: a container that died or turned
// unhealthy, a peer that went quiet, the connection lost. Plain values, made
// by the watch rules, kept in the history, shown in the events view and told
// to the person at the desk.

enum class WatchKind {
    ContainerDied,        // ended with a code other than 0
    ContainerOom,         // killed for want of memory
    ContainerUnhealthy,   // its health check failed
    ContainerHealthy,     // ... and passes again
    RestartLoop,          // started again and again within a short time
    RestartLoopRecovered, // ... and has stayed up since
    PeerStale,            // no handshake for longer than the threshold, after a recent one
    PeerBack,             // ... and a handshake again
    InterfaceDown,        // a WireGuard interface that was up is gone
    InterfaceUp,          // ... and is up again
    ServerLost,           // the connection dropped or stopped answering
    ServerBack,           // ... and stands again
    PeerExpired,          // a WireGuard peer's access ended: Kelvane switched it off
};

// The stable name a kind is stored under ("container_died", ...); never
// translated, never changed.
QString watch_kind_key(WatchKind kind);
// The kind a stored name stands for; nullopt for a name this version does
// not know (a newer one wrote it).
std::optional<WatchKind> watch_kind_from_key(const QString& key);
// Every kind, in the order of the enum.
const QList<WatchKind>& watch_kinds();
// The kind for people: "Container beendet", ...
QString watch_kind_text(WatchKind kind);
// Whether the kind says something went wrong (died, stale, lost) rather than
// that it is right again.
bool watch_kind_is_problem(WatchKind kind);

// What a kind of event is about: a container, a WireGuard interface or peer,
// or the server (its connection) itself.
enum class WatchSubject { Container, Tunnel, Server };
WatchSubject watch_kind_subject(WatchKind kind);

struct WatchEvent;
// The object for people: "nginx" (or the start of the container's id),
// "wg0 · AbCdEf12" (an interface and the start of a peer's key), "wg0", or
// nothing for the server itself.
QString watch_object_text(const WatchEvent& event);

struct WatchEvent {
    // The row in the history; 0 until the event has been written there (or
    // while it waits in memory for a disk with room).
    qint64 id = 0;
    QString server;
    // When it happened by the server's clock, and when Kelvane learned of
    // it; both UTC. An event that happened while the connection was down
    // arrives later than it happened.
    QDateTime server_time;
    QDateTime received;
    WatchKind kind = WatchKind::ContainerDied;
    // What it concerns: a container's id and name, or a WireGuard
    // interface and a peer's public key (empty for the interface itself);
    // both empty for the server.
    QString object_id;
    QString object_name;
    // A short text for people ("Exit-Code 3", "letzter Handshake vor 5 min").
    QString details;
    // The code a container ended with, where there is one.
    std::optional<int> exit_code;
    // Whether the person has looked at it in the events view.
    bool seen = false;
    // Kept, but told to nobody: a death among many of a container whose
    // restarts pile up, which is told once as a restart loop. Not stored.
    bool quiet = false;
};

Q_DECLARE_METATYPE(WatchEvent)
