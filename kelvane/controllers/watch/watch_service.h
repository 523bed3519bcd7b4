#pragma once

#include "controllers/fleet/fleet_summary.h"
#include "controllers/watch/server_watcher.h"
#include "controllers/watch/tunnel_watch.h"
#include "controllers/wireguard/peer_traffic_recorder.h"
#include "core/history/history_store.h"
#include "core/notify/desktop_notification.h"
#include "core/notify/notification_center.h"
#include "core/watch/watch_event.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class Notifier;
class TrafficSampler;
struct ExpiredPeer;

// Where a notification leads: the server, and the container or interface
// its event was about (empty for the server itself).
struct WatchTarget {
    QString server;
    WatchKind kind = WatchKind::ServerLost;
    QString object_id;
    // The event's row in the history (0: none, or not written yet).
    qint64 event_id = 0;

    // Whether the WireGuard view shows it (else the Docker view, or none).
    bool tunnel() const;
    bool container() const;
};

// The notification that tells the person of `event`: title with the server
// and the container or peer, a short body, and a target that leads back.
DesktopNotification watch_notification(const WatchEvent& event);
// The target of a notification made by watch_notification(); nullopt for
// any other (a summary of a burst leads to the events view).
std::optional<WatchTarget> watch_target(const QString& target);

// What the watcher sees, kept and told: the container streams and the
// tunnels' listings go through the rules, every event into the history, and
// once it is written there (a notification shown is an event kept) to the
// desktop's notification service. Lives on the GUI thread.
class WatchService : public QObject {
    Q_OBJECT

public:
    // `history_path` empty: the user's data folder. `notifier` null: none.
    explicit WatchService(std::unique_ptr<Notifier> notifier,
                          const QString& history_path = QString(),
                          int retention_days = HistoryStore::DEFAULT_RETENTION_DAYS,
                          NotificationLimits limits = {}, QObject* parent = nullptr);
    ~WatchService() override;

    ServerWatcher& watcher() { return m_watcher; }
    HistoryStore& history() { return m_history; }
    // Keeps the WireGuard peers' traffic of every listing with counters in
    // the history.
    PeerTrafficRecorder& traffic() { return *m_traffic; }
    // Lists the watched servers' peers every few minutes into the history.
    TrafficSampler& traffic_sampler() { return *m_sampler; }
    NotificationCenter& notifications() { return *m_notifications; }

    // A handshake older than this (s) makes a peer stale.
    void set_handshake_seconds(int seconds) { m_tunnels.set_stale_after(seconds); }

    // `connection` stands and the server is to be watched.
    void watch(const QString& server, std::shared_ptr<SSHManager> connection);
    // Not watched any more (turned off, disconnected by the user, removed):
    // no events of it, and a later watch starts afresh.
    void forget(const QString& server);
    bool is_watched(const QString& server) const { return m_watched.contains(server); }
    void connection_lost(const QString& server, const QString& why);
    void connection_back(const QString& server);
    // What Kelvane did itself on a connected server (a peer switched off
    // when its access ended): into the history, watched or not.
    void record(const QList<WatchEvent>& events);
    // Peers of `server` switched off as their access ended (or why that
    // failed), as events.
    void record_expired(const QString& server, const QList<ExpiredPeer>& done);
    // A fresh summary of a watched server: its tunnels through the rules.
    void take_summary(const QString& server, const FleetSummary& summary);

    // Unseen events per server, as last counted.
    const QHash<QString, int>& unseen() const { return m_unseen; }
    int unseen_total() const;

signals:
    // Events as they were written (ids set), for the views.
    void recorded(const QList<WatchEvent>& events);
    void unseen_changed();
    // The person clicked a notification: its target, or nullopt for a
    // summary (the events view).
    void notification_activated(const std::optional<WatchTarget>& target);

private:
    void _take(const QList<WatchEvent>& events);
    void _recorded(const QList<WatchEvent>& events);

    HistoryStore m_history;
    std::unique_ptr<PeerTrafficRecorder> m_traffic;
    std::unique_ptr<TrafficSampler> m_sampler;
    ServerWatcher m_watcher;
    TunnelWatch m_tunnels;
    std::unique_ptr<NotificationCenter> m_notifications;
    QSet<QString> m_watched;
    QHash<QString, int> m_unseen;
};
