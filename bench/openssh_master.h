#pragma once

// OpenSSH's client to a test sshd, directly or through a ControlMaster
// connection of its own (made with -f: it runs on in the background until
// stop(), at most 30 s after its last client). For the benchmarks that put
// our connection beside OpenSSH's.
#include "core/ssh/ssh_manager.h"
#include "support/test_env.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <csignal>

// Whether process `pid` is gone (or only waits to be reaped).
inline bool process_gone(qint64 pid) {
    const QByteArray stat = read_file_bytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype end = stat.lastIndexOf(')');
    return end < 0 || stat.mid(end + 2, 1) == "Z";
}

class OpenSshMaster {
public:
    // The master's socket and log go into `dir`.
    OpenSshMaster(const QString& host, int port, const QString& user, const QString& key,
                  const QString& dir)
        : m_socket(dir + QStringLiteral("/ssh-mux")), m_log(dir + QStringLiteral("/ssh-mux.log")),
          m_options{QStringLiteral("-F"),
                    QStringLiteral("/dev/null"),
                    QStringLiteral("-o"),
                    QStringLiteral("BatchMode=yes"),
                    QStringLiteral("-o"),
                    QStringLiteral("StrictHostKeyChecking=yes"),
                    QStringLiteral("-o"),
                    QStringLiteral("UserKnownHostsFile=") + SSHManager::known_hosts_path(),
                    QStringLiteral("-o"),
                    QStringLiteral("GlobalKnownHostsFile=/dev/null"),
                    QStringLiteral("-o"),
                    QStringLiteral("IdentitiesOnly=yes"),
                    QStringLiteral("-i"),
                    key,
                    QStringLiteral("-p"),
                    QString::number(port)},
          m_target(user + QStringLiteral("@") + host) {}
    ~OpenSshMaster() { stop(); }
    OpenSshMaster(const OpenSshMaster&) = delete;
    OpenSshMaster& operator=(const OpenSshMaster&) = delete;

    // The client's arguments up to the command: through the master or not,
    // with a terminal on the server or not.
    QStringList arguments(bool through_master, bool terminal) const {
        QStringList args = m_options;
        if (through_master)
            args += {QStringLiteral("-o"), QStringLiteral("ControlMaster=no"), QStringLiteral("-S"),
                     m_socket};
        if (terminal)
            args += QStringLiteral("-tt");
        args += m_target;
        return args;
    }

    bool start(QString* error) {
        ChildProcess ssh;
        if (!ssh.start(QStringLiteral("ssh"),
                       m_options + QStringList{QStringLiteral("-S"), m_socket, QStringLiteral("-M"),
                                               QStringLiteral("-o"),
                                               QStringLiteral("ControlPersist=30"),
                                               QStringLiteral("-E"), m_log, QStringLiteral("-fN"),
                                               m_target},
                       error, QProcessEnvironment::systemEnvironment(),
                       ChildProcess::Output::Discard, ChildProcess::Output::Discard))
            return false;
        if (!ssh.wait(20000) || ssh.exit_code() != 0) {
            if (ssh.exit_code() < 0)
                kill_process_tree(ssh.pid());
            *error = QStringLiteral("ssh -M failed: ") +
                     QString::fromLocal8Bit(read_file_bytes(m_log)).trimmed();
            return false;
        }
        const ProcessOutput check =
            run_process(QStringLiteral("ssh"), control(QStringLiteral("check")));
        const QRegularExpressionMatch pid = QRegularExpression(QStringLiteral("pid=(\\d+)"))
                                                .match(QString::fromLocal8Bit(check.err));
        m_pid = pid.hasMatch() ? pid.captured(1).toLongLong() : 0;
        if (m_pid <= 1) {
            *error = QStringLiteral("no master: ") + QString::fromLocal8Bit(check.err);
            return false;
        }
        return true;
    }
    qint64 pid() const { return m_pid; }

    void stop() {
        if (m_pid <= 1)
            return;
        run_process(QStringLiteral("ssh"), control(QStringLiteral("exit")),
                    QProcessEnvironment::systemEnvironment(), 10000);
        for (int i = 0; i < 300 && !process_gone(m_pid); ++i)
            QThread::msleep(10);
        kill_now();
    }

    // Without asking it first: for a fatal error.
    void kill_now() {
        if (m_pid > 1 && !process_gone(m_pid))
            ::kill(static_cast<pid_t>(m_pid), SIGTERM);
        m_pid = 0;
    }

    // Runs `command` on the server through the master, to the end of its
    // output; its standard output.
    QByteArray run(const QString& command, int* exit_code = nullptr) const {
        QProcess p;
        p.start(QStringLiteral("ssh"), arguments(true, false) << command);
        p.waitForFinished(60000);
        if (exit_code)
            *exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return p.readAllStandardOutput();
    }

private:
    QStringList control(const QString& operation) const {
        return m_options + QStringList{QStringLiteral("-S"), m_socket, QStringLiteral("-O"),
                                       operation, m_target};
    }

    QString m_socket;
    QString m_log;
    QStringList m_options;
    QString m_target;
    qint64 m_pid = 0;
};
