// The terminal tab against the test sshd on loopback, in one line:
//   terminal cat_20mb_ms=… tmux_ms=… keystroke_echo_ms=…
//
// cat_20mb_ms: a shown TerminalTab of 120x40 cells (offscreen platform) on
// the login shell; from writing `cat <20 MB file>; printf <marker>` into
// its session until the marker is a line of its screen and the widget has
// painted it (a last repaint() once it is there). Best of 3, in turns with
// tmux_ms after one run of each to warm up.
//
// tmux_ms: the same file through OpenSSH's client inside tmux at the same
// size (a private server: -L kelvane-bench-<pid>, -f /dev/null, no status
// line, history 10000 lines as our scrollback), its connection already up
// through a ControlMaster as ours is: from `tmux new-session -d -x 120 -y 40
// "ssh … 'cat <file>; echo <marker>'; tmux wait-for -S <channel>"` until
// `tmux wait-for <channel>` returns; capture-pane checks afterwards that the
// marker is in the pane. Beside it, not in the line: the same with a
// terminal on the server too (ssh -tt, as ours has one) and without the
// ControlMaster (a whole login each time). Best of 3 each.
//
// The lines before the figures say where our time goes: the channel alone
// (the data handler on the library's thread), TerminalSession alone (its
// 8 ms batches on the GUI thread), libvterm fed the same batches, painting,
// and the GUI thread's own CPU time; also the GUI's longest stall.
//
// keystroke_echo_ms: in the same shell, `cat > /dev/null` (the server's
// terminal echoes, stty echo); one character at a time as a key press on
// the widget, until it is on the screen and painted. Median of 50, after 5.
//
// The usual stack: the screen hands libvterm its input in pieces (libvterm
// 0.1.4 takes some 4 bytes of stack for each byte of one write). The screen
// passes over plain text nobody could see (TerminalScreen::feed()); how much
// it passed over is said beside the figures, and the same batches given to
// libvterm whole are timed too.
//
// Not a test: it prints figures and fails only when something does not work
// at all. What it starts (sshd, the ControlMaster, the tmux server and what
// runs in it) it ends, also when it gives up half-way, is interrupted, hits a
// fatal error or crashes.
#include "bench_run.h"
#include "best_ms.h"
#include "openssh_master.h"
#include "stall_watch.h"
#include "support/server_fixture.h"
#include "support/ssh_test_server.h"
#include "support/test_env.h"

#include "controllers/terminal/terminal_session.h"
#include "core/ssh/command_stream.h"
#include "ui/terminal/terminal_screen.h"
#include "ui/terminal/terminal_tab.h"
#include "ui/terminal/terminal_widget.h"
#include "ui/terminal/vterm_guard.h"

#include <vterm.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int COLUMNS = 120;
constexpr int ROWS = 40;
constexpr int RUNS = 3;
constexpr qint64 FILE_BYTES = 20LL * 1024 * 1024;
constexpr int LINE_CHARS = 100; // printable, then the line end
constexpr int KEYSTROKES = 50;
constexpr int WARM_KEYSTROKES = 5;
constexpr int CAT_TIMEOUT_MS = 120000;

// What a crash ends on its way out, with what is safe in a signal handler
// (kill, unlink, fork, execve, waitpid): the processes this program started,
// the tmux socket and the temporary folders (through rm).
enum CrashSlot { CRASH_SSHD, CRASH_MASTER, CRASH_TMUX, CRASH_SLOTS };
enum CrashDir { DIR_HOME, DIR_SSHD, DIR_DATA, CRASH_DIRS };
constexpr size_t PATH_ROOM = 512;
volatile pid_t g_crash_pids[CRASH_SLOTS] = {};
char g_crash_socket[PATH_ROOM] = {};
char g_crash_dirs[CRASH_DIRS][PATH_ROOM] = {};

void remember_path(char* slot, const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= qsizetype(PATH_ROOM))
        return;
    std::copy(bytes.begin(), bytes.end(), slot);
    slot[bytes.size()] = 0;
}

