#include "controllers/watch/tunnel_watch.h"

#include "controllers/wireguard/wireguard_controller.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// A peer by its interface and the start of its key: the fleet summary sends
// no more of it, the WireGuard view all of it, and both name the same peer.
QString peer_id(const QString& interface, const QString& key) {
    return interface + QLatin1Char('\t') + key.left(FLEET_KEY_START);
}

QString interface_of(const QString& id) { return id.section(QLatin1Char('\t'), 0, 0); }

// How long ago, as people say it.
QString span_text(qint64 seconds) {
    if (seconds < 120)
        return QCoreApplication::translate("TunnelWatch", "%1 s").arg(seconds);
    if (seconds < 120 * 60)
        return QCoreApplication::translate("TunnelWatch", "%1 min").arg(seconds / 60);
    if (seconds < 48 * 3600)
        return QCoreApplication::translate("TunnelWatch", "%1 h").arg(seconds / 3600);
    return QCoreApplication::translate("TunnelWatch", "%1 Tagen").arg(seconds / 86400);
}

QString handshake_text(qint64 age) {
    return QCoreApplication::translate("TunnelWatch", "letzter Handshake vor %1")
        .arg(span_text(age));
}

enum class Seen { Recent, Stale, Never, Gone, Unknown };

// One listing read under the watch's threshold.
class Reading {
public:
    Reading(const TunnelSnapshot& snapshot, int threshold, bool fewer_peers)
        : m_snapshot(snapshot), m_threshold(threshold), m_fewer_peers(fewer_peers) {
        for (const QString& name : snapshot.interfaces_up)
            m_up.insert(name);
        for (const PeerHandshake& peer : snapshot.peers) {
            // A peer listed is on an interface that is up, named or not.
            m_up.insert(peer.interface);
            const QString id = peer_id(peer.interface, peer.public_key);
            if (!m_peers.contains(id))
                m_peers.insert(id, &peer);
        }
    }

    bool is_up(const QString& interface) const { return m_up.contains(interface); }
    bool is_gone(const QString& interface) const {
        return m_snapshot.all_interfaces && !m_up.contains(interface);
    }
    // Named, or with a peer listed.
    QList<QString> interfaces_up() const {
        QList<QString> up = m_up.values();
        std::sort(up.begin(), up.end());
        return up;
    }
    const PeerHandshake* listed(const QString& id) const { return m_peers.value(id); }
    QList<QString> listed_ids() const { return m_peers.keys(); }

    Seen peer(const QString& id) const {
        if (const PeerHandshake* p = listed(id)) {
            if (!p->handshake_age_s)
                return Seen::Never;
            return *p->handshake_age_s <= m_threshold ? Seen::Recent : Seen::Stale;
        }
        const QString interface = interface_of(id);
        if (!is_up(interface))
            return is_gone(interface) ? Seen::Gone : Seen::Unknown;
        switch (m_snapshot.unlisted) {
        case UnlistedPeers::Gone: return Seen::Gone;
        case UnlistedPeers::Recent:
            // With peers taken off, one no longer named may be among them:
            // taken as gone, so that it is never told to be back.
            if (m_fewer_peers)
                return Seen::Gone;
            // Left out for a handshake within a longer time than ours: it
            // may be stale by ours.
            return m_snapshot.recent_within_s <= m_threshold ? Seen::Recent : Seen::Unknown;
        case UnlistedPeers::Unknown: return Seen::Unknown;
        }
        return Seen::Unknown;
    }

private:
    const TunnelSnapshot& m_snapshot;
    int m_threshold;
    bool m_fewer_peers;
    QSet<QString> m_up;
    QHash<QString, const PeerHandshake*> m_peers;
};

// `at` within [from, to]: a time worked out from a handshake age may stray a
// little (the server measures the age, this side the time of the listing).
QDateTime within(const QDateTime& at, const QDateTime& from, const QDateTime& to) {
    if (from.isValid() && at < from)
        return from;
    return at > to ? to : at;
}

} // namespace

TunnelSnapshot tunnel_snapshot(const FleetSummary& summary) {
    TunnelSnapshot s;
    if (!summary.reachable || !summary.tunnels.available())
        return s;
    const FleetTunnels& t = *summary.tunnels.value;
    s.complete = true;
    s.interfaces_up = t.interface_names;
    s.all_interfaces = t.interface_names.size() == t.interfaces_up;
    for (const PeerTrouble& p : t.trouble)
        s.peers.append(PeerHandshake{p.interface, p.key_start, p.handshake_age});
    // Only the first stale peers are named: with more, nothing is known of
    // those left out.
    s.unlisted = t.trouble.size() == t.peers - t.peers_recent ? UnlistedPeers::Recent
                                                              : UnlistedPeers::Unknown;
    s.recent_within_s = t.handshake_seconds;
    s.peer_count = t.peers;
    return s;
}

