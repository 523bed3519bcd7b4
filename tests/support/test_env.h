#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

// Output of a helper program run to completion.
struct ProcessOutput {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

// A helper program started with posix_spawn. QProcess is not used for
// helpers: the way Qt starts children is invisible to ThreadSanitizer and
// leaves it blind to the starting thread's locking, so that it then reports
// races that are none.
class ChildProcess {
public:
    enum class Output { Inherit, Discard, Pipe };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Standard input is a pipe when `input_pipe`, else /dev/null. With
    // Output::Pipe the output is read through read_output()/finish().
    bool start(const QString& program, const QStringList& args, QString* error,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               Output out = Output::Discard, Output err = Output::Inherit, bool input_pipe = false);
    qint64 pid() const { return m_pid; }
    bool running();
    // Writes all of `data` to the child's input, then closes it.
    void close_input(const QByteArray& data = QByteArray());
    // Waits up to timeout_ms for a line (or more) on standard output.
    QByteArray read_output_line(int timeout_ms);
    // Collects piped output until the child ends; false after timeout_ms.
    bool finish(int timeout_ms, QByteArray* out = nullptr, QByteArray* err = nullptr);
    // Exit status after finish() or wait(): the exit code, or -1 when killed.
    int exit_code() const { return m_exit_code; }
    // Waits for the child to end (at most timeout_ms) without reading.
    bool wait(int timeout_ms);

private:
    bool reap(bool block);
    qint64 m_pid = 0;
    int m_in = -1, m_out = -1, m_err = -1;
    int m_exit_code = -1;
    bool m_reaped = false;
};

// Runs a program and waits for it (at most timeout_ms). Fails the process
// with a clear message when the program cannot be started at all.
ProcessOutput run_process(const QString& program, const QStringList& args,
                          const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                          int timeout_ms = 60000, const QByteArray& input = QByteArray());

// A whole file's bytes (empty when it cannot be read), and a file written
// whole, its folder made first; failing to write ends the test program.
QByteArray read_file_bytes(const QString& path);
void write_file_bytes(const QString& path, const QByteArray& content);

// A TCP port on 127.0.0.1 that is free right now.
int free_loopback_port();

// Counts the ticks of a 10 ms timer on the calling thread's event loop: a
// loop that keeps running while something waits shows it in the count.
class EventLoopTicks {
public:
    EventLoopTicks();
    int count() const { return m_count; }

private:
    QTimer m_timer;
    int m_count = 0;
};

// A port on 127.0.0.1 whose connections the kernel accepts and nobody ever
// answers: a server that hangs before it says a word.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Mounts a tmpfs of `bytes` on the folder `dir`, in a mount namespace of the
// calling thread's own (nothing outside the test process sees it, and it is
// gone when the process ends). Needs root; false with the reason otherwise.
bool mount_private_tmpfs(const QString& dir, qint64 bytes, QString* why);

// Skips the running test with `why`; under CI (CI=true) fails it instead,
// since a CI machine must be able to run every test.
#define KELVANE_SKIP_OR_FAIL_IN_CI(why)                                                            \
    do {                                                                                           \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                                   \
            QFAIL(qPrintable(QStringLiteral("cannot run in CI: ") + (why)));                       \
        QSKIP(qPrintable(why));                                                                    \
    } while (false)

// A local non-root account for logins through a test sshd, made on first use
// and able to log in with a key (no password). Test hosts give it
// passwordless sudo in a sudoers folder only their own namespace sees.
constexpr const char* SUDO_TEST_USER = "kelvane-wgtest";
bool ensure_sudo_test_user(QString* error);

// Makes the network namespace `name` (under /run/netns), new: one of that
// name left from before is deleted first. False with the reason otherwise.
bool create_netns(const QString& name, QString* error);
// Ends every process inside the network namespace `name` (a name under
// /run/netns), then deletes the namespace.
void delete_netns(const QString& name);

// A command prefix that runs a program in a private mount namespace of its
// own, after `setup_script` (sh, as root; it ends with exec "$@").
QStringList private_mount_launcher(const char* setup_script);

// The processes below `pid` (not itself) whose command line holds
// `command_part`.
QList<qint64> processes_below(qint64 pid, const QString& command_part);

// Sends SIGTERM, then SIGKILL, to pid and every process below it.
void kill_process_tree(qint64 pid);

// Stops processes (SIGSTOP) for the life of the object or until thaw(), so
// that a server stops answering without going away. Only real processes:
// a pid of 1 or less is refused (kill(0, …) would stop the test itself).
class FrozenProcesses {
public:
    explicit FrozenProcesses(std::initializer_list<qint64> pids);
    ~FrozenProcesses() { thaw(); }
    FrozenProcesses(const FrozenProcesses&) = delete;
    FrozenProcesses& operator=(const FrozenProcesses&) = delete;
    bool ok() const { return m_ok; }
    void thaw();

private:
    QList<qint64> m_pids;
    bool m_ok = true;
};

// A temporary HOME for the whole test executable: ~/.ssh, the configuration
// directory and known_hosts are test files, never the user's own. Also
// clears SSH_AUTH_SOCK and XDG_CONFIG_HOME so that nothing of the real
// session leaks in.
class TestHome {
public:
    TestHome();
    QString path() const { return m_dir.path(); }
    QString ssh_dir() const { return m_dir.path() + QStringLiteral("/.ssh"); }
    // Empties the home folder again (between tests).
    void reset();

private:
    QTemporaryDir m_dir;
};

// Makes a key pair with ssh-keygen. type: ed25519, rsa, ecdsa. Returns the
// private key path (public key beside it with ".pub").
QString make_key(const QString& dir, const QString& name, const QString& type, int bits = 0,
                 const QString& passphrase = QString(), bool pem = false,
                 const QString& comment = QString());

// "ssh-ed25519 AAAA..." of a public key file: its type and key, no comment.
QByteArray public_key(const QString& pub_path);

// Runs f on this thread inside the network namespace whose file is
// `netns_path` (e.g. /run/netns/NAME), then returns to the namespace it came
// from. Sockets made meanwhile stay in that namespace. Needs root.
bool enter_netns(const QString& netns_path, int* previous);
void leave_netns(int previous);

template <class F>
auto in_netns(const QString& netns_path, F f) {
    int previous = -1;
    if (!enter_netns(netns_path, &previous))
        qFatal("cannot enter network namespace %s", qPrintable(netns_path));
    struct Back {
        int fd;
        ~Back() { leave_netns(fd); }
    } back{previous};
    return f();
}
