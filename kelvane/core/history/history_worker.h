#pragma once

#include "core/history/history_database.h"
#include "core/history/history_query.h"
#include "core/history/peer_traffic_rows.h"
#include "core/watch/watch_event.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <optional>

class QTimer;

// The history's own thread: the only one that touches its database
// connection. HistoryStore calls its functions there (queued) and passes
// its signals on. Every function runs on the worker's thread.
class HistoryWorker : public QObject {
    Q_OBJECT

public:
    HistoryWorker(QString path, QString connection, int retention_days);

    void open();
    void record(const QList<WatchEvent>& events);
    void load(quint64 request, const HistoryQuery& query);
    void mark_seen(const QList<qint64>& ids);
    void mark_all_seen(const std::optional<QString>& server);
    void report_unseen_counts();
    void set_retention_days(int days);
    void set_retry_interval(int ms);
    void record_peer_traffic(const QList<PeerTrafficUpdate>& updates);
    void load_peer_counters();
    void load_traffic(quint64 request, const TrafficQuery& query);
    void load_traffic_by_peer(quint64 request, const TrafficQuery& query);
    // Writes what still waits, closes the connection and ends the thread.
    void shut_down();

signals:
    void recorded(const QList<WatchEvent>& events);
    void loaded(quint64 request, const QList<WatchEvent>& events);
    void unseen_counts_changed(const QHash<QString, int>& counts);
    void problem(const QString& message);
    void problem_cleared();
    void peer_counters_loaded(const QHash<PeerKey, PeerCounters>& counters);
    void traffic_loaded(quint64 request, const QList<TrafficAmount>& sums);
    void traffic_by_peer_loaded(quint64 request, const QHash<QString, QList<TrafficAmount>>& sums);

private:
    void write_soon();
    void write_waiting();
    void write_events_waiting();
    void write_traffic_waiting();
    void consolidate_traffic();
    void prune();
    void write_failed(const HistorySqlError& error);
    void write_worked();

    const QString m_path;
    const QString m_connection;
    int m_retention_days;
    int m_retry_ms = 30 * 1000;
    QSqlDatabase m_db;
    // Arrived and not tried yet; written together at the next turn of the
    // thread's event loop, with whatever came meanwhile.
    QList<WatchEvent> m_arrived;
    bool m_write_posted = false;
    // Tried and not written (a full disk): kept, shown and counted as if
    // written, and tried again before anything new.
    QList<WatchEvent> m_held;
    // The same for the peers' traffic: arrived, and tried and not written
    // (held in memory, in their order, until a write works again).
    QList<PeerTrafficUpdate> m_traffic_arrived;
    QList<PeerTrafficUpdate> m_traffic_held;
    // Whether the person was told that writing fails; once until it works.
    bool m_failure_told = false;
    QTimer* m_retry = nullptr;
    QTimer* m_prune = nullptr;
};
