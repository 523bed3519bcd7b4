/*
 * Runs helper programs for the tests and shapes the environment they see: processes, HOME, keys,
 * sockets, network and mount namespaces. Key generation, account setup and namespace handling go
 * through run_process(), which drives one ChildProcess from start() over close_input() to
 * finish(). Process cleanup rests on /proc: the tree below a pid is read there first, then
 * signalled. Environment variables, the SIGPIPE setting and namespaces entered here belong to the
 * test process or its calling thread, so they reach later code and later children too. Setup steps
 * that tests cannot do without end the program with qFatal; others return false with a reason.
 */
#include "test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Closes the pipes first, so a child waiting for input sees its end, then ends the whole tree of a
// child nobody has waited for. The blocking reap() collects the exit status, so no zombie remains.
ChildProcess::~ChildProcess() {
    for (int fd : {m_in, m_out, m_err})
        if (fd >= 0)
            ::close(fd);
    if (m_pid > 0 && !m_reaped) {
        kill_process_tree(m_pid);
        reap(true);
    }
}

bool ChildProcess::start(const QString& program, const QStringList& args, QString* error,
                         const QProcessEnvironment& env, Output out, Output err, bool input_pipe) {
    // Owns the bytes that argv points into, so it has to stay unchanged and alive until
    // posix_spawnp() has returned; env_storage does the same for envp.
    std::vector<QByteArray> storage;
    // The child ends with the test program, even one that crashed: a server
    // left behind would keep the test runner waiting on the output they
    // share, and take ports and namespaces from later runs. (The signal comes
    // when the starting thread ends; servers are started on the test's main
    // thread, and other threads wait for what they start.)
    static const bool pdeathsig = QFileInfo(QStringLiteral("/usr/bin/setpriv")).isExecutable();
    // setpriv replaces itself with the program by exec, so m_pid is the program's own pid and its
    // exit code arrives unchanged.
    if (pdeathsig)
        storage.insert(storage.end(), {"/usr/bin/setpriv", "--pdeathsig", "TERM", "--"});
    storage.push_back(QFile::encodeName(program));
    for (const QString& a : args)
        storage.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> env_storage;
    for (const QString& e : env.toStringList())
        env_storage.push_back(e.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& e : env_storage)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (input_pipe) {
        // Close-on-exec keeps these descriptors out of every other child; a stray copy of a write
        // end would hold back the end of file its reader waits for. The dup2 action makes a copy
        // without that flag, so the child keeps descriptor 0.
        if (::pipe2(in_pipe, O_CLOEXEC) != 0)
            qFatal("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    // Sets up one output descriptor of the child. Inherit matches neither branch: no action is
    // added, and the child writes where the test program does.
    auto route = [&](Output mode, int fd, int(&pipe_fds)[2]) {
        if (mode == Output::Discard) {
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
        } else if (mode == Output::Pipe) {
            if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
                qFatal("pipe failed");
            posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], fd);
        }
    };
    route(out, 1, out_pipe);
    route(err, 2, err_pipe);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, storage.front().constData(), &actions, nullptr, argv.data(),
                                envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies by now. If the parent kept out_pipe[1] or err_pipe[1] open,
    // finish() would never see end of file and would run into its timeout.
    for (int fd : {in_pipe[0], out_pipe[1], err_pipe[1]})
        if (fd >= 0)
            ::close(fd);
    // posix_spawnp() returns the error number itself instead of setting errno. On failure the
    // parent's pipe ends are closed here, because the members that the destructor closes are not
    // set yet.
    if (rc != 0) {
        for (int fd : {in_pipe[1], out_pipe[0], err_pipe[0]})
            if (fd >= 0)
                ::close(fd);
        if (error)
            *error = QStringLiteral("cannot start %1: %2").arg(program, qt_error_string(rc));
        return false;
    }
    m_pid = pid;
    m_in = in_pipe[1];
    m_out = out_pipe[0];
    m_err = err_pipe[0];
    return true;
}

