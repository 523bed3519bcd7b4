#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

ProcessOutput run_process(const QString& program, const QStringList& args,
                          const QProcessEnvironment& env, int timeout_ms, const QByteArray& input) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        qFatal("cannot start %s: %s", qPrintable(program), qPrintable(process.errorString()));
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(2000);
        return {-1, process.readAllStandardOutput(), process.readAllStandardError()};
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, process.readAllStandardOutput(), process.readAllStandardError()};
}

namespace {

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

bool alive(qint64 pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

} // namespace

void kill_process_tree(qint64 pid) {
    if (pid <= 0)
        return;
    QList<qint64> tree;
    collect_tree(pid, tree);
    for (qint64 p : tree)
        ::kill(static_cast<pid_t>(p), SIGTERM);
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

TestHome::TestHome() : m_dir(QDir::tempPath() + QStringLiteral("/kelvane-home-XXXXXX")) {
    if (!m_dir.isValid())
        qFatal("cannot create a temporary HOME");
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qunsetenv("SSH_AUTH_SOCK");
    qunsetenv("XDG_CONFIG_HOME");
}

void TestHome::reset() {
    QDir dir(m_dir.path());
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFileInfo info(dir.filePath(entry));
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

QString make_key(const QString& dir, const QString& name, const QString& type, int bits,
                 const QString& passphrase, bool pem, const QString& comment) {
    const QString path = dir + QLatin1Char('/') + name;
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
    if (bits > 0)
        args << QStringLiteral("-b") << QString::number(bits);
    if (pem)
        args << QStringLiteral("-m") << QStringLiteral("PEM");
    const ProcessOutput result = run_process(QStringLiteral("ssh-keygen"), args);
    if (result.exit_code != 0)
        qFatal("ssh-keygen failed: %s", result.err.constData());
    return path;
}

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
    if (::setns(previous, CLONE_NEWNET) != 0)
        qFatal("cannot return to the original network namespace");
    ::close(previous);
}

int free_loopback_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}
