#pragma once

#include "controllers/fleet/fleet_summary.h"
#include "core/watch/watch_event.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct WireguardOverview;

// The WireGuard tunnels of a server as one listing showed them, for the
// watch to hold against the listing before. Made from the overview's fleet
// summary or from the WireGuard view's `wg show all dump`; the two interleave
// on the same server.

// One peer as a listing shows it.
struct PeerHandshake {
    QString interface;
    // The whole public key, or its first FLEET_KEY_START characters (all the
    // fleet summary sends): peers are told apart by that start.
    QString public_key;
    // Seconds since its latest handshake when the listing was made; nullopt:
    // it never had one.
    std::optional<qint64> handshake_age_s;
};

// What a listing says of the peers it leaves out, on an interface that is up.
enum class UnlistedPeers {
    // It names every peer: one it leaves out is not there.
    Gone,
    // It names every peer without a handshake in the last `recent_within_s`:
    // the others had one.
    Recent,
    // It was cut at a bound: nothing is known of the others.
    Unknown,
};

struct TunnelSnapshot {
    // False when the listing could not be made or came cut (sudo refused, wg
    // missing, the connection lost): it says nothing, not even that every
    // interface is gone.
    bool complete = false;
    QStringList interfaces_up;
    // Whether interfaces_up names every interface that is up; when it was cut
    // at a bound, an interface it leaves out may be up all the same.
    bool all_interfaces = true;
    QList<PeerHandshake> peers;
    UnlistedPeers unlisted = UnlistedPeers::Gone;
    int recent_within_s = 0; // for UnlistedPeers::Recent
    // How many peers the server has in all, where the listing counts them
    // without naming each: fewer than before means some were taken off, and
    // a peer no longer named may be one of them rather than recent.
    std::optional<int> peer_count;
};

// The tunnels part of a fleet summary; incomplete where the server could not
// show it. The peers it names are those without a recent handshake, by the
// threshold the command was given (see load_fleet_summary): under a watch
// threshold shorter than that, the peers it leaves out are unknown.
TunnelSnapshot tunnel_snapshot(const FleetSummary& summary);
// The WireGuard view's listing, with the handshake ages at `server_now_s`
// (seconds since the epoch by the server's clock: wg gives the handshakes by
// that clock). Incomplete when wg's listing failed.
TunnelSnapshot tunnel_snapshot(const WireguardOverview& overview, qint64 server_now_s);

// By default a peer counts as gone quiet after as long as the overview waits.
constexpr int TUNNEL_STALE_SECONDS = FLEET_HANDSHAKE_SECONDS;

// The rules over each server's listings, one after the other:
// - a peer whose latest handshake gets older than the threshold after the
//   listing before showed it recent: PeerStale, once; the same peer with a
//   recent handshake again: PeerBack, once;
// - an interface that was up and is gone: InterfaceDown; up again:
//   InterfaceUp.
// Nothing for a peer that never had a handshake, for the first listing of a
// server (there is nothing to compare), for an incomplete listing (the next
// complete one is held against the last complete one), nor for a peer or an
// interface that the listings do not tell about (cut at a bound). A peer
// that was stale and is taken off makes no PeerBack.
//
// Events carry the interface as object_id and the peer's key (as the listing
// that found it stale gave it: perhaps only its start) as object_name; an
// interface's events have no object_name. server_time is when it happened as
// far as the listing tells: the moment the threshold passed, the handshake
// that brought the peer back, else `now`.
class TunnelWatch {
public:
    explicit TunnelWatch(int stale_after_s = TUNNEL_STALE_SECONDS);

    // The threshold from the next listing on; peers found stale stay so
    // until they have a handshake within it.
    void set_stale_after(int seconds);
    int stale_after() const { return m_stale_after; }

    // What changed on `server` since its last complete listing; `now` is
    // when this one was made (UTC).
    QList<WatchEvent> update(const QString& server, const TunnelSnapshot& snapshot,
                             const QDateTime& now);
    // Forgets a server (removed from the list): its next listing is a first.
    void forget(const QString& server) { m_servers.remove(server); }

private:
    struct Server {
        TunnelSnapshot last; // the last complete listing
        QDateTime last_at;
        // interface + '\t' + key start -> the key as the PeerStale gave it
        QHash<QString, QString> stale;
        QSet<QString> down; // interfaces told to be down
    };

    int m_stale_after;
    QHash<QString, Server> m_servers;
};

// The event of a peer that Kelvane switched off because its access ended on
// `expires`: its interface and key, and `error` when switching it off failed.
WatchEvent expired_peer_event(const QString& server, const QString& interface,
                              const QString& public_key, const QString& name, const QDate& expires,
                              const QString& error, const QDateTime& now);
