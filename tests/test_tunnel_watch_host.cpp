// The tunnel watch over the overview's own fleet summaries of the WireGuard
// test host, as the user with sudo: two tunnels that greet each other over
// the host's loopback, one side stopped and started again, an interface
// brought down and up.
#include "controllers/fleet/fleet_controller.h"
#include "controllers/watch/tunnel_watch.h"
#include "support/wireguard_host.h"

#include <QDeadlineTimer>
#include <QtTest>

namespace {

// "PeerStale kta0 KEYSTART", "InterfaceDown kta0", ...
QString shown(const WatchEvent& e) {
    QString text = watch_kind_key(e.kind) + QLatin1Char(' ') + e.object_id;
    if (!e.object_name.isEmpty())
        text += QLatin1Char(' ') + e.object_name;
    return text;
}

QStringList shown(const QList<WatchEvent>& events) {
    QStringList texts;
    for (const WatchEvent& e : events)
        texts << shown(e);
    return texts;
}

// Peers only greet each other every two minutes when all is well: with a
// watch threshold of a few seconds, a peer counts as recent only just after
// a handshake, which the test brings about where it needs one.
constexpr int STALE_AFTER = 5;

} // namespace

class TestTunnelWatchHost : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    WireguardTestHost m_wg;
    QString m_skip;
    QString m_key_a; // kta0's public key, the peer of ktb0
    QString m_key_b; // ktb0's, the peer of kta0
    std::shared_ptr<SSHManager> m_ssh;
    TunnelWatch m_watch{STALE_AFTER};
    FleetSummary m_last;

    // kta0 and ktb0 with each other as peers, keeping the link alive.
    bool start_tunnels(QString* error) {
        const ProcessOutput made = m_wg.run_as_root(QStringLiteral(R"sh(set -e
cd /etc/wireguard
a=$(wg genkey); b=$(wg genkey)
A=$(echo "$a" | wg pubkey); B=$(echo "$b" | wg pubkey)
printf '[Interface]\nPrivateKey = %s\nAddress = 10.92.0.1/32\nListenPort = 51951\n[Peer]\nPublicKey = %s\nAllowedIPs = 10.92.0.2/32\nEndpoint = 127.0.0.1:51952\nPersistentKeepalive = 1\n' "$a" "$B" > kta0.conf
printf '[Interface]\nPrivateKey = %s\nAddress = 10.92.0.2/32\nListenPort = 51952\n[Peer]\nPublicKey = %s\nAllowedIPs = 10.92.0.1/32\nEndpoint = 127.0.0.1:51951\nPersistentKeepalive = 1\n' "$b" "$A" > ktb0.conf
chmod 600 kt*.conf
/usr/local/sbin/wg-quick up kta0 >/dev/null 2>&1
/usr/local/sbin/wg-quick up ktb0 >/dev/null 2>&1
echo "$A $B"
)sh"));
        if (made.exit_code != 0) {
            *error = QStringLiteral("tunnels: ") + QString::fromLocal8Bit(made.err);
            return false;
        }
        const QStringList keys = QString::fromLatin1(made.out).simplified().split(' ');
        m_key_a = keys.value(0);
        m_key_b = keys.value(1);
        return true;
    }

    void root_ok(const QString& command) {
        const ProcessOutput r = m_wg.run_as_root(command);
        QVERIFY2(r.exit_code == 0, qPrintable(command + ": " + QString::fromLocal8Bit(r.err)));
    }

    // kta0's side of the link, as ktb0 sees it: gone, or there again (its
    // keepalive greets kta0 at once).
    void take_off_peer() { root_ok("wg set ktb0 peer " + m_key_a + " remove"); }
    void put_on_peer() {
        root_ok("wg set ktb0 peer " + m_key_a +
                " allowed-ips 10.92.0.1/32 endpoint 127.0.0.1:51951 persistent-keepalive 1");
    }

    // kta0's latest handshake with its peer, by the host's clock (0: none).
    qint64 handshake_at() {
        return QString::fromLatin1(m_wg.run_as_root("wg show kta0 latest-handshakes").out)
            .section('\t', 1, 1)
            .trimmed()
            .toLongLong();
    }
    qint64 host_now() {
        return QString::fromLatin1(m_wg.run_as_root("date +%s").out).trimmed().toLongLong();
    }

    // One refresh of the overview, through the watch.
    QList<WatchEvent> listing() {
        m_last = load_fleet_summary(*m_ssh, 30, m_watch.stale_after());
        return m_watch.update(QStringLiteral("host"), tunnel_snapshot(m_last),
                              QDateTime::currentDateTimeUtc());
    }

    // Refreshes until one brings events, within `seconds`.
    QList<WatchEvent> first_events(int seconds) {
        QDeadlineTimer deadline(seconds * 1000);
        QList<WatchEvent> events;
        while (events.isEmpty() && !deadline.hasExpired()) {
            events = listing();
            if (events.isEmpty())
                QTest::qWait(200);
        }
        return events;
    }

    // kta0's peer without a handshake within the threshold, by the last
    // summary.
    bool peer_stale_in_summary() const {
        if (!m_last.tunnels.available())
            return true;
        for (const PeerTrouble& p : m_last.tunnels.value->trouble) {
            if (p.interface == QLatin1String("kta0"))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase() {
        QString error;
        if (!m_wg.start(&error) || !start_tunnels(&error)) {
            m_skip = error;
            return;
        }
        m_ssh = m_wg.connect(QString::fromLatin1(SUDO_TEST_USER));
        QVERIFY(m_ssh->is_connected());
    }

    void init() {
        if (!m_skip.isEmpty())
            KELVANE_SKIP_OR_FAIL_IN_CI(m_skip);
    }

    void cleanup() { m_wg.server().print_log_if_failed(); }

    void peerStaleAndBack() {
        QTRY_VERIFY_WITH_TIMEOUT(handshake_at() > 0, 20000);
        QVERIFY(listing().isEmpty()); // the first: nothing to compare with
        QVERIFY2(m_last.tunnels.available(), qPrintable(m_last.tunnels.cause));
        QCOMPARE(m_last.tunnels.value->handshake_seconds, STALE_AFTER);
        QStringList names = m_last.tunnels.value->interface_names;
        names.sort();
        QCOMPARE(names, (QStringList{"kta0", "ktb0"}));

        // A handshake just now, seen by a refresh within the threshold (a
        // machine too slow for that gets a few tries).
        for (int attempt = 0; attempt < 3 && peer_stale_in_summary(); ++attempt) {
            const qint64 before = host_now();
            take_off_peer();
            put_on_peer();
            QTRY_VERIFY_WITH_TIMEOUT(handshake_at() >= before, 20000);
            QVERIFY(listing().isEmpty());
        }
        QVERIFY(!peer_stale_in_summary());

        // The other side stops answering: once the threshold has passed, one
        // event for that peer, and no second one after.
        take_off_peer();
        const QList<WatchEvent> stale = first_events(STALE_AFTER + 20);
        QCOMPARE(shown(stale), QStringList{"peer_stale kta0 " + m_key_b.left(FLEET_KEY_START)});
        QVERIFY2(stale[0].details.startsWith(QLatin1String("letzter Handshake vor ")),
                 qPrintable(stale[0].details));
        QVERIFY(stale[0].server_time <= QDateTime::currentDateTimeUtc());
        QVERIFY(listing().isEmpty());

        // ... and answers again.
        put_on_peer();
        QCOMPARE(shown(first_events(20)),
                 QStringList{"peer_back kta0 " + m_key_b.left(FLEET_KEY_START)});
        QVERIFY(listing().isEmpty());
    }

    void interfaceDownAndUp() {
        // Ages of a healthy link run up to two minutes: under this
        // threshold, only the interface can change.
        m_watch.set_stale_after(3600);
        QVERIFY(listing().isEmpty());
        root_ok("/usr/local/sbin/wg-quick down kta0 >/dev/null 2>&1");
        QCOMPARE(shown(listing()), QStringList{"interface_down kta0"});
        QVERIFY(listing().isEmpty());
        root_ok("/usr/local/sbin/wg-quick up kta0 >/dev/null 2>&1");
        QCOMPARE(shown(listing()), QStringList{"interface_up kta0"});
        QVERIFY(listing().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTunnelWatchHost)
#include "test_tunnel_watch_host.moc"
