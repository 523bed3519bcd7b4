/*
 * Hands each request to a worker on a thread of its own and passes the worker's signals on as the
 * store's. Calls are posted to the worker's event queue and run there in the order they were
 * posted, which is what puts the opening first, a load behind the records before it and the
 * shutdown last. Arguments are copied into the posted call, so the two threads share no data of
 * the store and need no lock.
 */
#include "core/history/history_store.h"

#include "core/history/history_worker.h"
#include "core/logging.h"
#include "core/user_home.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <atomic>

namespace {

using namespace std::chrono_literals;

// Long enough for the last transaction on a slow disk; short enough that a
// hanging file system does not keep the program from ending.
constexpr auto SHUTDOWN_WAIT = 5s;

// Each store's connection has a name of its own: Qt keeps connections by
// name for the whole process, and tests open several stores one after
// another.
QString connection_name() {
    static std::atomic<int> next{0};
    return QStringLiteral("kelvane-history-%1").arg(++next);
}

} // namespace

// m_worker is built from m_path, so m_path must stay declared before it. The thread gets no
// parent, because the destructor may have to leave it running, and a parent would delete it.
HistoryStore::HistoryStore(const QString& path, int retention_days, QObject* parent)
    : QObject(parent), m_path(path.isEmpty() ? default_path() : path), m_thread(new QThread),
      m_worker(new HistoryWorker(m_path, connection_name(), retention_days)) {
    m_thread->setObjectName(QStringLiteral("kelvane-history"));
    m_worker->moveToThread(m_thread);
    // Worker and store live on different threads, so these signals arrive through the store's
    // event loop. They are connected before the opening is posted, so that nothing it reports is
    // lost.
    connect(m_worker, &HistoryWorker::recorded, this, &HistoryStore::recorded);
    connect(m_worker, &HistoryWorker::loaded, this, &HistoryStore::loaded);
    connect(m_worker, &HistoryWorker::unseen_counts_changed, this,
            &HistoryStore::unseen_counts_changed);
    connect(m_worker, &HistoryWorker::problem, this, &HistoryStore::problem);
    connect(m_worker, &HistoryWorker::problem_cleared, this, &HistoryStore::problem_cleared);
    connect(m_worker, &HistoryWorker::peer_counters_loaded, this,
            &HistoryStore::peer_counters_loaded);
    connect(m_worker, &HistoryWorker::traffic_loaded, this, &HistoryStore::traffic_loaded);
    connect(m_worker, &HistoryWorker::traffic_by_peer_loaded, this,
            &HistoryStore::traffic_by_peer_loaded);
    m_thread->start();
    QMetaObject::invokeMethod(m_worker, &HistoryWorker::open, Qt::QueuedConnection);
}

HistoryStore::~HistoryStore() {
    // Posted behind everything already asked for, so earlier records reach the worker first.
    // Nothing here calls quit(): the wait below succeeds only if shut_down ends the thread's event
    // loop.
    QMetaObject::invokeMethod(m_worker, &HistoryWorker::shut_down, Qt::QueuedConnection);
    if (m_thread->wait(QDeadlineTimer(SHUTDOWN_WAIT))) {
        // Deleting the worker from this thread is allowed only because its own thread has
        // finished.
        delete m_worker;
        delete m_thread;
        return;
    }
    // A write that hangs (a stuck network file system) must not keep the
    // program from ending. The thread is left to itself; what it still
    // writes it writes, and nothing of it is told to anyone.
    qCWarning(lc_history) << "history thread did not end in time; left behind";
    // Neither object is deleted on this path: destroying a QThread that still runs aborts the
    // program, and the worker is still in use on it.
    disconnect(m_worker, nullptr, this, nullptr);
}

QString HistoryStore::default_path() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = user_home_dir() + QStringLiteral("/.local/share");
    return QDir(data).filePath(QStringLiteral("kelvane/history.sqlite"));
}

void HistoryStore::record(const QList<WatchEvent>& events) {
    if (events.isEmpty())
        return;
    // The lambda captures the worker and not `this`, since it may run after the store is gone when
    // the thread was left behind. Naming m_worker as the context makes it run on the worker's
    // thread.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, events] { worker->record(events); }, Qt::QueuedConnection);
}

quint64 HistoryStore::load(const HistoryQuery& query) {
    // The first request gets 1, so 0 can stand for none. The answer comes through the store's
    // event loop, so a caller on its thread has the number before loaded() arrives.
    const quint64 request = ++m_last_request;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, request, query] { worker->load(request, query); },
        Qt::QueuedConnection);
    return request;
}

void HistoryStore::mark_seen(const QList<qint64>& ids) {
    if (ids.isEmpty())
        return;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, ids] { worker->mark_seen(ids); }, Qt::QueuedConnection);
}

// Reaches the events recorded before this call, but not those recorded after it, as both go
// through the same queue.
void HistoryStore::mark_all_seen(const std::optional<QString>& server) {
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, server] { worker->mark_all_seen(server); },
        Qt::QueuedConnection);
}

void HistoryStore::unseen_counts() {
    QMetaObject::invokeMethod(m_worker, &HistoryWorker::report_unseen_counts, Qt::QueuedConnection);
}

void HistoryStore::set_retention_days(int days) {
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, days] { worker->set_retention_days(days); },
        Qt::QueuedConnection);
}

void HistoryStore::set_retry_interval(std::chrono::milliseconds interval) {
    // The worker takes an int, which holds about 24 days in milliseconds; the interval must stay
    // below that.
    const int ms = static_cast<int>(interval.count());
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, ms] { worker->set_retry_interval(ms); },
        Qt::QueuedConnection);
}

void HistoryStore::record_peer_traffic(const QList<PeerTrafficUpdate>& updates) {
    if (updates.isEmpty())
        return;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, updates] { worker->record_peer_traffic(updates); },
        Qt::QueuedConnection);
}

void HistoryStore::load_peer_counters() {
    QMetaObject::invokeMethod(m_worker, &HistoryWorker::load_peer_counters, Qt::QueuedConnection);
}

quint64 HistoryStore::load_traffic(const TrafficQuery& query) {
    // The counter is shared with load() and load_traffic_by_peer(), so a number belongs to one
    // request of whichever sort.
    const quint64 request = ++m_last_request;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, request, query] { worker->load_traffic(request, query); },
        Qt::QueuedConnection);
    return request;
}

quint64 HistoryStore::load_traffic_by_peer(const TrafficQuery& query) {
    const quint64 request = ++m_last_request;
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, request, query] { worker->load_traffic_by_peer(request, query); },
        Qt::QueuedConnection);
    return request;
}