void on_crash(int signal_number) {
    for (int i = 0; i < CRASH_SLOTS; ++i)
        if (g_crash_pids[i] > 1)
            ::kill(g_crash_pids[i], SIGTERM);
    if (g_crash_socket[0])
        ::unlink(g_crash_socket);
    static char rm[] = "rm";
    static char flags[] = "-rf";
    static char separator[] = "--";
    char* argv[4 + CRASH_DIRS] = {rm, flags, separator};
    int argc = 3;
    for (auto& dir : g_crash_dirs)
        if (dir[0])
            argv[argc++] = dir;
    if (argc > 3) {
        char* no_environment[] = {nullptr};
        const pid_t child = ::fork();
        if (child == 0) {
            ::execve("/bin/rm", argv, no_environment);
            ::_exit(127);
        }
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// On a stack of its own: the crash may be the stack's.
void catch_crashes() {
    static std::vector<char> room(1 << 16);
    stack_t alternate{};
    alternate.ss_sp = room.data();
    alternate.ss_size = room.size();
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_handler = on_crash;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(s, &action, nullptr);
}
QString g_stack_note; // the GUI thread's stack limit, for the report
void on_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    pass_message_on(type, context, text);
}

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

double elapsed_ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

QString quoted(const QString& text) {
    QString inner = text;
    inner.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

// Lines of LINE_CHARS printable characters: a number, then text that
// shifts from line to line.
QByteArray text_file(qint64 bytes) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ "
                                   "0123456789 .,;:-_=+*/()[]{}<>!?#%&@~^|";
    const int letters = static_cast<int>(sizeof alphabet) - 1;
    QByteArray text;
    text.reserve(bytes + LINE_CHARS + 1);
    for (int line = 0; text.size() < bytes; ++line) {
        QByteArray row = QByteArray::number(line).rightJustified(8, '0') + ' ';
        for (int i = static_cast<int>(row.size()); i < LINE_CHARS; ++i)
            row += alphabet[(line * 7 + i) % letters];
        text += row;
        text += '\n';
    }
    return text;
}

// Finds `marker` in data that comes in pieces, cut anywhere.
class MarkerSearch {
public:
    explicit MarkerSearch(QByteArray marker) : m_marker(std::move(marker)) {}
    bool feed(const QByteArray& data) {
        if (m_found)
            return true;
        const QByteArray joint = m_tail + data.left(m_marker.size());
        m_found = joint.contains(m_marker) || data.contains(m_marker);
        m_tail = (m_tail + data.right(m_marker.size())).right(m_marker.size());
        return m_found;
    }

private:
    QByteArray m_marker;
    QByteArray m_tail;
    bool m_found = false;
};

bool on_screen(const TerminalScreen& screen, const QString& line) {
    for (int row = screen.rows() - 1; row >= 0; --row)
        if (screen.line_text(row) == line)
            return true;
    return false;
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// A tmux server of this program's own, never the user's: its own socket
// name, no configuration file. An idle session keeps it up between runs.
class PrivateTmux {
public:
    PrivateTmux() : m_name(QStringLiteral("kelvane-bench-%1").arg(::getpid())) {}
    ~PrivateTmux() { stop(); }
    PrivateTmux(const PrivateTmux&) = delete;
    PrivateTmux& operator=(const PrivateTmux&) = delete;

    QString name() const { return m_name; }

    bool start(QString* error) {
        const ProcessOutput started =
            run_process(QStringLiteral("tmux"),
                        {QStringLiteral("-L"),
                         m_name,
                         QStringLiteral("-f"),
                         QStringLiteral("/dev/null"),
                         QStringLiteral("new-session"),
                         QStringLiteral("-d"),
                         QStringLiteral("-s"),
                         QStringLiteral("idle"),
                         QStringLiteral("-x"),
                         QString::number(COLUMNS),
                         QStringLiteral("-y"),
                         QString::number(ROWS),
                         QStringLiteral("exec cat"),
                         QStringLiteral(";"),
                         QStringLiteral("set-option"),
                         QStringLiteral("-g"),
                         QStringLiteral("status"),
                         QStringLiteral("off"),
                         QStringLiteral(";"),
                         QStringLiteral("set-option"),
                         QStringLiteral("-g"),
                         QStringLiteral("history-limit"),
                         QString::number(TerminalScreen::DEFAULT_SCROLLBACK),
                         QStringLiteral(";"),
                         QStringLiteral("set-option"),
                         QStringLiteral("-g"),
                         QStringLiteral("remain-on-exit"),
                         QStringLiteral("on")},
                        QProcessEnvironment::systemEnvironment(), 10000);
        m_started = true; // whatever it said, a server may run now
        const QStringList about =
            QString::fromUtf8(
                tmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                      QStringLiteral("idle"), QStringLiteral("#{pid} #{socket_path}")})
                    .out.trimmed())
                .split(QLatin1Char(' '));
        m_pid = about.value(0).toLongLong();
        m_socket = about.value(1);
        g_crash_pids[CRASH_TMUX] = static_cast<pid_t>(m_pid);
        remember_path(g_crash_socket, m_socket);
        if (started.exit_code != 0 || m_pid <= 1) {
            *error = QStringLiteral("tmux did not start: ") + QString::fromLocal8Bit(started.err);
            return false;
        }
        return true;
    }

    ProcessOutput tmux(const QStringList& args, int timeout_ms = 10000) const {
        return run_process(QStringLiteral("tmux"), QStringList{QStringLiteral("-L"), m_name} + args,
                           QProcessEnvironment::systemEnvironment(), timeout_ms);
    }

    // Ends the server and what runs in it, and removes its socket (the
    // server leaves it); whether the server went by itself.
    bool stop() {
        if (!m_started)
            return true;
        m_started = false;
        tmux({QStringLiteral("kill-server")});
        bool gone = true;
        if (m_pid > 1) {
            for (int i = 0; i < 300 && !process_gone(m_pid); ++i)
                QThread::msleep(10);
            gone = process_gone(m_pid);
        }
        kill_now();
        return gone;
    }

    // For a fatal error: the server ends what runs in it on a TERM.
    void kill_now() {
        if (m_pid > 1 && !process_gone(m_pid))
            ::kill(static_cast<pid_t>(m_pid), SIGTERM);
        m_pid = 0;
        g_crash_pids[CRASH_TMUX] = 0;
        if (!m_socket.isEmpty())
            QFile::remove(m_socket);
        g_crash_socket[0] = 0;
    }

private:
    QString m_name;
    QString m_socket;
    qint64 m_pid = 0;
    bool m_started = false;
};

