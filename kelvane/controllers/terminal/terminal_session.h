#pragma once

#include "core/mailbox.h"
#include "core/ssh/command_stream.h"

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>

#include <memory>
#include <mutex>

// What runs in a terminal tab: the login shell of a server, or a shell in
// one of its containers.
namespace terminal_command {

// The login user's shell: empty, the server starts it.
inline QString login_shell() { return QString(); }
// What a terminal asks the server to set, as OpenSSH's client does by
// default: the language and locale of `local` (LANG, LC_*), and that this
// terminal shows true colour (COLORTERM).
QList<std::pair<QByteArray, QByteArray>> terminal_environment(const QProcessEnvironment& local);
// A shell in the container `container_id` through the server's docker
// client (sudo unless the login user is root; it asks in the terminal
// where it wants a password): bash where the image has it, sh otherwise.
QString container_shell(const QString& container_id);
// The same with the mark its processes carry (KELVANE_SESSION=`marker`),
// by which they are ended when the terminal goes.
QString container_shell(const QString& container_id, const QString& marker);

} // namespace terminal_command

// One terminal on a channel of its own of a server's connection. Lives on
// the GUI thread; the channel opens on a thread of the global pool, and
// what the server sends comes back here in batches (output()), all that came
// in some milliseconds at once, however much that is. Input and resizes go at once and never wait
// for the server.
class TerminalSession : public QObject {
    Q_OBJECT

public:
    enum class State { Idle, Starting, Running, Ended };

    explicit TerminalSession(QObject* parent = nullptr);
    // Closes the channel (what runs in it gets a hangup); does not wait.
    ~TerminalSession() override;

    // Opens the channel with a terminal of `columns` x `rows` and starts
    // `command` (see terminal_command) in it. What ran before is closed.
    void start(std::shared_ptr<SSHManager> connection, const QString& command, int columns,
               int rows);
    // Closes the channel; ended() is not emitted for it.
    void stop();
    State state() const { return m_state; }

    void write(const QByteArray& data);
    void resize(int columns, int rows);

signals:
    void started();
    // What the program printed, in order.
    void output(const QByteArray& data);
    // It ended: by itself (`exit_code` where the server gave one; `error`
    // empty), or because the connection went or the channel never opened
    // (`error` says why).
    void ended(std::optional<int> exit_code, const QString& error);

private:
    struct Pending;
    void _opened(quint64 run, std::shared_ptr<CommandStream> stream, const QString& error);
    void _flush();
    void _finished(quint64 run, const StreamEnd& end);

    std::shared_ptr<Mailbox<TerminalSession>> m_mailbox;
    std::shared_ptr<Pending> m_pending;
    std::shared_ptr<CommandStream> m_stream;
    quint64 m_run = 0;
    State m_state = State::Idle;
    int m_columns = 80;
    int m_rows = 24;
    QByteArray m_early_input;       // typed before the channel was open
    std::optional<StreamEnd> m_end; // it ended; told once its output is out
    QTimer m_flush;                 // gathers output into batches
};
