/*
 * Runs one shell command on two terminals so that their screens can be compared: a pseudo-terminal
 * whose output is fed into a TerminalScreen, and a private tmux server. Both get the same fixed
 * environment. On the pty side bytes are read only inside the waits and a blocked write, while the
 * screen's answers return through its output signal. On the tmux side queries and keys are
 * separate client runs against one socket, aimed at the session named case. Either constructor can
 * fail quietly, so started() has to be checked before use.
 */
#include "test_terminal_sessions.h"

#include "support/test_env.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcessEnvironment>

#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// HOME is the given folder, so programs do not pick up the user's own settings, and LESSHISTFILE=-
// keeps less from writing a history file.
QStringList fixed_environment(const QString& home) {
    return {QStringLiteral("TERM=xterm-256color"), QStringLiteral("LANG=C.UTF-8"),
            QStringLiteral("LC_ALL=C.UTF-8"),      QStringLiteral("HOME=") + home,
            QStringLiteral("PATH=/usr/bin:/bin"),  QStringLiteral("SHELL=/bin/sh"),
            QStringLiteral("LESSHISTFILE=-")};
}

PtySession::PtySession(TerminalScreen& screen, const QString& dir, const QString& command)
    : m_screen(screen) {
    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls.
    const QByteArray dir_bytes = dir.toLocal8Bit();
    // Owns the strings that envp points into, so it must stay alive and unchanged until execve.
    std::vector<QByteArray> env_strings;
    for (const QString& entry : fixed_environment(dir))
        env_strings.push_back(entry.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& entry : env_strings)
        envp.push_back(entry.data());
    // execve finds the end of the environment by this null pointer, as it does for argv.
    envp.push_back(nullptr);
    QByteArray sh = "sh", dash_c = "-c", script = command.toLocal8Bit();
    char* argv[] = {sh.data(), dash_c.data(), script.data(), nullptr};

    winsize size{};
    size.ws_row = static_cast<unsigned short>(screen.rows());
    size.ws_col = static_cast<unsigned short>(screen.columns());
    int master = -1;
    // The size is set before the program starts, so its first size query is already right. On
    // failure m_master stays -1, which started() reports.
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return;
    if (pid == 0) {
        // After fork the child leaves through _exit, which skips the exit handlers and stdio
        // buffers copied from the test.
        if (chdir(dir_bytes.constData()) != 0)
            _exit(126);
        execve("/bin/sh", argv, envp.data());
        _exit(127);
    }
    m_pid = pid;
    m_master = master;
    // Non-blocking, so that write() gets EAGAIN when the pty is full and can read instead of
    // hanging against a program that itself waits to be read.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Programs the test executes later, such as the tmux clients, do not inherit the master.
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    // The context is the screen, since this class is no QObject. The connection would therefore
    // outlive this object, and the destructor has to cut it.
    QObject::connect(&m_screen, &TerminalScreen::output, &m_screen,
                     [this](const QByteArray& bytes) { write(bytes); });
}

PtySession::~PtySession() {
    QObject::disconnect(&m_screen, &TerminalScreen::output, &m_screen, nullptr);
    if (m_pid > 0) {
        // The child leads a session of its own: its group is its pid.
        kill(-m_pid, SIGKILL);
        // Reaps the killed shell, so no zombie stays; SIGKILL cannot be ignored.
        waitpid(m_pid, nullptr, 0);
    }
    if (m_master >= 0)
        close(m_master);
}

// False stands for silence, an error or a finished program alike, so settle() takes a program that
// has ended for a quiet one.
bool PtySession::read_some(int timeout_ms) {
    pollfd fd{m_master, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0)
        return false;
    char buffer[4096];
    const ssize_t got = read(m_master, buffer, sizeof buffer);
    if (got <= 0)
        return false; // EIO once the program and its children are gone
    m_screen.feed(QByteArrayView(buffer, got));
    return true;
}

// The condition is tested before the first read, so one that already holds returns at once. Reads
// wait at most 50 ms, or what is left: at 14980 of 15000 ms, 20 ms.
bool PtySession::wait_for(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        const int left = timeout_ms - static_cast<int>(clock.elapsed());
        if (left <= 0)
            return false;
        read_some(std::min(left, 50));
    }
    return true;
}

// Any output restarts the quiet period: with quiet_ms 150 and output at 0, 100 and 200 ms, it
// returns true at about 350 ms.
bool PtySession::settle(int quiet_ms, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout_ms) {
        if (!read_some(quiet_ms))
            return true;
    }
    return false;
}

void PtySession::write(const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t put =
            ::write(m_master, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
        // errno is read right after the write, before another call can change it.
        if (put < 0 && errno == EAGAIN) {
            // The program reads slower than we type: let its output out.
            read_some(10);
            continue;
        }
        // Any other failure drops the remaining bytes without telling the caller.
        if (put <= 0)
            return;
        at += put;
    }
}