struct CatRun {
    double ms = -1;
    qint64 stall_ms = 0;
    double gui_cpu_ms = 0;
    int batches = 0;
    qint64 bytes = 0;
    qint64 largest_batch = 0;
    qint64 passed_over = 0;
    int paints = 0;
};

// ---- ours: the file through the tab

CatRun cat_in_tab(TerminalTab& tab, PaintCounter& paints, const QString& file, int n,
                  QList<QByteArray>* capture, QString* error) {
    const QString marker = QStringLiteral("kelvane-done-%1").arg(n);
    const QByteArray command = "cat " + quoted(file).toUtf8() + "; printf 'kelvane-done-%s\\n' " +
                               QByteArray::number(n) + "\n";
    CatRun run;
    QEventLoop loop;
    bool found = false;
    QObject scope; // the connections below end with it
    // After the widget's own slots, which connected first.
    QObject::connect(tab.screen, &TerminalScreen::changed, &scope, [&] {
        if (!found && on_screen(*tab.screen, marker)) {
            found = true;
            loop.quit();
        }
    });
    QObject::connect(tab.session, &TerminalSession::output, &scope, [&](const QByteArray& data) {
        ++run.batches;
        run.bytes += data.size();
        run.largest_batch = std::max<qint64>(run.largest_batch, data.size());
        if (capture)
            capture->append(data);
    });
    StallWatch stalls;
    const int paints_before = paints.count;
    const qint64 passed_before = tab.screen->passed_over();
    stalls.start();
    const double cpu_before = thread_cpu_ms();
    QElapsedTimer t;
    t.start();
    tab.session->write(command);
    const bool done = run_loop(loop, CAT_TIMEOUT_MS);
    tab.view->viewport()->repaint();
    run.ms = elapsed_ms(t);
    run.gui_cpu_ms = thread_cpu_ms() - cpu_before;
    stalls.stop();
    run.stall_ms = stalls.worst();
    run.paints = paints.count - paints_before;
    run.passed_over = tab.screen->passed_over() - passed_before;
    if (!done || !found) {
        *error =
            g_interrupted
                ? QStringLiteral("interrupted")
                : QStringLiteral("the marker did not come within %1 s").arg(CAT_TIMEOUT_MS / 1000);
        run.ms = -1;
    }
    return run;
}

// ---- tmux: the file through OpenSSH's client in a pane of the same size

