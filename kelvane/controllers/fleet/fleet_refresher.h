#pragma once

#include "controllers/fleet/fleet_summary.h"
#include "core/ssh/ssh_manager.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

// A server to refresh: its name and its connection as it is now.
struct FleetTarget {
    QString name;
    std::shared_ptr<SSHManager> connection;
};

struct FleetResult {
    QString name;
    FleetSummary summary;
    qint64 finished_at = 0; // wall clock, ms since the epoch
};

// Refreshes the summaries of many servers over their existing connections,
// off the GUI thread and at most `max_parallel` at once, so that one server
// that stops answering holds up no other. A server whose refresh still runs
// is left out of the next round: refreshes never stack.
//
// Results come back on the refresher's thread in batches, at most one batch
// per batch interval, so that a view of hundreds of rows updates a few times
// a round instead of once per row. A result for a server that was forgotten
// (removed, disconnected) or refreshed again meanwhile is dropped.
class FleetRefresher : public QObject {
    Q_OBJECT

public:
    explicit FleetRefresher(int max_parallel = 32, QObject* parent = nullptr);
    // Drops the refreshes still queued and waits for the running ones; each
    // ends within its time-out.
    ~FleetRefresher() override;

    // Seconds a server may stay silent before its refresh fails; unless set,
    // each connection's own connect time-out.
    void set_timeout(int seconds) { m_timeout = seconds; }
    void set_batch_interval(int msecs) { m_batch.setInterval(msecs); }
    // What counts as a recent handshake from the next refresh on (the tunnel
    // watch's threshold); FLEET_HANDSHAKE_SECONDS unless set.
    void set_handshake_seconds(int seconds) { m_handshake_seconds = seconds; }

    // Starts refreshing each target that is connected and not being refreshed
    // already; returns how many started.
    int refresh(const QList<FleetTarget>& targets);
    bool is_refreshing(const QString& name) const { return m_running.contains(name); }
    int running() const { return static_cast<int>(m_running.size()); }
    // Drops whatever a running refresh of `name` brings, and what it brought
    // that was not delivered yet.
    void forget(const QString& name);

signals:
    void summaries_ready(const QList<FleetResult>& results);

private:
    void _finished(const QString& name, quint64 round, const FleetResult& result);
    void _deliver();

    QThreadPool m_threads;
    std::atomic<bool> m_closing{false}; // queued refreshes end at once
    std::optional<int> m_timeout;
    int m_handshake_seconds = FLEET_HANDSHAKE_SECONDS;
    quint64 m_next_round = 0;
    QHash<QString, quint64> m_running; // server name -> the refresh that counts
    QList<FleetResult> m_ready;
    QTimer m_batch;
};

Q_DECLARE_METATYPE(FleetResult)
