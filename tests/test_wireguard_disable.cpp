// Peers switched off in their configuration file and on again, and the
// expiry date kept beside their name: edits of the file's bytes.
#include "controllers/wireguard/wireguard_config_file.h"

#include <QtTest>

#include <algorithm>

namespace {

const QByteArray A = "AAAAxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=";
const QByteArray B = "BBBBxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=";
const QByteArray C = "CCCCxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=";

const QByteArray INTERFACE = "# B\xfcro M\xfcnchen (Latin-1)\n[Interface]\n"
                             "PrivateKey = aGFsbG8gd2VsdCBkYXMgaXN0IGVpbiB0ZXN0c2NobA==\n"
                             "Address = 10.8.0.1/24\nListenPort = 51820\n";

QByteArray peer(const QByteArray& key, const QByteArray& name, const QByteArray& ip) {
    return (name.isEmpty() ? QByteArray() : "# Name = " + name + "\n") +
           "[Peer]\nPublicKey = " + key + "\nAllowedIPs = " + ip + "\n";
}

QByteArray crlf(QByteArray text) { return text.replace("\n", "\r\n"); }

// The lines of `after` that are not in `before` at the same place, and the
// other way round: what an edit changed, line by line.
QPair<QList<QByteArray>, QList<QByteArray>> changed_lines(const QByteArray& before,
                                                          const QByteArray& after) {
    QList<QByteArray> old_lines = before.split('\n');
    QList<QByteArray> new_lines = after.split('\n');
    while (!old_lines.isEmpty() && !new_lines.isEmpty() && old_lines.first() == new_lines.first()) {
        old_lines.removeFirst();
        new_lines.removeFirst();
    }
    while (!old_lines.isEmpty() && !new_lines.isEmpty() && old_lines.last() == new_lines.last()) {
        old_lines.removeLast();
        new_lines.removeLast();
    }
    return {old_lines, new_lines};
}

QStringList names_of(const QByteArray& content) {
    QStringList names;
    for (const wg_config::FilePeer& p : wg_config::file_peers(QString::fromUtf8(content)))
        names << (p.name.isEmpty() ? QStringLiteral("-") : p.name) + (p.disabled ? "/off" : "");
    return names;
}

} // namespace