double cat_in_tmux(PrivateTmux& tmux, const OpenSshMaster& ssh, bool through_master, bool terminal,
                   const QString& file, int n, QString* error) {
    const QString marker = QStringLiteral("kelvane-done-%1").arg(n);
    const QString session = QStringLiteral("run%1").arg(n);
    const QString channel = QStringLiteral("done-%1").arg(n);
    QStringList words;
    for (const QString& arg : ssh.arguments(through_master, terminal))
        words << quoted(arg);
    const QString command =
        QStringLiteral("ssh ") + words.join(QLatin1Char(' ')) + QLatin1Char(' ') +
        quoted(QStringLiteral("cat ") + quoted(file) + QStringLiteral("; echo ") + marker) +
        QStringLiteral("; tmux wait-for -S ") + channel;
    QElapsedTimer t;
    t.start();
    const ProcessOutput started =
        tmux.tmux({QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"),
                   session, QStringLiteral("-x"), QString::number(COLUMNS), QStringLiteral("-y"),
                   QString::number(ROWS), command});
    const ProcessOutput waited =
        started.exit_code == 0 ? tmux.tmux({QStringLiteral("wait-for"), channel}, CAT_TIMEOUT_MS)
                               : ProcessOutput{};
    const double ms = elapsed_ms(t);
    // Afterwards, untimed: the pane (kept by remain-on-exit) holds the
    // marker and has the size.
    const QString pane =
        QString::fromUtf8(tmux.tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"),
                                     QStringLiteral("-t"), session})
                              .out);
    const QString size = QString::fromUtf8(
        tmux.tmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                   session, QStringLiteral("#{pane_width}x#{pane_height}")})
            .out.trimmed());
    tmux.tmux({QStringLiteral("kill-session"), QStringLiteral("-t"), session});
    const bool marked = pane.split(QLatin1Char('\n')).contains(marker);
    const QString wanted = QStringLiteral("%1x%2").arg(COLUMNS).arg(ROWS);
    if (started.exit_code != 0 || waited.exit_code != 0 || !marked || size != wanted) {
        *error = QStringLiteral("tmux run %1: started %2 (%3), waited %4, marker %5, pane %6: %7")
                     .arg(n)
                     .arg(started.exit_code)
                     .arg(QString::fromLocal8Bit(started.err).trimmed())
                     .arg(waited.exit_code)
                     .arg(marked ? "there" : "missing")
                     .arg(size)
                     .arg(pane.trimmed().right(300));
        return -1;
    }
    return ms;
}

// ---- where the time goes

// The channel alone: a terminal stream with the login shell, the marker
// looked for in its data handler on the library's thread.
double cat_on_channel(const std::shared_ptr<SSHManager>& connection, const QString& file, int runs,
                      QString* error) {
    std::mutex lock;
    std::condition_variable changed;
    QByteArray marker;
    std::unique_ptr<MarkerSearch> search;
    bool found = false;
    bool any = false;
    std::unique_ptr<CommandStream> stream;
    QString open_error;
    std::thread opener([&] {
        try {
            StreamTerminal terminal;
            terminal.columns = COLUMNS;
            terminal.rows = ROWS;
            stream = CommandStream::start_terminal(
                connection, terminal_command::login_shell(), terminal,
                [&](const QByteArray& data, bool) {
                    std::lock_guard guard(lock);
                    any = true;
                    if (search && !found && search->feed(data)) {
                        found = true;
                        changed.notify_all();
                    }
                },
                [&](const StreamEnd&) {
                    std::lock_guard guard(lock);
                    found = true; // ends the wait, found or not
                    changed.notify_all();
                });
        } catch (const std::exception& e) {
            open_error = QString::fromUtf8(e.what());
        }
    });
    opener.join();
    if (!stream) {
        *error = QStringLiteral("no channel: ") + open_error;
        return -1;
    }
    // The shell's prompt, then quiet.
    wait_for(
        [&] {
            std::lock_guard guard(lock);
            return any;
        },
        10000);
    QThread::msleep(300);
    std::vector<double> times;
    for (int n = 1; n <= runs && !g_interrupted; ++n) {
        marker = "kelvane-done-" + QByteArray::number(n) + "\r\n";
        {
            std::lock_guard guard(lock);
            search = std::make_unique<MarkerSearch>(marker);
            found = false;
        }
        QElapsedTimer t;
        t.start();
        stream->write("cat " + quoted(file).toUtf8() + "; printf 'kelvane-done-%s\\n' " +
                      QByteArray::number(n) + "\n");
        std::unique_lock guard(lock);
        const bool ok = changed.wait_for(guard, std::chrono::milliseconds(CAT_TIMEOUT_MS),
                                         [&] { return found; });
        if (!ok || !stream->is_open()) {
            *error = QStringLiteral("the channel's run %1 did not end with the marker").arg(n);
            break;
        }
        times.push_back(elapsed_ms(t));
    }
    stream->close();
    return error->isEmpty() ? minimum(times) : -1;
}

