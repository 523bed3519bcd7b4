#pragma once

#include "core/ssh/ssh_manager.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ssh_internal {
struct StreamHandlers;
}

// How a streaming command ended: by itself (its exit code, where the server
// sent one) or because the connection went (`error` says so).
struct StreamEnd {
    std::optional<int> exit_code;
    QString error; // empty: the command ended by itself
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

    // Opens a channel on `ssh` and starts `command` there; throws a
    // ConnectionError when that fails (no connection, refused, no answer
    // within the keepalive interval). Waits for the server: never on the
    // GUI thread.
    static std::unique_ptr<CommandStream> start(const std::shared_ptr<SSHManager>& ssh,
                                                const QString& command, DataHandler on_data,
                                                EndHandler on_end);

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

private:
    explicit CommandStream(std::shared_ptr<ssh_internal::StreamHandlers> handlers);
    std::shared_ptr<ssh_internal::StreamHandlers> m_handlers;
};
