#include "controllers/watch/server_watcher.h"
#include "core/connection_error.h"
#include "core/logging.h"
#include "core/ssh/command_stream.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// What a stream may have on its way to the watcher at once, at most.
constexpr qint64 MAX_PENDING_BYTES = 16 * 1024 * 1024;

// What a stream's pieces on their way to the watcher add up to.
struct Flow {
    std::atomic<qint64> pending{0};
    std::atomic<bool> told{false};
};

// What a stream's standard error keeps for the log, at most.
constexpr qsizetype ERROR_TAIL = 2048;

QDateTime now_utc() { return QDateTime::currentDateTimeUtc(); }

} // namespace

ServerWatcher::ServerWatcher(QObject* parent)
    : QObject(parent), m_mailbox(std::make_shared<Mailbox<ServerWatcher>>(this)) {
    // Each start waits for its server up to the keepalive interval; a fleet
    // that reconnects at once must not wait in one line.
    m_starts.setMaxThreadCount(8);
    m_tick.setInterval(std::chrono::seconds(30));
    connect(&m_tick, &QTimer::timeout, this, &ServerWatcher::_tick);
    m_tick.start();
}

ServerWatcher::~ServerWatcher() {
    m_mailbox->close();
    for (const auto& entry : std::as_const(m_entries)) {
        if (entry->stream)
            entry->stream->close();
    }
    m_starts.waitForDone();
}

void ServerWatcher::set_rules(const ContainerWatchRules& rules) {
    m_rules = rules;
    for (const auto& entry : std::as_const(m_entries))
        entry->rules = ContainerWatch(rules);
}

void ServerWatcher::set_pauses(Duration first, Duration longest) {
    m_first_pause = first;
    m_longest_pause = std::max(first, longest);
}

bool ServerWatcher::is_streaming(const QString& server) const {
    const auto found = m_entries.constFind(server);
    return found != m_entries.constEnd() && (*found)->stream && (*found)->stream->is_open();
}

void ServerWatcher::watch(const QString& server, std::shared_ptr<SSHManager> connection) {
    auto& slot = m_entries[server];
    if (!slot) {
        slot = std::make_shared<Entry>();
        slot->rules = ContainerWatch(m_rules);
        slot->retry = new QTimer(this);
        slot->retry->setSingleShot(true);
        connect(slot->retry, &QTimer::timeout, this, [this, server] {
            const auto found = m_entries.constFind(server);
            if (found != m_entries.constEnd() && !(*found)->stream && !(*found)->starting)
                _start(server, **found);
        });
    }
    Entry& entry = *slot;
    if (entry.stream && entry.connection == connection && entry.stream->is_open())
        return; // already listening on this connection
    if (entry.stream) {
        entry.stream->close();
        entry.stream.reset();
    }
    entry.connection = std::move(connection);
    entry.pause = Duration(0);
    entry.retry->stop();
    _start(server, entry);
}

void ServerWatcher::forget(const QString& server) {
    const auto entry = m_entries.take(server);
    if (!entry)
        return;
    const bool was_streaming = entry->stream && entry->stream->is_open();
    if (entry->stream)
        entry->stream->close();
    delete entry->retry;
    if (was_streaming)
        emit streaming_changed(server, false);
}

void ServerWatcher::forget_all() {
    const QStringList servers = m_entries.keys();
    for (const QString& server : servers)
        forget(server);
}

