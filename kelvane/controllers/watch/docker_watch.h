#pragma once

#include "core/watch/watch_event.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// Watching a server's containers through its engine's own event stream
// (`docker events`): the command line, reading what it prints, and the rules
// that turn container events into what a person wants to hear of.

// One container event as the engine reports it.
struct DockerEvent {
    QString action; // "die", "start", "oom", "kill", "destroy", "health_status: unhealthy", ...
    QString id;
    QString name;
    qint64 time_nano = 0;         // on the server's clock, ns since the epoch
    std::optional<int> exit_code; // "die"
    std::optional<int> signal;    // "kill"

    QDateTime time() const;
};

// The command line that streams the container events of a server, through
// sudo unless the login user is root. It first prints the server's clock
// (seconds since the epoch) on a line of its own, so that a stream that has
// seen no event yet can be resumed from when it began. It reads its input
// until that ends and then ends the stream. `since_nano`: resume from there
// (the engine replays what it still holds); nullopt: from now.
QString docker_events_command(std::optional<qint64> since_nano = std::nullopt);

// Reads the stream's output piece by piece: lines may arrive cut anywhere.
class DockerEventReader {
public:
    // A line longer than this is no event of a container: it is skipped.
    static constexpr qsizetype MAX_LINE = 64 * 1024;

    // The events in the lines completed by `data`; lines that are no
    // container event (the clock line, a warning of sudo's) are left out.
    QList<DockerEvent> feed(QByteArrayView data);
    // The server's clock when the stream began (ns), once its line came.
    std::optional<qint64> started_nano() const { return m_started; }

private:
    void take_line(QByteArrayView line, QList<DockerEvent>& events);
    QByteArray m_partial;
    bool m_skipping = false; // inside a line that grew too long
    std::optional<qint64> m_started;
};

// One line of `docker events --format '{{json .}}'`, or nullopt when it is
// none of a container's (or not JSON at all).
std::optional<DockerEvent> parse_docker_event(QByteArrayView line);

struct ContainerWatchRules {
    // Started this often within `loop_window`: a restart loop.
    int loop_starts = 3;
    std::chrono::seconds loop_window{300};
    // A loop is over once the container has stayed up this long.
    std::chrono::seconds recovered_after{300};
    // A container that dies within this time after being asked to stop
    // (SIGTERM) was stopped, not lost.
    std::chrono::seconds stop_grace{30};
};

// The rules over one server's container events. Every death is an event; a
// container that dies again while its restarts pile up is told (notified)
// once, as a restart loop, and once more when it has stayed up: its further
// deaths are quiet.
class ContainerWatch {
public:
    explicit ContainerWatch(ContainerWatchRules rules = {}) : m_rules(rules) {}

    // What `event` means for the person, if anything.
    QList<WatchEvent> take(const QString& server, const DockerEvent& event,
                           const QDateTime& received);
    // Loops that are over by `server_now` (the server's clock).
    QList<WatchEvent> tick(const QString& server, const QDateTime& server_now,
                           const QDateTime& received);
    bool has_loops() const;

private:
    enum class Health { Unknown, Healthy, Unhealthy };
    struct State {
        QString name;
        QList<qint64> starts; // ms on the server's clock, within the loop window
        bool running = false;
        bool in_loop = false;
        Health health = Health::Unknown;
        std::optional<qint64> stop_asked; // ms: SIGTERM was sent
        std::optional<qint64> oom;        // ms: the kernel ran out of memory for it
        std::optional<qint64> told_died;  // ms: a died event was given
    };
    WatchEvent make(const QString& server, WatchKind kind, const QString& id, const State& state,
                    qint64 at_ms, const QDateTime& received) const;

    ContainerWatchRules m_rules;
    QHash<QString, State> m_containers;
};
