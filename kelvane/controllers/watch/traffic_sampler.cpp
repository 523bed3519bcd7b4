#include "controllers/watch/traffic_sampler.h"

#include "controllers/wireguard/peer_traffic_recorder.h"
#include "controllers/wireguard/wireguard_controller.h"
#include "core/ssh/ssh_manager.h"

#include <QDateTime>
#include <QThreadPool>

TrafficSampler::TrafficSampler(PeerTrafficRecorder& recorder, std::chrono::milliseconds interval,
                               QObject* parent)
    : QObject(parent), m_recorder(recorder),
      m_mailbox(std::make_shared<Mailbox<TrafficSampler>>(this)) {
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &TrafficSampler::sample_now);
    m_timer.start();
}

TrafficSampler::~TrafficSampler() { m_mailbox->close(); }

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
        QThreadPool::globalInstance()->start([mailbox = m_mailbox, server, connection] {
            QList<WireguardInterface> interfaces;
            try {
                interfaces = WireguardController(connection).get_all_interfaces_status();
            } catch (const std::exception&) {
                // No listing this time: the next one makes one interval of both.
            }
            const qint64 at = QDateTime::currentSecsSinceEpoch();
            mailbox->post([server, connection, interfaces, at](TrafficSampler* sampler) {
                sampler->_take(server, connection, interfaces, at);
            });
        });
    }
}

void TrafficSampler::_take(const QString& server, const std::shared_ptr<SSHManager>& connection,
                           const QList<WireguardInterface>& interfaces, qint64 at) {
    m_busy.remove(server);
    // Forgotten, or another connection by now: not this server's any more.
    if (m_servers.value(server) != connection || interfaces.isEmpty())
        return;
    m_recorder.record(server, interfaces, at);
    emit sampled(server);
}
