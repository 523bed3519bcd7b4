// The one-command summary against real servers: the Docker engine host, the
// WireGuard host and a plain sshd, as root and as a user with sudo. Each
// summary is held against what docker, wg, df and /proc themselves say right
// after. With KELVANE_FLEET_CAPTURE set to a folder, the raw answers are kept
// there (what tests/data/fleet/ holds came from here).
#include "controllers/fleet/fleet_controller.h"
#include "support/docker_host.h"
#include "support/wireguard_host.h"

#include "core/text/shell_quote.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtTest>

#include <unistd.h>

namespace {

using json = nlohmann::ordered_json;

QString text(const json& value) { return QString::fromStdString(value.get<std::string>()); }

// What this machine's /proc says (the test servers share its kernel).
struct ProcNow {
    double load1 = 0;
    qint64 memory_total = 0; // bytes
    qint64 memory_used = 0;
    double uptime = 0;
};

QList<QByteArray> words_of(const QString& path) {
    return read_file_bytes(path).simplified().split(' ');
}

ProcNow proc_now() {
    ProcNow p;
    p.load1 = words_of(QStringLiteral("/proc/loadavg")).value(0).toDouble();
    p.uptime = words_of(QStringLiteral("/proc/uptime")).value(0).toDouble();
    qint64 available = 0;
    for (const QByteArray& line : read_file_bytes(QStringLiteral("/proc/meminfo")).split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        if (w.value(0) == "MemTotal:")
            p.memory_total = w.value(1).toLongLong() * 1024;
        else if (w.value(0) == "MemAvailable:")
            available = w.value(1).toLongLong() * 1024;
    }
    p.memory_used = p.memory_total - available;
    return p;
}

// The load, memory and uptime lie between what /proc said before and after
// (other programs on the machine move them meanwhile); the rest is exact.
void check_system(const FleetSummary& s, const ProcNow& before, const ProcNow& after) {
    QVERIFY2(s.system.available(), qPrintable(s.system.cause));
    const FleetSystem& got = *s.system.value;
    QCOMPARE(got.cpus, int(::sysconf(_SC_NPROCESSORS_ONLN)));
    QCOMPARE(got.memory_total, after.memory_total);
    const qint64 slack = after.memory_total / 20;
    QVERIFY(got.memory_used >= std::min(before.memory_used, after.memory_used) - slack);
    QVERIFY(got.memory_used <= std::max(before.memory_used, after.memory_used) + slack);
    QVERIFY(got.load1 >= std::min(before.load1, after.load1) - 0.5);
    QVERIFY(got.load1 <= std::max(before.load1, after.load1) + 0.5);
    QVERIFY(got.uptime_seconds >= qint64(before.uptime) - 1);
    QVERIFY(got.uptime_seconds <= qint64(after.uptime) + 1);
}

// df's "Capacity" of the file system holding `path`, and of every disk.
int df_percent(const QString& line) {
    return line.simplified().section(QLatin1Char(' '), 4, 4).chopped(1).toInt();
}

// The fullest file system is one that df shows that full, and no disk of
// the machine is fuller.
void check_disk(const FleetSummary& s) {
    QVERIFY2(s.disk.available(), qPrintable(s.disk.cause));
    const FleetDisk& got = *s.disk.value;
    QVERIFY(got.file_systems >= 1);
    const QStringList own =
        QString::fromLocal8Bit(run_process(QStringLiteral("df"), {"-P", got.mount_point}).out)
            .split('\n', Qt::SkipEmptyParts);
    QCOMPARE(own.size(), 2);
    QVERIFY(qAbs(df_percent(own[1]) - got.use_percent) <= 1);
    const QStringList all = QString::fromLocal8Bit(run_process(QStringLiteral("df"), {"-P"}).out)
                                .split('\n', Qt::SkipEmptyParts);
    for (const QString& line : all.mid(1)) {
        if (line.startsWith(QLatin1String("/dev/")) && !line.startsWith(QLatin1String("/dev/loop")))
            QVERIFY2(df_percent(line) <= got.use_percent + 1, qPrintable(line));
    }
}

// The troubled containers as a sorted list of "kind name" texts.
QStringList trouble_texts(const QList<ContainerTrouble>& trouble) {
    QStringList out;
    for (const ContainerTrouble& t : trouble) {
        switch (t.kind) {
        case ContainerTrouble::Kind::UNHEALTHY: out << QStringLiteral("unhealthy ") + t.name; break;
        case ContainerTrouble::Kind::RESTARTING:
            out << QStringLiteral("restarting ") + t.name;
            break;
        case ContainerTrouble::Kind::EXITED:
            out << QStringLiteral("exited(%1) %2").arg(t.exit_code).arg(t.name);
            break;
        }
    }
    out.sort();
    return out;
}

// Peers that lack a recent handshake, as "interface key-start age|never".
QStringList stale_texts(const QList<PeerTrouble>& trouble) {
    QStringList out;
    for (const PeerTrouble& p : trouble)
        out << p.interface + QLatin1Char(' ') + p.key_start +
                   (p.handshake_age ? QStringLiteral(" old") : QStringLiteral(" never"));
    out.sort();
    return out;
}

// What `wg show interfaces`, `wg show all latest-handshakes` and the
// configuration folder hold, as seen by `run` (a shell command as root
// inside the server's namespaces).
template <class Run>
void check_tunnels(const FleetSummary& s, Run run) {
    QVERIFY2(s.tunnels.available(), qPrintable(s.tunnels.cause));
    const FleetTunnels& got = *s.tunnels.value;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString up = QString::fromLatin1(run("wg show interfaces")).simplified();
    QCOMPARE(got.interfaces_up, up.isEmpty() ? 0 : int(up.count(QLatin1Char(' ')) + 1));
    QCOMPARE(got.configured.value_or(-1),
             QString::fromLatin1(run("ls /etc/wireguard/ 2>/dev/null")).count(".conf\n"));
    int peers = 0, recent = 0;
    QStringList stale;
    for (const QString& line : QString::fromLatin1(run("wg show all latest-handshakes"))
                                   .split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        ++peers;
        const qint64 at = f.value(2).toLongLong();
        if (at > 0 && now - at <= FLEET_HANDSHAKE_SECONDS)
            ++recent;
        else
            stale << f[0] + QLatin1Char(' ') + f[1].left(8) +
                         (at > 0 ? QStringLiteral(" old") : QStringLiteral(" never"));
    }
    stale.sort();
    QCOMPARE(got.peers, peers);
    QCOMPARE(got.peers_recent, recent);
    QCOMPARE(stale_texts(got.trouble), stale);
}

void capture(const QString& name, SSHManager& ssh) {
    const QString dir = qEnvironmentVariable("KELVANE_FLEET_CAPTURE");
    if (dir.isEmpty())
        return;
    const CommandResult r = ssh.execute(fleet_summary_command());
    write_file_bytes(dir + QLatin1Char('/') + name + QStringLiteral(".txt"), r.stdout.toUtf8());
}

// Rows for the test user with sudo and for root.
void add_users() {
    QTest::addColumn<QString>("user");
    QTest::newRow("sudo user") << QString::fromLatin1(SUDO_TEST_USER);
    QTest::newRow("root") << QStringLiteral("root");
}

const QString IMAGE = QString::fromLatin1(DockerTestHost::IMAGE);

// A docker stand-in whose `ps` lists containers with awkward names ("@RAN@":
// a file that exists only if a name was run as a command): 33 containers, 5
// running, 30 in trouble, 25 of them exited with 137.
const QByteArray HOSTILE_DOCKER = R"sh(#!/bin/sh
[ "$1" = ps ] || exit 1
ran="$(dirname "$(dirname "$0")")/ran"
printf 'exited\tExited (2) 1 minute ago\t%s\n' "quote's \"double\""
printf 'running\tUp 1 minute (unhealthy)\t%s\n' "\$(touch $ran)\`touch $ran\`"
printf 'restarting\tRestarting (1) 1 second ago\t%s\n' "$(head -c 300 /dev/zero | tr '\000' x)"
printf 'running\tUp 1 minute (unhealthy)\tbad\377\376utf8\n'
printf 'running\tUp 1 minute (unhealthy)\ttab\there\n'
i=0
while [ $i -lt 25 ]; do printf 'exited\tExited (137) 2 hours ago\tgone-%s\n' $i; i=$((i + 1)); done
printf 'exited\tExited (0) 2 hours ago\tclean\n'
printf 'running\tUp 2 hours (healthy)\tok\n'
printf 'running\tUp 2 hours\tplain\n'
)sh";

} // namespace

