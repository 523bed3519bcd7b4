// The peers' traffic history against a real tunnel on the WireGuard test
// host (wireguard-go, wg-quick, logged in as a sudo user): traffic from a
// device in a namespace of its own, the server's interface brought down and
// up (its counters start again from zero), more traffic. What the history
// recorded from the listings is what the device sent, within one sample.
// The sampler that lists every watched server, and switches off the peers
// whose access ended.
#include "controllers/watch/traffic_sampler.h"
#include "controllers/wireguard/peer_traffic.h"
#include "controllers/wireguard/peer_traffic_recorder.h"
#include "controllers/wireguard/wireguard_controller.h"
#include "controllers/wireguard/wireguard_peers.h"
#include "core/history/history_store.h"
#include "support/docker_host.h"
#include "support/wireguard_host.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString SERVER_INTERFACE = QStringLiteral("kvh0");
const int SERVER_PORT = 51950;
const QString SERVER_SIDE = QStringLiteral("198.51.100.1");
const QString DEVICE_SIDE = QStringLiteral("198.51.100.2");
constexpr int PAYLOAD = 1300;

ProcessOutput ip(const QStringList& args) { return run_process(QStringLiteral("ip"), args); }

QString wg_tool(const QStringList& args, const QByteArray& input = QByteArray()) {
    return QString::fromLatin1(run_process(QStringLiteral("wg"), args,
                                           QProcessEnvironment::systemEnvironment(), 10000, input)
                                   .out)
        .trimmed();
}

} // namespace

class TestPeerTrafficHost : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    WireguardTestHost m_host;
    QTemporaryDir m_dir;
    std::shared_ptr<SSHManager> m_ssh;
    QString m_device_ns;
    QString m_device_if;
    QString m_device_conf;
    QString m_device_public;

    // The device's counters towards the server, as its own wg shows them.
    quint64 device_sent() {
        const ProcessOutput out = run_process(
            "ip", {"netns", "exec", m_device_ns, "wg", "show", m_device_if, "transfer"});
        return QString::fromLatin1(out.out).trimmed().section('\t', 2, 2).toULongLong();
    }
    bool device_setconf() {
        const ProcessOutput set = run_process(
            "ip", {"netns", "exec", m_device_ns, "wg", "setconf", m_device_if, m_device_conf});
        if (set.exit_code != 0)
            qWarning("setconf: %s", set.err.constData());
        return set.exit_code == 0;
    }
    // UDP datagrams of PAYLOAD bytes from the device to the server's end of
    // the tunnel.
    bool send_through_tunnel(int count) {
        const ProcessOutput sent =
            run_process("ip", {"netns", "exec", m_device_ns, "bash", "-c",
                               QStringLiteral("for i in $(seq %1); do head -c %2 /dev/zero > "
                                              "/dev/udp/10.67.0.1/9; done")
                                   .arg(count)
                                   .arg(PAYLOAD)});
        return sent.exit_code == 0;
    }
    // The server's counters of the device, as the app lists them.
    std::optional<WireguardPeer> server_peer(WireguardController& wg,
                                             QList<WireguardInterface>* listing) {
        *listing = wg.load_overview().interfaces;
        for (const WireguardInterface& i : *listing) {
            for (const WireguardPeer& p : i.peers) {
                if (i.name == SERVER_INTERFACE && p.public_key == m_device_public)
                    return p;
            }
        }
        return std::nullopt;
    }

    // Whether the device is a peer of the server's running interface.
    bool on_interface(WireguardController& wg) {
        for (const WireguardInterface& i : wg.get_all_interfaces_status()) {
            for (const WireguardPeer& p : i.peers) {
                if (i.name == SERVER_INTERFACE && p.public_key == m_device_public)
                    return true;
            }
        }
        return false;
    }

