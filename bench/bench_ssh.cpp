// SSH benchmark against a loopback OpenSSH server: per-command latency,
// throughput and connect time of SSHManager next to OpenSSH's own client
// (multiplexed over a ControlMaster connection, and a fresh ssh per command).
#include "core/ssh/ssh_manager.h"
#include "support/ssh_test_server.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int COMMANDS = 300;
constexpr int FRESH_RUNS = 20;
constexpr int CONNECTS = 20;
// Must equal the byte count written out in BIG, as the output of each large run is compared with
// it.
constexpr qint64 BYTES = 200'000'000;
// The word on stderr comes after the last byte of stdout, so receiving it shows that the command
// ran to its end and that both streams were read.
const QString BIG = QStringLiteral("head -c 200000000 /dev/zero; echo done >&2");

constexpr int BIG_RUNS = 5;

double ms(qint64 ns) { return ns / 1e6; }

// Takes a copy, so sorting leaves the caller's runs in the order they were measured. The list must
// not be empty; five values give the third smallest, an even number the upper of the two middle
// ones.
qint64 median(std::vector<qint64> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The command line shared by each call of OpenSSH's client. Options have to come before the
// target, because ssh takes what follows the host as the remote command.
struct OpenSsh {
    QStringList base;
    QString target;

    // Blocks without a time limit until ssh has exited, so a measured call includes starting and
    // ending a process. Output goes straight to the null device, which spares this process from
    // reading 200 MB through a pipe.
    int run(const QStringList& extra, const QString& command) const {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral("ssh"), base + extra + QStringList{target, command});
        p.waitForFinished(-1);
        return p.exitCode();
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestHome home;
    SshTestServer server;
    // One cipher for both clients, so that throughput compares like with like.
    server.add_config(QStringLiteral("Ciphers chacha20-poly1305@openssh.com"));
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "cannot start the test server: %s\n", qPrintable(error));
        return 1;
    }
    const QString key =
        make_key(server.dir(), QStringLiteral("bench_key"), QStringLiteral("ed25519"));
    server.authorize_key(key + QStringLiteral(".pub"));
    server.trust_host_key();

    SSHConfig config(server.host(), server.port(), server.login_user(), key, std::nullopt, 10,
                     AuthMethod::KEY_FILE);
    // Keeps the user's own ssh set-up out of the comparison: no configuration file, no other
    // identities, and no prompt that would block the run. Host keys are checked against the same
    // known_hosts file that SSHManager names.
    OpenSsh ssh{{QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                 QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
                 QStringLiteral("StrictHostKeyChecking=yes"), QStringLiteral("-o"),
                 QStringLiteral("UserKnownHostsFile=") + SSHManager::known_hosts_path(),
                 QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=/dev/null"),
                 QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("-i"),
                 key, QStringLiteral("-p"), QString::number(server.port())},
                server.login_user() + QStringLiteral("@127.0.0.1")};

    // Connect + login + first command.
    QElapsedTimer t;
    // Sums nanoseconds over the rounds and is divided afterwards, so this is a mean, unlike the
    // throughput figures, which are medians.
    qint64 ours_connect = 0;
    for (int i = 0; i < CONNECTS; ++i) {
        // A new manager in every round forces a full connect and login. It is built before the
        // clock starts and destroyed after the time is read, so neither counts.
        SSHManager m(config);
        t.start();
        m.connect();
        m.execute(QStringLiteral("true"));
        ours_connect += t.nsecsElapsed();
    }
    ours_connect /= CONNECTS;
    qint64 fresh = 0;
    for (int i = 0; i < FRESH_RUNS; ++i) {
        t.start();
        ssh.run({}, QStringLiteral("true"));
        fresh += t.nsecsElapsed();
    }
    fresh /= FRESH_RUNS;

    // Sequential commands on one open connection.
    SSHManager manager(config);
    // Connecting and a first command happen before the clock starts, which leaves only the cost of
    // a command on an open connection.
    manager.connect();
    manager.execute(QStringLiteral("true"));
    t.start();
    for (int i = 0; i < COMMANDS; ++i)
        manager.execute(QStringLiteral("true"));
    const qint64 ours_cmd = t.nsecsElapsed() / COMMANDS;

    const QString control = server.dir() + QStringLiteral("/ctl");
    QProcess master;
    // The master holds the shared connection and runs no command itself (-N). Later calls reach it
    // through the control socket.
    master.start(QStringLiteral("ssh"),
                 ssh.base + QStringList{QStringLiteral("-M"), QStringLiteral("-S"), control,
                                        QStringLiteral("-N"), ssh.target});
    // Waits up to 5 s (500 x 10 ms) for the socket to appear. A client that does not find it would
    // open a connection of its own, and the figures would not be those of multiplexing.
    for (int i = 0; i < 500 && !QFileInfo::exists(control); ++i)
        QThread::msleep(10);
    const QStringList mux{QStringLiteral("-S"), control};
    ssh.run(mux, QStringLiteral("true"));
    t.start();
    for (int i = 0; i < COMMANDS; ++i)
        ssh.run(mux, QStringLiteral("true"));
    const qint64 mux_cmd = t.nsecsElapsed() / COMMANDS;

    // Throughput: 200 MB on stdout, stderr read at the same time. Both
    // clients run in turns, several times; the median of each is compared.
    // The first run of ours is also shown on its own: it is the only one
    // whose 400 MB of text land in memory the system has not handed out
    // before, which on some virtual machines costs more than the transfer.
    std::vector<qint64> ours_runs, mux_runs;
    for (int i = 0; i < BIG_RUNS; ++i) {
        t.start();
        const CommandResult big = manager.execute(BIG);
        // The time is stored before the output is checked, so the comparison is not part of it.
        ours_runs.push_back(t.nsecsElapsed());
        // A short transfer would look fast, so the benchmark stops here instead of reporting it.
        // The NUL bytes decode to one character each, which lets size() be compared with the byte
        // count.
        if (big.stdout.size() != BYTES || big.stderr != QStringLiteral("done\n")) {
            std::fprintf(stderr, "incomplete output: %lld bytes\n",
                         static_cast<long long>(big.stdout.size()));
            return 1;
        }
        t.start();
        ssh.run(mux, BIG);
        mux_runs.push_back(t.nsecsElapsed());
    }
    // Still the first run measured, because median() sorts a copy.
    const qint64 ours_first = ours_runs.front();
    const qint64 ours_big = median(ours_runs);
    const qint64 mux_big = median(mux_runs);

    // Asks the master to end through its own socket; its process is then given 3 s to exit.
    ssh.run({QStringLiteral("-S"), control, QStringLiteral("-O"), QStringLiteral("exit")},
            QString());
    master.waitForFinished(3000);

    // Decimal units: bytes / 1e6 are MB and nanoseconds / 1e9 are seconds, so 200 MB in 0.5 s are
    // 400 MB/s.
    const double ours_mbs = BYTES / 1e6 / (ours_big / 1e9);
    const double mux_mbs = BYTES / 1e6 / (mux_big / 1e9);
    const double first_mbs = BYTES / 1e6 / (ours_first / 1e9);
    // The shortest time is the highest rate, hence the minimum.
    const double ours_best =
        BYTES / 1e6 / (*std::min_element(ours_runs.begin(), ours_runs.end()) / 1e9);
    const double mux_best =
        BYTES / 1e6 / (*std::min_element(mux_runs.begin(), mux_runs.end()) / 1e9);
    // The ratios of times are better when small, those of throughput when large, which is why the
    // targets point in opposite directions.
    std::printf(
        "per command (%d x true):    Kelvane %7.2f ms   OpenSSH multiplexed %7.2f ms   ratio %.2f (target <= 0.50)\n",
        COMMANDS, ms(ours_cmd), ms(mux_cmd), double(ours_cmd) / mux_cmd);
    std::printf(
        "throughput (200 MB, median of %d): Kelvane %7.1f MB/s OpenSSH multiplexed %7.1f MB/s ratio %.2f (target >= 0.90)\n",
        BIG_RUNS, ours_mbs, mux_mbs, ours_mbs / mux_mbs);
    std::printf(
        "  best of %d:                Kelvane %7.1f MB/s OpenSSH multiplexed %7.1f MB/s ratio %.2f\n",
        BIG_RUNS, ours_best, mux_best, ours_best / mux_best);
    std::printf(
        "  first run of Kelvane (output in fresh memory): %7.1f MB/s, ratio %.2f to the median\n",
        first_mbs, first_mbs / mux_mbs);
    std::printf(
        "connect+login+true:          Kelvane %7.2f ms   fresh ssh host true %7.2f ms   ratio %.2f (target <= 0.50)\n",
        ms(ours_connect), ms(fresh), double(ours_connect) / fresh);
    return 0;
}
