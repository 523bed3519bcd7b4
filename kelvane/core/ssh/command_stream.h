#pragma once

#include "core/ssh/ssh_manager.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace ssh_internal {
struct StreamHandlers;
}

// How a streaming command ended: by itself (its exit code, where the server
// sent one) or because the connection went (`error` says so).
struct StreamEnd {
    std::optional<int> exit_code;
    QString error; // empty: the command ended by itself
};

// A terminal on the server for what runs in a stream: what it prints and
// what it reads go through the terminal, as in an interactive login.
struct StreamTerminal {
    QByteArray type = QByteArrayLiteral("xterm-256color");
    int columns = 80;
    int rows = 24;
    // Variables asked for before what runs starts (the language, as
    // OpenSSH's client sends it); a server that does not accept one
    // (sshd's AcceptEnv) goes on without it.
    QList<std::pair<QByteArray, QByteArray>> environment;
};

// A command that runs for as long as it likes on a channel of its own on an
// existing connection (`docker events`, a log that is followed), its output
// handed over piece by piece as it arrives. Other commands go on running on
// the same connection meanwhile: whichever of them processes the server's
// packets passes this channel's pieces on, and a thread of the library's own
// does it while none runs.
//
// The command's input stays open for as long as the stream: a command can
// tell by its input ending that nobody listens any more.
//
// The handlers are called on that thread, or on the thread of a command that
// runs on the connection, with the connection held: they must be quick and
// must not touch the connection or this stream (hand the data on, e.g. with
// a queued call). After close() or the end handler, neither is called again.
class CommandStream {
public:
    using DataHandler = std::function<void(const QByteArray& data, bool is_stderr)>;
    using EndHandler = std::function<void(const StreamEnd& end)>;

    using Terminal = StreamTerminal;

    // Opens a channel on `ssh` and starts `command` there; throws a
    // ConnectionError when that fails (no connection, refused, no answer
    // within the keepalive interval). Waits for the server: never on the
    // GUI thread.
    static std::unique_ptr<CommandStream> start(const std::shared_ptr<SSHManager>& ssh,
                                                const QString& command, DataHandler on_data,
                                                EndHandler on_end);

    // `command` (empty: the login user's shell) with a terminal of
    // `terminal`'s size; otherwise as start(). Its output all comes as
    // standard output: the terminal joins the two.
    static std::unique_ptr<CommandStream> start_terminal(const std::shared_ptr<SSHManager>& ssh,
                                                         const QString& command,
                                                         const Terminal& terminal,
                                                         DataHandler on_data, EndHandler on_end);

    // close()
    ~CommandStream();
    CommandStream(const CommandStream&) = delete;
    CommandStream& operator=(const CommandStream&) = delete;

    // Asks the server to end the command (a TERM signal, which sudo passes
    // on to what it runs) and closes the channel. Returns at once, from any
    // thread but a handler's: the channel is taken down by the library's
    // thread when the connection is free; no handler is called after this
    // returns.
    void close();
    // Neither ended nor closed.
    bool is_open() const;

    // Sends `data` to what runs in the stream, after what was sent before.
    // Returns at once, from any thread but a handler's: it goes as the
    // connection is free and the server takes it (a large paste goes in
    // pieces as the server's window allows).
    void write(const QByteArray& data);
    // Tells the terminal its new size (a stream with a terminal only); the
    // program in it learns of it as from a window that was resized.
    void resize(int columns, int rows);
    // Bytes given to write() that have not gone to the server yet.
    qsizetype pending_input() const;

private:
    explicit CommandStream(std::shared_ptr<ssh_internal::StreamHandlers> handlers);
    static std::unique_ptr<CommandStream> _open(const std::shared_ptr<SSHManager>& ssh,
                                                const QString& command, const Terminal* terminal,
                                                DataHandler on_data, EndHandler on_end);
    std::shared_ptr<ssh_internal::StreamHandlers> m_handlers;
};
