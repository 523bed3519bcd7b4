#pragma once

#include "controllers/wireguard/peer_traffic.h"

#include <QList>
#include <QObject>
#include <QString>

class HistoryStore;
struct WireguardInterface;

// Keeps the peers' traffic of every listing Kelvane makes in the history:
// the rules of peer_traffic.h over the counters, against the last counters
// the history kept (from the runs before too). Lives on the GUI thread; the
// listings that come before the history told its counters wait for them.
class PeerTrafficRecorder : public QObject {
    Q_OBJECT

public:
    explicit PeerTrafficRecorder(HistoryStore& store, QObject* parent = nullptr);

    // A listing of `server`'s interfaces (`wg show all dump`, its counters)
    // taken at `at` (seconds since the epoch).
    void record(const QString& server, const QList<WireguardInterface>& interfaces, qint64 at);
    void record(const QList<PeerReading>& readings);

    // Whether the history's counters have come.
    bool ready() const { return m_ready; }

private:
    HistoryStore& m_store;
    PeerTrafficTracker m_tracker;
    bool m_ready = false;
    QList<PeerReading> m_waiting;
};