private slots:
    void initTestCase() {
        QString error;
        if (!m_host.start(&error))
            KELVANE_SKIP_OR_FAIL_IN_CI("WireGuard test host unavailable: " + error);
        QVERIFY(m_dir.isValid());
        remove_stale_namespaces("kvtdev-");
        const QString pid = QString::number(QCoreApplication::applicationPid());
        m_device_ns = "kvtdev-" + pid;
        m_device_if = "kvt" + pid;
        QVERIFY2(create_netns(m_device_ns, &error), qPrintable(error));
        // A link from the host's namespace to the device's, and nothing else.
        QVERIFY2(m_host.link_device(m_device_ns, "kvm" + pid, SERVER_SIDE, DEVICE_SIDE, &error),
                 qPrintable(error));

        m_ssh = m_host.connect(QString::fromLatin1(WireguardTestHost::TEST_USER));
        QVERIFY(m_ssh->is_connected());
        WireguardController wg(m_ssh);
        const auto [server_private, server_public] = wg.generate_keypair();
        const QString device_private = wg_tool({"genkey"});
        m_device_public = wg_tool({"pubkey"}, device_private.toLatin1() + '\n');
        QCOMPARE(m_device_public.size(), 44);
        const QString config =
            QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.67.0.1/24\n"
                           "ListenPort = %2\n\n[Peer]\nPublicKey = %3\nAllowedIPs = 10.67.0.2/32\n")
                .arg(server_private)
                .arg(SERVER_PORT)
                .arg(m_device_public);
        QVERIFY(wg.write_config_file(SERVER_INTERFACE, config.toUtf8()).success);
        const CommandResult up = wg.start_tunnel(SERVER_INTERFACE);
        QVERIFY2(up.success, qPrintable(up.stderr));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD", "1");
        QCOMPARE(run_process("ip", {"netns", "exec", m_device_ns, "wireguard-go", m_device_if}, env)
                     .exit_code,
                 0);
        m_device_conf = m_dir.filePath("device.conf");
        write_file_bytes(m_device_conf,
                         QStringLiteral("[Interface]\nPrivateKey = %1\n\n[Peer]\nPublicKey = %2\n"
                                        "Endpoint = %3:%4\nAllowedIPs = 10.67.0.0/24\n")
                             .arg(device_private, server_public, SERVER_SIDE)
                             .arg(SERVER_PORT)
                             .toUtf8());
        QVERIFY(device_setconf());
        for (const QStringList& step : QList<QStringList>{
                 {"-n", m_device_ns, "addr", "add", "10.67.0.2/24", "dev", m_device_if},
                 {"-n", m_device_ns, "link", "set", m_device_if, "up"}}) {
            const ProcessOutput out = ip(step);
            QVERIFY2(out.exit_code == 0, out.err.constData());
        }
    }

    void cleanupTestCase() {
        if (!m_device_ns.isEmpty())
            delete_netns(m_device_ns);
        run_process("rm", {"-f", "/run/wireguard/" + m_device_if + ".sock"});
    }

    void cleanup() { m_host.server().print_log_if_failed(); }

    void restartedInterfaceLosesNothing() {
        WireguardController wg(m_ssh);
        HistoryStore store(m_dir.filePath("history.sqlite"), 0);
        PeerTrafficRecorder recorder(store);
        const auto listed = [&](std::optional<WireguardPeer>* peer) {
            QList<WireguardInterface> listing;
            *peer = server_peer(wg, &listing);
            recorder.record(QStringLiteral("wg-host"), listing, QDateTime::currentSecsSinceEpoch());
            return peer->has_value();
        };
        std::optional<WireguardPeer> peer;
        QVERIFY(listed(&peer)); // the base: nothing transferred yet
        const quint64 base = peer->rx_bytes;

        // Traffic, until the handshake is done and everything is through.
        QVERIFY(send_through_tunnel(300));
        QTest::qWait(500);
        QVERIFY(listed(&peer));
        QVERIFY2(peer->rx_bytes >= 300 * PAYLOAD, qPrintable(QString::number(peer->rx_bytes)));
        const quint64 before_restart = peer->rx_bytes - base;
        const quint64 device_before = device_sent();

        // Down and up: the server's counters start from zero. The device
        // gets a fresh session too (its wg setconf), so that the next
        // datagram makes a handshake at once.
        QVERIFY(wg.stop_tunnel(SERVER_INTERFACE).success);
        QVERIFY(wg.start_tunnel(SERVER_INTERFACE).success);
        QVERIFY(device_setconf());
        // Fewer than before: a counter that goes down is what tells a reset
        // (one that climbs past its old value within one listing's interval
        // cannot be told from the counters alone).
        QVERIFY(send_through_tunnel(200));
        QTest::qWait(500);
        QVERIFY(listed(&peer));
        const quint64 after_restart = peer->rx_bytes;
        QVERIFY2(after_restart >= 200 * PAYLOAD && after_restart < before_restart + base,
                 qPrintable(QString::number(after_restart)));
        const quint64 device_total = device_before + device_sent();

        QTRY_VERIFY(recorder.ready());
        QSignalSpy answers(&store, &HistoryStore::traffic_loaded);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const TrafficScope scope{QStringLiteral("wg-host"), SERVER_INTERFACE, m_device_public};
        for (const TrafficResolution r :
             {TrafficResolution::FiveMinutes, TrafficResolution::Hour, TrafficResolution::Day})
            store.load_traffic(TrafficQuery{scope, r, {{now - 2 * 86400, now + 86400}}});
        QTRY_COMPARE(answers.size(), 3);
        for (const QList<QVariant>& answer : answers) {
            const TrafficAmount total = answer[1].value<QList<TrafficAmount>>().first();
            // Exactly what the listings saw, the restart neither losing the
            // traffic before it nor counting it twice ...
            QCOMPARE(total.rx, before_restart + after_restart);
            QVERIFY(total.flags & TRAFFIC_PARTIAL);
            // ... which is what the device sent: 500 datagrams with their
            // tunnel's overhead, and the handshakes.
            QVERIFY2(total.rx >= 500ULL * PAYLOAD, qPrintable(QString::number(total.rx)));
            const qint64 off = static_cast<qint64>(total.rx) - static_cast<qint64>(device_total);
            qInfo("recorded %llu bytes (%llu before the restart, %llu after), device sent %llu",
                  static_cast<unsigned long long>(total.rx),
                  static_cast<unsigned long long>(before_restart),
                  static_cast<unsigned long long>(after_restart),
                  static_cast<unsigned long long>(device_total));
            QVERIFY2(
                std::abs(off) <= 2 * 1400,
                qPrintable(
                    QStringLiteral("recorded %1, device sent %2").arg(total.rx).arg(device_total)));
        }
    }

    // The sampler lists a watched server by itself, without the WireGuard
    // view: its traffic goes into the history all the same. A server
    // forgotten is listed no more.
    void samplerListsWatchedServers() {
        HistoryStore store(m_dir.filePath("sampled.sqlite"), 0);
        PeerTrafficRecorder recorder(store);
        QTRY_VERIFY(recorder.ready());
        TrafficSampler sampler(recorder, std::chrono::hours(1));
        QSignalSpy sampled(&sampler, &TrafficSampler::sampled);
        sampler.watch(QStringLiteral("sampled"), m_ssh);
        sampler.sample_now();
        QTRY_COMPARE_WITH_TIMEOUT(sampled.size(), 1, 20000);
        QVERIFY(send_through_tunnel(100));
        QTest::qWait(500);
        sampler.sample_now();
        QTRY_COMPARE_WITH_TIMEOUT(sampled.size(), 2, 20000);

        QSignalSpy answers(&store, &HistoryStore::traffic_loaded);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        store.load_traffic(
            TrafficQuery{{QStringLiteral("sampled"), SERVER_INTERFACE, m_device_public},
                         TrafficResolution::FiveMinutes,
                         {{now - 3600, now + 3600}}});
        QTRY_COMPARE(answers.size(), 1);
        const TrafficAmount total = answers[0][1].value<QList<TrafficAmount>>().first();
        QVERIFY2(total.rx >= 100ULL * PAYLOAD, qPrintable(QString::number(total.rx)));

        sampler.forget(QStringLiteral("sampled"));
        sampler.sample_now();
        QTest::qWait(1000);
        QCOMPARE(sampled.size(), 2);
    }

    // With expired peers to be switched off, the sampler does it on a
    // watched server the WireGuard view does not show, once, and says so;
    // not on the one the view shows (the view does it there itself).
    void samplerSwitchesExpiredPeersOff() {
        WireguardController wg(m_ssh);
        const QDate yesterday = QDate::currentDate().addDays(-1);
        QCOMPARE(set_peer_expiry_everywhere(wg, SERVER_INTERFACE, m_device_public, yesterday),
                 QString());
        HistoryStore store(m_dir.filePath("expired.sqlite"), 0);
        PeerTrafficRecorder recorder(store);
        TrafficSampler sampler(recorder, std::chrono::hours(1));
        sampler.set_disable_expired(true);
        QStringList shown{QStringLiteral("expiring")};
        sampler.skip_expired = [&](const QString& server) {
            return shown.contains(server);
        };
        QList<ExpiredPeer> done;
        connect(&sampler, &TrafficSampler::expired_peers_disabled, this,
                [&](const QString&, const QList<ExpiredPeer>& peers) { done += peers; });
        QSignalSpy sampled(&sampler, &TrafficSampler::sampled);
        sampler.watch(QStringLiteral("expiring"), m_ssh);
        sampler.sample_now();
        QTRY_COMPARE_WITH_TIMEOUT(sampled.size(), 1, 20000);
        QVERIFY(done.isEmpty());

        shown.clear();
        sampler.sample_now();
        QTRY_COMPARE_WITH_TIMEOUT(sampled.size(), 2, 20000);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0].peer.public_key, m_device_public);
        QCOMPARE(done[0].error, QString());
        QVERIFY(!on_interface(wg));
        sampler.sample_now();
        QTRY_COMPARE_WITH_TIMEOUT(sampled.size(), 3, 20000);
        QCOMPARE(done.size(), 1);

        QCOMPARE(set_peer_expiry_everywhere(wg, SERVER_INTERFACE, m_device_public, std::nullopt),
                 QString());
        QCOMPARE(enable_peer_everywhere(wg, SERVER_INTERFACE, m_device_public), QString());
        QVERIFY(on_interface(wg));
    }
};

QTEST_GUILESS_MAIN(TestPeerTrafficHost)
#include "test_peer_traffic_host.moc"
