#include "core/ssh/link_watch.h"

#include "core/logging.h"
#include "core/ssh/connect_runner.h"

#include <QMetaObject>

#include <algorithm>

LinkWatch::LinkWatch(ConnectRunner& runner, QObject* parent) : QObject(parent), m_runner(runner) {
    // A probe of a dead link waits its keepalive interval; a handful at once
    // is plenty, since a link that is alive answers at once.
    m_probes.setMaxThreadCount(8);
    m_tick.setInterval(2000);
    connect(&m_tick, &QTimer::timeout, this, &LinkWatch::_look);
}

LinkWatch::~LinkWatch() {
    m_tick.stop();
    for (const Entry& entry : std::as_const(m_entries)) {
        if (entry.probing)
            entry.connection->disconnect();
    }
    m_probes.waitForDone();
}

void LinkWatch::watch(const QString& name, std::shared_ptr<SSHManager> connection) {
    Entry& entry = m_entries[name];
    if (entry.connection != connection)
        entry = Entry{};
    entry.connection = std::move(connection);
    entry.lost = false;
    entry.pause = Duration(0);
    entry.generation = ++m_generations;
    if (!m_tick.isActive())
        m_tick.start();
}

void LinkWatch::forget(const QString& name) {
    m_entries.remove(name);
    if (m_entries.isEmpty())
        m_tick.stop();
}

void LinkWatch::forget_all() {
    m_entries.clear();
    m_tick.stop();
}

bool LinkWatch::is_lost(const QString& name) const {
    const auto found = m_entries.constFind(name);
    return found != m_entries.constEnd() && found->lost;
}

bool LinkWatch::on_connect_finished(const QString& name, bool ok) {
    const auto found = m_entries.find(name);
    if (found == m_entries.end())
        return false;
    Entry& entry = *found;
    const bool ours = std::exchange(entry.trying, false);
    if (!entry.lost)
        return ours;
    if (ok) {
        entry.lost = false;
        entry.pause = Duration(0);
        qCInfo(lc_connect) << "wieder verbunden:" << name;
        emit link_restored(name);
    } else if (ours) {
        entry.pause = std::min(m_longest_pause, std::max(m_first_pause, entry.pause * 2));
        entry.next_try = std::chrono::steady_clock::now() + entry.pause;
    }
    return ours;
}

void LinkWatch::_look() {
    const auto now = std::chrono::steady_clock::now();
    // A name can be forgotten by a slot of the signals sent below.
    for (const QString& name : m_entries.keys()) {
        const auto found = m_entries.find(name);
        if (found == m_entries.end())
            continue;
        Entry& entry = *found;
        if (entry.lost) {
            if (!entry.trying && now >= entry.next_try && m_runner.start(name, entry.connection))
                entry.trying = true;
            continue;
        }
        if (entry.probing || m_runner.is_connecting(name))
            continue;
        if (!entry.connection->is_connected()) {
            _lose(name, entry);
            continue;
        }
        const int interval_ms = std::max(1, entry.connection->config.keepalive_interval) * 1000;
        if (entry.connection->idle_ms() >= interval_ms)
            _probe(name, entry);
    }
}

void LinkWatch::_lose(const QString& name, Entry& entry) {
    entry.lost = true;
    entry.pause = m_first_pause;
    entry.next_try = std::chrono::steady_clock::now() + entry.pause;
    qCWarning(lc_connect) << "Verbindung verloren:" << name;
    emit link_lost(name);
}

void LinkWatch::_probe(const QString& name, Entry& entry) {
    entry.probing = true;
    std::shared_ptr<SSHManager> connection = entry.connection;
    const quint64 generation = entry.generation;
    m_probes.start([this, name, connection, generation] {
        const bool alive = connection->check_link();
        // Delivered on the watch's thread; the watch outlives this task (its
        // destructor waits for every probe).
        QMetaObject::invokeMethod(
            this,
            [this, name, connection, generation, alive] {
                const auto found = m_entries.find(name);
                if (found == m_entries.end() || found->connection != connection)
                    return; // forgotten, or another connection by now
                found->probing = false;
                // A connect that runs, or ran since, replaces the client the
                // probe looked at (and cut it, which the probe took for dead).
                if (found->generation != generation || m_runner.is_connecting(name))
                    return;
                if (!alive && !found->lost)
                    _lose(name, *found);
            },
            Qt::QueuedConnection);
    });
}