TunnelSnapshot tunnel_snapshot(const WireguardOverview& overview, qint64 server_now_s) {
    TunnelSnapshot s;
    // The interfaces are filled only once wg's listing was read; an error
    // beside them came from the configuration files, which say nothing of
    // what is up.
    if (!overview.error.isEmpty() && overview.interfaces.isEmpty())
        return s;
    s.complete = true;
    s.unlisted = UnlistedPeers::Gone;
    for (const WireguardInterface& iface : overview.interfaces) {
        s.interfaces_up.append(iface.name);
        for (const WireguardPeer& peer : iface.peers) {
            std::optional<qint64> age;
            if (peer.latest_handshake_epoch > 0)
                age = std::max<qint64>(0, server_now_s - peer.latest_handshake_epoch);
            s.peers.append(PeerHandshake{iface.name, peer.public_key, age});
        }
    }
    return s;
}

TunnelWatch::TunnelWatch(int stale_after_s) : m_stale_after(std::max(1, stale_after_s)) {}

void TunnelWatch::set_stale_after(int seconds) { m_stale_after = std::max(1, seconds); }

QList<WatchEvent> TunnelWatch::update(const QString& server, const TunnelSnapshot& snapshot,
                                      const QDateTime& now) {
    // An incomplete listing is no news: neither everything down now nor
    // everything back with the next one.
    if (!snapshot.complete)
        return {};
    const auto found = m_servers.find(server);
    if (found == m_servers.end()) {
        m_servers.insert(server, Server{snapshot, now, {}, {}});
        return {};
    }
    Server& state = *found;
    const bool fewer_peers = snapshot.peer_count && state.last.peer_count &&
                             *snapshot.peer_count < *state.last.peer_count;
    const Reading before(state.last, m_stale_after, false);
    const Reading current(snapshot, m_stale_after, fewer_peers);

    QList<WatchEvent> events;
    const auto event = [&](WatchKind kind, const QString& interface, const QString& key,
                           const QDateTime& at, const QString& details) {
        WatchEvent e;
        e.server = server;
        e.server_time = at;
        e.received = now;
        e.kind = kind;
        e.object_id = interface;
        e.object_name = key;
        e.details = details;
        events.append(e);
    };

    // Every peer that is stale by now, or was told to be: in a stable order.
    QList<QString> ids = current.listed_ids();
    for (auto it = state.stale.cbegin(); it != state.stale.cend(); ++it) {
        if (!current.listed(it.key()))
            ids.append(it.key());
    }
    std::sort(ids.begin(), ids.end());
    for (const QString& id : ids) {
        const QString interface = interface_of(id);
        const PeerHandshake* listed = current.listed(id);
        const Seen seen = current.peer(id);
        const auto told = state.stale.constFind(id);
        if (told != state.stale.constEnd()) {
            if (seen == Seen::Recent) {
                // The handshake that brought it back, where the listing says.
                const QDateTime at =
                    listed && listed->handshake_age_s
                        ? within(now.addSecs(-*listed->handshake_age_s), state.last_at, now)
                        : now;
                const QString details =
                    listed && listed->handshake_age_s
                        ? handshake_text(*listed->handshake_age_s)
                        : QCoreApplication::translate("TunnelWatch", "Handshake in den letzten %1")
                              .arg(span_text(snapshot.recent_within_s));
                event(WatchKind::PeerBack, interface, *told, at, details);
                state.stale.remove(id);
            } else if (seen == Seen::Gone && current.is_up(interface)) {
                // Taken off its interface: it will not come back. One whose
                // interface is down comes back with it.
                state.stale.remove(id);
            }
            continue;
        }
        if (seen == Seen::Stale && before.peer(id) == Seen::Recent) {
            const qint64 age = *listed->handshake_age_s;
            const QDateTime at = within(now.addSecs(m_stale_after - age), state.last_at, now);
            event(WatchKind::PeerStale, interface, listed->public_key, at, handshake_text(age));
            state.stale.insert(id, listed->public_key);
        }
    }

    for (const QString& interface : before.interfaces_up()) {
        if (!state.down.contains(interface) && current.is_gone(interface)) {
            event(WatchKind::InterfaceDown, interface, QString(), now, QString());
            state.down.insert(interface);
        }
    }
    QList<QString> down = state.down.values();
    std::sort(down.begin(), down.end());
    for (const QString& interface : down) {
        if (current.is_up(interface)) {
            event(WatchKind::InterfaceUp, interface, QString(), now, QString());
            state.down.remove(interface);
        }
    }

    state.last = snapshot;
    state.last_at = now;
    return events;
}

WatchEvent expired_peer_event(const QString& server, const QString& interface,
                              const QString& public_key, const QString& name, const QDate& expires,
                              const QString& error, const QDateTime& now) {
    WatchEvent event;
    event.server = server;
    event.server_time = now;
    event.received = now;
    event.kind = WatchKind::PeerExpired;
    event.object_id = interface;
    event.object_name = public_key;
    const QString peer = name.isEmpty() ? public_key.left(8) : name;
    event.details =
        error.isEmpty()
            ? QCoreApplication::translate("TunnelWatch", "„%1“ abgelaufen am %2, deaktiviert")
                  .arg(peer, expires.toString(Qt::ISODate))
            : QCoreApplication::translate("TunnelWatch",
                                          "„%1“ abgelaufen am %2, Deaktivieren schlug fehl: %3")
                  .arg(peer, expires.toString(Qt::ISODate), error);
    return event;
}