void PtySession::resize(int rows, int columns) {
    // The screen changes first, so what the program repaints on the size signal meets a screen of
    // the new size.
    m_screen.resize(rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(m_master, TIOCSWINSZ, &size);
}

TmuxSession::TmuxSession(const QString& dir, const QString& command, int rows, int columns)
    : m_socket(dir + QStringLiteral("/tmux.sock")) {
    // The lone semicolons separate tmux commands within one client call. The status line goes off
    // before the session exists, or it would take one of the rows. env -i drops the variables tmux
    // sets itself, TERM among them, so the program sees the same environment as on the pty.
    QStringList args = {QStringLiteral("start-server"),
                        QStringLiteral(";"),
                        QStringLiteral("set-option"),
                        QStringLiteral("-g"),
                        QStringLiteral("status"),
                        QStringLiteral("off"),
                        QStringLiteral(";"),
                        QStringLiteral("new-session"),
                        QStringLiteral("-d"),
                        QStringLiteral("-s"),
                        QStringLiteral("case"),
                        QStringLiteral("-x"),
                        QString::number(columns),
                        QStringLiteral("-y"),
                        QString::number(rows),
                        QStringLiteral("-c"),
                        dir,
                        QStringLiteral("--"),
                        QStringLiteral("env"),
                        QStringLiteral("-i")};
    args += fixed_environment(dir);
    args += {QStringLiteral("/bin/sh"), QStringLiteral("-c"), command};
    const ProcessOutput started =
        run_process(QStringLiteral("tmux"),
                    QStringList{QStringLiteral("-S"), m_socket, QStringLiteral("-f"),
                                QStringLiteral("/dev/null")} +
                        args,
                    QProcessEnvironment::systemEnvironment(), 10000);
    m_started = started.exit_code == 0;
    m_error = QString::fromLocal8Bit(started.err);
}

TmuxSession::~TmuxSession() {
    if (m_started)
        tmux({QStringLiteral("kill-server")});
}

// An empty result can also come from a command that succeeded and printed nothing.
QByteArray TmuxSession::tmux(const QStringList& args) const {
    const ProcessOutput out =
        run_process(QStringLiteral("tmux"), QStringList{QStringLiteral("-S"), m_socket} + args,
                    QProcessEnvironment::systemEnvironment(), 10000);
    return out.exit_code == 0 ? out.out : QByteArray();
}

QString TmuxSession::format(const QString& format) const {
    return QString::fromUtf8(tmux({QStringLiteral("display-message"), QStringLiteral("-p"),
                                   QStringLiteral("-t"), QStringLiteral("case"), format}))
        .trimmed();
}

namespace {

// The capture ends in a newline, so \"a\\nb\\n\" splits into a, b and an empty entry, which is
// removed. Blank rows before it stay, keeping the index equal to the row.
QStringList split_lines(const QByteArray& captured) {
    QStringList lines = QString::fromUtf8(captured).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        qsizetype end = line.size();
        while (end > 0 && line.at(end - 1) == QLatin1Char(' '))
            --end;
        line.truncate(end);
    }
    return lines;
}

} // namespace

QStringList TmuxSession::lines() const {
    return split_lines(tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"),
                             QStringLiteral("-t"), QStringLiteral("case")}));
}

// Does not go through split_lines(), which would cut trailing blanks that carry a background or
// another attribute.
QStringList TmuxSession::cells() const {
    QStringList lines =
        QString::fromUtf8(
            tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-e"),
                  QStringLiteral("-N"), QStringLiteral("-t"), QStringLiteral("case")}))
            .split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList TmuxSession::history() const {
    // tmux numbers history lines below zero, with -1 just above the screen: a size of 30 is
    // captured from -30 to -1. A failed query also reads as 0 and gives an empty list.
    const int size = format(QStringLiteral("#{history_size}")).toInt();
    if (size == 0)
        return {};
    return split_lines(tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"),
                             QStringLiteral("-t"), QStringLiteral("case"), QStringLiteral("-S"),
                             QString::number(-size), QStringLiteral("-E"), QStringLiteral("-1")}));
}

// Only sleeps between checks, since the tmux server reads its program's output by itself.
bool TmuxSession::wait_for(const std::function<bool()>& done, int timeout_ms) const {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        usleep(20000);
    }
    return true;
}

// Compares captures with attributes, so a change of colour alone also counts as movement.
bool TmuxSession::settle(int quiet_ms, int timeout_ms) const {
    QElapsedTimer clock;
    clock.start();
    QStringList last = cells();
    while (clock.elapsed() < timeout_ms) {
        usleep(static_cast<useconds_t>(quiet_ms) * 1000);
        const QStringList now = cells();
        if (now == last)
            return true;
        last = now;
    }
    return false;
}

void TmuxSession::send(const QByteArray& bytes) const {
    QStringList args = {QStringLiteral("send-keys"), QStringLiteral("-t"), QStringLiteral("case"),
                        QStringLiteral("-H")};
    // Bytes go as hexadecimal, so tmux does not take them for key names: ESC q becomes 1b 71. The
    // cast keeps bytes above 7f from turning negative.
    for (const char byte : bytes)
        args << QString::number(static_cast<unsigned char>(byte), 16);
    tmux(args);
}

void TmuxSession::resize(int rows, int columns) const {
    tmux({QStringLiteral("resize-window"), QStringLiteral("-t"), QStringLiteral("case"),
          QStringLiteral("-x"), QString::number(columns), QStringLiteral("-y"),
          QString::number(rows)});
}