class TestWireguardDisable : public QObject {
    Q_OBJECT

private slots:
    // Files of every shape, each with the keys of its peers.
    void disableThenEnable_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("keys");
        const QByteArray three = INTERFACE + "\n" + peer(A, "laptop", "10.8.0.2/32") + "\n" +
                                 peer(B, "phone", "10.8.0.3/32") + "\n" +
                                 peer(C, "", "10.8.0.4/32, fd00::4/128");
        QTest::newRow("first, middle, last") << three << QList<QByteArray>{A, B, C};
        QTest::newRow("the only one")
            << INTERFACE + "\n" + peer(A, "laptop", "10.8.0.2/32") << QList<QByteArray>{A};
        QTest::newRow("CRLF") << crlf(three) << QList<QByteArray>{A, B, C};
        QTest::newRow("no line end at the end") << three.chopped(1) << QList<QByteArray>{A, B, C};
        QTest::newRow("blank lines at the end") << three + "\n\n" << QList<QByteArray>{A, B, C};
        QTest::newRow("no blank lines between sections")
            << INTERFACE + "# Name = a\n[Peer]\nPublicKey = " + A +
                   "\nAllowedIPs = 10.8.0.2/32\n# a comment of b's\n### Client b\n[Peer]\n"
                   "PublicKey = " +
                   B + "\n# b's note\nPersistentKeepalive = 25\n[Peer]\n# c\nPublicKey = " + C +
                   "\n"
            << QList<QByteArray>{A, B, C};
        QTest::newRow("names across blank lines, comments between")
            << INTERFACE + "\n### Client a\n\n[Peer]\nPublicKey = " + A +
                   "\nAllowedIPs = 10.8.0.2/32\n# left over\n\n# Name = b\n\n[Peer]\n"
                   "PublicKey = " +
                   B + "\nPresharedKey = PSK=\n\n\n# c\n[Peer]\nPublicKey = " + C +
                   "\nAllowedIPs = 10.8.0.9/32\n# trailing comment\n"
            << QList<QByteArray>{A, B, C};
        QTest::newRow("Latin-1 in a name, the user's own comments on disabling")
            << INTERFACE +
                   "\n# Name = J\xf6rg\n#disabled: old phone\n# disabled# x\n[Peer]\n"
                   "PublicKey = " +
                   A + "\n\n" + peer(B, "phone", "10.8.0.3/32")
            << QList<QByteArray>{A, B};
    }

    // Disabling marks the peer's lines as comments only, keeps the rest of
    // the file as it was, lists the peer as switched off with its name, and
    // enabling gives the file back byte for byte; also for several peers
    // switched off and on again in every order.
    void disableThenEnable() {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, keys);
        const QStringList names = names_of(content);
        const QList<wg_config::FilePeer> before = wg_config::file_peers(QString::fromUtf8(content));
        for (qsizetype k = 0; k < keys.size(); ++k) {
            const std::optional<QByteArray> off = wg_config::with_peer_disabled(content, keys[k]);
            QVERIFY(off);
            const auto [removed, added] = changed_lines(content, *off);
            QCOMPARE(removed.size(), added.size());
            QVERIFY(!added.isEmpty());
            for (qsizetype i = 0; i < added.size(); ++i)
                QCOMPARE(added[i], wg_config::DISABLED_MARK + removed[i]);
            QStringList expected = names;
            expected[k] += "/off";
            QCOMPARE(names_of(*off), expected);
            const wg_config::FilePeer listed = wg_config::file_peers(QString::fromUtf8(*off))[k];
            QCOMPARE(listed.public_key, before[k].public_key);
            QCOMPARE(listed.allowed_ips, before[k].allowed_ips);
            // A section switched off already stays as it is.
            QCOMPARE(wg_config::with_peer_disabled(*off, keys[k]), std::nullopt);
            QCOMPARE(wg_config::with_peer_enabled(content, keys[k]), std::nullopt);
            QCOMPARE(wg_config::with_peer_enabled(*off, keys[k]), content);
        }
        // All of them off, one after the other, then on again in the same
        // and in the reverse order.
        for (const bool reverse : {false, true}) {
            QByteArray file = content;
            for (const QByteArray& key : keys)
                file = wg_config::with_peer_disabled(file, key).value();
            const QStringList all_off = names_of(file);
            QVERIFY(std::all_of(all_off.begin(), all_off.end(),
                                [](const QString& n) { return n.endsWith("/off"); }));
            QList<QByteArray> order = keys;
            if (reverse)
                std::reverse(order.begin(), order.end());
            for (const QByteArray& key : order)
                file = wg_config::with_peer_enabled(file, key).value();
            QCOMPARE(file, content);
        }
        if (keys.size() > 1) {
            // Switched off last first: each section keeps what is its own.
            QByteArray file = content;
            for (qsizetype k = keys.size() - 1; k >= 0; --k)
                file = wg_config::with_peer_disabled(file, keys[k]).value();
            for (const QByteArray& key : keys)
                file = wg_config::with_peer_enabled(file, key).value();
            QCOMPARE(file, content);
        }
    }

    // A switched-off peer keeps its addresses (a new peer must not take
    // them), tells what enabling it sets up again, and comes off the file
    // with its lines and the blank line before them.
    void disabledPeerStaysKnown() {
        const QByteArray content =
            INTERFACE + "\n" + peer(A, "laptop", "10.8.0.2/32") + "\n# Name = phone\n[Peer]\n" +
            "PublicKey = " + B +
            "\nPresharedKey = PSKxxxxx=\nEndpoint = vpn.example.org:51820\n"
            "AllowedIPs = 10.8.0.3/32\nAllowedIPs = fd00::3/128\nPersistentKeepalive = 25\n";
        const QByteArray off = wg_config::with_peer_disabled(content, B).value();
        QCOMPARE(wg_config::peer_allowed_ips(QString::fromUtf8(off)),
                 (QStringList{"10.8.0.2/32", "10.8.0.3/32", "fd00::3/128"}));
        const std::optional<wg_config::PeerSettings> settings =
            wg_config::peer_settings(QString::fromUtf8(off), B);
        QVERIFY(settings);
        QCOMPARE(settings->allowed_ips, "10.8.0.3/32, fd00::3/128");
        QCOMPARE(settings->preshared_key, "PSKxxxxx=");
        QCOMPARE(settings->endpoint, "vpn.example.org:51820");
        QCOMPARE(settings->persistent_keepalive, 25);
        QCOMPARE(wg_config::peer_settings(QString::fromUtf8(off), A)->persistent_keepalive, 0);
        QCOMPARE(wg_config::peer_settings(QString::fromUtf8(off), "X="), std::nullopt);
        QCOMPARE(wg_config::without_peer(off, B),
                 INTERFACE + "\n" + peer(A, "laptop", "10.8.0.2/32"));
        // Between two in use.
        const QByteArray middle = wg_config::with_peer_disabled(content, A).value();
        QCOMPARE(wg_config::without_peer(middle, A), wg_config::without_peer(content, A));
    }

    // Keys that are no peer's, or that would reach into other lines, change
    // nothing.
    void hostileKeysAreRefused_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("unknown") << "UNKNOWN=";
        QTest::newRow("empty") << "";
        QTest::newRow("the interface's private key")
            << "aGFsbG8gd2VsdCBkYXMgaXN0IGVpbiB0ZXN0c2NobA==";
        QTest::newRow("with a line break") << QString::fromLatin1(A) + "\n[Peer]";
        QTest::newRow("a key and more") << QString::fromLatin1(A) + " # x";
        QTest::newRow("the mark") << QString::fromLatin1(wg_config::DISABLED_MARK);
    }

    void hostileKeysAreRefused() {
        QFETCH(QString, key);
        const QByteArray content = INTERFACE + "\n" + peer(A, "laptop", "10.8.0.2/32");
        const QByteArray off = wg_config::with_peer_disabled(content, A).value();
        QCOMPARE(wg_config::with_peer_disabled(content, key), std::nullopt);
        QCOMPARE(wg_config::with_peer_enabled(off, key), std::nullopt);
        QCOMPARE(wg_config::with_peer_expiry(content, key, QDate(2027, 3, 31)), std::nullopt);
        QCOMPARE(wg_config::without_peer(off, key), std::nullopt);
    }

    // Setting, changing and clearing the expiry date changes that one line,
    // for a peer in use or switched off, whatever names it; the date reads
    // back from the file.
    void expiryLine_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("inserted"); // the new line, as it stands in the file
        QTest::addColumn<QByteArray>("after");    // the line above it
        const QByteArray rest = "PublicKey = " + A + "\nAllowedIPs = 10.8.0.2/32\n";
        QTest::newRow("below the Name above the header")
            << INTERFACE + "\n# Name = laptop\n[Peer]\n" + rest
            << QByteArray("# Expires = 2027-03-31") << QByteArray("# Name = laptop");
        QTest::newRow("below the Name inside the section")
            << INTERFACE + "\n[Peer]\n# Name = laptop\n" + rest
            << QByteArray("# Expires = 2027-03-31") << QByteArray("# Name = laptop");
        QTest::newRow("below a Client line across a blank line")
            << INTERFACE + "\n### Client laptop\n\n[Peer]\n" + rest
            << QByteArray("# Expires = 2027-03-31") << QByteArray("### Client laptop");
        QTest::newRow("no name: right above the header")
            << INTERFACE + "\n[Peer]\n" + rest << QByteArray("# Expires = 2027-03-31")
            << QByteArray("");
        QTest::newRow("CRLF") << crlf(INTERFACE + "\n# Name = laptop\n[Peer]\n" + rest)
                              << QByteArray("# Expires = 2027-03-31\r")
                              << QByteArray("# Name = laptop\r");
        QTest::newRow("switched off")
            << wg_config::with_peer_disabled(INTERFACE + "\n# Name = J\xf6rg\n[Peer]\n" + rest, A)
                   .value()
            << QByteArray("#disabled# # Expires = 2027-03-31")
            << QByteArray("#disabled# # Name = J\xf6rg");
    }

    void expiryLine() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, inserted);
        QFETCH(QByteArray, after);
        const QStringList names = names_of(content);
        const QByteArray set = wg_config::with_peer_expiry(content, A, QDate(2027, 3, 31)).value();
        const auto [none, added] = changed_lines(content, set);
        QVERIFY(none.isEmpty());
        QCOMPARE(added, QList<QByteArray>{inserted});
        const QList<QByteArray> lines = set.split('\n');
        QCOMPARE(lines[lines.indexOf(inserted) - 1], after);
        QCOMPARE(names_of(set), names); // the date names nothing
        QCOMPARE(wg_config::file_peers(QString::fromUtf8(set)).first().expires, QDate(2027, 3, 31));

        const QByteArray changed = wg_config::with_peer_expiry(set, A, QDate(2028, 1, 2)).value();
        const auto [old_line, new_line] = changed_lines(set, changed);
        QCOMPARE(old_line, QList<QByteArray>{inserted});
        QCOMPARE(new_line,
                 QList<QByteArray>{QByteArray(inserted).replace("2027-03-31", "2028-01-02")});
        QCOMPARE(wg_config::file_peers(QString::fromUtf8(changed)).first().expires,
                 QDate(2028, 1, 2));

        QCOMPARE(wg_config::with_peer_expiry(changed, A, std::nullopt), content);
        QCOMPARE(wg_config::with_peer_expiry(content, A, std::nullopt), content);
        QVERIFY(wg_config::file_peers(QString::fromUtf8(content)).first().expires.isNull());
        // A switched-off peer with its date comes back with it.
        if (wg_config::file_peers(QString::fromUtf8(set)).first().disabled) {
            const QByteArray on = wg_config::with_peer_enabled(set, A).value();
            QVERIFY(on.contains("\n# Expires = 2027-03-31\n"));
            QCOMPARE(wg_config::with_peer_disabled(on, A), set);
        }
    }

    // Dates that cannot stand in the file are refused; a date the file gives
    // in another form, or none that reads, is no expiry.
    void expiryValues() {
        const QByteArray content = INTERFACE + "\n" + peer(A, "laptop", "10.8.0.2/32");
        for (const QDate& date : {QDate(), QDate(2027, 2, 30), QDate(10000, 1, 1), QDate(0, 1, 1)})
            QCOMPARE(wg_config::with_peer_expiry(content, A, date), std::nullopt);
        for (const QByteArray& line :
             {QByteArray("# Expires = 31.03.2027"), QByteArray("# Expires = 2027-03-31; rm -rf /"),
              QByteArray("# Expires =")}) {
            const QByteArray file =
                QByteArray(content).replace("# Name = laptop\n", "# Name = laptop\n" + line + "\n");
            QVERIFY(wg_config::file_peers(QString::fromUtf8(file)).first().expires.isNull());
        }
        const QByteArray spaced =
            QByteArray(content).replace("[Peer]\n", "[Peer]\n  #expires=2027-03-31 \n");
        QCOMPARE(wg_config::file_peers(QString::fromUtf8(spaced)).first().expires,
                 QDate(2027, 3, 31));
    }

    // Expired: a date of today or before, of a peer still in use.
    void expiredPeers() {
        QList<wg_config::FilePeer> peers(5);
        peers[0].public_key = "yesterday";
        peers[0].expires = QDate(2027, 3, 30);
        peers[1].public_key = "today";
        peers[1].expires = QDate(2027, 3, 31);
        peers[2].public_key = "tomorrow";
        peers[2].expires = QDate(2027, 4, 1);
        peers[3].public_key = "none";
        peers[4].public_key = "off already";
        peers[4].expires = QDate(2020, 1, 1);
        peers[4].disabled = true;
        QStringList keys;
        for (const wg_config::FilePeer& p : wg_config::expired_peers(peers, QDate(2027, 3, 31)))
            keys << p.public_key;
        QCOMPARE(keys, (QStringList{"yesterday", "today"}));
        QVERIFY(wg_config::expired_peers(peers, QDate(2027, 3, 29)).isEmpty());
    }
};

QTEST_APPLESS_MAIN(TestWireguardDisable)
#include "test_wireguard_disable.moc"
