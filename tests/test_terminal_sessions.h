#pragma once

#include "ui/terminal/terminal_screen.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>

// The environment both terminals' programs run in, whatever the test's own.
QStringList fixed_environment(const QString& home);

// A program on a pseudo-terminal of the test's own, its output fed into a
// TerminalScreen and the screen's answers written back, as the SSH channel
// will. Nothing runs in the background: reading happens inside the waits.
class PtySession {
public:
    PtySession(TerminalScreen& screen, const QString& dir, const QString& command);
    ~PtySession(); // ends the program's process group
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    bool started() const { return m_master >= 0; }
    // Reads and feeds until `done` holds (checked after each read) or
    // timeout_ms pass; then what `done` says.
    bool wait_for(const std::function<bool()>& done, int timeout_ms);
    // Reads until nothing came for quiet_ms, at most timeout_ms.
    bool settle(int quiet_ms, int timeout_ms);
    void write(const QByteArray& bytes);
    // The new size for the screen and the pty, which signals the program.
    void resize(int rows, int columns);

private:
    bool read_some(int timeout_ms);

    TerminalScreen& m_screen;
    int m_master = -1;
    pid_t m_pid = -1;
};

// A tmux server on a socket in a folder of the test's own (never the user's
// server), its one window running the same program at the same size.
class TmuxSession {
public:
    TmuxSession(const QString& dir, const QString& command, int rows, int columns);
    ~TmuxSession(); // kills the server
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return m_started; }
    QString error() const { return m_error; }
    // Output of a tmux command on this server (empty on failure).
    QByteArray tmux(const QStringList& args) const;
    QString format(const QString& format) const; // display-message -p
    // The visible lines, trailing blanks cut.
    QStringList lines() const;
    // The same with escapes for every cell's attributes, trailing blanks too.
    QStringList cells() const;
    // The scrollback, oldest first.
    QStringList history() const;
    bool wait_for(const std::function<bool()>& done, int timeout_ms) const;
    // Until two captures quiet_ms apart are the same, at most timeout_ms.
    bool settle(int quiet_ms, int timeout_ms) const;
    void send(const QByteArray& bytes) const;
    void resize(int rows, int columns) const;

private:
    QString m_socket;
    bool m_started = false;
    QString m_error;
};