// Collects the exit status at most once: after that the kernel may give the pid to another
// process, so m_reaped stops further waitpid() calls. Returns false only when a non-blocking call
// finds the child still running. A child that calls exit(3) leaves exit code 3; one killed by a
// signal, or a failing waitpid(), leaves -1.
bool ChildProcess::reap(bool block) {
    if (m_reaped)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(static_cast<pid_t>(m_pid), &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    m_reaped = true;
    m_exit_code = (r > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    return true;
}

bool ChildProcess::running() { return m_pid > 0 && !reap(false); }

void ChildProcess::close_input(const QByteArray& data) {
    if (m_in < 0)
        return;
    // Without this, writing to a child that has closed its input would kill the test program with
    // SIGPIPE; now write() fails and the loop ends. The static makes it happen once, for the whole
    // process.
    static const bool sigpipe_ignored = (std::signal(SIGPIPE, SIG_IGN), true);
    Q_UNUSED(sigpipe_ignored);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(m_in, data.constData() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the child does not read its input
        done += n;
    }
    ::close(m_in);
    m_in = -1;
}

// Returns everything read so far, so the result may hold several lines, or a part of one after a
// timeout or end of file. Bytes behind the first newline are not kept for a later call.
QByteArray ChildProcess::read_output_line(int timeout_ms) {
    QByteArray line;
    QDeadlineTimer deadline(timeout_ms);
    while (m_out >= 0 && !line.contains('\n')) {
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, n);
    }
    return line;
}

// Reads both pipes together, since a child blocked on a full stderr pipe would never finish its
// stdout. A pipe ends only when its last holder closes it, so a surviving grandchild that
// inherited it keeps this loop going until the timeout. Output is drained even when `out` or `err`
// is null.
bool ChildProcess::finish(int timeout_ms, QByteArray* out, QByteArray* err) {
    QDeadlineTimer deadline(timeout_ms);
    while (m_out >= 0 || m_err >= 0) {
        std::vector<pollfd> fds;
        for (int fd : {m_out, m_err})
            if (fd >= 0)
                fds.push_back({fd, POLLIN, 0});
        const int ready =
            ::poll(fds.data(), fds.size(), static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        for (const pollfd& p : fds) {
            if (!p.revents)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(p.fd, buffer, sizeof buffer);
            QByteArray* target = p.fd == m_out ? out : err;
            // poll() also wakes for a hangup, where read() returns the remaining bytes first and
            // then 0. Only then is the descriptor closed and its member set to -1, which takes it
            // out of the next round.
            if (n > 0) {
                if (target)
                    target->append(buffer, n);
                continue;
            }
            ::close(p.fd);
            (p.fd == m_out ? m_out : m_err) = -1;
        }
    }
    // Closed pipes do not prove that the child has ended, so the time left over goes to waiting
    // for its exit.
    return wait(static_cast<int>(deadline.remainingTime()));
}

// Checks the child before the deadline, so even a timeout of 0 notices one that has already ended.
bool ChildProcess::wait(int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!reap(false)) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

ProcessOutput run_process(const QString& program, const QStringList& args,
                          const QProcessEnvironment& env, int timeout_ms, const QByteArray& input) {
    ChildProcess process;
    QString error;
    if (!process.start(program, args, &error, env, ChildProcess::Output::Pipe,
                       ChildProcess::Output::Pipe, true))
        qFatal("%s", qPrintable(error));
    process.close_input(input);
    ProcessOutput result;
    // After a timeout the caller gets exit code -1 along with the output collected until then.
    if (!process.finish(timeout_ms, &result.out, &result.err)) {
        kill_process_tree(process.pid());
        process.wait(2000);
        return {-1, result.out, result.err};
    }
    result.exit_code = process.exit_code();
    return result;
}

namespace {

// Scans /proc for processes whose parent is `parent`. A process may vanish between the listing and
// the open; it is then skipped.
QList<qint64> children_of(qint64 parent) {
    QList<qint64> result;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // pid (comm) state ppid ... ; comm may contain blanks and parentheses.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0)
            continue;
        // Skips the parenthesis and the blank after it. For "42 (a (b) c) S 7 1" this leaves "S 7
        // 1", so fields[0] is the state and fields[1] the parent pid, 7.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            result.append(pid);
    }
    return result;
}

void collect_tree(qint64 pid, QList<qint64>& out) {
    out.append(pid);
    for (qint64 child : children_of(pid))
        collect_tree(child, out);
}

// Signal 0 delivers nothing and only checks that the pid can be signalled. A process that has
// ended but is not reaped yet still counts.
bool alive(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

} // namespace

QList<qint64> processes_below(qint64 pid, const QString& command_part) {
    QList<qint64> tree;
    collect_tree(pid, tree);
    QList<qint64> out;
    for (qint64 p : tree) {
        if (p == pid)
            continue;
        QByteArray line = read_file_bytes(QStringLiteral("/proc/%1/cmdline").arg(p));
        // The kernel separates arguments with null bytes; blanks let `command_part` span several
        // of them, such as "sleep 60".
        line.replace('\0', ' ');
        if (QString::fromLocal8Bit(line).contains(command_part))
            out.append(p);
    }
    return out;
}

// A pid that is refused or cannot be signalled clears ok(), but the others are still stopped. Only
// those really stopped are recorded for thaw().
FrozenProcesses::FrozenProcesses(std::initializer_list<qint64> pids) {
    for (qint64 pid : pids) {
        if (pid <= 1 || ::kill(static_cast<pid_t>(pid), SIGSTOP) != 0) {
            m_ok = false;
            continue;
        }
        m_pids.append(pid);
    }
}

void FrozenProcesses::thaw() {
    // Emptying the list makes a second thaw(), such as the destructor's, do nothing, so no signal
    // goes to a pid that may have been reused.
    for (qint64 pid : std::exchange(m_pids, {}))
        ::kill(static_cast<pid_t>(pid), SIGCONT);
}

void kill_process_tree(qint64 pid) {
    if (pid <= 0)
        return;
    // The tree is taken before the first signal: once a parent dies its children get another
    // parent and could no longer be found from `pid`.
    QList<qint64> tree;
    collect_tree(pid, tree);
    for (qint64 p : tree)
        ::kill(static_cast<pid_t>(p), SIGTERM);
    // Allows up to 100 × 20 ms, about two seconds, for a clean exit. SIGKILL then also ends
    // processes that are stopped or ignore SIGTERM. Reaping stays with the parent.
    for (int i = 0; i < 100; ++i) {
        bool any = false;
        for (qint64 p : tree)
            any = any || alive(p);
        if (!any)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (qint64 p : tree)
        ::kill(static_cast<pid_t>(p), SIGKILL);
}

// Construct this before anything reads HOME. Helpers started later inherit the change, because the
// default environment argument is evaluated at each call.
TestHome::TestHome() : m_dir(QDir::tempPath() + QStringLiteral("/kelvane-home-XXXXXX")) {
    if (!m_dir.isValid())
        qFatal("cannot create a temporary HOME");
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qunsetenv("SSH_AUTH_SOCK");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME"); // the event history goes under the test HOME too
}

void TestHome::reset() {
    QDir dir(m_dir.path());
    // Hidden brings in entries such as .ssh; System brings in sockets and broken links.
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFileInfo info(dir.filePath(entry));
        // A link to a folder is removed as a link, so nothing outside the test HOME is emptied.
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

QString make_key(const QString& dir, const QString& name, const QString& type, int bits,
                 const QString& passphrase, bool pem, const QString& comment) {
    const QString path = dir + QLatin1Char('/') + name;
    // ssh-keygen asks before it overwrites a key, and here nobody would answer.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    QStringList args{QStringLiteral("-q"),
                     QStringLiteral("-t"),
                     type,
                     QStringLiteral("-N"),
                     passphrase,
                     QStringLiteral("-f"),
                     path,
                     QStringLiteral("-C"),
                     comment.isNull() ? name : comment};
    // With 0 bits ssh-keygen picks its default size for the type.
    if (bits > 0)
        args << QStringLiteral("-b") << QString::number(bits);
    if (pem)
        args << QStringLiteral("-m") << QStringLiteral("PEM");
    const ProcessOutput result = run_process(QStringLiteral("ssh-keygen"), args);
    if (result.exit_code != 0)
        qFatal("ssh-keygen failed: %s", result.err.constData());
    return path;
}

QByteArray public_key(const QString& pub_path) {
    const QList<QByteArray> parts = read_file_bytes(pub_path).trimmed().split(' ');
    // value() gives an empty array for a missing part, so an unreadable file yields a single blank
    // instead of a crash.
    return parts.value(0) + ' ' + parts.value(1);
}

// A network namespace belongs to a thread, hence thread-self and not self. On success *previous is
// an open descriptor that leave_netns() needs for the way back and then closes.
bool enter_netns(const QString& netns_path, int* previous) {
    *previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(QFile::encodeName(netns_path).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = *previous >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        ::close(target);
    return ok;
}

void leave_netns(int previous) {
    if (previous < 0)
        return;
    // Going on in the wrong namespace would mislead every later test on this thread, so failure is
    // fatal.
    if (::setns(previous, CLONE_NEWNET) != 0)
        qFatal("cannot return to the original network namespace");
    ::close(previous);
}

namespace {

// A TCP socket bound to a free port on 127.0.0.1; -1 on failure.
int bind_loopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The zeroed address leaves the port at 0, which asks the kernel to choose a free one;
    // getsockname() then reads the choice back. The caller owns the returned descriptor.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

} // namespace

// Returns 0 when no port could be bound. The port is not reserved once the socket is closed.
int free_loopback_port() {
    int port = 0;
    const int fd = bind_loopback(&port);
    if (fd < 0)
        return 0;
    ::close(fd);
    return port;
}

// Nothing calls accept(): the kernel completes the handshakes itself and queues the connections,
// up to the backlog.
SilentListener::SilentListener() {
    m_fd = bind_loopback(&m_port);
    if (m_fd < 0 || ::listen(m_fd, 128) != 0)
        qFatal("SilentListener: cannot listen on 127.0.0.1");
}

SilentListener::~SilentListener() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool mount_private_tmpfs(const QString& dir, qint64 bytes, QString* why) {
    if (::geteuid() != 0) {
        *why = QStringLiteral("mounting a small file system needs root");
        return false;
    }
    // A new mount namespace can still share mount events with the old one. Making every mount
    // private, before the tmpfs is mounted, keeps that mount from spreading back.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = QStringLiteral("no private mount namespace: %1").arg(qt_error_string(errno));
        return false;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        *why = QStringLiteral("mounting tmpfs failed: %1").arg(qt_error_string(errno));
        return false;
    }
    return true;
}

QByteArray read_file_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_file_bytes(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The count rises only while the creating thread runs its event loop; ticks missed during a block
// are not made up.
EventLoopTicks::EventLoopTicks() {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_count; });
    m_timer.start(10);
}

bool ensure_sudo_test_user(QString* error) {
    const QString user = QString::fromLatin1(SUDO_TEST_USER);
    if (run_process(QStringLiteral("id"), {user}).exit_code != 0) {
        const ProcessOutput add = run_process(
            QStringLiteral("useradd"), {QStringLiteral("--create-home"), QStringLiteral("--shell"),
                                        QStringLiteral("/bin/bash"), user});
        if (add.exit_code != 0) {
            *error = QStringLiteral("useradd failed: ") + QString::fromLocal8Bit(add.err);
            return false;
        }
    }
    // A locked account ("!") may not log in even with a key; "*" only has no password.
    run_process(QStringLiteral("usermod"), {QStringLiteral("-p"), QStringLiteral("*"), user});
    return true;
}

bool create_netns(const QString& name, QString* error) {
    // `ip netns add` refuses an existing name. Usually there is nothing to delete, and that
    // failure does not matter.
    delete_netns(name);
    const ProcessOutput add =
        run_process(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), name});
    if (add.exit_code != 0) {
        *error = QStringLiteral("ip netns add failed: ") + QString::fromLocal8Bit(add.err);
        return false;
    }
    return true;
}

void delete_netns(const QString& name) {
    const ProcessOutput pids =
        run_process(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("pids"), name});
    // Processes go first, because a namespace lives on while one is still inside, even after its
    // name is deleted. The output's last newline leaves an empty entry, skipped here.
    for (const QByteArray& pid : pids.out.split('\n')) {
        if (!pid.trimmed().isEmpty())
            kill_process_tree(pid.trimmed().toLongLong());
    }
    run_process(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name});
}

// The caller appends the program and its arguments. The closing "sh" fills $0, so with "prog" and
// "-x" appended, $1 is "prog" and $2 is "-x", and exec "$@" runs both. Without it the program's
// name would land in $0 and be lost.
QStringList private_mount_launcher(const char* setup_script) {
    return {QStringLiteral("unshare"),
            QStringLiteral("--mount"),
            QStringLiteral("--propagation"),
            QStringLiteral("private"),
            QStringLiteral("--"),
            QStringLiteral("/bin/sh"),
            QStringLiteral("-c"),
            QString::fromLatin1(setup_script),
            QStringLiteral("sh")};
}