void ServerWatcher::_start(const QString& server, Entry& entry) {
    if (!entry.connection)
        return;
    entry.starting = true;
    entry.events_since_start = false;
    entry.error_tail.clear();
    entry.reader = DockerEventReader();
    const quint64 generation = ++m_generations;
    entry.generation = generation;
    entry.resume_nano = entry.last_nano;
    // Resumed from the last event seen, else from when the first stream
    // began: what happened while none ran is replayed.
    const QString command =
        docker_events_command(entry.last_nano ? entry.last_nano : entry.started_nano);
    auto mailbox = m_mailbox;
    auto connection = entry.connection;
    m_starts.start([mailbox, connection, command, server, generation] {
        std::shared_ptr<CommandStream> stream;
        QString error;
        try {
            stream = CommandStream::start(
                connection, command,
                [mailbox, server, generation,
                 flow = std::make_shared<Flow>()](const QByteArray& data, bool is_stderr) {
                    // A server that sends faster than the window reads (no
                    // engine writes that much) is not followed into memory:
                    // what comes beyond the bound is dropped, once said.
                    if (flow->pending.load() > MAX_PENDING_BYTES) {
                        if (!flow->told.exchange(true))
                            qCWarning(lc_watch) << "container events of" << server
                                                << "come faster than they are read; dropped";
                        return;
                    }
                    flow->pending.fetch_add(data.size());
                    mailbox->post(
                        [server, generation, data, is_stderr, flow](ServerWatcher* watcher) {
                            flow->pending.fetch_sub(data.size());
                            watcher->_data(server, generation, data, is_stderr);
                        });
                },
                [mailbox, server, generation](const StreamEnd& end) {
                    mailbox->post([server, generation, end](ServerWatcher* watcher) {
                        watcher->_ended(server, generation, end);
                    });
                });
        } catch (const ConnectionError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // A watcher that went meanwhile lets the stream go here.
        mailbox->post([server, generation, stream, error](ServerWatcher* watcher) {
            watcher->_started(server, generation, stream, error);
        });
    });
}

void ServerWatcher::_started(const QString& server, quint64 generation,
                             std::shared_ptr<CommandStream> stream, const QString& error) {
    const auto found = m_entries.constFind(server);
    if (found == m_entries.constEnd() || (*found)->generation != generation) {
        if (stream)
            stream->close();
        return;
    }
    Entry& entry = **found;
    entry.starting = false;
    if (!stream) {
        qCInfo(lc_watch) << "container events of" << server << "not started:" << error;
        // The connection is gone: the link watch brings it back, and watch()
        // starts again then. A refusal on a standing one is tried later.
        if (entry.connection && entry.connection->is_connected())
            _retry_later(server, entry);
        return;
    }
    if (!stream->is_open()) {
        // It ended already (sudo refused at once, no engine): its end was
        // handed over after this and is taken, or was taken before this,
        // from the stream's own thread. Kept, the closed stream would stand
        // in the way of every retry.
        return;
    }
    entry.stream = std::move(stream);
    emit streaming_changed(server, true);
}

void ServerWatcher::_data(const QString& server, quint64 generation, const QByteArray& data,
                          bool is_stderr) {
    const auto found = m_entries.constFind(server);
    if (found == m_entries.constEnd() || (*found)->generation != generation)
        return;
    Entry& entry = **found;
    if (is_stderr) {
        entry.error_tail.append(data);
        if (entry.error_tail.size() > ERROR_TAIL)
            entry.error_tail = entry.error_tail.right(ERROR_TAIL);
        return;
    }
    const QList<DockerEvent> seen = entry.reader.feed(data);
    if (!entry.last_nano && !entry.started_nano)
        entry.started_nano = entry.reader.started_nano();
    if (seen.isEmpty())
        return;
    const QDateTime received = now_utc();
    QList<WatchEvent> out;
    for (const DockerEvent& event : seen) {
        // A resumed stream replays from the last event seen before it: what
        // was taken already is not taken twice. Only that is dropped: the
        // engine stamps an event before it queues it, so two at once may
        // come in either order, and the server's clock may step back.
        if (entry.resume_nano && event.time_nano <= *entry.resume_nano)
            continue;
        entry.last_nano = std::max(entry.last_nano.value_or(event.time_nano), event.time_nano);
        entry.events_since_start = true;
        entry.clock_offset_ms = received.toMSecsSinceEpoch() - event.time_nano / 1'000'000;
        out.append(entry.rules.take(server, event, received));
    }
    if (!out.isEmpty())
        emit events(out);
}

void ServerWatcher::_ended(const QString& server, quint64 generation, const StreamEnd& end) {
    const auto found = m_entries.constFind(server);
    if (found == m_entries.constEnd() || (*found)->generation != generation)
        return;
    Entry& entry = **found;
    // It may end before its start is taken (see _started): the start is
    // over all the same.
    entry.starting = false;
    const bool was_streaming = entry.stream != nullptr;
    entry.stream.reset();
    if (!end.error.isEmpty()) {
        // The connection went; watch() starts again once it stands.
        qCInfo(lc_watch) << "container events of" << server << "cut off:" << end.error;
    } else {
        qCInfo(lc_watch) << "container events of" << server << "ended with"
                         << (end.exit_code ? QString::number(*end.exit_code) : QStringLiteral("?"))
                         << QString::fromUtf8(entry.error_tail).trimmed();
        _retry_later(server, entry);
    }
    // Last: a receiver may forget the server, and the entry with it.
    if (was_streaming)
        emit streaming_changed(server, false);
}

void ServerWatcher::_retry_later(const QString& server, Entry& entry) {
    Q_UNUSED(server);
    // A stream that delivered events was working: the engine restarted, say,
    // and is tried again soon. One that keeps failing is tried less often
    // (each refusal of sudo is a line in the server's auth log).
    if (entry.events_since_start || entry.pause == Duration(0))
        entry.pause = m_first_pause;
    else
        entry.pause = std::min(entry.pause * 2, m_longest_pause);
    entry.retry->start(entry.pause);
}

void ServerWatcher::connection_lost(const QString& server, const QString& why) {
    _server_event(server, WatchKind::ServerLost, why);
}

void ServerWatcher::connection_back(const QString& server) {
    _server_event(server, WatchKind::ServerBack, QString());
}

void ServerWatcher::_server_event(const QString& server, WatchKind kind, const QString& details) {
    if (!m_entries.contains(server))
        return;
    WatchEvent event;
    event.server = server;
    event.kind = kind;
    event.received = event.server_time = now_utc();
    event.details = details;
    emit events({event});
}

void ServerWatcher::_tick() {
    const QDateTime received = now_utc();
    QList<WatchEvent> out;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        Entry& entry = **it;
        if (!entry.rules.has_loops())
            continue;
        const QDateTime server_now = QDateTime::fromMSecsSinceEpoch(
            received.toMSecsSinceEpoch() - entry.clock_offset_ms, Qt::UTC);
        out.append(entry.rules.tick(it.key(), server_now, received));
    }
    if (!out.isEmpty())
        emit events(out);
}
