/*
 * Brings what happens on the watched servers into the history, and from there to the desktop and
 * the views. Events from m_watcher and m_tunnels meet in _take, which drops those of servers no
 * longer in m_watched; what comes through record() skips that check. The history's recorded signal
 * then hands the written events to _recorded, which notifies and passes them on. A click takes the
 * way back: watch_target reads the target string that watch_notification wrote.
 */
#include "controllers/watch/watch_service.h"

#include "controllers/watch/traffic_sampler.h"
#include "core/notify/notifier.h"

namespace {

// A target is the server, the kind's stored name, the object and the
// event's row, a line each; names and ids hold no line breaks.
constexpr QChar SEPARATOR = QLatin1Char('\n');

} // namespace

bool WatchTarget::tunnel() const { return watch_kind_subject(kind) == WatchSubject::Tunnel; }

bool WatchTarget::container() const { return watch_kind_subject(kind) == WatchSubject::Container; }

DesktopNotification watch_notification(const WatchEvent& event) {
    DesktopNotification n;
    const QString what = watch_object_text(event);
    n.title = what.isEmpty() ? event.server : event.server + QStringLiteral(": ") + what;
    n.body = watch_kind_text(event.kind);
    if (!event.details.isEmpty())
        n.body += QStringLiteral(" – ") + event.details;
    n.problem = watch_kind_is_problem(event.kind);
    // The order of these four lines is what watch_target reads back. The event needs its history
    // id by now, so the notification is made from _recorded and not when the event arises.
    n.target = event.server + SEPARATOR + watch_kind_key(event.kind) + SEPARATOR + event.object_id +
               SEPARATOR + QString::number(event.id);
    return n;
}

std::optional<WatchTarget> watch_target(const QString& target) {
    const QStringList parts = target.split(SEPARATOR);
    // split() keeps empty parts, so an event of the server itself, with no object id, still gives
    // four.
    if (parts.size() != 4 || parts[0].isEmpty())
        return std::nullopt;
    const auto kind = watch_kind_from_key(parts[1]);
    if (!kind)
        return std::nullopt;
    return WatchTarget{parts[0], *kind, parts[2], parts[3].toLongLong()};
}

// Members are built in the order the class declares them: the recorder is given m_history and the
// sampler the recorder, so moving a declaration would hand out something not yet built.
WatchService::WatchService(std::unique_ptr<Notifier> notifier, const QString& history_path,
                           int retention_days, NotificationLimits limits, QObject* parent)
    : QObject(parent), m_history(history_path, retention_days),
      m_traffic(std::make_unique<PeerTrafficRecorder>(m_history)),
      m_sampler(std::make_unique<TrafficSampler>(*m_traffic)) {
    // Peers the sampler switched off as their access ended: events of the
    // server they were on.
    connect(m_sampler.get(), &TrafficSampler::expired_peers_disabled, this,
            &WatchService::record_expired);
    if (!notifier)
        notifier = std::make_unique<NullNotifier>();
    m_notifications = std::make_unique<NotificationCenter>(std::move(notifier), limits);
    connect(&m_watcher, &ServerWatcher::events, this, &WatchService::_take);
    connect(&m_history, &HistoryStore::recorded, this, &WatchService::_recorded);
    connect(&m_history, &HistoryStore::unseen_counts_changed, this,
            [this](const QHash<QString, int>& counts) {
                m_unseen = counts;
                emit unseen_changed();
            });
    connect(m_notifications.get(), &NotificationCenter::activated, this,
            [this](const QString& target) {
                const std::optional<WatchTarget> where = watch_target(target);
                // Opened from its notification, the event has been seen.
                if (where && where->event_id > 0)
                    m_history.mark_seen({where->event_id});
                emit notification_activated(where);
            });
    // Asked after the signal is connected, so that the first counts reach m_unseen however soon
    // they come.
    m_history.unseen_counts();
}

// Defined here because the header only declares TrafficSampler, and unique_ptr needs the whole
// type to delete it.
WatchService::~WatchService() = default;

void WatchService::record_expired(const QString& server, const QList<ExpiredPeer>& done) {
    QList<WatchEvent> events;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const ExpiredPeer& peer : done)
        events << expired_peer_event(server, peer.interface, peer.peer.public_key, peer.peer.name,
                                     peer.peer.expires, peer.error, now);
    // Not through _take(): the peers were switched off whether or not the server is still watched.
    record(events);
}

void WatchService::watch(const QString& server, std::shared_ptr<SSHManager> connection) {
    // Entered first, so that an event emitted while the watcher starts already passes the check in
    // _take(). The connection is shared with the sampler before it is moved away.
    m_watched.insert(server);
    m_sampler->watch(server, connection);
    m_watcher.watch(server, std::move(connection));
}

void WatchService::forget(const QString& server) {
    // Taken out first, so that anything the watcher still emits while it stops is dropped by
    // _take().
    m_watched.remove(server);
    m_sampler->forget(server);
    m_watcher.forget(server);
    m_tunnels.forget(server);
}

void WatchService::connection_lost(const QString& server, const QString& why) {
    // A lost connection leaves the server in m_watched, which is what lets connection_back()
    // through later; after forget() both do nothing.
    if (m_watched.contains(server))
        m_watcher.connection_lost(server, why);
}

void WatchService::connection_back(const QString& server) {
    if (m_watched.contains(server))
        m_watcher.connection_back(server);
}

void WatchService::take_summary(const QString& server, const FleetSummary& summary) {
    // An unreachable server's summary never gets to the tunnel rules, so the last complete listing
    // stays the one to compare with.
    if (!m_watched.contains(server) || !summary.reachable)
        return;
    _take(m_tunnels.update(server, tunnel_snapshot(summary), QDateTime::currentDateTimeUtc()));
}

void WatchService::record(const QList<WatchEvent>& events) {
    if (!events.isEmpty())
        m_history.record(events);
}

int WatchService::unseen_total() const {
    int total = 0;
    for (int count : m_unseen)
        total += count;
    return total;
}

void WatchService::_take(const QList<WatchEvent>& events) {
    QList<WatchEvent> kept;
    for (const WatchEvent& event : events) {
        // A server turned off meanwhile: what was still on its way is dropped.
        if (m_watched.contains(event.server))
            kept.append(event);
    }
    if (!kept.isEmpty())
        m_history.record(kept);
}

void WatchService::_recorded(const QList<WatchEvent>& events) {
    // Told only now that the history holds them: a notification the person
    // saw is never of an event the history lost.
    for (const WatchEvent& event : events) {
        // A quiet event is in the history and in the signal below all the same; only the desktop
        // is spared.
        if (!event.quiet)
            m_notifications->notify(watch_notification(event));
    }
    emit recorded(events);
}
