#include "core/history/history_worker.h"

#include "core/history/history_events.h"
#include "core/logging.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

using namespace std::chrono_literals;

// About hourly: the retention counts in days, and a run of the program that
// lasts for weeks must not keep what it should have dropped.
constexpr auto PRUNE_INTERVAL = 1h;

// The times an event is kept under: by the server's clock where it has one,
// and by our own for when it arrived.
WatchEvent with_times(WatchEvent event, const QDateTime& now) {
    if (!event.received.isValid())
        event.received = now;
    if (!event.server_time.isValid())
        event.server_time = event.received;
    event.id = 0;
    return event;
}

} // namespace

HistoryWorker::HistoryWorker(QString path, QString connection, int retention_days)
    : m_path(std::move(path)), m_connection(std::move(connection)),
      m_retention_days(retention_days) {}

void HistoryWorker::open() {
    const HistoryOpening opening = open_history_database(m_path, m_connection);
    m_db = QSqlDatabase::database(m_connection, false);
    if (!opening.problem.isEmpty())
        emit problem(opening.problem);

    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &HistoryWorker::write_waiting);
    m_prune = new QTimer(this);
    m_prune->setInterval(PRUNE_INTERVAL);
    connect(m_prune, &QTimer::timeout, this, &HistoryWorker::prune);
    connect(m_prune, &QTimer::timeout, this, &HistoryWorker::consolidate_traffic);
    m_prune->start();
    prune();
    report_unseen_counts();
    consolidate_traffic();
}

void HistoryWorker::record(const QList<WatchEvent>& events) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const WatchEvent& event : events)
        m_arrived.append(with_times(event, now));
    write_soon();
}

// Events that arrive while a write is under way are behind it in the
// thread's queue: they all go into the next transaction. An event that
// comes alone is written at the next turn, with no wait.
void HistoryWorker::write_soon() {
    if (m_write_posted)
        return;
    m_write_posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_write_posted = false;
            if (!m_arrived.isEmpty() || !m_traffic_arrived.isEmpty())
                write_waiting();
        },
        Qt::QueuedConnection);
}

void HistoryWorker::write_waiting() {
    write_events_waiting();
    write_traffic_waiting();
}

void HistoryWorker::write_events_waiting() {
    if (m_arrived.isEmpty() && m_held.isEmpty())
        return;
    const QList<WatchEvent> arrived = std::exchange(m_arrived, {});
    const qsizetype held = m_held.size();
    // The held ones first: they came first, and keep their order in the ids.
    QList<WatchEvent> batch = m_held + arrived;
    HistorySqlError error;
    if (insert_events(m_db, &batch, &error)) {
        m_held.clear();
        if (m_retry)
            m_retry->stop();
        if (held > 0)
            qCInfo(lc_history) << held << "held events written after all";
        qCDebug(lc_history) << "wrote" << batch.size() << "events";
        if (!arrived.isEmpty())
            emit recorded(batch.mid(held));
        write_worked();
    } else {
        m_held = batch;
        // Shown and notified all the same: the app goes on working, and the
        // events reach the file once there is room again.
        if (!arrived.isEmpty())
            emit recorded(arrived);
        write_failed(error);
        if (m_retry && !m_retry->isActive())
            m_retry->start(m_retry_ms);
    }
    if (!arrived.isEmpty())
        report_unseen_counts();
}

void HistoryWorker::write_traffic_waiting() {
    if (m_traffic_arrived.isEmpty() && m_traffic_held.isEmpty())
        return;
    QList<PeerTrafficUpdate> batch = std::exchange(m_traffic_held, {});
    batch += std::exchange(m_traffic_arrived, {});
    HistorySqlError error;
    if (write_peer_traffic(m_db, batch, &error)) {
        qCDebug(lc_history) << "wrote the traffic of" << batch.size() << "peer listings";
        if (m_retry && m_held.isEmpty())
            m_retry->stop();
        write_worked();
        return;
    }
    m_traffic_held = std::move(batch);
    write_failed(error);
    if (m_retry && !m_retry->isActive())
        m_retry->start(m_retry_ms);
}

void HistoryWorker::write_failed(const HistorySqlError& error) {
    // Warned once a failure; the retries while the disk stays full are
    // for the debug log only.
    if (m_failure_told) {
        qCDebug(lc_history) << "history write failed again, holding" << m_held.size()
                            << "events:" << error.text;
        return;
    }
    qCWarning(lc_history) << "history write failed, holding" << m_held.size()
                          << "events in memory:" << error.text;
    m_failure_told = true;
    if (error.disk_full())
        emit problem(
            QCoreApplication::translate(
                "HistoryStore",
                "Der Ereignisverlauf kann nicht gespeichert werden: Auf dem Datenträger ist kein Platz mehr (%1). Neue Ereignisse bleiben vorerst im Speicher und werden nachgetragen, sobald wieder Platz ist.")
                .arg(m_path));
    else
        emit problem(
            QCoreApplication::translate(
                "HistoryStore",
                "Der Ereignisverlauf kann nicht gespeichert werden (%1): %2. Neue Ereignisse bleiben vorerst im Speicher und werden später nachgetragen.")
                .arg(m_path, error.text));
}

void HistoryWorker::write_worked() {
    if (!m_failure_told || !m_held.isEmpty() || !m_traffic_held.isEmpty())
        return;
    m_failure_told = false;
    qCInfo(lc_history) << "history writes work again";
    emit problem_cleared();
}

