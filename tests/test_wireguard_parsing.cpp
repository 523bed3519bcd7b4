#include "controllers/wireguard_controller.h"

#include <QFile>
#include <QtTest>

namespace {

QString fixture(const QString& name) {
    QFile f(QStringLiteral(KELVANE_TEST_DATA "/wireguard/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

const QString WORKED_EXAMPLE = QStringLiteral("interface: wg0\n"
                                              "  public key: K1\n"
                                              "  private key: (hidden)\n"
                                              "  listening port: 51820\n"
                                              "  fwmark: 0xca6c\n"
                                              "\n"
                                              "peer: K2\n"
                                              "  preshared key: (hidden)\n"
                                              "  endpoint: 203.0.113.7:51820\n"
                                              "  allowed ips: 10.8.0.2/32\n"
                                              "  latest handshake: 1 minute, 4 seconds ago\n"
                                              "  transfer: 2.15 KiB received, 3.02 KiB sent\n"
                                              "  persistent keepalive: every 25 seconds\n");

// The interfaces of a `wg show all` listing, each read by the one-interface parser.
QList<WireguardInterface> parse_pretty_all(const QString& output) {
    QList<WireguardInterface> out;
    const QStringList blocks = output.split(QStringLiteral("interface: "), Qt::SkipEmptyParts);
    for (const QString& block : blocks) {
        const QString name = block.section(QLatin1Char('\n'), 0, 0).trimmed();
        out.append(
            WireguardController::_parse_wg_show(name, QStringLiteral("interface: ") + block));
    }
    return out;
}

QStringList fields_of(const WireguardInterface& i) {
    QStringList out{i.name,
                    i.public_key,
                    i.private_key_set ? "key set" : "no key",
                    QString::number(i.listening_port),
                    i.fwmark.value_or("-"),
                    tunnel_state_value(i.state)};
    for (const WireguardPeer& p : i.peers)
        out << "peer" << p.public_key << p.endpoint << p.allowed_ips << p.latest_handshake
            << p.transfer_rx << p.transfer_tx << p.persistent_keepalive;
    return out;
}

} // namespace

class TestWireguardParsing : public QObject {
    Q_OBJECT

private slots:
    void realTunnelWithTwoPeers() {
        const WireguardInterface wg0 =
            WireguardController::_parse_wg_show("wg0", fixture("wg_show_wg0.txt"));
        QCOMPARE(wg0.name, QStringLiteral("wg0"));
        QCOMPARE(wg0.public_key, QStringLiteral("BA3u03Opn7EyVmWZLO9F4Oq6/RaDOmPnqRA0Mrfp2HM="));
        QVERIFY(wg0.private_key_set);
        QCOMPARE(wg0.listening_port, 51820);
        QCOMPARE(wg0.fwmark, std::optional<QString>("0xca6c"));
        QVERIFY(wg0.state == TunnelState::ACTIVE);
        QCOMPARE(wg0.peers.size(), 2);
        const WireguardPeer& p = wg0.peers[0];
        QCOMPARE(p.public_key, QStringLiteral("XUP7b76aD34DoJZZkfApgIOOoEbrqn9gk0aBdhOdbE4="));
        QCOMPARE(p.endpoint, QStringLiteral("192.0.2.2:51821"));
        QCOMPARE(p.allowed_ips, QStringLiteral("10.8.0.2/32, fd00:8::2/128"));
        QCOMPARE(p.latest_handshake, QStringLiteral("1 second ago"));
        QCOMPARE(p.transfer_rx, QStringLiteral("308 B received"));
        QCOMPARE(p.transfer_tx, QStringLiteral("432 B sent"));
        QCOMPARE(p.persistent_keepalive, QStringLiteral("every 25 seconds"));
        const WireguardPeer& q = wg0.peers[1]; // no endpoint, never shook hands
        QCOMPARE(q.allowed_ips, QStringLiteral("10.8.0.3/32"));
        QCOMPARE(q.endpoint, QString());
        QCOMPARE(q.latest_handshake, QString());
        QCOMPARE(q.transfer_rx, QString());

        const WireguardInterface wg1 =
            WireguardController::_parse_wg_show("wg1", fixture("wg_show_wg1.txt"));
        QCOMPARE(wg1.fwmark, std::nullopt);
        QCOMPARE(wg1.listening_port, 51821);
        QCOMPARE(wg1.peers.size(), 1);
        QCOMPARE(wg1.peers[0].endpoint, QStringLiteral("192.0.2.1:51820"));
        QCOMPARE(wg1.peers[0].persistent_keepalive, QString());
    }

    // Captured from real tunnels within one second: the dump read at that
    // second gives the very records the pretty listing gives, texts and
    // peer order included.
    void dumpMatchesPrettyListing() {
        const qint64 now = fixture("wg_show_all_dump_time.txt").trimmed().toLongLong();
        const QString dump = fixture("wg_show_all_dump.txt");
        const QList<WireguardInterface> ours = WireguardController::_parse_wg_dump(dump, now);
        const QList<WireguardInterface> pretty =
            parse_pretty_all(fixture("wg_show_all_dump_pretty.txt"));
        QCOMPARE(ours.size(), 2);
        QCOMPARE(ours.size(), pretty.size());
        for (int i = 0; i < ours.size(); ++i)
            QCOMPARE(fields_of(ours[i]), fields_of(pretty[i]));
        // The numbers behind the texts, and no private key kept anywhere.
        const WireguardPeer& first = ours[1].peers[0];
        QCOMPARE(first.rx_bytes, quint64(308));
        QCOMPARE(first.tx_bytes, quint64(432));
        QCOMPARE(first.latest_handshake_epoch, now - 1);
        const QString private_key = dump.section(QLatin1Char('\t'), 1, 1);
        for (const WireguardInterface& i : ours)
            QVERIFY(!fields_of(i).join(' ').contains(private_key));
    }

    void dumpTexts_data() {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QString>("duration");
        QTest::newRow("zero") << quint64(0) << "0 B"
                              << "";
        QTest::newRow("one") << quint64(1) << "1 B"
                             << "1 second";
        QTest::newRow("below KiB") << quint64(1023) << "1023 B"
                                   << "17 minutes, 3 seconds";
        QTest::newRow("KiB") << quint64(1024) << "1.00 KiB"
                             << "17 minutes, 4 seconds";
        QTest::newRow("rounded") << quint64(2202) << "2.15 KiB"
                                 << "36 minutes, 42 seconds";
        QTest::newRow("MiB") << quint64(5u << 20) << "5.00 MiB"
                             << "60 days, 16 hours, 21 minutes, 20 seconds";
        QTest::newRow("TiB") << (quint64(3) << 40) << "3.00 TiB"
                             << "104595 years, 312 days, 1 hour, 48 minutes, 48 seconds";
        QTest::newRow("hour") << quint64(3600) << "3.52 KiB"
                              << "1 hour";
    }

    void dumpTexts() {
        QFETCH(quint64, value);
        QFETCH(QString, bytes);
        QFETCH(QString, duration);
        QCOMPARE(wg_bytes_text(value), bytes);
        QCOMPARE(wg_duration_text(value), duration);
    }

    void dumpLines_data() {
        QTest::addColumn<QString>("dump");
        QTest::addColumn<QString>("error"); // part of the error; empty: reads
        QTest::newRow("nothing") << ""
                                 << "";
        QTest::newRow("interface without peers") << "wg0\t(none)\t(none)\t0\toff\n"
                                                 << "";
        QTest::newRow("peer before interface") << "wg0\tK\t(none)\t(none)\t(none)\t0\t0\t0\toff\n"
                                               << "Peer ohne Interface";
        QTest::newRow("peer of another interface")
            << "wg0\t(none)\tA\t0\toff\nwg1\tK\t(none)\t(none)\t(none)\t0\t0\t0\toff\n"
            << "Peer ohne Interface";
        QTest::newRow("counter no number")
            << "wg0\t(none)\tA\t0\toff\nwg0\tK\t(none)\t(none)\t(none)\t0\tx\t0\toff\n"
            << "Ungültige Zahl";
        QTest::newRow("short line") << "wg0\tA\n"
                                    << "Unerwartete Zeile";
    }

    void dumpLines() {
        QFETCH(QString, dump);
        QFETCH(QString, error);
        try {
            WireguardController::_parse_wg_dump(dump, 0);
            QVERIFY2(error.isEmpty(), qPrintable(error));
        } catch (const WireguardOutputError& e) {
            QVERIFY2(!error.isEmpty() && QString::fromUtf8(e.what()).contains(error), e.what());
        }
    }

    void workedExample() {
        const WireguardInterface r = WireguardController::_parse_wg_show("wg0", WORKED_EXAMPLE);
        QCOMPARE(r.public_key, QStringLiteral("K1"));
        QVERIFY(r.private_key_set);
        QCOMPARE(r.listening_port, 51820);
        QCOMPARE(r.peers.size(), 1);
        QCOMPARE(r.peers[0].latest_handshake, QStringLiteral("1 minute, 4 seconds ago"));
        QCOMPARE(r.peers[0].transfer_rx, QStringLiteral("2.15 KiB received"));
        QCOMPARE(r.peers[0].transfer_tx, QStringLiteral("3.02 KiB sent"));
        QString without_key = WORKED_EXAMPLE;
        without_key.remove(QStringLiteral("  public key: K1\n"));
        const WireguardInterface inactive = WireguardController::_parse_wg_show("wg0", without_key);
        QVERIFY(inactive.state == TunnelState::INACTIVE);
        QCOMPARE(inactive.peers.size(), 1);
        QCOMPARE(inactive.listening_port, 51820);
    }

    void edgeCases_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("publicKey");
        QTest::addColumn<bool>("privateKey");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("peers");
        QTest::addColumn<QString>("firstPeerEndpoint");
        QTest::newRow("empty") << "wg0"
                               << ""
                               << "" << false << 0 << 0 << "";
        QTest::newRow("port abc keeps going")
            << "wg0"
            << "listening port: abc\npublic key: K\npeer: P\nendpoint: [fd00::1]:51820"
            << "K" << false << 0 << 1 << "[fd00::1]:51820";
        QTest::newRow("bad port keeps earlier") << "wg0"
                                                << "listening port: 7\nlistening port: 8x"
                                                << "" << false << 7 << 0 << "";
        QTest::newRow("HIDDEN in capitals") << "wg0"
                                            << "private key: (HIDDEN)"
                                            << "" << false << 0 << 0 << "";
        QTest::newRow("(Set) in any case") << "wg0"
                                           << "private key: (Set)"
                                           << "" << true << 0 << 0 << "";
        QTest::newRow("peer labels before a peer") << "wg0"
                                                   << "endpoint: 1.2.3.4:5\nallowed ips: 0.0.0.0/0"
                                                   << "" << false << 0 << 0 << "";
        QTest::newRow("interface line names another") << "wg1"
                                                      << "interface: wg0\npublic key: K"
                                                      << "K" << false << 0 << 0 << "";
        QTest::newRow("repeated label replaces") << "wg0"
                                                 << "public key: A\npeer: P\npublic key: B"
                                                 << "B" << false << 0 << 1 << "";
        QTest::newRow("CRLF and indentation") << "wg0"
                                              << "\r\n  public key: K\r\n  listening port: 9\r\n"
                                              << "K" << false << 9 << 0 << "";
        QTest::newRow("unknown labels ignored") << "wg0"
                                                << "peer: A\nsomething: x\n\npeer: B\nendpoint: e:1"
                                                << "" << false << 0 << 2 << "";
    }

    void edgeCases() {
        QFETCH(QString, name);
        QFETCH(QString, output);
        QFETCH(QString, publicKey);
        QFETCH(bool, privateKey);
        QFETCH(int, port);
        QFETCH(int, peers);
        QFETCH(QString, firstPeerEndpoint);
        const WireguardInterface r = WireguardController::_parse_wg_show(name, output);
        QCOMPARE(r.name, name);
        QCOMPARE(r.public_key, publicKey);
        QCOMPARE(r.private_key_set, privateKey);
        QCOMPARE(r.listening_port, port);
        QCOMPARE(r.peers.size(), peers);
        if (peers > 0)
            QCOMPARE(r.peers[0].endpoint, firstPeerEndpoint);
        QCOMPARE(r.state == TunnelState::ACTIVE, !publicKey.isEmpty());
    }

    void transferWithoutCommaStaysEmpty() {
        const WireguardInterface r =
            WireguardController::_parse_wg_show("wg0", "peer: P\ntransfer: 5 B received");
        QCOMPARE(r.peers[0].transfer_rx, QString());
        QCOMPARE(r.peers[0].transfer_tx, QString());
    }

    void transferCounters() {
        const auto real = WireguardController::_parse_transfer(fixture("wg_show_wg0_transfer.txt"));
        QCOMPARE(real.size(), 2);
        QCOMPARE(real.value("XUP7b76aD34DoJZZkfApgIOOoEbrqn9gk0aBdhOdbE4=").rx, quint64(308));
        QCOMPARE(real.value("XUP7b76aD34DoJZZkfApgIOOoEbrqn9gk0aBdhOdbE4=").tx, quint64(432));

        const auto odd = WireguardController::_parse_transfer(
            "one\ntwo fields\nA 1 2 extra\nB 18446744073709551615 0\nA 3 4\n");
        QCOMPARE(odd.size(), 2);
        QCOMPARE(odd.value("A").rx, quint64(3)); // a later line replaces
        QCOMPARE(odd.value("B").rx, quint64(18446744073709551615ull));
        QVERIFY_THROWS_EXCEPTION(WireguardOutputError,
                                 WireguardController::_parse_transfer("A 1 x"));
        QVERIFY(WireguardController::_parse_transfer("").isEmpty());
    }

    void configListing_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two files") << "/etc/wireguard/office.conf\n/etc/wireguard/wg0.conf\n"
                                   << QStringList{"office", "wg0"};
        QTest::newRow("double suffix") << "/etc/wireguard/vpn.conf.conf\n"
                                       << QStringList{"vpn.conf"};
        QTest::newRow("other lines skipped")
            << "/etc/wireguard/a.conf\n/etc/wireguard/b.conf.bak\n  /etc/wireguard/c.conf  \n"
            << QStringList{"a", "c"};
        QTest::newRow("nothing") << "" << QStringList{};
        QTest::newRow("peer names after the files")
            << "/etc/wireguard/wg0.conf\nname\t/etc/wireguard/wg0.conf\tK1=\tx.conf\n"
            << QStringList{"wg0"};
    }

    // The names the files give their peers, as the overview's listing prints them.
    void peerNames() {
        const auto names = WireguardController::_parse_peer_names(
            "/etc/wireguard/wg0.conf\n/etc/wireguard/office.conf\n"
            "name\t/etc/wireguard/wg0.conf\tK1=\tAnnas Telefon\n"
            "name\t/etc/wireguard/wg0.conf\tK2=\tmit\tTab\n"
            "name\t/etc/wireguard/office.conf\tK1=\tDrucker\n"
            "name\t/etc/wireguard/broken\tK3=\tx\n"
            "name\tshort\n");
        QCOMPARE(names.size(), 2);
        QCOMPARE(names["wg0"]["K1="], QStringLiteral("Annas Telefon"));
        QCOMPARE(names["wg0"]["K2="], QStringLiteral("mit\tTab"));
        QCOMPARE(names["office"]["K1="], QStringLiteral("Drucker"));
    }

    void configListing() {
        QFETCH(QString, output);
        QFETCH(QStringList, names);
        QCOMPARE(WireguardController::_parse_config_listing(output), names);
    }

    void maskSecrets_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("masked");
        const QString key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
        QTest::newRow("private key")
            << "[Interface]\nPrivateKey = " + key + "\nListenPort = 51820\n"
            << "[Interface]\nPrivateKey = ••••••••\nListenPort = 51820\n";
        QTest::newRow("preshared, no blanks, crlf") << "PresharedKey=" + key + "\r\n"
                                                    << "PresharedKey=••••••••\r\n";
        QTest::newRow("case and indent") << "  privatekey =  " + key << "  privatekey =  ••••••••";
        QTest::newRow("public key stays") << "PublicKey = " + key << "PublicKey = " + key;
        QTest::newRow("comment stays") << "# PrivateKey = old"
                                       << "# PrivateKey = old";
        QTest::newRow("empty value stays") << "PrivateKey =\n"
                                           << "PrivateKey =\n";
    }

    void maskSecrets() {
        QFETCH(QString, content);
        QFETCH(QString, masked);
        QCOMPARE(mask_config_secrets(content), masked);
    }
};

QTEST_GUILESS_MAIN(TestWireguardParsing)
#include "test_wireguard_parsing.moc"