class TestFleetHosts : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    DockerTestHost m_docker;
    WireguardTestHost m_wg;
    SshTestServer m_plain;
    QString m_skip;
    QStringList m_peer_keys; // public keys: kfa0's, kfb0's, the silent peer's

    // The summary, its /proc and disk parts held against this machine's.
    void summarize(SSHManager& ssh, FleetSummary* s) {
        const ProcNow before = proc_now();
        *s = load_fleet_summary(ssh);
        const ProcNow after = proc_now();
        QVERIFY(s->reachable);
        check_system(*s, before, after);
        check_disk(*s);
    }

    QByteArray wg_root(const QString& command) { return m_wg.run_as_root(command).out; }

    // Two tunnels that greet each other over the host's loopback, one with a
    // peer that never answers, and a third configuration that is not up,
    // with peers whose access ended (one of them switched off) and one whose
    // has not.
    // They have IPv4 addresses: with only IPv6 ones beside loopback, the
    // resolver would refuse 127.0.0.1 for later logins (AI_ADDRCONFIG).
    bool start_tunnels(QString* error) {
        const ProcessOutput made = m_wg.run_as_root(QStringLiteral(R"sh(set -e
cd /etc/wireguard
a=$(wg genkey); b=$(wg genkey); c=$(wg genkey)
A=$(echo "$a" | wg pubkey); B=$(echo "$b" | wg pubkey); C=$(echo "$c" | wg pubkey)
printf '[Interface]\nPrivateKey = %s\nAddress = 10.91.0.1/32\nListenPort = 51941\n[Peer]\nPublicKey = %s\nAllowedIPs = 10.91.0.2/32\nEndpoint = 127.0.0.1:51942\nPersistentKeepalive = 1\n[Peer]\nPublicKey = %s\nAllowedIPs = 10.91.0.3/32\n' "$a" "$B" "$C" > kfa0.conf
printf '[Interface]\nPrivateKey = %s\nAddress = 10.91.0.2/32\nListenPort = 51942\n[Peer]\nPublicKey = %s\nAllowedIPs = 10.91.0.1/32\nEndpoint = 127.0.0.1:51941\nPersistentKeepalive = 1\n' "$b" "$A" > kfb0.conf
printf '[Interface]\nPrivateKey = %s\nListenPort = 51943\n# Name = old\n# Expires = 2000-01-01\n[Peer]\nPublicKey = %s\n#disabled# # Expires = 2000-01-01\n#disabled# [Peer]\n#disabled# PublicKey = %s\n# Expires = 9999-12-31\n[Peer]\nPublicKey = %s\n' "$c" "$A" "$B" "$C" > kfc0.conf
chmod 600 kf*.conf
/usr/local/sbin/wg-quick up kfa0 >/dev/null 2>&1
/usr/local/sbin/wg-quick up kfb0 >/dev/null 2>&1
echo "$A $B $C"
)sh"));
        if (made.exit_code != 0) {
            *error = QStringLiteral("tunnels: ") + QString::fromLocal8Bit(made.err);
            return false;
        }
        m_peer_keys = QString::fromLatin1(made.out).simplified().split(' ');
        return true;
    }

    // Runs `test` with the test user's sudo rule in the WireGuard host being
    // `rule` ("" for none at all), then gives it passwordless sudo again.
    template <class F>
    void with_sudo_rule(const QString& rule, F test) {
        const QString user = QString::fromLatin1(SUDO_TEST_USER);
        const auto write = [&](const QString& line) {
            m_wg.run_as_root("printf '%s' " + shell_quote(line) + " > /etc/sudoers.d/kelvane-test");
        };
        write(rule.isEmpty() ? QString() : user + QLatin1Char(' ') + rule + QLatin1Char('\n'));
        test();
        write(user + QStringLiteral(" ALL=(ALL) NOPASSWD: ALL\n"));
    }

    // Runs `test` with the test user's sudo asking for a password. Each
    // refusal is a line in `log`, when given.
    template <class F>
    void with_sudo_refused(F test, const QString& log = QString()) {
        const QString user = QString::fromLatin1(SUDO_TEST_USER);
        with_sudo_rule(QStringLiteral("ALL=(ALL) ALL") +
                           (log.isEmpty() ? QString()
                                          : QStringLiteral("\nDefaults:") + user +
                                                QStringLiteral(" logfile=") + log),
                       test);
    }

    // What sudo runs as root in a stand-in of its own, for one test.
    template <class F>
    void with_root_tool(const QString& tool, const QByteArray& script, F test) {
        const QString path = m_wg.server().dir() + QStringLiteral("/sbin/") + tool;
        const bool existed = QFileInfo::exists(path);
        const QByteArray before = existed ? read_file_bytes(path) : QByteArray();
        write_file_bytes(path, script);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadOther | QFile::ExeOther);
        test();
        if (existed)
            write_file_bytes(path, before);
        else
            QFile::remove(path);
    }

