#include "controllers/docker/log_loader.h"
#include "core/connection_error.h"
#include "core/logging.h"
#include "core/ssh/command_failure.h"
#include "core/ssh/command_stream.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <mutex>
#include <utility>

// What a stream has read, taken by the loader from its thread.
struct LogLoader::StreamState {
    explicit StreamState(bool following, std::optional<LogEdge> after)
        : live(following), reader(after) {}

    const bool live;
    std::mutex lock;
    LogLineReader reader;
    QList<LogLine> out;
    QList<LogLine> err;
    bool posted = false;   // a call to the loader is on its way
    bool overflow = false; // followed lines were dropped
    // Reading what lies before the edge: lines after it are shown already,
    // and of each stream only its last `keep` lines at or before it are
    // needed (-1: all of them).
    std::optional<LogEdge> before;
    qsizetype keep = -1;
    bool trimmed = false; // older lines than those kept were left out

    // Keeps `lines` (read before the edge) within what is needed; lets the
    // list grow to twice that first, so that trimming costs little per line.
    void take_older(QList<LogLine>& lines, QList<LogLine>&& more, bool is_stderr);
};

void LogLoader::StreamState::take_older(QList<LogLine>& lines, QList<LogLine>&& more,
                                        bool is_stderr) {
    if (before) {
        while (!more.isEmpty() && more.last().time_nano > before->time_nano)
            more.removeLast();
    }
    lines.append(std::move(more));
    if (keep < 0)
        return;
    // The shown lines at the edge come off later; they count on top.
    const qsizetype limit = keep + (before ? before->count(is_stderr) : 0);
    if (lines.size() > 2 * limit + 1024) {
        lines.remove(0, lines.size() - limit);
        trimmed = true;
    }
}

