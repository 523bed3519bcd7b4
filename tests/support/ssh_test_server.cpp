#include "ssh_test_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool port_accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

void write_file(const QString& path, const QByteArray& content,
                QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(content);
    f.close();
    f.setPermissions(perms);
}

QString find_sshd() {
    for (const char* candidate : {"/usr/sbin/sshd", "/usr/local/sbin/sshd"}) {
        if (QFileInfo(QString::fromLatin1(candidate)).isExecutable())
            return QString::fromLatin1(candidate);
    }
    return {};
}

} // namespace

SshTestServer::SshTestServer() : m_dir(QDir::tempPath() + QStringLiteral("/kelvane-sshd-XXXXXX")) {
    // sshd refuses to use keys in group/world-accessible folders only with
    // StrictModes, which is off; the folder itself stays private anyway.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    QDir().mkpath(bin_dir());
    write_file(m_dir.path() + QStringLiteral("/authorized_keys"), QByteArray(),
               QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

SshTestServer::~SshTestServer() { stop(); }

QString SshTestServer::login_user() const {
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : qEnvironmentVariable("USER");
}

qint64 SshTestServer::pid() const { return m_process ? m_process->pid() : 0; }

QString SshTestServer::host_key_pub(const QString& type) const {
    return m_dir.path() + QStringLiteral("/ssh_host_%1_key.pub").arg(type);
}

QByteArray SshTestServer::known_hosts_line(const QString& type) const {
    QFile pub(host_key_pub(type));
    if (!pub.open(QIODevice::ReadOnly))
        qFatal("no host key of type %s", qPrintable(type));
    const QList<QByteArray> parts = pub.readAll().trimmed().split(' ');
    return QStringLiteral("[%1]:%2 ").arg(host()).arg(m_port).toLatin1() + parts.value(0) + ' ' +
           parts.value(1);
}

void SshTestServer::trust_host_key() const {
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.ssh"));
    QFile known(QDir::homePath() + QStringLiteral("/.ssh/known_hosts"));
    if (!known.open(QIODevice::Append))
        qFatal("cannot write known_hosts");
    known.write(known_hosts_line() + '\n');
}

void SshTestServer::authorize_key(const QString& pub_path) {
    QFile pub(pub_path);
    if (!pub.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(pub_path));
    QFile keys(m_dir.path() + QStringLiteral("/authorized_keys"));
    if (!keys.open(QIODevice::Append))
        qFatal("cannot append to authorized_keys");
    QByteArray line = pub.readAll().trimmed();
    keys.write(line + '\n');
}

void SshTestServer::clear_authorized_keys() {
    QFile keys(m_dir.path() + QStringLiteral("/authorized_keys"));
    if (!keys.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot truncate authorized_keys");
}

void SshTestServer::install_tool(const QString& name, const QByteArray& script) {
    write_file(bin_dir() + QLatin1Char('/') + name, script,
               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

bool SshTestServer::start(QString* error) {
    const QString sshd = find_sshd();
    if (sshd.isEmpty()) {
        *error = QStringLiteral("sshd is not installed (scripts/install-deps installs it)");
        return false;
    }
    if (!QFileInfo::exists(QStringLiteral("/run/sshd"))) {
        if (::getuid() == 0)
            QDir().mkpath(QStringLiteral("/run/sshd"));
        if (!QFileInfo::exists(QStringLiteral("/run/sshd"))) {
            *error = QStringLiteral("/run/sshd is missing (scripts/test creates it)");
            return false;
        }
    }

    const QString d = m_dir.path();
    for (const QString& type :
         {QStringLiteral("ed25519"), QStringLiteral("rsa"), QStringLiteral("ecdsa")}) {
        const QString key = d + QStringLiteral("/ssh_host_%1_key").arg(type);
        if (QFileInfo::exists(key))
            continue;
        const ProcessOutput out = run_process(
            QStringLiteral("ssh-keygen"),
            {QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(),
             QStringLiteral("-f"), key, QStringLiteral("-C"), QStringLiteral("kelvane-test-host")});
        if (out.exit_code != 0) {
            *error = QStringLiteral("ssh-keygen failed: ") + QString::fromLocal8Bit(out.err);
            return false;
        }
    }

    const QString path =
        bin_dir() + QStringLiteral(":/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin");
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = free_loopback_port();
        QStringList config{
            QStringLiteral("Port %1").arg(m_port),
            QStringLiteral("ListenAddress 127.0.0.1"),
            QStringLiteral("HostKey %1/ssh_host_ed25519_key").arg(d),
            QStringLiteral("HostKey %1/ssh_host_rsa_key").arg(d),
            QStringLiteral("HostKey %1/ssh_host_ecdsa_key").arg(d),
            QStringLiteral("PidFile %1/sshd.pid").arg(d),
            QStringLiteral("AuthorizedKeysFile %1/authorized_keys").arg(d),
            QStringLiteral("StrictModes no"),
            QStringLiteral("PasswordAuthentication no"),
            QStringLiteral("KbdInteractiveAuthentication no"),
            QStringLiteral("PubkeyAuthentication yes"),
            QStringLiteral("PermitRootLogin yes"),
            QStringLiteral("UsePAM no"),
            QStringLiteral("LogLevel VERBOSE"),
            QStringLiteral("PrintMotd no"),
            // sshd takes the first value of a keyword: a test's own wins.
            m_extra_config.filter(QRegularExpression(QStringLiteral("^MaxStartups "))).isEmpty()
                ? QStringLiteral("MaxStartups 200")
                : QString(),
            QStringLiteral("MaxSessions 200"),
            QStringLiteral("SetEnv SHLVL=1 PATH=%1").arg(path) +
                (m_extra_env.isEmpty() ? QString()
                                       : QLatin1Char(' ') + m_extra_env.join(QLatin1Char(' '))),
        };
        config += m_extra_config;
        write_file(d + QStringLiteral("/sshd_config"),
                   config.join(QLatin1Char('\n')).toUtf8() + '\n');
        QFile::remove(d + QStringLiteral("/sshd.log"));

        const QStringList sshd_args{QStringLiteral("-D"), QStringLiteral("-f"),
                                    d + QStringLiteral("/sshd_config"), QStringLiteral("-E"),
                                    d + QStringLiteral("/sshd.log")};
        const QStringList command = m_launcher.isEmpty()
                                        ? QStringList{sshd} + sshd_args
                                        : m_launcher + QStringList{sshd} + sshd_args;
        m_process = std::make_unique<ChildProcess>();
        if (!m_process->start(command.first(), command.mid(1), error,
                              QProcessEnvironment::systemEnvironment(),
                              ChildProcess::Output::Discard, ChildProcess::Output::Inherit)) {
            m_process.reset();
            return false;
        }
        for (int i = 0; i < 200; ++i) {
            if (!m_process->running())
                break;
            const bool up = m_netns.isEmpty()
                                ? port_accepts(m_port)
                                : in_netns(m_netns, [this] { return port_accepts(m_port); });
            if (up)
                return true;
            QThread::msleep(10);
        }
        // The port may have been taken meanwhile, or the config is wrong.
        stop();
    }
    *error = QStringLiteral("sshd did not come up:\n") + log();
    return false;
}

QString SshTestServer::make_client_key() {
    const QString key = make_key(dir(), QStringLiteral("client_key"), QStringLiteral("ed25519"));
    authorize_key(key + QStringLiteral(".pub"));
    trust_host_key();
    return key;
}

void SshTestServer::stop() {
    if (!m_process)
        return;
    kill_process_tree(m_process->pid());
    m_process->wait(3000);
    m_process.reset();
}

QString SshTestServer::log() const {
    QFile f(m_dir.path() + QStringLiteral("/sshd.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void SshTestServer::print_log_if_failed() const {
    if (!QTest::currentTestFailed())
        return;
    std::fprintf(stderr, "---- sshd log (%s) ----\n%s---- end of sshd log ----\n",
                 qPrintable(m_dir.path()), qPrintable(log()));
}

SshTestAgent::SshTestAgent() : m_dir(QDir::tempPath() + QStringLiteral("/kelvane-agent-XXXXXX")) {}

SshTestAgent::~SshTestAgent() { stop(); }

qint64 SshTestAgent::pid() const { return m_process ? m_process->pid() : 0; }

bool SshTestAgent::start(QString* error) {
    QFile::remove(socket_path());
    // A copy of the program without its set-group-id bit: starting a
    // set-group-id program clears the signal that ends a child with the test.
    const QString program = m_dir.path() + QStringLiteral("/ssh-agent");
    const QString installed = QStandardPaths::findExecutable(QStringLiteral("ssh-agent"));
    if (!QFile::exists(program) && (installed.isEmpty() || !QFile::copy(installed, program))) {
        *error = QStringLiteral("ssh-agent not found or not copied");
        return false;
    }
    m_process = std::make_unique<ChildProcess>();
    if (!m_process->start(program, {QStringLiteral("-D"), QStringLiteral("-a"), socket_path()},
                          error)) {
        m_process.reset();
        return false;
    }
    for (int i = 0; i < 300; ++i) {
        if (QFileInfo::exists(socket_path())) {
            qputenv("SSH_AUTH_SOCK", QFile::encodeName(socket_path()));
            return true;
        }
        QThread::msleep(10);
    }
    *error = QStringLiteral("ssh-agent did not create its socket");
    return false;
}

void SshTestAgent::stop() {
    if (!m_process)
        return;
    if (qEnvironmentVariable("SSH_AUTH_SOCK") == socket_path())
        qunsetenv("SSH_AUTH_SOCK");
    kill_process_tree(m_process->pid());
    m_process->wait(3000);
    m_process.reset();
}

bool SshTestAgent::add(const QString& key_path, const QString& passphrase) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SSH_AUTH_SOCK"), socket_path());
    if (!passphrase.isEmpty()) {
        // ssh-add reads the passphrase through SSH_ASKPASS when forced to.
        const QString askpass = m_dir.path() + QStringLiteral("/askpass");
        write_file(askpass, "#!/bin/sh\nprintf '%s\\n' \"$KELVANE_TEST_PASSPHRASE\"\n",
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("SSH_ASKPASS"), askpass);
        env.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        env.insert(QStringLiteral("KELVANE_TEST_PASSPHRASE"), passphrase);
    }
    return run_process(QStringLiteral("ssh-add"), {QStringLiteral("-q"), key_path}, env)
               .exit_code == 0;
}

bool SshTestAgent::remove_all() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SSH_AUTH_SOCK"), socket_path());
    return run_process(QStringLiteral("ssh-add"), {QStringLiteral("-D")}, env).exit_code == 0;
}
