#pragma once

#include "controllers/wireguard/wireguard_peers.h"
#include "core/mailbox.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

class PeerTrafficRecorder;
class SSHManager;

// The peers' counters of every watched server, listed every few minutes
// (`wg show all dump`, as the WireGuard view lists them) and kept in the
// history through the recorder: the history's 5-minute archive fills for
// every connected server, not only for the one the WireGuard view shows.
// A server without WireGuard, or whose sudo does not allow wg, gives no
// listing and is passed over. With set_disable_expired(), the same listing
// (then with the configuration files) switches off the peers whose expiry
// date has come, once each, on every watched server but those `skip_expired`
// names (the one the WireGuard view shows does that itself). Lives on the GUI thread; each listing
// runs on a thread of the global pool, one per server at a time, and what comes for a server
// forgotten or connected anew meanwhile is dropped.
class TrafficSampler : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::minutes DEFAULT_INTERVAL{5};

    explicit TrafficSampler(PeerTrafficRecorder& recorder,
                            std::chrono::milliseconds interval = DEFAULT_INTERVAL,
                            QObject* parent = nullptr);
    ~TrafficSampler() override;

    void watch(const QString& server, std::shared_ptr<SSHManager> connection);
    void forget(const QString& server);
    // Lists every watched server now (and then on the interval).
    void sample_now();
    void set_disable_expired(bool on) { m_disable_expired = on; }
    std::function<bool(const QString& server)> skip_expired;

signals:
    // A listing of `server` was recorded (for tests).
    void sampled(const QString& server);
    // Peers of `server` switched off as their access ended (or why that
    // failed).
    void expired_peers_disabled(const QString& server, const QList<ExpiredPeer>& peers);

private:
    void _take(const QString& server, const std::shared_ptr<SSHManager>& connection,
               const QList<WireguardInterface>& interfaces, qint64 at,
               const QList<ExpiredPeer>& expired);

    PeerTrafficRecorder& m_recorder;
    QTimer m_timer;
    QHash<QString, std::shared_ptr<SSHManager>> m_servers;
    QSet<QString> m_busy;
    bool m_disable_expired = false;
    // server -> interface + '\n' + key of the peers tried once
    QHash<QString, QSet<QString>> m_expiry_tried;
    std::shared_ptr<Mailbox<TrafficSampler>> m_mailbox;
};