namespace {

// A block before the edge may have the engine read its whole file.
constexpr int BLOCK_TIMEOUT_S = 600;
// What following may have waiting for the GUI thread, at most: a log that
// is written faster than it can be shown is not followed into memory.
constexpr qsizetype MAX_LIVE_PENDING = 500'000;
// Followed lines are handed out at most this often.
constexpr int LIVE_BATCH_MS = 50;

struct Streams {
    QList<LogLine> out;
    QList<LogLine> err;
    QString notes;
};

void sort_into(const QList<LogLine>& lines, Streams& streams) {
    for (const LogLine& line : lines)
        (line.is_stderr ? streams.err : streams.out).append(line);
}

Streams read_output(const CommandResult& result) {
    LogLineReader reader;
    Streams streams;
    sort_into(reader.feed(result.stdout.toUtf8(), false), streams);
    sort_into(reader.feed(result.stderr.toUtf8(), true), streams);
    sort_into(reader.finish(), streams);
    streams.notes = reader.notes();
    return streams;
}

// What a failed command said: the lines without a stamp, which are the
// client's and sudo's own (the container's stderr is stamped).
QString failure_text(const QString& notes, int exit_code) {
    return command_failure_text(CommandResult(QString(), QString(), notes, exit_code));
}

QString failure(const CommandResult& result, const Streams& streams) {
    return result.success ? QString() : failure_text(streams.notes, result.exit_code);
}

// Runs `command` and reads its output; a connection that fails says why.
template <class Make>
void run_block(const std::shared_ptr<SSHManager>& connection, const QString& command, Make make,
               LogBlock& block, QString& error) {
    try {
        const CommandResult result = connection->execute(command, BLOCK_TIMEOUT_S);
        const Streams streams = read_output(result);
        error = failure(result, streams);
        if (error.isEmpty())
            block = make(streams);
    } catch (const ConnectionError& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
}

} // namespace

LogLoader::LogLoader(QObject* parent)
    : QObject(parent), m_mailbox(std::make_shared<Mailbox<LogLoader>>(this)) {
    qRegisterMetaType<LogLine>();
    qRegisterMetaType<QList<LogLine>>();
    m_live_timer.setSingleShot(true);
    m_live_timer.setInterval(LIVE_BATCH_MS);
    connect(&m_live_timer, &QTimer::timeout, this, &LogLoader::_live_flush);
}

LogLoader::~LogLoader() {
    m_mailbox->close();
    if (m_all_stream)
        m_all_stream->close();
    if (m_live_stream)
        m_live_stream->close();
}

void LogLoader::set_container(std::shared_ptr<SSHManager> connection, const QString& container_id) {
    stop_live();
    _drop_block();
    m_connection = std::move(connection);
    m_container = container_id;
    m_span = LogSpan();
    m_loaded = false;
}

void LogLoader::_drop_block() {
    m_block_request = 0;
    m_all_state.reset();
    if (m_all_stream) {
        m_all_stream->close();
        m_all_stream.reset();
    }
}

quint64 LogLoader::load_newest(int n) {
    if (!m_connection || m_container.isEmpty() || n <= 0)
        return 0;
    // Following goes on from the newest line shown, which this replaces.
    stop_live();
    _drop_block();
    const quint64 request = m_block_request = _next_request();
    const int fetched = docker_logs::newest_fetch_count(n);
    QThreadPool::globalInstance()->start([mailbox = m_mailbox, connection = m_connection,
                                          command =
                                              docker_logs::newest_command(m_container, fetched),
                                          request, n, fetched] {
        LogBlock block;
        QString error;
        run_block(
            connection, command,
            [&](const Streams& s) { return docker_logs::newest_block(s.out, s.err, n, fetched); },
            block, error);
        mailbox->post([request, block, error](LogLoader* loader) {
            loader->_newest_done(request, block, error);
        });
    });
    return request;
}

void LogLoader::_newest_done(quint64 request, const LogBlock& block, const QString& error) {
    if (request != m_block_request)
        return;
    m_block_request = 0;
    m_span = LogSpan();
    m_span.add_older(block.lines);
    m_loaded = error.isEmpty();
    emit newest_loaded(request, block.lines, block.reached_start, error);
}

quint64 LogLoader::load_older(int n) {
    if (!m_connection || is_loading() || m_span.empty() || n <= 0)
        return 0;
    const quint64 request = m_block_request = _next_request();
    const LogEdge edge = *m_span.oldest;
    QThreadPool::globalInstance()->start(
        [mailbox = m_mailbox, connection = m_connection,
         command = docker_logs::older_command(m_container, edge, n), request, edge, n] {
            LogBlock block;
            QString error;
            run_block(
                connection, command,
                [&](const Streams& s) { return docker_logs::older_block(s.out, s.err, edge, n); },
                block, error);
            mailbox->post([request, block, error](LogLoader* loader) {
                loader->_older_done(request, block, error);
            });
        });
    return request;
}

void LogLoader::_older_done(quint64 request, const LogBlock& block, const QString& error) {
    if (request != m_block_request)
        return;
    m_all_stream.reset();
    if (!error.isEmpty()) {
        m_block_request = 0;
        emit older_loaded(request, {}, false, error);
        return;
    }
    // Newest part first: each goes before what is shown by then. The load
    // counts as running until its last part, so that a receiver cannot ask
    // for an older block that the next part would overlap.
    qsizetype end = block.lines.size();
    do {
        const qsizetype begin = std::max<qsizetype>(0, end - PART_LINES);
        const QList<LogLine> part = block.lines.mid(begin, end - begin);
        m_span.add_older(part);
        const bool last = begin == 0;
        if (last)
            m_block_request = 0;
        emit older_loaded(request, part, last && block.reached_start, QString());
        if (!last && m_block_request != request)
            return; // a receiver cancelled or chose another container
        end = begin;
    } while (end > 0);
}

quint64 LogLoader::load_all(int max_lines) {
    if (!m_connection || m_container.isEmpty() || is_loading())
        return 0;
    const quint64 request = m_block_request = _next_request();
    m_all_state = std::make_shared<StreamState>(false, std::nullopt);
    m_all_state->before = m_span.oldest;
    m_all_state->keep = max_lines < 0 ? -1 : max_lines;
    _start_stream(request, docker_logs::all_older_command(m_container, m_span.oldest), m_all_state);
    return request;
}

void LogLoader::cancel() { _drop_block(); }

void LogLoader::start_live() {
    if (!m_connection || m_container.isEmpty() || is_live())
        return;
    // From the newest line shown, that stamp included: the reader leaves
    // out the lines there that are shown already.
    std::optional<qint64> since;
    if (m_span.newest)
        since = m_span.newest->time_nano;
    else if (m_loaded)
        since = 0;
    const quint64 request = m_live_request = _next_request();
    m_live_state = std::make_shared<StreamState>(true, m_span.newest);
    _start_stream(request, docker_logs::follow_command(m_container, since), m_live_state);
    emit live_changed(true, QString());
}

void LogLoader::stop_live() {
    if (!is_live())
        return;
    m_live_request = 0;
    if (m_live_stream) {
        m_live_stream->close(); // no handler is called after this
        m_live_stream.reset();
    }
    _live_flush();
    m_live_state.reset();
    emit live_changed(false, QString());
}

void LogLoader::_start_stream(quint64 request, const QString& command,
                              const std::shared_ptr<StreamState>& state) {
    auto mailbox = m_mailbox;
    QThreadPool::globalInstance()->start([mailbox, connection = m_connection, command, request,
                                          state] {
        std::shared_ptr<CommandStream> stream;
        QString error;
        try {
            stream = CommandStream::start(
                connection, command,
                [mailbox, request, state](const QByteArray& data, bool is_stderr) {
                    std::lock_guard guard(state->lock);
                    QList<LogLine> lines = state->reader.feed(data, is_stderr);
                    QList<LogLine>& into = is_stderr ? state->err : state->out;
                    // Past the limit nothing more is taken: what was handed out
                    // ends where the gap begins, so that following again from
                    // there brings the rest, none of it missing.
                    if (state->live && (state->overflow ||
                                        state->out.size() + state->err.size() > MAX_LIVE_PENDING)) {
                        state->overflow = true;
                        return;
                    }
                    if (state->live)
                        into.append(std::move(lines));
                    else
                        state->take_older(into, std::move(lines), is_stderr);
                    if (state->posted)
                        return;
                    state->posted = true;
                    mailbox->post([request, live = state->live](LogLoader* loader) {
                        if (live)
                            loader->m_live_timer.start();
                        else
                            loader->_all_progress(request);
                    });
                },
                [mailbox, request, live = state->live](const StreamEnd& end) {
                    mailbox->post([request, end, live](LogLoader* loader) {
                        if (live)
                            loader->_live_ended(request, end);
                        else
                            loader->_all_ended(request, end);
                    });
                });
        } catch (const ConnectionError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // A loader that went, or a request given up meanwhile, lets the
        // stream go here.
        mailbox->post([request, stream, error](LogLoader* loader) {
            loader->_stream_started(request, stream, error);
        });
    });
}

void LogLoader::_stream_started(quint64 request, std::shared_ptr<CommandStream> stream,
                                const QString& error) {
    const bool live = request == m_live_request;
    if (!live && request != m_block_request) {
        if (stream)
            stream->close();
        return;
    }
    if (!stream) {
        if (live) {
            m_live_request = 0;
            m_live_state.reset();
            emit live_changed(false, error);
        } else {
            m_block_request = 0;
            m_all_state.reset();
            emit older_loaded(request, {}, false, error);
        }
        return;
    }
    // One that ended already had its end taken before this, or has it on
    // its way after this: either way it is done with.
    if (!stream->is_open())
        return;
    (live ? m_live_stream : m_all_stream) = std::move(stream);
}

void LogLoader::_all_progress(quint64 request) {
    if (request != m_block_request || !m_all_state)
        return;
    qint64 bytes = 0;
    {
        std::lock_guard guard(m_all_state->lock);
        m_all_state->posted = false;
        bytes = m_all_state->reader.bytes();
    }
    emit progress(request, bytes);
}

void LogLoader::_all_ended(quint64 request, const StreamEnd& end) {
    if (request != m_block_request || !m_all_state)
        return;
    m_all_stream.reset();
    std::shared_ptr<StreamState> state = std::move(m_all_state);
    QString error = end.error;
    // No handler runs any more: the stream ended.
    Streams streams;
    streams.out = std::move(state->out);
    streams.err = std::move(state->err);
    sort_into(state->reader.finish(), streams);
    if (error.isEmpty() && end.exit_code.value_or(0) != 0) {
        error = failure_text(state->reader.notes(), *end.exit_code);
    }
    if (!error.isEmpty()) {
        _older_done(request, {}, error);
        return;
    }
    // Merging a whole log takes a while: not on the GUI thread.
    const std::optional<LogEdge> edge = m_span.oldest;
    QThreadPool::globalInstance()->start([mailbox = m_mailbox, request, edge, keep = state->keep,
                                          trimmed = state->trimmed,
                                          streams = std::move(streams)]() mutable {
        LogBlock block;
        if (edge) {
            block =
                docker_logs::older_block(std::move(streams.out), std::move(streams.err), *edge, -1);
        } else {
            block.lines = docker_logs::merge_streams(streams.out, streams.err);
            block.reached_start = true;
        }
        // The newest `keep` of both streams lie within the last `keep` of
        // each, which is what was kept.
        if (trimmed)
            block.reached_start = false;
        if (keep >= 0 && block.lines.size() > keep) {
            block.lines.remove(0, block.lines.size() - keep);
            block.reached_start = false;
        }
        mailbox->post([request, block = std::move(block)](LogLoader* loader) {
            loader->_older_done(request, block, QString());
        });
    });
}

void LogLoader::_live_flush() {
    if (!m_live_state)
        return;
    QList<LogLine> out, err;
    bool overflow = false;
    {
        std::lock_guard guard(m_live_state->lock);
        out.swap(m_live_state->out);
        err.swap(m_live_state->err);
        overflow = std::exchange(m_live_state->overflow, false);
        m_live_state->posted = false;
    }
    if (!out.isEmpty() || !err.isEmpty()) {
        const QList<LogLine> lines = docker_logs::merge_streams(out, err);
        m_span.add_newer(lines);
        emit live_lines(lines);
    }
    if (overflow && is_live()) {
        qCWarning(lc_views) << "log of" << m_container << "written faster than shown; stopped";
        m_live_request = 0;
        if (m_live_stream) {
            m_live_stream->close();
            m_live_stream.reset();
        }
        m_live_timer.stop();
        m_live_state.reset();
        emit live_changed(false, QCoreApplication::translate(
                                     "LogLoader", "Der Container schreibt schneller, als sich "
                                                  "anzeigen lässt. Erneut „Live“ holt den Rest "
                                                  "nach."));
    }
}

void LogLoader::_live_ended(quint64 request, const StreamEnd& end) {
    if (request != m_live_request || !m_live_state)
        return;
    m_live_stream.reset();
    {
        std::lock_guard guard(m_live_state->lock);
        QList<LogLine> rest = m_live_state->reader.finish();
        for (LogLine& line : rest)
            (line.is_stderr ? m_live_state->err : m_live_state->out).append(std::move(line));
    }
    m_live_timer.stop();
    _live_flush();
    if (!m_live_state)
        return; // it had fallen behind and was ended, saying so
    QString error = end.error;
    if (error.isEmpty() && end.exit_code.value_or(0) != 0) {
        error = failure_text(m_live_state->reader.notes(), *end.exit_code);
    }
    m_live_request = 0;
    m_live_state.reset();
    emit live_changed(false, error);
}