// TerminalSession alone, without a screen: its batches on the GUI thread.
double cat_in_session(const std::shared_ptr<SSHManager>& connection, const QString& file, int runs,
                      QString* error) {
    TerminalSession session;
    bool any = false;
    QString ended;
    std::unique_ptr<MarkerSearch> search;
    QEventLoop loop;
    QObject::connect(&session, &TerminalSession::output, &loop, [&](const QByteArray& data) {
        any = true;
        if (search && search->feed(data))
            loop.quit();
    });
    QObject::connect(&session, &TerminalSession::ended, &loop,
                     [&](std::optional<int>, const QString& why) {
                         ended = why.isEmpty() ? QStringLiteral("the shell ended") : why;
                         loop.quit();
                     });
    session.start(connection, terminal_command::login_shell(), COLUMNS, ROWS);
    wait_for([&] { return any || !ended.isEmpty(); }, 10000);
    QTest::qWait(300);
    std::vector<double> times;
    for (int n = 1; n <= runs && !g_interrupted && ended.isEmpty(); ++n) {
        search = std::make_unique<MarkerSearch>("kelvane-done-" + QByteArray::number(n) + "\r\n");
        QElapsedTimer t;
        t.start();
        session.write("cat " + quoted(file).toUtf8() + "; printf 'kelvane-done-%s\\n' " +
                      QByteArray::number(n) + "\n");
        if (!run_loop(loop, CAT_TIMEOUT_MS) || !ended.isEmpty()) {
            *error = QStringLiteral("the session's run %1: %2")
                         .arg(n)
                         .arg(ended.isEmpty() ? QStringLiteral("no marker") : ended);
            break;
        }
        times.push_back(elapsed_ms(t));
    }
    session.stop();
    return error->isEmpty() ? minimum(times) : -1;
}

// OpenSSH's client alone, `cat` into a pipe this program reads.
double cat_openssh(const OpenSshMaster& ssh, bool through_master, const QString& file, int runs,
                   QString* error) {
    return best_ms(runs, [&] {
        const ProcessOutput out = run_process(
            QStringLiteral("ssh"),
            ssh.arguments(through_master, false) << QStringLiteral("cat ") + quoted(file),
            QProcessEnvironment::systemEnvironment(), CAT_TIMEOUT_MS);
        if (out.exit_code != 0 || out.out.size() < FILE_BYTES)
            *error = QStringLiteral("ssh cat: %1 bytes, %2")
                         .arg(out.out.size())
                         .arg(QString::fromLocal8Bit(out.err).trimmed());
    });
}

// libvterm alone, its screen set up as TerminalScreen sets it up (UTF-8,
// damage merged over the screen, the alternate screen allowed), fed the same
// batches; with a scrollback callback that keeps nothing, or with none.
double vterm_alone_ms(const QList<QByteArray>& batches, bool pushline) {
    static constexpr VTermScreenCallbacks none = {};
    static constexpr VTermScreenCallbacks drop = {
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        [](int, const VTermScreenCell*, void*) { return 1; },
        nullptr};
    return best_ms(RUNS, [&] {
        VTerm* vt = vterm_new(ROWS, COLUMNS);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_set_callbacks(screen, pushline ? &drop : &none, nullptr);
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCREEN);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        // In pieces, as the screen gives them: one write of megabytes
        // overflows the stack.
        constexpr qsizetype PIECE = 64 * 1024;
        for (const QByteArray& b : batches) {
            for (qsizetype at = 0; at < b.size(); at += PIECE)
                vterm_input_write(vt, b.constData() + at,
                                  static_cast<size_t>(std::min(PIECE, b.size() - at)));
            vterm_screen_flush_damage(screen);
        }
        vterm_free(vt);
    });
}

// ---- keystrokes

struct Echo {
    double ms = -1;
    double arrived_ms = -1; // the echo's batch on the GUI thread
};

Echo echo_once(TerminalTab& tab, char key, int row, const QString& typed) {
    Echo echo;
    QEventLoop loop;
    bool done = false;
    QObject scope;
    QElapsedTimer t;
    QObject::connect(tab.session, &TerminalSession::output, &scope, [&] {
        if (echo.arrived_ms < 0)
            echo.arrived_ms = elapsed_ms(t);
    });
    QObject::connect(tab.screen, &TerminalScreen::changed, &scope, [&] {
        if (!done && tab.screen->line_text(row) == typed) {
            done = true;
            loop.quit();
        }
    });
    t.start();
    QTest::keyClick(tab.view, key);
    const bool ok = done || run_loop(loop, 5000);
    tab.view->viewport()->repaint();
    echo.ms = ok ? elapsed_ms(t) : -1;
    return echo;
}

struct Figures {
    double ours_ms = -1, tmux_ms = -1, echo_ms = -1;
};