private slots:
    void initTestCase() {
        QString error;
        if (!m_docker.start(&error) || !m_wg.start(&error) || !start_tunnels(&error) ||
            !m_plain.start(&error)) {
            m_skip = error;
            return;
        }
        // healthy, unhealthy, exited with 3 and with 0, never started
        m_docker.docker_ok({"run", "-d", "--init", "--name", "fine", "--health-cmd", "true",
                            "--health-interval", "1s", IMAGE, "sleep", "1000"});
        m_docker.docker_ok({"run", "-d", "--init", "--name", "sick", "--health-cmd", "false",
                            "--health-interval", "1s", "--health-retries", "1", IMAGE, "sleep",
                            "1000"});
        m_docker.docker({"run", "--name", "failed", IMAGE, "sh", "-c", "exit 3"});
        m_docker.docker_ok({"run", "--name", "done", IMAGE, "true"});
        m_docker.docker_ok({"create", "--name", "fresh", IMAGE, "true"});
        m_docker.docker_ok({"run", "-d", "--init", "--name", "plain", IMAGE, "sleep", "1000"});
    }

    void init() {
        if (!m_skip.isEmpty())
            KELVANE_SKIP_OR_FAIL_IN_CI(m_skip);
    }

    void cleanup() {
        m_docker.print_logs_if_failed();
        m_wg.server().print_log_if_failed();
    }

    void dockerHost_data() { add_users(); }

    // Every container counted as docker inspect sees it right after.
    void dockerHost() {
        QFETCH(QString, user);
        QTRY_COMPARE_WITH_TIMEOUT(text(m_docker.inspect("fine")["State"]["Health"]["Status"]),
                                  QStringLiteral("healthy"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(text(m_docker.inspect("sick")["State"]["Health"]["Status"]),
                                  QStringLiteral("unhealthy"), 20000);
        auto ssh = m_docker.connect(user);
        FleetSummary s;
        summarize(*ssh, &s);
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(s.containers.available(), qPrintable(s.containers.cause));
        int running = 0, total = 0;
        QStringList trouble;
        for (const QString& name :
             QString::fromUtf8(m_docker.docker_ok({"ps", "-a", "--format", "{{.Names}}"}))
                 .split('\n', Qt::SkipEmptyParts)) {
            const json state = m_docker.inspect(name)["State"];
            ++total;
            const QString status = text(state["Status"]);
            running += status == QLatin1String("running");
            const bool unhealthy = state.contains("Health") &&
                                   text(state["Health"]["Status"]) == QLatin1String("unhealthy");
            if (status == QLatin1String("restarting"))
                trouble << QStringLiteral("restarting ") + name;
            else if (status == QLatin1String("running") && unhealthy)
                trouble << QStringLiteral("unhealthy ") + name;
            else if (status == QLatin1String("exited") && state["ExitCode"].get<int>() != 0)
                trouble
                    << QStringLiteral("exited(%1) %2").arg(state["ExitCode"].get<int>()).arg(name);
        }
        trouble.sort();
        QCOMPARE(s.containers.value->running, running);
        QCOMPARE(s.containers.value->total, total);
        QCOMPARE(s.containers.value->warnings, int(trouble.size()));
        QCOMPARE(trouble_texts(s.containers.value->trouble), trouble);
        QCOMPARE(trouble, (QStringList{"exited(3) failed", "unhealthy sick"}));

        // No tunnel lives in the engine's namespace.
        check_tunnels(s, [&](const QString& command) {
            return run_process(QStringLiteral("nsenter"),
                               {QStringLiteral("--net=/run/netns/") + m_docker.netns_name(),
                                QStringLiteral("sh"), QStringLiteral("-c"), command})
                .out;
        });
        capture(QStringLiteral("docker_host_") + (user == "root" ? "root" : "sudo"), *ssh);
    }

    void wireguardHost_data() { add_users(); }

    // A peer that greets and one that never does, as wg shows them.
    void wireguardHost() {
        QFETCH(QString, user);
        QTRY_VERIFY_WITH_TIMEOUT(!wg_root("wg show kfb0 latest-handshakes").contains("\t0\n"),
                                 20000);
        auto ssh = m_wg.connect(user);
        FleetSummary s;
        summarize(*ssh, &s);
        if (QTest::currentTestFailed())
            return;
        check_tunnels(s, [&](const QString& command) { return wg_root(command); });
        const FleetTunnels& t = *s.tunnels.value;
        QCOMPARE(t.configured, 3);
        QCOMPARE(t.interfaces_up, 2);
        QCOMPARE(t.peers, 3);
        QCOMPARE(t.peers_recent, 2);
        QCOMPARE(t.peers_expired, 1);
        QCOMPARE(stale_texts(t.trouble), QStringList{"kfa0 " + m_peer_keys[2].left(8) + " never"});
        // No engine answers here; the summary says what the client says.
        QVERIFY(!s.containers.available());
        const QString said =
            QString::fromLocal8Bit(wg_root("docker ps 2>&1 >/dev/null")).section('\n', 0, 0);
        QCOMPARE(s.containers.cause, QStringLiteral("Fehler: ") + said);
        capture(QStringLiteral("wireguard_host_") + (user == "root" ? "root" : "sudo"), *ssh);
    }

    // A server without docker: that part is missing, the rest is there.
    void withoutDocker() {
        m_wg.run_as_root("for d in /usr/local/bin/docker /usr/bin/docker; do "
                         "[ -e $d ] && mount --bind /dev/null $d; done; true");
        for (const QString& user : {QStringLiteral("root"), QString::fromLatin1(SUDO_TEST_USER)}) {
            auto ssh = m_wg.connect(user);
            const FleetSummary s = load_fleet_summary(*ssh);
            QCOMPARE(s.containers.cause, QStringLiteral("docker fehlt"));
            QVERIFY2(s.tunnels.available(), qPrintable(s.tunnels.cause));
            QVERIFY(s.system.available() && s.disk.available());
        }
        auto ssh = m_wg.connect(QString::fromLatin1(SUDO_TEST_USER));
        capture(QStringLiteral("no_docker"), *ssh);
        with_sudo_refused([&] {
            const FleetSummary s = load_fleet_summary(*ssh);
            QCOMPARE(s.containers.cause, QStringLiteral("docker fehlt"));
            QCOMPARE(s.tunnels.cause, QStringLiteral("sudo verweigert"));
            capture(QStringLiteral("no_docker_sudo_refused"), *ssh);
        });
        m_wg.run_as_root("for d in /usr/local/bin/docker /usr/bin/docker; do "
                         "umount $d 2>/dev/null; done; true");
    }

    // sudo that would ask for a password fails at once; /proc and df need
    // none, and root needs no sudo at all. Every refusal is a line in the
    // server's logs: the next refreshes on that connection do not ask again.
    void sudoRefused() {
        auto user = m_wg.connect(QString::fromLatin1(SUDO_TEST_USER));
        auto root = m_wg.connect(QStringLiteral("root"));
        const QString log = m_wg.state_dir() + QStringLiteral("/sudo-refusals.log");
        const auto refusals = [&] {
            return m_wg
                .run_as_root("grep -c 'a password is required' " + shell_quote(log) +
                             " 2>/dev/null || true")
                .out.trimmed()
                .toInt();
        };
        with_sudo_refused(
            [&] {
                QElapsedTimer clock;
                clock.start();
                FleetSummary s;
                summarize(*user, &s);
                QVERIFY(clock.elapsed() < 15000);
                QCOMPARE(s.containers.cause, QStringLiteral("sudo verweigert"));
                QCOMPARE(s.tunnels.cause, QStringLiteral("sudo verweigert"));
                QVERIFY(s.sudo_refused.docker && s.sudo_refused.wg);
                const int asked = refusals();
                QCOMPARE(asked, 2); // docker, wg
                const FleetSummary again = load_fleet_summary(*user);
                QCOMPARE(again.containers.cause, QStringLiteral("sudo verweigert"));
                QCOMPARE(again.tunnels.cause, QStringLiteral("sudo verweigert"));
                QVERIFY2(again.system.available(), qPrintable(again.system.cause));
                QCOMPARE(refusals(), asked);
                // A new connection asks again.
                auto fresh = m_wg.connect(QString::fromLatin1(SUDO_TEST_USER));
                QVERIFY(load_fleet_summary(*fresh).sudo_refused.any());
                QCOMPARE(refusals(), asked + 2);
                QVERIFY(!load_fleet_summary(*root).sudo_refused.any());
                QVERIFY(load_fleet_summary(*root).tunnels.available());
                capture(QStringLiteral("sudo_refused"), *user);
            },
            log);
    }

    // sudo rules for the tools alone, as the Docker and WireGuard views need
    // them, are enough: each tool runs under sudo on its own. Only the
    // configuration files (root's folder) stay uncounted. A user sudo does
    // not know at all is refused like one it would ask for a password.
    void sudoRules_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("docker and wg only")
            << "ALL=(root) NOPASSWD: /usr/bin/docker, /usr/local/bin/docker, /usr/bin/wg, "
               "/usr/local/sbin/wg"
            << true;
        QTest::newRow("not in sudoers") << QString() << false;
    }

    void sudoRules() {
        QFETCH(QString, rule);
        QFETCH(bool, allowed);
        auto user = m_wg.connect(QString::fromLatin1(SUDO_TEST_USER));
        // Every refusal is an entry in this log, beside the commands allowed.
        const QString log = m_wg.state_dir() + QStringLiteral("/sudo-rules.log");
        const auto refusals = [&] {
            return m_wg
                .run_as_root("grep -cE 'a password is required|command not allowed' " +
                             shell_quote(log) + " 2>/dev/null || true")
                .out.trimmed()
                .toInt();
        };
        if (!rule.isEmpty())
            rule += QStringLiteral("\nDefaults:") + QString::fromLatin1(SUDO_TEST_USER) +
                    QStringLiteral(" logfile=") + log;
        with_sudo_rule(rule, [&] {
            FleetSummary s;
            summarize(*user, &s);
            if (QTest::currentTestFailed())
                return;
            if (!allowed) {
                QCOMPARE(s.containers.cause, QStringLiteral("sudo verweigert"));
                QCOMPARE(s.tunnels.cause, QStringLiteral("sudo verweigert"));
                return;
            }
            // No engine in this host: what docker itself says under sudo.
            const QString said =
                QString::fromLocal8Bit(wg_root("docker ps 2>&1 >/dev/null")).section('\n', 0, 0);
            QCOMPARE(s.containers.cause, QStringLiteral("Fehler: ") + said);
            QVERIFY2(s.tunnels.available(), qPrintable(s.tunnels.cause));
            const FleetTunnels& t = *s.tunnels.value;
            QCOMPARE(t.configured, std::nullopt);
            QCOMPARE(t.peers_expired, 0); // the files are not read either
            QCOMPARE(t.interfaces_up, 2);
            QCOMPARE(t.peers, 3);
            QCOMPARE(stale_texts(t.trouble),
                     QStringList{"kfa0 " + m_peer_keys[2].left(8) + " never"});
            // The listing was refused, and is not asked for again; the tools
            // still are.
            QVERIFY(s.sudo_refused.listing);
            QVERIFY(!s.sudo_refused.docker && !s.sudo_refused.wg);
            const int asked = refusals();
            QCOMPARE(asked, 1);
            const FleetSummary again = load_fleet_summary(*user);
            QVERIFY2(again.tunnels.available(), qPrintable(again.tunnels.cause));
            QCOMPARE(again.tunnels.value->configured, std::nullopt);
            QCOMPARE(again.tunnels.value->interfaces_up, 2);
            QCOMPARE(refusals(), asked);
        });
        m_wg.run_as_root("rm -f " + shell_quote(log));
    }

    // A warning on sudo's or the tool's standard error (a host name that
    // does not resolve, say) is not counted as an interface.
    void warningsAreNoInterfaces() {
        auto user = m_wg.connect(QString::fromLatin1(SUDO_TEST_USER));
        with_root_tool(QStringLiteral("wg"),
                       "#!/bin/sh\necho 'sudo: unable to resolve host kelvane-test: Name or "
                       "service not known' >&2\nexec /usr/bin/wg \"$@\"\n",
                       [&] {
                           const FleetSummary s = load_fleet_summary(*user);
                           QVERIFY2(s.tunnels.available(), qPrintable(s.tunnels.cause));
                           QCOMPARE(s.tunnels.value->interfaces_up, 2);
                           QCOMPARE(s.tunnels.value->peers, 3);
                       });
    }

    // A docker stuck under sudo runs as root, out of the login user's reach:
    // the time-out's signal gets to it all the same, and its part says so
    // within the tools' time.
    void hungToolUnderSudo() {
        auto user = m_wg.connect(QString::fromLatin1(SUDO_TEST_USER));
        with_root_tool(QStringLiteral("docker"), "#!/bin/sh\nexec sleep 4321\n", [&] {
            QElapsedTimer clock;
            clock.start();
            const FleetSummary s = load_fleet_summary(*user, 6);
            QVERIFY2(s.reachable, qPrintable(s.unreachable));
            QCOMPARE(s.containers.cause, QStringLiteral("Zeitüberschreitung"));
            QVERIFY2(s.tunnels.available(), qPrintable(s.tunnels.cause));
            QVERIFY(clock.elapsed() < 6000);
            // Nothing of it stays behind.
            QTRY_COMPARE(m_wg.run_as_root("pgrep -c -f '^sleep 4321$' || true").out.trimmed(),
                         QByteArray("0"));
        });
        m_wg.run_as_root("pkill -f '^sleep 4321$' || true");
    }

    // The plain test sshd as root, on this machine's own namespaces: its
    // docker and wg answer as they do here.
    void plainServer() {
        const QString key = m_plain.make_client_key();
        SSHManager ssh(SSHConfig(m_plain.host(), m_plain.port(), m_plain.login_user(), key,
                                 std::nullopt, 10, AuthMethod::KEY_FILE));
        QVERIFY(ssh.connect());
        FleetSummary s;
        summarize(ssh, &s);
        if (QTest::currentTestFailed())
            return;
        check_tunnels(s, [](const QString& command) {
            return run_process(QStringLiteral("sh"), {QStringLiteral("-c"), command}).out;
        });
        const ProcessOutput ps = run_process(QStringLiteral("docker"), {"ps", "-a", "-q"});
        if (ps.exit_code == 0)
            QVERIFY2(s.containers.available(), qPrintable(s.containers.cause));
        else
            QCOMPARE(s.containers.cause, QStringLiteral("Fehler: ") +
                                             QString::fromLocal8Bit(ps.err).section('\n', 0, 0));
        capture(QStringLiteral("plain_root"), ssh);
    }

    // The script on busybox's sh, awk, df and friends (getconf is not one of
    // them), with a docker that names its containers as badly as it can:
    // the names come back as they are, capped, and nothing in them runs.
    void busyboxAndHostileNames() {
        for (const char* tool : {"sh", "awk", "df", "head", "date", "grep", "nproc", "id"})
            m_plain.install_tool(QLatin1String(tool),
                                 QByteArray("#!/bin/busybox sh\nexec /bin/busybox ") + tool +
                                     " \"$@\"\n");
        m_plain.install_tool(QStringLiteral("docker"), HOSTILE_DOCKER);
        const QString marker = m_plain.dir() + QStringLiteral("/ran");
        SSHManager ssh(SSHConfig(m_plain.host(), m_plain.port(), m_plain.login_user(),
                                 m_plain.make_client_key(), std::nullopt, 10,
                                 AuthMethod::KEY_FILE));
        QVERIFY(ssh.connect());
        FleetSummary s;
        summarize(ssh, &s);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(s.containers.available(), qPrintable(s.containers.cause));
        const FleetContainers& c = *s.containers.value;
        QCOMPARE(c.total, 33);
        QCOMPARE(c.running, 5);
        QCOMPARE(c.warnings, 30);
        QStringList expected{"exited(2) quote's \"double\"", "restarting " + QString(128, 'x'),
                             "unhealthy $(touch " + marker + ")`touch " + marker + "`",
                             "unhealthy bad\uFFFD\uFFFDutf8", "unhealthy tab\there"};
        for (int i = 0; i < FLEET_NAMES_PER_KIND - 1; ++i)
            expected << QStringLiteral("exited(137) gone-%1").arg(i);
        expected.sort();
        QCOMPARE(trouble_texts(c.trouble), expected);
        QVERIFY(!QFileInfo::exists(marker));
        capture(QStringLiteral("busybox_hostile_names"), ssh);
    }

    // A df stuck on a dead network mount and a docker stuck on its engine
    // are cut off, under coreutils' timeout and busybox's: their parts say
    // so, and the rest of the summary comes all the same. (busybox's own
    // shell runs its df applet, which is not the stuck one.)
    void hungTools_data() {
        QTest::addColumn<bool>("busybox");
        QTest::newRow("coreutils") << false;
        QTest::newRow("busybox") << true;
    }

    void hungTools() {
        QFETCH(bool, busybox);
        const QString bin = m_plain.bin_dir() + QLatin1Char('/');
        for (const char* tool : {"sh", "awk", "head", "date", "grep", "nproc", "id", "timeout"})
            QFile::remove(bin + QLatin1String(tool));
        if (busybox) {
            for (const char* tool : {"sh", "timeout"})
                m_plain.install_tool(QLatin1String(tool),
                                     QByteArray("#!/bin/busybox sh\nexec /bin/busybox ") + tool +
                                         " \"$@\"\n");
        }
        const QByteArray hangs = "#!/bin/sh\nexec sleep 1000\n";
        m_plain.install_tool(QStringLiteral("df"), hangs);
        m_plain.install_tool(QStringLiteral("docker"), hangs);
        SSHManager ssh(SSHConfig(m_plain.host(), m_plain.port(), m_plain.login_user(),
                                 m_plain.make_client_key(), std::nullopt, 10,
                                 AuthMethod::KEY_FILE));
        QVERIFY(ssh.connect());
        QElapsedTimer clock;
        clock.start();
        const FleetSummary s = load_fleet_summary(ssh, 6);
        QVERIFY2(s.reachable, qPrintable(s.unreachable));
        QVERIFY(clock.elapsed() < 15000);
        if (busybox)
            QVERIFY2(s.disk.available(), qPrintable(s.disk.cause));
        else
            QCOMPARE(s.disk.cause, QStringLiteral("Zeitüberschreitung"));
        QCOMPARE(s.containers.cause, QStringLiteral("Zeitüberschreitung"));
        QVERIFY2(s.system.available(), qPrintable(s.system.cause));
        check_tunnels(s, [](const QString& command) {
            return run_process(QStringLiteral("sh"), {QStringLiteral("-c"), command}).out;
        });
    }

    // Gone between two summaries: unreachable, every part says why.
    void unreachable() {
        const QString key = m_plain.make_client_key();
        SSHManager ssh(SSHConfig(m_plain.host(), m_plain.port(), m_plain.login_user(), key,
                                 std::nullopt, 10, AuthMethod::KEY_FILE));
        QVERIFY(ssh.connect());
        QVERIFY(load_fleet_summary(ssh).reachable);
        m_plain.stop();
        const FleetSummary gone = load_fleet_summary(ssh, 5);
        QVERIFY(!gone.reachable);
        QVERIFY(!gone.unreachable.isEmpty());
        QCOMPARE(gone.tunnels.cause, gone.unreachable);
        QVERIFY(!gone.system.available());
    }
};

QTEST_GUILESS_MAIN(TestFleetHosts)
#include "test_fleet_hosts.moc"
