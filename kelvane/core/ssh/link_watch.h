#pragma once

#include "core/ssh/ssh_manager.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <memory>

class ConnectRunner;

// Watches the connections that are meant to stand. One that drops, or whose
// server stops answering (see SSHManager::check_link), is reported once as
// lost and then connected again by itself through the connect runner, host
// key checked as at every connect, with a pause between tries that grows
// from `first_pause` to `longest_pause`, until it stands again or is no
// longer watched. Lives on the GUI thread; the probes run on threads of its
// own and never hold it up.
class LinkWatch : public QObject {
    Q_OBJECT

public:
    using Duration = std::chrono::milliseconds;

    explicit LinkWatch(ConnectRunner& runner, QObject* parent = nullptr);
    // Cuts the connections that are being probed (a probe of a dead link
    // would wait its keepalive interval) and waits for the probes to end.
    ~LinkWatch() override;

    // How often the connections are looked at; an idle connection is probed
    // once its keepalive interval has passed.
    void set_tick(Duration tick) { m_tick.setInterval(tick); }
    void set_pauses(Duration first_pause, Duration longest_pause) {
        m_first_pause = first_pause;
        m_longest_pause = longest_pause;
    }

    // `connection` stands now (the user connected it): watch it under `name`.
    void watch(const QString& name, std::shared_ptr<SSHManager> connection);
    // The user disconnected or removed the server: no more probes or tries.
    void forget(const QString& name);
    void forget_all();
    bool is_watched(const QString& name) const { return m_entries.contains(name); }
    // Lost and not back yet.
    bool is_lost(const QString& name) const;

    // To be called with every result of the connect runner. A connect of a
    // lost server that succeeds brings it back (whoever started it); true
    // when the connect was one of this watch's own tries, whose failures are
    // nobody's business but the watch's.
    bool on_connect_finished(const QString& name, bool ok);

signals:
    void link_lost(const QString& name);
    void link_restored(const QString& name);

private:
    struct Entry {
        std::shared_ptr<SSHManager> connection;
        bool lost = false;
        bool probing = false;
        bool trying = false; // a connect of ours runs
        // Counts watch() calls: a probe's answer about an earlier connection
        // (one that a connect has replaced meanwhile) counts for nothing.
        quint64 generation = 0;
        Duration pause{0};
        std::chrono::steady_clock::time_point next_try;
    };
    void _look();
    void _lose(const QString& name, Entry& entry);
    void _probe(const QString& name, Entry& entry);

    ConnectRunner& m_runner;
    QTimer m_tick;
    QThreadPool m_probes;
    QHash<QString, Entry> m_entries;
    quint64 m_generations = 0;
    Duration m_first_pause{2000};
    Duration m_longest_pause{60000};
};
