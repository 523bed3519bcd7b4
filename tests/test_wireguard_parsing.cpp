/*
 * Checks how WireGuard output and config text become records, rows and axis labels, by feeding
 * text to parsers and helpers and comparing the results. Captured listings go through the same
 * parsers as short hand-written strings, and the dump and the pretty listing of the same tunnels
 * must give equal records. Many tests are pairs: a slot ending in _data fills a table, and Qt Test
 * runs the slot of the same name once per row, with QFETCH reading the columns by name. The tests
 * share the constant worked example and the fixture files and change neither, so no test depends
 * on another having run.
 */
#include "controllers/wireguard/wireguard_controller.h"
#include "controllers/wireguard/wireguard_rows.h"
#include "controllers/wireguard/wireguard_traffic.h"

#include <QFile>
#include <QtTest>

namespace {

// Reads a whole fixture as UTF-8 text. KELVANE_TEST_DATA has to be a string literal, since it is
// joined to the subfolder at compile time. A file that can't be opened ends the whole run through
// qFatal, so a wrong path can't pass for empty output, which several parsers accept.
QString fixture(const QString& name) {
    QFile f(QStringLiteral(KELVANE_TEST_DATA "/wireguard/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

// workedExample() cuts the public key line out of this text by its exact wording, two leading
// blanks and newline included. If that line changes here, the removal matches nothing and the
// inactive case fails.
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
    // Splitting removes the marker itself, so it is put back in front of each block before
    // parsing. SkipEmptyParts drops the empty piece before the first marker, which would otherwise
    // become an interface without a name.
    const QStringList blocks = output.split(QStringLiteral("interface: "), Qt::SkipEmptyParts);
    for (const QString& block : blocks) {
        // The rest of the marker's line is the name. It has to be passed separately, because the
        // parser takes the name from its argument and not from the text.
        const QString name = block.section(QLatin1Char('\n'), 0, 0).trimmed();
        out.append(
            WireguardController::_parse_wg_show(name, QStringLiteral("interface: ") + block));
    }
    return out;
}

// Flattens a record to strings so that two can be compared with one QCOMPARE, which reports the
// first differing index. Six entries describe the interface and eight each peer, so a difference
// at index 10 is the first peer's latest handshake. The byte counters and the handshake epoch are
// left out; dumpMatchesPrettyListing() checks those on their own.
QStringList fields_of(const WireguardInterface& i) {
    QStringList out{i.name,
                    i.public_key,
                    i.private_key_set ? "key set" : "no key",
                    QString::number(i.listening_port),
                    i.fwmark.value_or("-"),
                    tunnel_state_value(i.state)};
    // The word "peer" opens each group, so the place where one peer ends and the next begins is
    // part of the comparison.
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
        // A failed QCOMPARE returns from the test function, so checking the size first keeps the
        // indexing below within the list.
        QCOMPARE(wg0.peers.size(), 2);
        const WireguardPeer& p = wg0.peers[0];
        QCOMPARE(p.public_key, QStringLiteral("XUP7b76aD34DoJZZkfApgIOOoEbrqn9gk0aBdhOdbE4="));
        QCOMPARE(p.endpoint, QStringLiteral("192.0.2.2:51821"));
        QCOMPARE(p.allowed_ips, QStringLiteral("10.8.0.2/32, fd00:8::2/128"));
        QCOMPARE(p.latest_handshake, QStringLiteral("1 second ago"));
        // The direction word stays in the stored text; the comma between the two halves belongs to
        // neither.
        QCOMPARE(p.transfer_rx, QStringLiteral("308 B received"));
        QCOMPARE(p.transfer_tx, QStringLiteral("432 B sent"));
        QCOMPARE(p.persistent_keepalive, QStringLiteral("every 25 seconds"));
        const WireguardPeer& q = wg0.peers[1]; // no endpoint, never shook hands
        QCOMPARE(q.allowed_ips, QStringLiteral("10.8.0.3/32"));
        // A null and an empty QString compare equal, so this and the next two checks accept either
        // for a label the listing lacks.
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
        // The dump holds handshakes as points in time, while the pretty listing says how long ago
        // they were. The texts can match only if the dump is read with the clock of the capture,
        // so that moment is a fixture too and not the current time.
        const qint64 now = fixture("wg_show_all_dump_time.txt").trimmed().toLongLong();
        const QString dump = fixture("wg_show_all_dump.txt");
        const QList<WireguardInterface> ours = WireguardController::_parse_wg_dump(dump, now);
        const QList<WireguardInterface> pretty =
            parse_pretty_all(fixture("wg_show_all_dump_pretty.txt"));
        QCOMPARE(ours.size(), 2);
        // Equal sizes have to be settled before the loop, which uses one index for both lists.
        QCOMPARE(ours.size(), pretty.size());
        for (int i = 0; i < ours.size(); ++i)
            QCOMPARE(fields_of(ours[i]), fields_of(pretty[i]));
        // The numbers behind the texts, and no private key kept anywhere.
        const WireguardPeer& first = ours[1].peers[0];
        // The same counters that the pretty text shows as "308 B received" and "432 B sent", here
        // as plain numbers.
        QCOMPARE(first.rx_bytes, quint64(308));
        QCOMPARE(first.tx_bytes, quint64(432));
        // One second before the capture, which is what the text "1 second ago" is made from.
        QCOMPARE(first.latest_handshake_epoch, now - 1);
        // The second tab field of the dump is the private key on the first interface's line. Were
        // it empty, contains() would be true for any text and the check below would fail, so a
        // fixture without a key can't pass unnoticed.
        const QString private_key = dump.section(QLatin1Char('\t'), 1, 1);
        for (const WireguardInterface& i : ours)
            QVERIFY(!fields_of(i).join(' ').contains(private_key));
    }

    // Each value is used twice, once as a byte count and once as a number of seconds, so a row
    // holds two unrelated expectations.
    void dumpTexts_data() {
        QTest::addColumn<quint64>("value");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<QString>("duration");
        // Zero bytes still give a text, but zero seconds give an empty one.
        QTest::newRow("zero") << quint64(0) << "0 B"
                              << "";
        QTest::newRow("one") << quint64(1) << "1 B"
                             << "1 second";
        // The last value before the unit changes: whole bytes have no decimals, while 1024 in the
        // next row gets two. As seconds, 1023 is 17 * 60 + 3.
        QTest::newRow("below KiB") << quint64(1023) << "1023 B"
                                   << "17 minutes, 3 seconds";
        QTest::newRow("KiB") << quint64(1024) << "1.00 KiB"
                             << "17 minutes, 4 seconds";
        // 2202 / 1024 is 2.1504, shown as 2.15; as seconds it is 36 * 60 + 42.
        QTest::newRow("rounded") << quint64(2202) << "2.15 KiB"
                                 << "36 minutes, 42 seconds";
        QTest::newRow("MiB") << quint64(5u << 20) << "5.00 MiB"
                             << "60 days, 16 hours, 21 minutes, 20 seconds";
        // The shift needs quint64, as the result doesn't fit 32 bits, and the brackets keep it
        // apart from the streaming operator. A year counts 365 days: 3298534883328 seconds less
        // 104595 such years leaves 26963328, which is 312 days and 6528 seconds, or 1 hour, 48
        // minutes and 48 seconds.
        QTest::newRow("TiB") << (quint64(3) << 40) << "3.00 TiB"
                             << "104595 years, 312 days, 1 hour, 48 minutes, 48 seconds";
        // Units that come to zero are left out, so there is no "0 minutes". As bytes, 3600 / 1024
        // is 3.516, rounded up to 3.52.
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

    // In these rows an interface line has five tab fields and a peer line nine. A peer needs an
    // earlier line for its own interface, and a line of another length is an error.
    void dumpLines_data() {
        QTest::addColumn<QString>("dump");
        QTest::addColumn<QString>("error"); // part of the error; empty: reads
        QTest::newRow("nothing") << ""
                                 << "";
        QTest::newRow("interface without peers") << "wg0\t(none)\t(none)\t0\toff\n"
                                                 << "";
        QTest::newRow("peer before interface") << "wg0\tK\t(none)\t(none)\t(none)\t0\t0\t0\toff\n"
                                               << "Peer ohne Interface";
        // An interface line did come first, but for wg0, so the peer of wg1 still has nowhere to
        // go.
        QTest::newRow("peer of another interface")
            << "wg0\t(none)\tA\t0\toff\nwg1\tK\t(none)\t(none)\t(none)\t0\t0\t0\toff\n"
            << "Peer ohne Interface";
        // A counter that is no number is an error here, whereas the pretty parser skips a bad port
        // and reads on.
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
            // Reached when nothing was thrown, which is right only for rows that expect no error.
            // On failure the message shows the error text that was expected.
            QVERIFY2(error.isEmpty(), qPrintable(error));
        } catch (const WireguardOutputError& e) {
            // The check for an empty expectation is needed because every string contains the empty
            // one: without it, a row that should read cleanly would pass on any
            // WireguardOutputError. The text is decoded as UTF-8 because one expected part has an
            // umlaut.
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
        // Without a public key the tunnel counts as inactive, yet its port and peers are still
        // read.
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
        // The bad port leaves 0 and doesn't stop the lines after it. The endpoint also shows that
        // a value may hold colons of its own.
        QTest::newRow("port abc keeps going")
            << "wg0"
            << "listening port: abc\npublic key: K\npeer: P\nendpoint: [fd00::1]:51820"
            << "K" << false << 0 << 1 << "[fd00::1]:51820";
        // "8x" is refused as a whole instead of being read as 8, and the 7 from the line before
        // stays.
        QTest::newRow("bad port keeps earlier") << "wg0"
                                                << "listening port: 7\nlistening port: 8x"
                                                << "" << false << 7 << 0 << "";
        // In the worked example "(hidden)" counts as a key that is set; in capitals it doesn't.
        // The next row shows that "(Set)" is matched without regard to case.
        QTest::newRow("HIDDEN in capitals") << "wg0"
                                            << "private key: (HIDDEN)"
                                            << "" << false << 0 << 0 << "";
        QTest::newRow("(Set) in any case") << "wg0"
                                           << "private key: (Set)"
                                           << "" << true << 0 << 0 << "";
        // With no peer begun, peer labels are dropped and don't create one, hence the count of 0.
        QTest::newRow("peer labels before a peer") << "wg0"
                                                   << "endpoint: 1.2.3.4:5\nallowed ips: 0.0.0.0/0"
                                                   << "" << false << 0 << 0 << "";
        // The name passed in wins over the one in the text.
        QTest::newRow("interface line names another") << "wg1"
                                                      << "interface: wg0\npublic key: K"
                                                      << "K" << false << 0 << 0 << "";
        // An interface label is still taken for the interface after a peer has begun, and the
        // later value replaces the earlier.
        QTest::newRow("repeated label replaces") << "wg0"
                                                 << "public key: A\npeer: P\npublic key: B"
                                                 << "B" << false << 0 << 1 << "";
        QTest::newRow("CRLF and indentation") << "wg0"
                                              << "\r\n  public key: K\r\n  listening port: 9\r\n"
                                              << "K" << false << 9 << 0 << "";
        // The endpoint belongs to the latest peer, B, so the first peer's stays empty. Neither the
        // unknown label nor the blank line ends the reading.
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
        // Rows without peers leave the endpoint column empty, and there is no first element to
        // look at.
        if (peers > 0)
            QCOMPARE(r.peers[0].endpoint, firstPeerEndpoint);
        // Holds for every row: the tunnel is active exactly when a public key was read.
        QCOMPARE(r.state == TunnelState::ACTIVE, !publicKey.isEmpty());
    }

    // The comma is what separates the two directions. Without it neither is filled, not even the
    // half that could be read.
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

        // Lines with one, two or four fields are skipped without an error, which leaves B and the
        // last A, so two entries. The counter of B is the largest value 64 unsigned bits can hold
        // and would not fit a signed type.
        const auto odd = WireguardController::_parse_transfer(
            "one\ntwo fields\nA 1 2 extra\nB 18446744073709551615 0\nA 3 4\n");
        QCOMPARE(odd.size(), 2);
        QCOMPARE(odd.value("A").rx, quint64(3)); // a later line replaces
        QCOMPARE(odd.value("B").rx, quint64(18446744073709551615ull));
        // Three fields make it a counter line, so a value that is no number throws instead of
        // being skipped.
        QVERIFY_THROWS_EXCEPTION(WireguardOutputError,
                                 WireguardController::_parse_transfer("A 1 x"));
        QVERIFY(WireguardController::_parse_transfer("").isEmpty());
    }

    void configListing_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("two files") << "/etc/wireguard/office.conf\n/etc/wireguard/wg0.conf\n"
                                   << QStringList{"office", "wg0"};
        // One suffix is taken off, not every one, so the name keeps its own ".conf".
        QTest::newRow("double suffix") << "/etc/wireguard/vpn.conf.conf\n"
                                       << QStringList{"vpn.conf"};
        // The suffix has to end the line once outer blanks are trimmed: c counts, b.conf.bak
        // doesn't.
        QTest::newRow("other lines skipped")
            << "/etc/wireguard/a.conf\n/etc/wireguard/b.conf.bak\n  /etc/wireguard/c.conf  \n"
            << QStringList{"a", "c"};
        QTest::newRow("nothing") << "" << QStringList{};
        // The text carries file paths, file lines and start states together, and each parser picks
        // out its own part. The middle line ends in ".conf" as well, so that ending alone must not
        // make a line a file name.
        QTest::newRow("peers and start at boot after the files")
            << "/etc/wireguard/wg0.conf\nconf\t/etc/wireguard/wg0.conf\tx.conf\n"
               "autostart\twg0\tenabled\n"
            << QStringList{"wg0"};
    }

    // The files' peers as the overview's listing prints them: lines of each
    // file, put together again per file, read in the file's order.
    void filePeersFromListing() {
        // The lines of the two files are mixed on purpose, so they have to be gathered by path
        // before a comment can be matched to its peer. The last "conf" lines must leave no entry:
        // one path lacks the .conf suffix, the other line lacks its third field.
        const auto peers = WireguardController::_parse_file_peers(
            "/etc/wireguard/wg0.conf\n/etc/wireguard/office.conf\n"
            "conf\t/etc/wireguard/wg0.conf\t[Interface]\n"
            "conf\t/etc/wireguard/wg0.conf\t=\n"
            "conf\t/etc/wireguard/office.conf\t# Drucker\n"
            "conf\t/etc/wireguard/office.conf\t[Peer]\n"
            "conf\t/etc/wireguard/office.conf\tPublicKey = K1=\n"
            "conf\t/etc/wireguard/wg0.conf\t# Name = mit\tTab\n"
            "conf\t/etc/wireguard/wg0.conf\t[Peer]\n"
            "conf\t/etc/wireguard/wg0.conf\tPublicKey = K2=\n"
            "conf\t/etc/wireguard/wg0.conf\t=\n"
            "conf\t/etc/wireguard/wg0.conf\t[Peer]\n"
            "conf\t/etc/wireguard/wg0.conf\tPublicKey = K1=\n"
            "conf\t/etc/wireguard/broken\t[Peer]\n"
            "conf\tshort\n"
            "autostart\twg0\tenabled\n");
        QCOMPARE(peers.size(), 2);
        QCOMPARE(peers["wg0"].size(), 2);
        QCOMPARE(peers["wg0"][0].public_key, QStringLiteral("K2="));
        // The name holds a tab, so the third field has to run to the end of the line and not stop
        // at the next tab.
        QCOMPARE(peers["wg0"][0].name, QStringLiteral("mit\tTab"));
        QCOMPARE(peers["wg0"][1].public_key, QStringLiteral("K1="));
        // K1= has a name in office.conf but none here: names aren't carried from one file to
        // another, even for the same key.
        QCOMPARE(peers["wg0"][1].name, QString());
        QCOMPARE(peers["office"].size(), 1);
        // A plain comment above [Peer] serves as the name just as "# Name = " does.
        QCOMPARE(peers["office"][0].name, QStringLiteral("Drucker"));
    }

    // What `systemctl is-enabled` says of a wg-quick unit.
    void autostartState_data() {
        QTest::addColumn<QString>("output");
        // The enum travels as an int, and autostartState() casts the result the same way, so a
        // failure prints two numbers.
        QTest::addColumn<int>("state");
        QTest::newRow("enabled") << "enabled\n" << int(Autostart::ENABLED);
        QTest::newRow("disabled") << "disabled\n" << int(Autostart::DISABLED);
        QTest::newRow("no such unit") << "not-found\n" << int(Autostart::NOT_FOUND);
        // The word has to match as a whole; a test for the beginning "enabled" would wrongly
        // accept this one.
        QTest::newRow("only for this boot") << "enabled-runtime\n" << int(Autostart::UNKNOWN);
        QTest::newRow("masked") << "masked\n" << int(Autostart::UNKNOWN);
        QTest::newRow("static") << "static" << int(Autostart::UNKNOWN);
        QTest::newRow("no systemctl, nothing said") << "" << int(Autostart::UNKNOWN);
        // One answer is expected, so two lines give UNKNOWN even though they agree.
        QTest::newRow("two lines") << "enabled\nenabled\n" << int(Autostart::UNKNOWN);
    }

    void autostartState() {
        QFETCH(QString, output);
        QFETCH(int, state);
        QCOMPARE(int(WireguardController::_parse_autostart(output)), state);
    }

    // The overview's lines of the start at boot, after the files and their peers.
    void autostartLines() {
        // An empty state still makes an entry, wg2 as UNKNOWN, while a line without a name makes
        // none: four lines, three entries. The size check comes first so that wg2 is known to be
        // present before its value is read.
        const auto states = WireguardController::_parse_autostart_lines(
            "/etc/wireguard/wg0.conf\nconf\t/etc/wireguard/wg0.conf\t[Peer]\n"
            "autostart\twg0\tenabled\nautostart\twg1\tdisabled\nautostart\twg2\t\n"
            "autostart\t\tenabled\n");
        QCOMPARE(states.size(), 3);
        QVERIFY(states["wg0"] == Autostart::ENABLED);
        QVERIFY(states["wg1"] == Autostart::DISABLED);
        QVERIFY(states["wg2"] == Autostart::UNKNOWN);
    }

    // Rows stay where they were: tunnels by name whether up or down, peers in
    // their file's order, the ones only on the running interface after them.
    // "name:peer,peer" per row; "*" marks a row that is up.
    void rowOrder_data() {
        QTest::addColumn<QStringList>("running"); // "name:peer,peer", in wg's order
        QTest::addColumn<QStringList>("configured");
        QTest::addColumn<QStringList>("files"); // "name:peer,peer", in the file's order
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("stopped tunnel keeps its place")
            << QStringList{"wg1:"} << QStringList{"wg0", "wg1", "wg2"} << QStringList{}
            << QStringList{"wg0:", "*wg1:", "wg2:"};
        // Compared as plain text, wg10 would come before wg2; the digits have to be compared as a
        // number.
        QTest::newRow("numbers as numbers")
            << QStringList{"wg10:", "wg2:"} << QStringList{"wg1", "wg10", "wg2", "office"}
            << QStringList{} << QStringList{"office:", "wg1:", "*wg2:", "*wg10:"};
        QTest::newRow("peers in the file's order, not by handshake")
            << QStringList{"wg0:C,A,B"} << QStringList{"wg0"} << QStringList{"wg0:A,B,C"}
            << QStringList{"*wg0:A,B,C"};
        // B and A follow the file, then Y and Z, which the file lacks, are sorted by key and not
        // left in the running order Z, Y.
        QTest::newRow("peers only running come after, by key")
            << QStringList{"wg0:Z,B,Y,A"} << QStringList{"wg0"} << QStringList{"wg0:B,A"}
            << QStringList{"*wg0:B,A,Y,Z"};
        QTest::newRow("file peers not running are not rows")
            << QStringList{"wg0:B"} << QStringList{"wg0"} << QStringList{"wg0:A,B,C"}
            << QStringList{"*wg0:B"};
        // A running tunnel gets a row even if no configuration names it.
        QTest::newRow("no file: by key")
            << QStringList{"wg0:B,A"} << QStringList{} << QStringList{} << QStringList{"*wg0:A,B"};
        QTest::newRow("another file's order does not count")
            << QStringList{"wg0:B,A"} << QStringList{"wg0", "wg1"} << QStringList{"wg1:B,A"}
            << QStringList{"*wg0:A,B", "wg1:"};
    }

    void rowOrder() {
        QFETCH(QStringList, running);
        QFETCH(QStringList, configured);
        QFETCH(QStringList, files);
        QFETCH(QStringList, rows);
        // "name:key,key" into the name and its keys.
        auto split = [](const QString& entry) {
            // Everything after the first colon is the key list. SkipEmptyParts makes "wg1:" a
            // tunnel with no peers; otherwise it would have one peer with an empty key.
            return std::pair{entry.section(':', 0, 0),
                             entry.section(':', 1).split(',', Qt::SkipEmptyParts)};
        };
        QList<WireguardInterface> up;
        for (const QString& entry : running) {
            WireguardInterface i;
            i.name = split(entry).first;
            // Set by hand because these stand for running tunnels; the "*" in the result is read
            // from this state.
            i.state = TunnelState::ACTIVE;
            for (const QString& key : split(entry).second)
                i.peers << WireguardPeer{key, "", "", "", "", "", ""};
            up << i;
        }
        // Filled through operator[], so a tunnel not named in the files column has no entry at
        // all, which is the "no file" case.
        QHash<QString, QList<wg_config::FilePeer>> file_peers;
        for (const QString& entry : files)
            for (const QString& key : split(entry).second)
                file_peers[split(entry).first] << wg_config::FilePeer{key, "", ""};
        QStringList got;
        for (const WireguardInterface& row : tunnel_rows(up, configured, file_peers)) {
            QStringList keys;
            for (const WireguardPeer& peer : row.peers)
                keys << peer.public_key;
            got << (row.state == TunnelState::ACTIVE ? "*" : "") + row.name + ":" + keys.join(',');
        }
        QCOMPARE(got, rows);
    }

    // The rate axis holds the peak in round steps of one of wg's units.
    void rateAxis_data() {
        QTest::addColumn<double>("peak");
        QTest::addColumn<QStringList>("labels");
        // With a peak of 0 the axis still reaches 1 B/s, so it has a height to scale against.
        // Steps below one unit get a decimal, and the zero has no unit.
        QTest::newRow("no traffic") << 0.0 << QStringList{"0", "0.5 B/s", "1.0 B/s"};
        // Steps of 200 reach 800, the first multiple that holds 700.
        QTest::newRow("bytes") << 700.0
                               << QStringList{"0", "200 B/s", "400 B/s", "600 B/s", "800 B/s"};
        QTest::newRow("KiB") << 3.1 * 1024
                             << QStringList{"0", "1 KiB/s", "2 KiB/s", "3 KiB/s", "4 KiB/s"};
        // A peak that falls on a step is itself the top; no empty step is added above it.
        QTest::newRow("exactly on a step")
            << 4.0 * 1024 * 1024 << QStringList{"0", "1 MiB/s", "2 MiB/s", "3 MiB/s", "4 MiB/s"};
        // 1000 KiB is less than 1024, so the unit stays KiB and the label has four digits.
        QTest::newRow("just under a unit")
            << 1000.0 * 1024 << QStringList{"0", "500 KiB/s", "1000 KiB/s"};
        QTest::newRow("GiB") << 25.0 * 1024 * 1024 * 1024
                             << QStringList{"0", "10 GiB/s", "20 GiB/s", "30 GiB/s"};
    }

    void rateAxis() {
        QFETCH(double, peak);
        QFETCH(QStringList, labels);
        const RateAxis axis = rate_axis(peak);
        QCOMPARE(axis.labels, labels);
        // Ticks and labels belong together by index, so their counts must agree.
        QCOMPARE(axis.ticks.size(), labels.size());
        // The rules for any peak: the curve never rises above the axis, and the last tick sits
        // exactly at its top.
        QVERIFY(axis.top >= peak);
        QCOMPARE(axis.ticks.last(), axis.top);
    }

    void timeAxis_data() {
        QTest::addColumn<qint64>("shown");
        QTest::addColumn<QStringList>("labels");
        // The span is in milliseconds: 60000 in steps of 15 seconds gives four ticks after
        // "jetzt". The last reads "-1 min", not "-60 s".
        QTest::newRow("a minute") << qint64(60000)
                                  << QStringList{"jetzt", "-15 s", "-30 s", "-45 s", "-1 min"};
        // 210000 ms is 3.5 minutes. Ticks stay on whole steps, so the last is at 3 minutes and the
        // oldest half minute has none.
        QTest::newRow("three and a half minutes")
            << qint64(210000) << QStringList{"jetzt", "-1 min", "-2 min", "-3 min"};
        QTest::newRow("ten minutes")
            << qint64(600000)
            << QStringList{"jetzt", "-2 min", "-4 min", "-6 min", "-8 min", "-10 min"};
    }

    void timeAxis() {
        QFETCH(qint64, shown);
        QFETCH(QStringList, labels);
        QStringList got;
        // Compares the labels and their order, newest first; where each tick is placed isn't
        // checked here.
        for (const TimeTick& tick : time_axis(shown))
            got << tick.label;
        QCOMPARE(got, labels);
    }

    // Takes its rows from configListing_data() further up, which Qt Test finds by name. The order
    // of the names is compared too.
    void configListing() {
        QFETCH(QString, output);
        QFETCH(QStringList, names);
        QCOMPARE(WireguardController::_parse_config_listing(output), names);
    }

    void maskSecrets_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("masked");
        const QString key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
        // The value alone is replaced; the lines around it come back unchanged.
        QTest::newRow("private key")
            << "[Interface]\nPrivateKey = " + key + "\nListenPort = 51820\n"
            << "[Interface]\nPrivateKey = ••••••••\nListenPort = 51820\n";
        // The carriage return isn't part of the value and has to survive the masking.
        QTest::newRow("preshared, no blanks, crlf") << "PresharedKey=" + key + "\r\n"
                                                    << "PresharedKey=••••••••\r\n";
        // The label is found in any case and behind an indent, and both blanks before the value
        // are kept, so the text keeps its layout.
        QTest::newRow("case and indent") << "  privatekey =  " + key << "  privatekey =  ••••••••";
        QTest::newRow("public key stays") << "PublicKey = " + key << "PublicKey = " + key;
        QTest::newRow("comment stays") << "# PrivateKey = old"
                                       << "# PrivateKey = old";
        // An empty value gets no dots, which would make it look as if a key were set.
        QTest::newRow("empty value stays") << "PrivateKey =\n"
                                           << "PrivateKey =\n";
    }

    void maskSecrets() {
        QFETCH(QString, content);
        QFETCH(QString, masked);
        QCOMPARE(mask_config_secrets(content), masked);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file, and it has to follow the class.
QTEST_GUILESS_MAIN(TestWireguardParsing)
#include "test_wireguard_parsing.moc"
