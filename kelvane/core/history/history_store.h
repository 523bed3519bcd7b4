#pragma once

#include "core/history/history_query.h"
#include "core/history/peer_traffic_rows.h"
#include "core/watch/watch_event.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class HistoryWorker;
class QThread;

// The events the watcher saw and the WireGuard peers' traffic, kept across runs in an SQLite file
// ($XDG_DATA_HOME/kelvane/history.sqlite). Lives on the GUI thread; every
// read and write runs on a thread of the store's own, and each answer comes
// back as a signal.
//
// An event counts as kept once recorded() has named it: its transaction is
// committed, durable against a kill of the program and a power cut alike.
// A notification shown after recorded() therefore never names an event the
// history lacks. When writing fails (a full disk) the events are held in
// memory: recorded() still comes, with id 0, load() and the counts include
// them, and they are written, in their order, as soon as a write works again
// (tried with the next record and every 30 s).
//
// A file that is no history of ours is set aside under a timestamped name
// and a new history started; a history of a newer schema is left alone and
// the session's history kept in memory. problem() says so, once.
class HistoryStore : public QObject {
    Q_OBJECT

public:
    static constexpr int DEFAULT_RETENTION_DAYS = 90;

    // `path` empty: default_path(). Events received more than
    // `retention_days` ago are dropped at the start and about hourly; 0 or
    // less keeps them all.
    explicit HistoryStore(const QString& path = QString(),
                          int retention_days = DEFAULT_RETENTION_DAYS, QObject* parent = nullptr);
    // Writes what still waits (a few seconds at most), then ends the thread.
    ~HistoryStore() override;
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // $XDG_DATA_HOME/kelvane/history.sqlite, with ~/.local/share when
    // XDG_DATA_HOME is unset, empty or not absolute.
    static QString default_path();
    QString path() const { return m_path; }

    // Keeps `events` (their ids are ignored); recorded() names them when
    // they are written.
    void record(const QList<WatchEvent>& events);
    // Asks for events; loaded() answers with the number returned here.
    quint64 load(const HistoryQuery& query);
    // Events held in memory have no id yet; mark_all_seen() reaches them.
    void mark_seen(const QList<qint64>& ids);
    // Every event, or every event of `server`, including those held in memory.
    void mark_all_seen(const std::optional<QString>& server = std::nullopt);
    // Asks for unseen_counts_changed() now.
    void unseen_counts();
    // Drops what is older at once, and from then on.
    void set_retention_days(int days);
    // How long a failed write waits before it is tried again.
    void set_retry_interval(std::chrono::milliseconds interval);

    // The WireGuard peers' traffic (peer_traffic_rows.h; the rules that make
    // the updates are controllers/wireguard/peer_traffic.h). Written in
    // batches like the events, held in memory while writing fails.
    void record_peer_traffic(const QList<PeerTrafficUpdate>& updates);
    // The last counters of every peer; peer_counters_loaded() answers.
    void load_peer_counters();
    // The sums of a query's periods; traffic_loaded() answers with the
    // number returned here, after everything recorded before is written.
    quint64 load_traffic(const TrafficQuery& query);
    // ... for each peer of the scope; traffic_by_peer_loaded() answers.
    quint64 load_traffic_by_peer(const TrafficQuery& query);

signals:
    // The events of one record() or more, in their order, ids set (0 for
    // those held in memory).
    void recorded(const QList<WatchEvent>& events);
    void loaded(quint64 request, const QList<WatchEvent>& events);
    // Unseen events by server, after the opening and after every change
    // (events recorded, seen or dropped). A server without any is missing.
    void unseen_counts_changed(const QHash<QString, int>& counts);
    // A German text for the person: the file set aside or left alone, or
    // writing failed. Once for each failure, not once per event.
    void problem(const QString& message);
    // Writing works again and every held event is in the file; a view that
    // shows events with id 0 may load them again.
    void problem_cleared();
    void peer_counters_loaded(const QHash<PeerKey, PeerCounters>& counters);
    // One sum per period of the query, in its order.
    void traffic_loaded(quint64 request, const QList<TrafficAmount>& sums);
    // By public key; a peer without anything recorded in the periods is
    // missing.
    void traffic_by_peer_loaded(quint64 request,
                                const QHash<QString, QList<TrafficAmount>>& sums);

private:
    QString m_path;
    QThread* m_thread;
    HistoryWorker* m_worker;
    quint64 m_last_request = 0;
};
