// IdentityFile tokens as OpenSSH's client expands them when it connects to a
// real sshd, and as the ssh_config reader expands them. The reader's tables
// against `ssh -G` are in test_ssh_config_file.
#include "core/ssh/ssh_config.h"
#include "support/ssh_test_server.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {

QString local_user() { return QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name); }
// ssh anchors "~" at the password database's home, not at $HOME.
QString passwd_home() { return QString::fromLocal8Bit(::getpwuid(::getuid())->pw_dir); }

} // namespace

class TestSshConfig : public QObject {
    Q_OBJECT

private:
    TestHome m_home;

private slots:
    // IdentityFile tokens as ssh expands them when it connects: `ssh -v`
    // names each identity file it tries.
    void identityExpansionMatchesOpenSsh() {
        SshTestServer server;
        QString why;
        if (!server.start(&why))
            QFAIL(qPrintable(why));
        QTemporaryDir dir;
        const QString config = dir.path() + "/config";
        write_file_bytes(config, QStringLiteral("Host Alias\n  HostName 127.0.0.1\n  Port %1\n"
                                                "  User remote\n"
                                                "  IdentityFile ~/.ssh/k_%h_%p_%r_%u_%n_%%\n"
                                                "  IdentityFile %d/plain\n")
                                     .arg(server.port())
                                     .toUtf8());
        const ProcessOutput out = run_process(
            "ssh", {"-v", "-F", config, "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
                    "-o", "UserKnownHostsFile=/dev/null", "Alias", "true"});
        QStringList tried;
        const QRegularExpression line("identity file (\\S+) type");
        for (const QByteArray& raw : out.err.split('\n')) {
            const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
            if (m.hasMatch())
                tried << m.captured(1);
        }
        const SshConfigFile read = ssh_config::read(config, passwd_home());
        const SshConfigHost host = ssh_config::resolve(read, "Alias", local_user());
        QStringList ours;
        for (const QString& file : host.identity_files)
            ours << ssh_config::expand_identity_file(file, host, passwd_home(), local_user());
        QCOMPARE(ours, tried.filter(QRegularExpression("(?<!-cert)$")));
    }
};

QTEST_GUILESS_MAIN(TestSshConfig)
#include "test_ssh_config.moc"