void HistoryWorker::load(quint64 request, const HistoryQuery& query) {
    // What arrived before the question is part of the answer, with its id.
    if (!m_arrived.isEmpty())
        write_waiting();
    HistorySqlError error;
    QList<WatchEvent> events = select_events(m_db, query, &error);
    if (!error.text.isEmpty())
        qCWarning(lc_history) << "reading the history failed:" << error.text;
    // The held ones latest first, so that the stable sort keeps the later
    // of two at the same time in front.
    bool merged = false;
    for (auto it = m_held.crbegin(); it != m_held.crend(); ++it) {
        if (history_query_matches(query, *it)) {
            events.append(*it);
            merged = true;
        }
    }
    if (merged) {
        std::stable_sort(events.begin(), events.end(), history_newer_first);
        if (query.limit > 0 && events.size() > query.limit)
            events.resize(query.limit);
    }
    emit loaded(request, events);
}

void HistoryWorker::mark_seen(const QList<qint64>& ids) {
    if (!m_arrived.isEmpty())
        write_waiting();
    int changed = 0;
    HistorySqlError error;
    if (!update_seen(m_db, ids, &changed, &error)) {
        write_failed(error);
        return;
    }
    write_worked();
    if (changed > 0)
        report_unseen_counts();
}

void HistoryWorker::mark_all_seen(const std::optional<QString>& server) {
    if (!m_arrived.isEmpty())
        write_waiting();
    int changed = 0;
    for (WatchEvent& event : m_held) {
        if (!event.seen && (!server || event.server == *server)) {
            event.seen = true;
            ++changed;
        }
    }
    int written = 0;
    HistorySqlError error;
    if (!update_all_seen(m_db, server, &written, &error))
        write_failed(error);
    else
        write_worked();
    if (changed + written > 0)
        report_unseen_counts();
}

void HistoryWorker::report_unseen_counts() {
    HistorySqlError error;
    QHash<QString, int> counts = count_unseen(m_db, &error);
    if (!error.text.isEmpty())
        qCWarning(lc_history) << "counting unseen events failed:" << error.text;
    for (const WatchEvent& event : m_held) {
        if (!event.seen)
            ++counts[event.server];
    }
    emit unseen_counts_changed(counts);
}

void HistoryWorker::set_retention_days(int days) {
    if (days == m_retention_days)
        return;
    m_retention_days = days;
    prune();
}

void HistoryWorker::set_retry_interval(int ms) {
    m_retry_ms = ms;
    if (m_retry && m_retry->isActive())
        m_retry->start(m_retry_ms);
}

void HistoryWorker::prune() {
    if (m_retention_days <= 0)
        return;
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-m_retention_days);
    const qsizetype held = m_held.size();
    m_held.removeIf([&](const WatchEvent& event) { return event.received < cutoff; });
    int deleted = 0;
    HistorySqlError error;
    if (!delete_received_before(m_db, cutoff, &deleted, &error))
        qCWarning(lc_history) << "pruning the history failed:" << error.text;
    if (deleted > 0)
        qCInfo(lc_history) << "pruned" << deleted << "events older than" << m_retention_days
                           << "days";
    if (deleted > 0 || m_held.size() != held)
        report_unseen_counts();
}

void HistoryWorker::record_peer_traffic(const QList<PeerTrafficUpdate>& updates) {
    m_traffic_arrived += updates;
    write_soon();
}

void HistoryWorker::load_peer_counters() {
    HistorySqlError error;
    QHash<PeerKey, PeerCounters> counters = select_peer_counters(m_db, &error);
    if (!error.text.isEmpty())
        qCWarning(lc_history) << "reading the peers' counters failed:" << error.text;
    // Those still waiting are newer than what the file holds.
    for (const QList<PeerTrafficUpdate>* list : {&m_traffic_held, &m_traffic_arrived}) {
        for (const PeerTrafficUpdate& update : *list)
            counters.insert(update.peer, update.counters);
    }
    emit peer_counters_loaded(counters);
}

void HistoryWorker::load_traffic(quint64 request, const TrafficQuery& query) {
    // What arrived before the question is part of the answer.
    if (!m_traffic_arrived.isEmpty())
        write_waiting();
    HistorySqlError error;
    const QList<TrafficAmount> sums = sum_peer_traffic(m_db, query, &error);
    if (!error.text.isEmpty())
        qCWarning(lc_history) << "reading the peers' traffic failed:" << error.text;
    emit traffic_loaded(request, sums);
}

void HistoryWorker::load_traffic_by_peer(quint64 request, const TrafficQuery& query) {
    if (!m_traffic_arrived.isEmpty())
        write_waiting();
    HistorySqlError error;
    const QHash<QString, QList<TrafficAmount>> sums = sum_peer_traffic_by_peer(m_db, query, &error);
    if (!error.text.isEmpty())
        qCWarning(lc_history) << "reading the peers' traffic failed:" << error.text;
    emit traffic_by_peer_loaded(request, sums);
}

void HistoryWorker::consolidate_traffic() {
    int deleted = 0;
    HistorySqlError error;
    if (!consolidate_peer_traffic(m_db, QDateTime::currentSecsSinceEpoch(), &deleted, &error))
        qCWarning(lc_history) << "consolidating the peers' traffic failed:" << error.text;
    else if (deleted > 0)
        qCInfo(lc_history) << "dropped" << deleted << "traffic buckets past their archive";
}

void HistoryWorker::shut_down() {
    // The timers go first, on their own thread, so that a last write that
    // fails sets up no retry.
    delete std::exchange(m_retry, nullptr);
    delete std::exchange(m_prune, nullptr);
    write_waiting();
    if (!m_held.isEmpty())
        qCWarning(lc_history) << m_held.size() << "events could not be written before the end";
    if (!m_traffic_held.isEmpty())
        qCWarning(lc_history) << "the traffic of" << m_traffic_held.size()
                              << "peer listings could not be written before the end";
    m_db = QSqlDatabase();
    close_history_database(m_connection);
    thread()->quit();
}
