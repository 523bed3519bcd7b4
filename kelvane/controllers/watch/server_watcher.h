#pragma once

#include "core/mailbox.h"

#include "controllers/watch/docker_watch.h"
#include "core/ssh/ssh_manager.h"
#include "core/watch/watch_event.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class CommandStream;
struct StreamEnd;

// Listens to the container event stream of every watched server, each on a
// channel of its own on the server's existing connection, and reports what
// the rules make of it. A stream that ends while the connection stands (the
// engine restarted, sudo refused) is started again after a pause; after a
// reconnect it resumes from the last event seen, so that what happened
// meanwhile is reported with its own time. Lives on the GUI thread; starting
// a stream waits for the server on a thread of its own.
class ServerWatcher : public QObject {
    Q_OBJECT

public:
    using Duration = std::chrono::milliseconds;

    explicit ServerWatcher(QObject* parent = nullptr);
    // Closes every stream and waits for starts still under way.
    ~ServerWatcher() override;

    void set_rules(const ContainerWatchRules& rules);
    // The pause before a stream that ended is started again, growing from
    // `first` to `longest` while it keeps ending without an event.
    void set_pauses(Duration first, Duration longest);
    // How often loops are looked at for having calmed down.
    void set_tick(Duration tick) { m_tick.setInterval(tick); }

    // `connection` stands: watch its server (again, after a reconnect: the
    // stream resumes where it left off).
    void watch(const QString& server, std::shared_ptr<SSHManager> connection);
    // Stops watching and forgets where the stream was.
    void forget(const QString& server);
    void forget_all();
    bool is_watching(const QString& server) const { return m_entries.contains(server); }
    // A stream runs for the server now.
    bool is_streaming(const QString& server) const;

    // The connection to a watched server was lost, or stands again: told as
    // events of their own.
    void connection_lost(const QString& server, const QString& why);
    void connection_back(const QString& server);

signals:
    void events(const QList<WatchEvent>& events);
    // A stream started or ended (tests and the log use it).
    void streaming_changed(const QString& server, bool streaming);

private:
    struct Entry {
        std::shared_ptr<SSHManager> connection;
        std::shared_ptr<CommandStream> stream;
        ContainerWatch rules;
        DockerEventReader reader;
        // Counts starts: what a stream of an earlier start sends is dropped.
        quint64 generation = 0;
        bool starting = false;
        // The newest event seen (server clock, ns), to resume from; before
        // one came, when the first stream began.
        std::optional<qint64> last_nano;
        std::optional<qint64> started_nano;
        // last_nano when this stream was started: what it replays up to there
        // was taken already.
        std::optional<qint64> resume_nano;
        // Local time minus the server's clock, from the last event.
        qint64 clock_offset_ms = 0;
        Duration pause{0};
        bool events_since_start = false;
        QByteArray error_tail; // the end of what the stream wrote to stderr
        QTimer* retry = nullptr;
    };
    void _start(const QString& server, Entry& entry);
    void _started(const QString& server, quint64 generation, std::shared_ptr<CommandStream> stream,
                  const QString& error);
    void _data(const QString& server, quint64 generation, const QByteArray& data, bool is_stderr);
    void _ended(const QString& server, quint64 generation, const StreamEnd& end);
    void _retry_later(const QString& server, Entry& entry);
    void _tick();
    void _server_event(const QString& server, WatchKind kind, const QString& details);

    // Where the streams' handlers and the starts hand their results: this
    // watcher until it goes, then nobody.
    std::shared_ptr<Mailbox<ServerWatcher>> m_mailbox;
    ContainerWatchRules m_rules;
    Duration m_first_pause{std::chrono::seconds(5)};
    Duration m_longest_pause{std::chrono::minutes(15)};
    QTimer m_tick;
    QThreadPool m_starts;
    QHash<QString, std::shared_ptr<Entry>> m_entries;
    quint64 m_generations = 0;
};
