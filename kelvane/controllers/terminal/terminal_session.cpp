#include "controllers/terminal/terminal_session.h"

#include "controllers/docker/docker_command.h"
#include "core/connection_error.h"
#include "core/text/shell_quote.h"

#include <QRandomGenerator>
#include <QThreadPool>

namespace terminal_command {

QList<std::pair<QByteArray, QByteArray>> terminal_environment(const QProcessEnvironment& local) {
    QList<std::pair<QByteArray, QByteArray>> set;
    QStringList names = local.keys();
    names.sort();
    for (const QString& name : std::as_const(names)) {
        if (name == QLatin1String("LANG") || name.startsWith(QLatin1String("LC_")))
            set.append({name.toUtf8(), local.value(name).toUtf8()});
    }
    set.append({QByteArrayLiteral("COLORTERM"), QByteArrayLiteral("truecolor")});
    return set;
}

QString container_shell(const QString& container_id) {
    return container_shell(container_id,
                           QString::number(QRandomGenerator::global()->generate64(), 16));
}

QString container_shell(const QString& container_id, const QString& marker) {
    const QString inner =
        QStringLiteral("if command -v bash >/dev/null 2>&1; then exec bash; else exec sh; fi");
    // What runs through `docker exec` outlives its client: when the terminal
    // goes (a hangup, or the channel's TERM), the processes that carry this
    // session's mark are hung up inside the container too.
    const QString mark = QStringLiteral("KELVANE_SESSION=") + marker;
    const QString hang_up =
        QStringLiteral("for p in /proc/[0-9]*; do if tr '\\000' '\\n' < \"$p/environ\" "
                       "2>/dev/null | grep -qx ") +
        shell_quote(mark) + QStringLiteral("; then kill -HUP \"${p#/proc/}\"; fi; done");
    const QString cleanup = QStringLiteral("${s:+sudo -n} docker exec -- ") +
                            shell_quote(container_id) + QStringLiteral(" sh -c ") +
                            shell_quote(hang_up) + QStringLiteral(" >/dev/null 2>&1");
    // Once, though the hangup and the TERM may both come.
    const QString script =
        docker_command::choose_sudo(true) + QStringLiteral("trap ") +
        shell_quote(QStringLiteral("trap - HUP TERM; ") + cleanup) +
        QStringLiteral(" HUP TERM\n$s docker exec -it -e TERM=xterm-256color -e ") +
        shell_quote(mark) + QStringLiteral(" -- ") + shell_quote(container_id) +
        QStringLiteral(" sh -c ") + shell_quote(inner) +
        QStringLiteral("\nr=$?\ntrap - HUP TERM\nexit $r\n");
    return QStringLiteral("sh -c ") + shell_quote(script);
}

} // namespace terminal_command

namespace {

// Output is handed to the GUI thread at most this often: a program that
// prints without pause costs one repaint per interval, not one per packet.
constexpr int FLUSH_MS = 8;

} // namespace

// What the stream's handler gathered for the GUI thread.
struct TerminalSession::Pending {
    std::mutex lock;
    QByteArray data;
    bool posted = false;
};

TerminalSession::TerminalSession(QObject* parent)
    : QObject(parent), m_mailbox(std::make_shared<Mailbox<TerminalSession>>(this)) {
    m_flush.setSingleShot(true);
    m_flush.setInterval(FLUSH_MS);
    connect(&m_flush, &QTimer::timeout, this, &TerminalSession::_flush);
}

TerminalSession::~TerminalSession() {
    m_mailbox->close();
    stop();
}

void TerminalSession::start(std::shared_ptr<SSHManager> connection, const QString& command,
                            int columns, int rows) {
    stop();
    const quint64 run = ++m_run;
    m_state = State::Starting;
    m_columns = std::max(1, columns);
    m_rows = std::max(1, rows);
    m_pending = std::make_shared<Pending>();
    m_early_input.clear();
    CommandStream::Terminal terminal;
    terminal.columns = m_columns;
    terminal.rows = m_rows;
    terminal.environment =
        terminal_command::terminal_environment(QProcessEnvironment::systemEnvironment());
    QThreadPool::globalInstance()->start(
        [mailbox = m_mailbox, pending = m_pending, connection, command, terminal, run] {
            std::shared_ptr<CommandStream> stream;
            QString error;
            try {
                stream = CommandStream::start_terminal(
                    connection, command, terminal,
                    [mailbox, pending](const QByteArray& data, bool) {
                        std::lock_guard guard(pending->lock);
                        pending->data.append(data);
                        if (std::exchange(pending->posted, true))
                            return;
                        mailbox->post([](TerminalSession* session) { session->m_flush.start(); });
                    },
                    [mailbox, run](const StreamEnd& end) {
                        mailbox->post(
                            [run, end](TerminalSession* session) { session->_finished(run, end); });
                    });
            } catch (const ConnectionError& e) {
                error = e.message();
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            mailbox->post([run, stream, error](TerminalSession* session) {
                session->_opened(run, stream, error);
            });
        });
}

void TerminalSession::_opened(quint64 run, std::shared_ptr<CommandStream> stream,
                              const QString& error) {
    if (run != m_run) {
        if (stream)
            stream->close();
        return;
    }
    if (!stream) {
        m_state = State::Ended;
        emit ended(std::nullopt, error);
        return;
    }
    // One that ended at once: its end came before this, or comes after it.
    if (m_state != State::Starting || !stream->is_open())
        return;
    // One that ended at once had its end posted after this.
    m_stream = std::move(stream);
    m_state = State::Running;
    // The size may have changed, and keys come, while it opened.
    m_stream->resize(m_columns, m_rows);
    if (!m_early_input.isEmpty())
        m_stream->write(std::exchange(m_early_input, QByteArray()));
    emit started();
}

void TerminalSession::_flush() {
    if (!m_pending)
        return;
    QByteArray data;
    {
        std::lock_guard guard(m_pending->lock);
        // All that came: the screen takes it a bounded amount at a time,
        // and the more it sees at once, the more it may pass over.
        data.swap(m_pending->data);
        m_pending->posted = false;
    }
    if (!data.isEmpty())
        emit output(data);
    // The end comes after the last of what it printed.
    if (m_end) {
        const StreamEnd end = *std::exchange(m_end, std::nullopt);
        m_stream.reset();
        m_state = State::Ended;
        emit ended(end.exit_code, end.error);
    }
}

void TerminalSession::_finished(quint64 run, const StreamEnd& end) {
    if (run != m_run)
        return;
    m_flush.stop();
    m_end = end;
    _flush();
}

void TerminalSession::stop() {
    ++m_run; // answers on their way are for the run before
    m_end.reset();
    m_flush.stop();
    if (m_stream)
        m_stream->close();
    m_stream.reset();
    m_pending.reset();
    if (m_state != State::Idle)
        m_state = State::Ended;
}

void TerminalSession::write(const QByteArray& data) {
    if (m_state == State::Running && m_stream)
        m_stream->write(data);
    else if (m_state == State::Starting)
        m_early_input.append(data);
}

void TerminalSession::resize(int columns, int rows) {
    if (columns <= 0 || rows <= 0 || (columns == m_columns && rows == m_rows))
        return;
    m_columns = columns;
    m_rows = rows;
    if (m_state == State::Running && m_stream)
        m_stream->resize(columns, rows);
}
