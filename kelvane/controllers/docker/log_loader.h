#pragma once

#include "core/mailbox.h"

#include "controllers/docker/docker_logs.h"
#include "core/ssh/ssh_manager.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class CommandStream;
struct StreamEnd;

// Loads one container's log for the Logs tab: the newest lines, older blocks
// before what is shown, the whole rest of it, and the lines written from now
// on. Keeps the edges of what it handed out (span()), so that each block
// joins the shown lines without a line twice or missing.
//
// Lives on the GUI thread; every command runs off it (a thread of the
// global pool, or a channel of its own for what streams). Each load gets a
// number that its answer carries; an answer for an earlier container or
// request is dropped. One block load (newest, older, all) runs at a time.
// Lines come in batches, one signal per batch, however fast they are written.
class LogLoader : public QObject {
    Q_OBJECT

public:
    // At most this many lines in one signal of load_all().
    static constexpr int PART_LINES = 20'000;

    explicit LogLoader(QObject* parent = nullptr);
    // Stops following and lets loads still under way go: their answers are
    // dropped. Does not wait for them.
    ~LogLoader() override;

    // The container whose log is loaded, on `connection`: what was shown is
    // forgotten, following stops, answers on their way are dropped.
    void set_container(std::shared_ptr<SSHManager> connection, const QString& container_id);
    QString container_id() const { return m_container; }

    // The newest `n` lines: they replace what is shown (following stops).
    // Returns the request's number; 0 when nothing is asked (no container).
    quint64 load_newest(int n);
    // `n` lines before the oldest one shown. 0 while another block load
    // runs, or before anything was shown.
    quint64 load_older(int n);
    // Everything before the oldest line shown (all of it when nothing is):
    // read as it comes, with progress(), then handed out as older blocks of
    // at most PART_LINES, the newest first, the last with `reached_start`.
    // With `max_lines` (>= 0) only the newest that many of those lines are
    // kept while reading and handed out: a view that holds no more does not
    // have the whole log in memory on its way.
    quint64 load_all(int max_lines = -1);
    // Ends a load_all() on the server; the answer of any block load under
    // way is dropped.
    void cancel();
    bool is_loading() const { return m_block_request != 0; }

    // Follows the log from the newest line shown (after a load that showed
    // nothing, from its start; before any load, from now).
    void start_live();
    // Ends the command on the server; lines still on their way are handed
    // out first.
    void stop_live();
    bool is_live() const { return m_live_request != 0; }

    const LogSpan& span() const { return m_span; }

signals:
    void newest_loaded(quint64 request, const QList<LogLine>& lines, bool reached_start,
                       const QString& error);
    // Goes before what is shown.
    void older_loaded(quint64 request, const QList<LogLine>& lines, bool reached_start,
                      const QString& error);
    // Bytes of load_all() read so far.
    void progress(quint64 request, qint64 bytes);
    // Go after what is shown, in stamp order within the batch.
    void live_lines(const QList<LogLine>& lines);
    // Following started or ended; `error` says why it ended when it did not
    // end by itself or by stop_live().
    void live_changed(bool live, const QString& error);

private:
    struct StreamState;

    quint64 _next_request() { return ++m_requests; }
    void _newest_done(quint64 request, const LogBlock& block, const QString& error);
    void _older_done(quint64 request, const LogBlock& block, const QString& error);
    void _stream_started(quint64 request, std::shared_ptr<CommandStream> stream,
                         const QString& error);
    void _all_progress(quint64 request);
    void _all_ended(quint64 request, const StreamEnd& end);
    void _live_flush();
    void _live_ended(quint64 request, const StreamEnd& end);
    void _start_stream(quint64 request, const QString& command,
                       const std::shared_ptr<StreamState>& state);
    void _drop_block();

    std::shared_ptr<Mailbox<LogLoader>> m_mailbox;
    std::shared_ptr<SSHManager> m_connection;
    QString m_container;
    LogSpan m_span;
    bool m_loaded = false; // a newest load was shown
    quint64 m_requests = 0;
    quint64 m_block_request = 0;
    std::shared_ptr<CommandStream> m_all_stream;
    std::shared_ptr<StreamState> m_all_state;
    quint64 m_live_request = 0;
    std::shared_ptr<CommandStream> m_live_stream;
    std::shared_ptr<StreamState> m_live_state;
    QTimer m_live_timer; // gathers what follows into batches
};