int run(SshTestServer& server) {
    QString why;
    if (!server.start(&why)) {
        std::printf("terminal: skipped (%s)\n", qPrintable(why));
        return 0;
    }
    g_crash_pids[CRASH_SSHD] = static_cast<pid_t>(server.pid());
    remember_path(g_crash_dirs[DIR_SSHD], server.dir());
    const QString key = server.make_client_key();
    QTemporaryDir data;
    if (!data.isValid()) {
        std::printf("terminal: no temporary folder\n");
        return 1;
    }
    remember_path(g_crash_dirs[DIR_DATA], data.path());
    OpenSshMaster ssh(server.host(), server.port(), server.login_user(), key, data.path());
    PrivateTmux tmux;
    const FatalStop fatal_stop([&] {
        tmux.kill_now();
        ssh.kill_now();
        g_crash_pids[CRASH_MASTER] = 0;
        server.stop();
        g_crash_pids[CRASH_SSHD] = 0;
    });

    // The file, readable by the login user (this machine's sshd runs as us,
    // but the folder is opened for anybody all the same).
    const QString file = data.path() + QStringLiteral("/text-20mb.txt");
    QFile::setPermissions(data.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther);
    const QByteArray text = text_file(FILE_BYTES);
    write_file_bytes(file, text);
    const qsizetype lines = text.count('\n');

    auto connection =
        std::make_shared<SSHManager>(SSHConfig(server.host(), server.port(), server.login_user(),
                                               key, std::nullopt, 10, AuthMethod::KEY_FILE));
    const QString connect_failed = connect_error(*connection);
    if (!connect_failed.isEmpty()) {
        std::printf("terminal: cannot log in to the test sshd: %s\n", qPrintable(connect_failed));
        return 1;
    }

    // The tab as a window of its own, at 120x40 cells.
    TerminalTab tab(connection, terminal_command::login_shell(), QStringLiteral("bench"));
    tab.show();
    if (!QTest::qWaitForWindowExposed(&tab)) {
        std::printf("terminal: the tab was not shown\n");
        return 1;
    }
    const QSize cell = tab.view->cell_size();
    const QSize around = tab.size() - tab.view->viewport()->size();
    tab.resize(COLUMNS * cell.width() + around.width(), ROWS * cell.height() + around.height());
    if (!wait_for([&] { return tab.screen->rows() == ROWS && tab.screen->columns() == COLUMNS; },
                  5000)) {
        std::printf("terminal: the screen is %dx%d, not %dx%d\n", tab.screen->columns(),
                    tab.screen->rows(), COLUMNS, ROWS);
        return 1;
    }
    PaintCounter paints;
    tab.view->viewport()->installEventFilter(&paints);
    tab.start();
    if (!wait_for(
            [&] {
                return tab.session->state() == TerminalSession::State::Running &&
                       !tab.screen->line_text(tab.screen->cursor().y()).isEmpty();
            },
            15000)) {
        std::printf("terminal: the login shell did not start\n");
        return 1;
    }
    tab.session->write("stty echo\n");
    QTest::qWait(300);

    const bool master_up = tmux.start(&why) && ssh.start(&why);
    g_crash_pids[CRASH_MASTER] = static_cast<pid_t>(ssh.pid());
    if (!master_up) {
        std::printf("terminal: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("input: %.1f MB in %lld lines of %d printable characters; terminal %dx%d cells "
                "(cell %dx%d px), offscreen; tmux %s (server %s), ssh through a ControlMaster "
                "unless said\n",
                text.size() / 1048576.0, static_cast<long long>(lines), LINE_CHARS, COLUMNS, ROWS,
                cell.width(), cell.height(), qPrintable(tmux.name()),
                qPrintable(QString::fromUtf8(
                    run_process(QStringLiteral("tmux"), {QStringLiteral("-V")}).out.trimmed())));
    std::fflush(stdout);

    Figures figures;
    // One of each to warm up (ours keeps what the session handed over), then
    // in turns.
    int n = 0;
    QList<QByteArray> batches;
    CatRun warm = cat_in_tab(tab, paints, file, ++n, &batches, &why);
    if (warm.ms < 0 || cat_in_tmux(tmux, ssh, true, false, file, ++n, &why) < 0) {
        std::printf("terminal: %s\n", qPrintable(why));
        return 1;
    }
    std::vector<CatRun> ours;
    std::vector<double> theirs;
    for (int i = 0; i < RUNS && !g_interrupted; ++i) {
        ours.push_back(cat_in_tab(tab, paints, file, ++n, nullptr, &why));
        theirs.push_back(cat_in_tmux(tmux, ssh, true, false, file, ++n, &why));
        if (ours.back().ms < 0 || theirs.back() < 0) {
            std::printf("terminal: %s\n", qPrintable(why));
            return 1;
        }
    }
    if (g_interrupted)
        return 1;
    const auto best = std::min_element(
        ours.begin(), ours.end(), [](const CatRun& a, const CatRun& b) { return a.ms < b.ms; });
    qint64 worst_stall = 0;
    for (const CatRun& r : ours)
        worst_stall = std::max(worst_stall, r.stall_ms);
    figures.ours_ms = best->ms;
    figures.tmux_ms = minimum(theirs);
    std::printf("cat: Kelvane best %.1f ms (runs", figures.ours_ms);
    for (const CatRun& r : ours)
        std::printf(" %.1f", r.ms);
    std::printf("), tmux best %.1f ms (runs", figures.tmux_ms);
    for (double ms : theirs)
        std::printf(" %.1f", ms);
    std::printf("); ratio %.2f (target <= 1.00)\n", figures.ours_ms / figures.tmux_ms);
    std::printf("  tmux timed from `new-session` until `wait-for` returned (the pane's command "
                "signals once ssh ended); capture-pane afterwards found the marker each time\n");
    qint64 largest = warm.largest_batch;
    for (const CatRun& r : ours)
        largest = std::max(largest, r.largest_batch);
    std::printf("  stack of the GUI thread %s; the largest batch TerminalSession handed the "
                "screen was %.2f MB (libvterm gets it in pieces of 64 KiB); the screen passed "
                "over %.1f MB of %.1f MB unseen (best run)\n",
                qPrintable(g_stack_note), largest / 1048576.0, best->passed_over / 1048576.0,
                best->bytes / 1048576.0);
    std::printf("  GUI during the cat: max_stall_ms=%lld (worst of the %d runs; 10 ms timer), "
                "%d paints, %d batches of on average %.0f KB from the session, GUI thread CPU "
                "%.0f ms of %.0f ms (best run)\n",
                static_cast<long long>(worst_stall), RUNS, best->paints, best->batches,
                best->batches ? best->bytes / 1024.0 / best->batches : 0.0, best->gui_cpu_ms,
                best->ms);
    std::fflush(stdout);

    // The other ways of tmux: a terminal on the server too, and without
    // the master.
    std::vector<double> tt, direct;
    cat_in_tmux(tmux, ssh, true, true, file, ++n, &why);
    cat_in_tmux(tmux, ssh, false, false, file, ++n, &why);
    for (int i = 0; i < RUNS && why.isEmpty() && !g_interrupted; ++i) {
        tt.push_back(cat_in_tmux(tmux, ssh, true, true, file, ++n, &why));
        direct.push_back(cat_in_tmux(tmux, ssh, false, false, file, ++n, &why));
    }
    if (!why.isEmpty() || g_interrupted) {
        std::printf("terminal: %s\n", g_interrupted ? "interrupted" : qPrintable(why));
        return 1;
    }
    std::printf("  tmux otherwise (best of %d): ssh -tt (a terminal on the server, as ours) %.1f "
                "ms, ratio %.2f; without the ControlMaster (a whole login each run, the plain "
                "command) %.1f ms, ratio %.2f\n",
                RUNS, minimum(tt), figures.ours_ms / minimum(tt), minimum(direct),
                figures.ours_ms / minimum(direct));
    std::fflush(stdout);

    // Where ours goes.
    const double channel_ms = cat_on_channel(connection, file, RUNS, &why);
    const double session_ms = why.isEmpty() ? cat_in_session(connection, file, RUNS, &why) : -1;
    const double openssh_ms = why.isEmpty() ? cat_openssh(ssh, true, file, RUNS, &why) : -1;
    if (!why.isEmpty() || g_interrupted) {
        std::printf("terminal: %s\n", g_interrupted ? "interrupted" : qPrintable(why));
        return 1;
    }
    qint64 captured = 0;
    for (const QByteArray& b : std::as_const(batches))
        captured += b.size();
    const double feed_ms = best_ms(RUNS, [&] {
        TerminalScreen screen(ROWS, COLUMNS);
        for (const QByteArray& b : std::as_const(batches))
            screen.feed(b);
    });
    const double whole_ms = best_ms(RUNS, [&] {
        TerminalScreen screen(ROWS, COLUMNS);
        screen.set_pass_over_unseen(false);
        for (const QByteArray& b : std::as_const(batches))
            screen.feed(b);
    });
    const double no_scrollback_ms = best_ms(RUNS, [&] {
        TerminalScreen screen(ROWS, COLUMNS);
        screen.set_pass_over_unseen(false);
        screen.set_scrollback_capacity(0);
        for (const QByteArray& b : std::as_const(batches))
            screen.feed(b);
    });
    const double guard_ms = best_ms(RUNS, [&] {
        VtermGuard guard;
        for (const QByteArray& b : std::as_const(batches))
            guard.take(b);
    });
    const double vterm_ms = vterm_alone_ms(batches, true);
    const double vterm_bare_ms = vterm_alone_ms(batches, false);
    // A full screen of the file's lines, as the cat leaves it.
    constexpr int PAINTS = 200;
    const double paint_ms = best_ms(PAINTS, [&] { tab.view->viewport()->repaint(); });
    std::printf("where (best of %d): the channel alone (marker seen in the data handler on the "
                "library's thread) %.1f ms; TerminalSession alone (its 8 ms batches on the GUI "
                "thread, no screen) %.1f ms; OpenSSH's client alone, multiplexed, into a pipe "
                "%.1f ms\n",
                RUNS, channel_ms, session_ms, openssh_ms);
    std::printf("  TerminalScreen::feed of the same %lld batches, %.1f MB, no widget: %.1f ms; "
                "one paint of the full screen %.2f ms (x %d paints of the best run = %.0f ms)\n",
                static_cast<long long>(batches.size()), captured / 1048576.0, feed_ms, paint_ms,
                best->paints, paint_ms * best->paints);
    std::printf(
        "  the same with every byte given to libvterm %.1f ms; of that: libvterm alone (its screen as TerminalScreen sets it up, a "
        "scrollback callback that keeps nothing) %.1f ms, without a scrollback callback "
        "%.1f ms; TerminalScreen with scrollback 0 %.1f ms; VtermGuard alone %.1f "
        "ms; so TerminalScreen's own share %.1f ms of which the scrollback %.1f ms\n",
        whole_ms, vterm_ms, vterm_bare_ms, no_scrollback_ms, guard_ms, whole_ms - vterm_ms,
        whole_ms - no_scrollback_ms);
    std::fflush(stdout);

    // Keystrokes into `cat > /dev/null`, on a cleared screen: each echoed
    // by the server's terminal at the start of the top row.
    tab.session->write("clear; cat > /dev/null\n");
    if (!wait_for(
            [&] {
                return tab.screen->cursor() == QPoint(0, 0) && tab.screen->line_text(0).isEmpty();
            },
            10000)) {
        std::printf("terminal: `cat > /dev/null` did not start on a cleared screen\n");
        return 1;
    }
    QTest::qWait(300);
    QString typed;
    std::vector<double> echo_ms, arrived_ms;
    for (int i = 0; i < WARM_KEYSTROKES + KEYSTROKES && !g_interrupted; ++i) {
        const char key = static_cast<char>('a' + i % 26);
        typed += QLatin1Char(key);
        const Echo echo = echo_once(tab, key, 0, typed);
        if (echo.ms < 0) {
            std::printf("terminal: keystroke %d was not echoed: \"%s\"\n", i,
                        qPrintable(tab.screen->line_text(0)));
            return 1;
        }
        if (i >= WARM_KEYSTROKES) {
            echo_ms.push_back(echo.ms);
            arrived_ms.push_back(echo.arrived_ms);
        }
        QTest::qWait(20);
    }
    if (g_interrupted)
        return 1;
    QTest::keyClick(tab.view, Qt::Key_C, Qt::ControlModifier);
    figures.echo_ms = median(echo_ms);
    std::printf("echo: %d keystrokes (after %d), each a key press on the widget into `cat > "
                "/dev/null`: median %.1f ms, best %.1f, worst %.1f; the echo's batch reached the "
                "GUI thread after a median %.1f ms (TerminalSession holds output 8 ms)\n",
                KEYSTROKES, WARM_KEYSTROKES, figures.echo_ms, minimum(echo_ms),
                *std::max_element(echo_ms.begin(), echo_ms.end()), median(arrived_ms));
    std::printf("targets: cat_20mb_ms <= 1.0 x tmux_ms, keystroke_echo_ms <= 20\n");

    // Everything started ends here; said when something stayed.
    const qint64 master = ssh.pid();
    ssh.stop();
    g_crash_pids[CRASH_MASTER] = 0;
    const bool tmux_gone = tmux.stop();
    std::printf("cleanup: tmux server and socket %s, ControlMaster %s\n",
                tmux_gone ? "gone" : "HAD TO BE KILLED",
                master > 1 && !process_gone(master) ? "STILL THERE" : "gone");
    std::printf("terminal cat_20mb_ms=%.1f tmux_ms=%.1f keystroke_echo_ms=%.1f\n", figures.ours_ms,
                figures.tmux_ms, figures.echo_ms);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    struct rlimit stack {};
    getrlimit(RLIMIT_STACK, &stack);
    g_stack_note = QStringLiteral("%1 MiB").arg(
        stack.rlim_cur == RLIM_INFINITY ? -1 : qint64(stack.rlim_cur >> 20));

    QApplication app(argc, argv);
    g_previous_handler = qInstallMessageHandler(on_message);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, [](int) { g_interrupted = 1; });
    catch_crashes();
    TestHome home;
    remember_path(g_crash_dirs[DIR_HOME], home.path());
    SshTestServer server;
    const int result = run(server);
    server.stop();
    g_crash_pids[CRASH_SSHD] = 0;
    return result;
}
