/*
 * Turns interface listings into peer readings and passes them through the tracker to the store,
 * queueing them in arrival order until the store's saved counters arrive.
 */
#include "controllers/wireguard/peer_traffic_recorder.h"

#include "controllers/wireguard/wireguard_controller.h"
#include "core/history/history_store.h"

PeerTrafficRecorder::PeerTrafficRecorder(HistoryStore& store, QObject* parent)
    : QObject(parent), m_store(store) {
    connect(&m_store, &HistoryStore::peer_counters_loaded, this,
            [this](const QHash<PeerKey, PeerCounters>& counters) {
                // Only the first load counts: a later one would set the tracker's counters again
                // after it has taken readings.
                if (m_ready)
                    return;
                m_tracker.set_counters(counters);
                // Set before the replay, or record() would put the waiting readings back in the
                // queue.
                m_ready = true;
                record(std::exchange(m_waiting, {}));
            });
    // Requested after connecting, so even a signal emitted during this call is received.
    m_store.load_peer_counters();
}

void PeerTrafficRecorder::record(const QString& server, const QList<WireguardInterface>& interfaces,
                                 qint64 at) {
    record(peer_readings(server, interfaces, at));
}

void PeerTrafficRecorder::record(const QList<PeerReading>& readings) {
    if (readings.isEmpty())
        return;
    if (!m_ready) {
        m_waiting += readings;
        return;
    }
    m_store.record_peer_traffic(m_tracker.take(readings));
}
