#include "controllers/fleet/fleet_refresher.h"

#include "controllers/fleet/fleet_controller.h"

#include <QDateTime>

#include <algorithm>

FleetRefresher::FleetRefresher(int max_parallel, QObject* parent) : QObject(parent) {
    m_threads.setMaxThreadCount(max_parallel);
    m_batch.setSingleShot(true);
    // A few updates a second read as live and keep the view's work per
    // round small however many servers answer.
    m_batch.setInterval(200);
    connect(&m_batch, &QTimer::timeout, this, &FleetRefresher::_deliver);
}

FleetRefresher::~FleetRefresher() {
    // waitForDone() would run every refresh still queued first, each up to
    // its time-out: those are dropped, and one that a thread picks up
    // meanwhile ends at once. Results posted meanwhile are discarded with
    // this object.
    m_closing.store(true);
    m_threads.clear();
    m_threads.waitForDone();
}

int FleetRefresher::refresh(const QList<FleetTarget>& targets) {
    int started = 0;
    for (const FleetTarget& target : targets) {
        if (!target.connection || !target.connection->is_connected() ||
            m_running.contains(target.name))
            continue;
        const quint64 round = ++m_next_round;
        m_running.insert(target.name, round);
        ++started;
        const std::shared_ptr<SSHManager> connection = target.connection;
        const QString name = target.name;
        const int timeout = std::max(1, m_timeout.value_or(connection->config.timeout));
        const int handshake = m_handshake_seconds;
        m_threads.start([this, connection, name, round, timeout, handshake] {
            if (m_closing.load())
                return;
            FleetResult result{name, load_fleet_summary(*connection, timeout, handshake),
                               QDateTime::currentMSecsSinceEpoch()};
            // Queued to this object: the destructor waits for this thread,
            // and what is still queued then goes with the object.
            QMetaObject::invokeMethod(
                this, [this, name, round, result] { _finished(name, round, result); },
                Qt::QueuedConnection);
        });
    }
    return started;
}

void FleetRefresher::forget(const QString& name) {
    m_running.remove(name);
    m_ready.removeIf([&](const FleetResult& r) { return r.name == name; });
}

void FleetRefresher::_finished(const QString& name, quint64 round, const FleetResult& result) {
    const auto it = m_running.constFind(name);
    if (it == m_running.constEnd() || *it != round)
        return; // forgotten, or a newer refresh counts
    m_running.erase(it);
    m_ready.append(result);
    if (!m_batch.isActive())
        m_batch.start();
}

void FleetRefresher::_deliver() {
    if (m_ready.isEmpty())
        return;
    QList<FleetResult> batch;
    batch.swap(m_ready);
    emit summaries_ready(batch);
}
