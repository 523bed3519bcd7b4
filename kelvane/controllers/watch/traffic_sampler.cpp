/*
 * Polls the WireGuard counters of each watched server on a timer and hands them to the recorder. A
 * round starts in sample_now(), which queues one pool task per idle, connected server; the task
 * talks to the server and posts its result through the mailbox to _take(), which does the
 * bookkeeping and emits the signals. Tasks work on copies and never touch the sampler's members,
 * so the maps and sets need no lock. A server stays in m_busy from the queueing until _take()
 * runs.
 */
#include "controllers/watch/traffic_sampler.h"

#include "controllers/wireguard/peer_traffic_recorder.h"
#include "controllers/wireguard/wireguard_controller.h"
#include "core/ssh/ssh_manager.h"

#include <QDate>
#include <QDateTime>
#include <QThreadPool>

TrafficSampler::TrafficSampler(PeerTrafficRecorder& recorder, std::chrono::milliseconds interval,
                               QObject* parent)
    : QObject(parent), m_recorder(recorder),
      m_mailbox(std::make_shared<Mailbox<TrafficSampler>>(this)) {
    // The first round comes one full interval after construction, unless sample_now() is called
    // earlier.
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &TrafficSampler::sample_now);
    m_timer.start();
}

// Does not wait for running tasks: they share ownership of the mailbox, and once it is closed
// their results reach nobody.
TrafficSampler::~TrafficSampler() { m_mailbox->close(); }

// A null connection is ignored and leaves an earlier one in place. A new connection replaces the
// old, which makes _take() drop the counters of a listing still under way on the old one.
void TrafficSampler::watch(const QString& server, std::shared_ptr<SSHManager> connection) {
    if (connection)
        m_servers.insert(server, std::move(connection));
}

void TrafficSampler::forget(const QString& server) { m_servers.remove(server); }

void TrafficSampler::sample_now() {
    for (auto it = m_servers.cbegin(); it != m_servers.cend(); ++it) {
        const QString server = it.key();
        const std::shared_ptr<SSHManager> connection = it.value();
        if (m_busy.contains(server) || !connection->is_connected())
            continue;
        m_busy.insert(server);
        // Decided here, before the task starts, so that the callback runs on the caller's thread.
        // With no callback set, no server is skipped.
        const bool expiry = m_disable_expired && !(skip_expired && skip_expired(server));
        const QSet<QString> tried = m_expiry_tried.value(server);
        QThreadPool::globalInstance()->start([mailbox = m_mailbox, server, connection, expiry,
                                              tried] {
            QList<WireguardInterface> interfaces;
            QList<ExpiredPeer> expired;
            qint64 at = 0;
            try {
                WireguardController controller(connection);
                if (!expiry) {
                    interfaces = controller.get_all_interfaces_status();
                    at = QDateTime::currentSecsSinceEpoch();
                } else {
                    const WireguardOverview overview = controller.load_overview();
                    // Taken before any peer is switched off, so that the time this needs does not
                    // shift the counters' timestamp.
                    at = QDateTime::currentSecsSinceEpoch();
                    interfaces = overview.interfaces;
                    // Each peer once: one that could not be switched off is
                    // not tried again every few minutes.
                    QHash<QString, QList<wg_config::FilePeer>> due;
                    for (auto it = overview.file_peers.cbegin(); it != overview.file_peers.cend();
                         ++it) {
                        for (const wg_config::FilePeer& peer :
                             wg_config::expired_peers(it.value(), QDate::currentDate())) {
                            // The key must be built just as in _take(), for example "wg0", a line
                            // break, then the public key.
                            if (!tried.contains(it.key() + QLatin1Char('\n') + peer.public_key))
                                due[it.key()].append(peer);
                        }
                    }
                    // The interfaces and their time are set by now, so the counters are still
                    // recorded if this throws.
                    if (!due.isEmpty())
                        expired = disable_expired_peers(controller, due, QDate::currentDate());
                }
            } catch (const std::exception&) {
                // No listing this time: the next one makes one interval of both.
            }
            // Posted after a caught exception too, with an empty listing: without it the server
            // would stay busy and never be sampled again.
            mailbox->post([server, connection, interfaces, at, expired](TrafficSampler* sampler) {
                sampler->_take(server, connection, interfaces, at, expired);
            });
        });
    }
}

void TrafficSampler::_take(const QString& server, const std::shared_ptr<SSHManager>& connection,
                           const QList<WireguardInterface>& interfaces, qint64 at,
                           const QList<ExpiredPeer>& expired) {
    // Comes before the early return below, so that a dropped or empty listing frees the server as
    // well.
    m_busy.remove(server);
    for (const ExpiredPeer& peer : expired)
        m_expiry_tried[server].insert(peer.interface + QLatin1Char('\n') + peer.peer.public_key);
    // What was switched off is told even when the server went meanwhile:
    // it happened.
    if (!expired.isEmpty())
        emit expired_peers_disabled(server, expired);
    // Forgotten, or another connection by now: not this server's any more.
    if (m_servers.value(server) != connection || interfaces.isEmpty())
        return;
    m_recorder.record(server, interfaces, at);
    emit sampled(server);
}
