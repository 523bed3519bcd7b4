/*
 * Exercises the WireGuard helpers without a server: configuration text, address lists or counters
 * go in, and what comes back is compared with values written out here. Much of it is table driven,
 * a function ending in _data filling rows that the test of the same name fetches column by column.
 * The tests share one constant sample file and no mutable state, so they can run singly or in
 * another order. Two of them depend on the order of calls inside the test: the undo list is filled
 * before it is unwound, and the traffic samples build on one another with rising times.
 */
#include "controllers/wireguard/qr_code.h"
#include "controllers/wireguard/server_changes.h"
#include "controllers/wireguard/wireguard_peers.h"
#include "controllers/wireguard/wireguard_traffic.h"

#include <QtTest>

namespace {

const QString SERVER_CONFIG =
    QStringLiteral("# office tunnel, managed by hand too\n"
                   "[Interface]\n"
                   "PrivateKey = aGDkfI2dy9EjqGOpTVAkeIG0XCQesrI1BAU2z3IisJ==\n"
                   "Address = 10.8.0.1/24, fd00:8::1/64\n"
                   "ListenPort = 51820\n"
                   "PostUp = iptables -A FORWARD -i %i -j ACCEPT # keep me\n"
                   "\n"
                   "# Name = laptop\n"
                   "[Peer]\n"
                   "PublicKey = LAPTOPxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=\n"
                   "AllowedIPs = 10.8.0.2/32, fd00:8::2/128\n"
                   "\n"
                   "# Name = phone\n"
                   "# (the old one)\n"
                   "[Peer]\n"
                   "PublicKey = PHONExxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=\n"
                   "AllowedIPs = 10.8.0.4/32\n");

} // namespace

// Qt Test finds the private slots through the meta object and runs them by name, pairing each test
// with its _data slot if there is one. A helper added under private slots would therefore run as a
// test too.
class TestWireguardPeers : public QObject {
    Q_OBJECT

private slots:
    void interfaceValues() {
        // The one Address line comes back as two entries, split at the comma, with the prefix
        // lengths kept.
        QCOMPARE(wg_config::interface_addresses(SERVER_CONFIG),
                 (QStringList{"10.8.0.1/24", "fd00:8::1/64"}));
        QCOMPARE(wg_config::listen_port(SERVER_CONFIG), 51820);
        // The ranges of both peers land in one flat list in file order, with no hint of which peer
        // owns which. That is enough for finding free addresses; naming an owner needs file_peers.
        QCOMPARE(wg_config::peer_allowed_ips(SERVER_CONFIG),
                 (QStringList{"10.8.0.2/32", "fd00:8::2/128", "10.8.0.4/32"}));
        // A missing ListenPort reads as 0, not as an error.
        QCOMPARE(wg_config::listen_port("[Interface]\nAddress = 10.0.0.1/24\n"), 0);
        // Values of a peer section are not the interface's.
        QCOMPARE(wg_config::interface_addresses("[Peer]\nAddress = 1.2.3.4/32\n"), QStringList());
    }

    // Adding and removing again gives the file back byte for byte, whatever
    // it looked like and whatever its encoding.
    void addThenRemoveIsIdentity_data() {
        // Rows are bytes and not QString, because a round trip through QString would already
        // replace whatever is not valid UTF-8 and hide the damage the test looks for.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("realistic") << SERVER_CONFIG.toUtf8();
        // Here the new section needs a line end put before it, and that line end stays after the
        // removal. The result is the content plus one "\n".
        QTest::newRow("no line end at the end") << QByteArray("[Interface]\nListenPort = 1");
        // Blank lines that were there before the peer was added must not be swept up along with
        // the separator when it is removed.
        QTest::newRow("blank lines at the end") << QByteArray("[Interface]\nListenPort = 1\n\n\n");
        QTest::newRow("CRLF-free comment only") << QByteArray("# nothing else\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("only a line end") << QByteArray("\n"); // found by the fuzzer
        // The byte 0xfc is "ü" in Latin-1 but invalid in UTF-8. Decoding and encoding the file
        // would turn it into U+FFFD.
        QTest::newRow("Latin-1 comment")
            << QByteArray("# B\xfcro M\xfcnchen\n[Interface]\nListenPort = 1\n");
        // Combines both difficulties: a stray byte within an existing peer's section and a last
        // line that has to be ended before anything can follow it.
        QTest::newRow("Latin-1 in a peer's name, no line end")
            << QByteArray("[Peer]\n# Name = J\xf6rg\nPublicKey = A=\nAllowedIPs = 10.8.0.2/32");
        // Holds bytes that cannot occur in UTF-8, sequences cut short and an embedded NUL. It is
        // an array so that sizeof knows the full length; a plain const char* would end at the NUL.
        // The 1 taken off is the terminator the compiler adds.
        static const char no_text[] = "[Interface]\n#\xff\xfe\x80\xc3\n\x00\x01 = \xe2\x82\n";
        QTest::newRow("bytes that are no text at all")
            << QByteArray(no_text, sizeof no_text - 1); // NUL bytes included
    }

    void addThenRemoveIsIdentity() {
        QFETCH(QByteArray, content);
        const QByteArray added =
            wg_config::with_peer(content, "Tablet ✓", "NEWKEY=", "10.8.0.3/32", "PSK=");
        // Adding appends: the old content must stand unchanged at the front, even where it lacks a
        // final line end.
        QVERIFY(added.startsWith(content));
        // The name is written as UTF-8, the tick being the three bytes e2 9c 93, whatever the
        // encoding of the rest. An exact ending also fixes the order of the lines and the final
        // line end.
        QVERIFY(added.endsWith("# Name = Tablet \xe2\x9c\x93\n[Peer]\nPublicKey = NEWKEY=\n"
                               "PresharedKey = PSK=\nAllowedIPs = 10.8.0.3/32\n"));
        const std::optional<QByteArray> removed = wg_config::without_peer(added, "NEWKEY=");
        QVERIFY(removed);
        // The one permitted difference is a line end added to a non-empty file that had none.
        // "[Interface]\nListenPort = 1" comes back with "\n" after the 1, while an empty file
        // comes back empty.
        const QByteArray expected =
            content.isEmpty() || content.endsWith('\n') ? content : content + '\n';
        QCOMPARE(*removed, expected);
    }

    // A peer taken out of a file leaves every other byte, also those that
    // are not UTF-8.
    void removeFromTheMiddle_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("UTF-8") << SERVER_CONFIG.toUtf8();
        // Puts a byte that is not UTF-8 into the very first comment, far from either peer, so a
        // removal that re-encodes the whole file is caught.
        QTest::newRow("Latin-1 comments")
            << SERVER_CONFIG.toUtf8().replace("managed by hand", "gepflegt von J\xf6rg");
    }

    void removeFromTheMiddle() {
        QFETCH(QByteArray, content);
        const std::optional<QByteArray> removed =
            wg_config::without_peer(content, "LAPTOPxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=");
        QVERIFY(removed);
        QByteArray expected = content;
        // The leading "\n" is the blank line above the laptop's name, which goes with the peer.
        // The blank line above the phone's name stays, so one blank line still parts the interface
        // from the next peer.
        expected.replace(
            "\n# Name = laptop\n[Peer]\nPublicKey = LAPTOPxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=\n"
            "AllowedIPs = 10.8.0.2/32, fd00:8::2/128\n",
            "");
        QCOMPARE(*removed, expected);
        // The last one takes both of its comment lines along.
        const std::optional<QByteArray> last =
            wg_config::without_peer(content, "PHONExxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=");
        QVERIFY(last);
        QVERIFY(!last->contains("phone") && !last->contains("the old one"));
        // Everything up to the end of the laptop's section must be untouched. The cut lies before
        // the two line ends, so this says nothing about them; the next check does.
        QVERIFY(last->startsWith(content.left(content.indexOf("\n\n# Name = phone"))));
        // With the last peer gone, the blank line that parted it from the laptop is gone too, and
        // the file ends in a single line end.
        QVERIFY(last->endsWith("AllowedIPs = 10.8.0.2/32, fd00:8::2/128\n"));
        // No match gives nullopt and not the unchanged content, so a caller can tell an unknown
        // key from a successful removal.
        QCOMPARE(wg_config::without_peer(content, "UNKNOWN="), std::nullopt);
        // A key in the interface section is no peer.
        QCOMPARE(wg_config::without_peer(content, "aGDkfI2dy9EjqGOpTVAkeIG0XCQesrI1BAU2z3IisJ=="),
                 std::nullopt);
    }

    void nextFreeAddresses_data() {
        // "own" holds the server's addresses with their subnet, "taken" the ranges of the peers.
        // The result is one host address per family, joined as an AllowedIPs value, or empty if
        // there is none.
        QTest::addColumn<QStringList>("own");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        // In IPv4, .1 is the server, .2 and .4 are taken, so the gap at .3 is filled before going
        // on to .5. In IPv6, ::1 and ::2 are in use and ::3 follows.
        QTest::newRow("both families") << QStringList{"10.8.0.1/24", "fd00:8::1/64"}
                                       << QStringList{"10.8.0.2/32", "fd00:8::2/128", "10.8.0.4/32"}
                                       << "10.8.0.3/32, fd00:8::3/128";
        // The search starts at the bottom of the subnet and not behind the server's own address:
        // .0 is the network address, so .1 comes first although the server sits on .7.
        QTest::newRow("server not first")
            << QStringList{"10.9.0.7/24"} << QStringList{} << "10.9.0.1/32";
        QTest::newRow("a range taken")
            << QStringList{"10.8.0.1/24"} << QStringList{"10.8.0.0/28"} << "10.8.0.16/32";
        // A /30 has four addresses: .0 for the network, .3 for broadcast, .1 for the server and .2
        // for the peer. Nothing is left, and the answer is an empty string.
        QTest::newRow("full") << QStringList{"10.8.0.1/30"} << QStringList{"10.8.0.2/32"} << "";
        // A taken range outside the server's subnet blocks nothing, so the address after the
        // server's .1 is offered.
        QTest::newRow("default route is no subnet of ours")
            << QStringList{"10.8.0.1/24"} << QStringList{"192.168.0.0/16"} << "10.8.0.2/32";
        // Without an own subnet there is nothing to choose from, and the taken addresses are not
        // used to guess one.
        QTest::newRow("none") << QStringList{} << QStringList{"10.8.0.2/32"} << "";
    }

    void nextFreeAddresses() {
        QFETCH(QStringList, own);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QCOMPARE(wg_config::next_free_addresses(own, taken), expected);
    }

    void rangesOverlap_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("overlap");
        QTest::newRow("same host") << "10.100.0.2/32"
                                   << "10.100.0.2/32" << true;
        QTest::newRow("next host") << "10.100.0.2/32"
                                   << "10.100.0.3/32" << false;
        QTest::newRow("host in a subnet") << "10.100.0.2/32"
                                          << "10.100.0.0/24" << true;
        QTest::newRow("subnet around a host") << "10.100.0.0/24"
                                              << "10.100.0.2/32" << true;
        QTest::newRow("host bits set") << "10.100.0.77/24"
                                       << "10.100.0.200/32" << true;
        // The first /25 ends at .127 and the second starts at .128; touching is not overlapping.
        QTest::newRow("adjacent subnets") << "10.100.0.0/25"
                                          << "10.100.0.128/25" << false;
        QTest::newRow("default route") << "0.0.0.0/0"
                                       << "192.0.2.1/32" << true;
        // Two spellings of the same address, so the comparison has to work on parsed values and
        // not on text.
        QTest::newRow("IPv6 same") << "fd00:8::2/128"
                                   << "fd00:8:0::2/128" << true;
        QTest::newRow("IPv6 in a /64") << "fd00:8::2/128"
                                       << "fd00:8::/64" << true;
        // The addresses differ in the fourth group, 1 against 0, which still lies within the first
        // 64 bits.
        QTest::newRow("IPv6 next /64") << "fd00:8:0:1::2/128"
                                       << "fd00:8::/64" << false;
        QTest::newRow("IPv6 default route") << "::/0"
                                            << "2001:db8::1/128" << true;
        // A prefix length of 0 matches everything within its own family but does not reach into
        // the other one.
        QTest::newRow("families apart") << "0.0.0.0/0"
                                        << "::/0" << false;
        // The mapped notation contains the same IPv4 address, yet it is treated as IPv6 and kept
        // apart.
        QTest::newRow("IPv4-mapped is IPv6") << "::ffff:10.100.0.2/128"
                                             << "10.100.0.2/32" << false;
        // Text that is no range overlaps nothing, not even the default route. "(none)" is what wg
        // prints for a peer without allowed IPs.
        QTest::newRow("unreadable") << "(none)"
                                    << "0.0.0.0/0" << false;
    }

    void rangesOverlap() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, overlap);
        // Checked both ways round, since a test of containment in one direction would miss the
        // wider range standing on the other side.
        QCOMPARE(wg_config::ranges_overlap(a, b), overlap);
        QCOMPARE(wg_config::ranges_overlap(b, a), overlap);
    }

    // The first overlapping peer is named, by the name the file gives it,
    // else by its public key.
    void overlapNamesThePeer_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("problem");
        // An empty string means that no range in the list collides.
        QTest::newRow("free") << "10.8.0.5/32, fd00:8::5/128"
                              << "";
        QTest::newRow("the laptop's address")
            << "10.8.0.2/32"
            << "„10.8.0.2/32“ überschneidet sich mit „10.8.0.2/32“ von Peer „laptop“";
        // The first range is free, so the search must go on through the list. The message quotes
        // the entry that collides and not the whole list.
        QTest::newRow("second range, IPv6")
            << "10.8.0.5/32, fd00:8::2/128"
            << "„fd00:8::2/128“ überschneidet sich mit „fd00:8::2/128“ von Peer „laptop“";
        QTest::newRow("running only, no name")
            << "10.8.0.77/32"
            << "„10.8.0.77/32“ überschneidet sich mit „10.8.0.64/26“ von Peer „STRAY=“";
        QTest::newRow("only in the file") << "10.8.0.4/31"
                                          << "„10.8.0.4/31“ überschneidet sich mit „10.8.0.4/32“ "
                                             "von Peer „phone“";
    }

    void overlapNamesThePeer() {
        QFETCH(QString, list);
        QFETCH(QString, problem);
        // What wg shows: the laptop and a peer the file does not know.
        WireguardPeer laptop;
        // Just the key and the ranges are filled in. The name "laptop" in the expected messages
        // has to come from the file, matched by this key.
        laptop.public_key = "LAPTOPxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=";
        laptop.allowed_ips = "10.8.0.2/32, fd00:8::2/128";
        WireguardPeer stray;
        stray.public_key = "STRAY=";
        stray.allowed_ips = "10.8.0.64/26";
        // Brings the running peers and those of the file into one list, so a range counts as used
        // if either side knows it.
        const QList<wg_config::PeerRanges> peers = known_peers({laptop, stray}, SERVER_CONFIG);
        QCOMPARE(wg_config::overlap_problem(list, peers), problem);
    }

    // Names as the overview's listing on the server reads them: a "# Name"
    // comment right above the section, other comments between allowed.
    void filePeers() {
        // The appended peer tests two things: a setting between the "# Name" line and the header
        // cuts the tie between them, and repeated AllowedIPs lines add up instead of the last one
        // winning.
        const QList<wg_config::FilePeer> peers = wg_config::file_peers(
            SERVER_CONFIG + "\n# Name = gone\nPostDown = x\n[Peer]\nPublicKey = NONAME=\n"
                            "AllowedIPs = 10.8.0.9/32,10.8.0.10/32\nAllowedIPs = 10.8.0.11/32\n");
        // Comes first because a failed QCOMPARE leaves the function, so the entries below are not
        // indexed unless they exist.
        QCOMPARE(peers.size(), 3);
        QCOMPARE(peers[0].public_key, "LAPTOPxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx=");
        QCOMPARE(peers[0].name, "laptop");
        QCOMPARE(peers[0].allowed_ips, "10.8.0.2/32, fd00:8::2/128");
        QCOMPARE(peers[1].name, "phone");
        QCOMPARE(peers[2].name, QString());
        // Two lines, one without a blank after its comma, become one list in a uniform "comma,
        // blank" form.
        QCOMPARE(peers[2].allowed_ips, "10.8.0.9/32, 10.8.0.10/32, 10.8.0.11/32");
    }

    // The conventions by which files name their peers, and what never
    // becomes a name. Names of the file's peers in order, "-" for none.
    void nameConventions_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("names");
        // Begins each file with an ordinary interface section. It ends in a setting, so comments
        // that follow it are free to belong to the first peer.
        const QString iface = "[Interface]\nPrivateKey = aGFsbG8=\nListenPort = 51820\n";
        QTest::newRow("Name above, as written here")
            << iface + "\n# Name = laptop\n[Peer]\nPublicKey = A=\n"
            << QStringList{"laptop"};
        QTest::newRow("Name inside the section wins")
            << iface + "# old\n[Peer]\n# Name = phone\nPublicKey = A=\n"
            << QStringList{"phone"};
        // The first peer gets nothing although the Name line follows its settings; a comment there
        // belongs to the header below it.
        QTest::newRow("a Name above the next header is the next one's")
            << iface + "[Peer]\nPublicKey = A=\n\n# Name = b\n[Peer]\nPublicKey = B=\n"
            << QStringList{"-", "b"};
        QTest::newRow("Name inside wins over Name above")
            << iface + "# Name = a\n[Peer]\n\n# Name = b\nPublicKey = A=\n"
            << QStringList{"b"};
        // Once a setting has been read, a Name line no longer names the section, and the plain
        // comment above the header counts instead.
        QTest::newRow("Name between the settings is a note")
            << iface + "# laptop\n[Peer]\nPublicKey = A=\n# Name = b\nAllowedIPs = 10.0.0.2/32\n"
            << QStringList{"laptop"};
        QTest::newRow("Name above wins over a plain comment")
            << iface + "# Name = phone\n# (the old one)\n[Peer]\nPublicKey = A=\n"
            << QStringList{"phone"};
        QTest::newRow("plain comment directly above")
            << iface + "\n# laptop\n[Peer]\nPublicKey = A=\n"
            << QStringList{"laptop"};
        // The "\r" must be stripped from the name and from the header line; otherwise the name
        // would read "laptop\r" or the section would not be recognised.
        QTest::newRow("no blank after the hash, CRLF")
            << iface + "\r\n#laptop\r\n[Peer]\r\nPublicKey = A=\r\n"
            << QStringList{"laptop"};
        QTest::newRow("the nearest of several")
            << iface + "# Büro\n# Annas Laptop\n[Peer]\nPublicKey = A=\n"
            << QStringList{"Annas Laptop"};
        // A plain comment has to touch the header, since one standing apart may be about anything.
        // The explicit Client form further down is allowed to reach across blank lines.
        QTest::newRow("plain comment across a blank line is none")
            << iface + "# laptop\n\n[Peer]\nPublicKey = A=\n"
            << QStringList{"-"};
        QTest::newRow("plain comment right below")
            << iface + "[Peer]\n# laptop\nPublicKey = A=\n\n[Peer]\n# phone\nPublicKey = B=\n"
            << QStringList{"laptop", "phone"};
        QTest::newRow("Name inside wins over a comment right below")
            << iface + "[Peer]\n# laptop\n# Name = b\nPublicKey = A=\n"
            << QStringList{"b"};
        QTest::newRow("a comment below after a blank line, or between settings, is none")
            << iface + "[Peer]\n\n# laptop\nPublicKey = A=\n[Peer]\nPublicKey = B=\n# c\n"
                       "AllowedIPs = 10.0.0.3/32\n"
            << QStringList{"-", "-"};
        // A comment of the shape "known key = value" is a disabled setting, not a name.
        QTest::newRow("a setting put out of use below is none")
            << iface + "[Peer]\n# PublicKey = OLD=\nPublicKey = A=\n"
            << QStringList{"-"};
        QTest::newRow("Client form") << iface + "\n### Client laptop\n[Peer]\nPublicKey = A=\n"
                                     << QStringList{"laptop"};
        QTest::newRow("Client form across blank lines")
            << iface + "\n### Client laptop\n\n\n[Peer]\nPublicKey = A=\n"
            << QStringList{"laptop"};
        // Covers both sides: a disabled key above the first header, and a disabled AllowedIPs that
        // stands directly above the second.
        QTest::newRow("commented-out settings are never names")
            << iface + "# PublicKey = OLD=\n[Peer]\nPublicKey = A=\n#AllowedIPs = 10.0.0.2/32\n"
                       "[Peer]\nPublicKey = B=\n"
            << QStringList{"-", "-"};
        // Passing over means that the search continues upwards: the PersistentKeepalive line is
        // skipped and "laptop" above it is found.
        QTest::newRow("a setting put out of use is passed over")
            << iface + "# laptop\n# PersistentKeepalive = 25\n[Peer]\nPublicKey = A=\n"
            << QStringList{"laptop"};
        QTest::newRow("only hashes") << iface + "###\n#\n[Peer]\nPublicKey = A=\n"
                                     << QStringList{"-"};
        // The Name line stands above [Interface] and belongs to that section. It must not slip
        // down to the peer, even though no setting lies in between.
        QTest::newRow("the first section's comments never name a peer")
            << "# Name = server\n# office tunnel\n[Interface]\n[Peer]\nPublicKey = A=\n"
            << QStringList{"-"};
        QTest::newRow("a comment followed by settings names nothing")
            << "[Interface]\n# office tunnel\nListenPort = 1\n\n[Peer]\nPublicKey = A=\n"
            << QStringList{"-"};
        QTest::newRow("each peer its own")
            << iface + "### Client a\n[Peer]\nPublicKey = A=\n\n[Peer]\nPublicKey = B=\n\n"
                       "# c\n[Peer]\nPublicKey = C=\n"
            << QStringList{"a", "-", "c"};
    }

    void nameConventions() {
        QFETCH(QString, content);
        QFETCH(QStringList, names);
        QStringList got;
        // The dash keeps a peer without a name visible in its place, so a name given to the wrong
        // peer shows up as a shifted list.
        for (const wg_config::FilePeer& peer : wg_config::file_peers(content))
            got << (peer.name.isEmpty() ? QStringLiteral("-") : peer.name);
        QCOMPARE(got, names);
    }

    // A name given across blank lines goes with its peer, so that it cannot
    // name the one after; the rest of the file stays as it was.
    void removingTakesTheClientLineAlong() {
        // The blank line between "### Client a" and its header is what matters here: a removal
        // that stops at the first blank line above the header would leave the name behind.
        const QByteArray file = "[Interface]\nListenPort = 1\n\n### Client a\n\n[Peer]\n"
                                "PublicKey = A=\n\n[Peer]\nPublicKey = B=\n";
        const std::optional<QByteArray> out = wg_config::without_peer(file, "A=");
        QVERIFY(out);
        QCOMPARE(*out, QByteArray("[Interface]\nListenPort = 1\n\n[Peer]\nPublicKey = B=\n"));
        // Had the Client line stayed, it would now reach across the blank line and name the peer
        // with key B "a".
        QCOMPARE(wg_config::file_peers(QString::fromUtf8(*out)).first().name, QString());
    }

    // After a failure every change is taken back, the newest first, also
    // when an earlier undo failed; what stays is said with why.
    void undoAfterFailure_data() {
        QTest::addColumn<QStringList>("undos"); // per change, in the order made
        QTest::addColumn<QString>("expected");
        // With no change recorded the error comes back bare, without a sentence about undoing.
        QTest::newRow("nothing changed yet") << QStringList{} << "E";
        QTest::newRow("all taken back")
            << QStringList{"ok", "ok"} << "E\n\nWas schon geändert war, wurde rückgängig gemacht.";
        // A fails and B succeeds, so the text lists A alone, with what its undo returned as the
        // reason. The sentence that all was taken back must not appear.
        QTest::newRow("one undo fails")
            << QStringList{"fails", "ok"} << "E\n\nA is left. Rückgängig machen schlug fehl: no";
        // An exception from an undo must not escape or stop the others. Its text becomes the
        // reason, and B, made last, is listed before A.
        QTest::newRow("connection gone")
            << QStringList{"throws", "throws"}
            << "E\n\nB is left. Rückgängig machen schlug fehl: Keine aktive SSH-Verbindung\n"
               "A is left. Rückgängig machen schlug fehl: Keine aktive SSH-Verbindung";
    }

    void undoAfterFailure() {
        QFETCH(QStringList, undos);
        QFETCH(QString, expected);
        ServerChanges changes;
        QStringList ran;
        for (qsizetype i = 0; i < undos.size(); ++i) {
            // Names the changes A, B and so on in the order made. The cast is needed because
            // adding i widens the character to a larger integer type.
            const QString name(QChar(char16_t(u'A' + i)));
            // Records how to take a change back, together with the sentence to show if that fails.
            // The name and the outcome are captured by value because they end with the loop pass,
            // while ran is shared and outlives the undo.
            changes.begin(
                [&ran, name, how = undos[i]] {
                    ran << name;
                    if (how == "throws")
                        throw ConnectionError("Keine aktive SSH-Verbindung");
                    // An undo reports success by an empty string and failure by the reason.
                    return how == "fails" ? QStringLiteral("no") : QString();
                },
                name + " is left.");
        }
        // A step whose command ran and failed changed nothing.
        changes.begin(
            [&ran] {
                ran << "never";
                return QString();
            },
            "never");
        // Withdraws the change begun last, so neither its undo nor its sentence may turn up. A and
        // B stay recorded.
        changes.not_made();
        QCOMPARE(changes.undo_after("E"), expected);
        QStringList newest_first;
        for (qsizetype i = undos.size() - 1; i >= 0; --i)
            newest_first << QString(QChar(char16_t(u'A' + i)));
        // One comparison covers three things: the order, that a failed undo does not keep older
        // ones from running, and that "never" did not run.
        QCOMPARE(ran, newest_first);
        QCOMPARE(changes.undo_after("F"), QStringLiteral("F")); // forgotten once taken back
    }

    // What reaches the file must stay one line of one value: a PostUp line
    // smuggled in would run as root on the server.
    void valuesThatCannotGoIn_data() {
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::newRow("fine") << "10.8.0.5/32, fd00:8::5/128"
                              << "Annas Handy ✓" << true;
        // The prefix length is required; a bare address is not silently taken as a /32.
        QTest::newRow("no prefix") << "10.8.0.5"
                                   << "a" << false;
        QTest::newRow("not an address") << "10.8.0.500/32"
                                        << "a" << false;
        QTest::newRow("line in the ips") << "10.8.0.5/32\nPostUp = id"
                                         << "a" << false;
        QTest::newRow("line in the name") << "10.8.0.5/32"
                                          << "a\nPostUp = id" << false;
        // Separators alone make no list, so a peer without any range is refused.
        QTest::newRow("empty") << " , "
                               << "a" << false;
    }

    void valuesThatCannotGoIn() {
        QFETCH(QString, allowed);
        QFETCH(QString, name);
        QFETCH(bool, ok);
        // Both checks return a problem text, empty if there is none. In the failing rows just one
        // of the two values is bad, so a row cannot pass thanks to the other check.
        const bool accepted = wg_config::cidr_list_problem(allowed).isEmpty() &&
                              wg_config::line_value_problem(name).isEmpty();
        QCOMPARE(accepted, ok);
    }

    // Rates from counters of successive listings; a restarted tunnel (its
    // counters back near zero) shows no spike.
    void trafficRates() {
        // Builds a listing of one tunnel with one peer. The counters are running totals, as wg
        // reports them, so a rate takes the difference between two listings.
        auto listing = [](quint64 rx, quint64 tx) {
            WireguardInterface wg0;
            wg0.name = "wg0";
            WireguardPeer peer;
            peer.public_key = "K";
            peer.rx_bytes = rx;
            peer.tx_bytes = tx;
            wg0.peers << peer;
            return QList<WireguardInterface>{wg0};
        };
        // The window is 60000 ms. Times are passed in by the caller, which lets the test move
        // through more than a minute without waiting.
        WireguardTraffic traffic(60000);
        traffic.update(listing(1000, 500), 0);
        QCOMPARE(traffic.rate("wg0", "K"), std::nullopt); // one listing says nothing yet
        QVERIFY(traffic.history("wg0").isEmpty());
        // 20480 bytes in 10 s make 2048 B/s received, and 1024 bytes make 102.4 B/s sent.
        traffic.update(listing(1000 + 20480, 500 + 1024), 10000);
        QCOMPARE(traffic.rate("wg0", "K")->rx, 2048.0);
        QCOMPARE(traffic.rate("wg0", "K")->tx, 102.4);
        // The total falls from 21480 to 300. Subtracting the unsigned counters would wrap to a
        // huge number, so a drop counts as a rate of 0.
        traffic.update(listing(300, 200), 20000); // restarted
        QCOMPARE(traffic.rate("wg0", "K")->rx, 0.0);
        QCOMPARE(traffic.rate("wg0", "K")->tx, 0.0);
        // Measured from the restarted counter: 1300 less 300 over 10 s is 100 B/s. The low listing
        // has become the new baseline.
        traffic.update(listing(300 + 1000, 200), 30000);
        QCOMPARE(traffic.rate("wg0", "K")->rx, 100.0);
        // Four listings give three samples, as the first had nothing to compare with.
        QCOMPARE(traffic.history("wg0").size(), 3);
        // At 75000 the window reaches back to 15000. The sample of 10000 drops out and the one
        // just taken joins, so the count stays at 3 with 20000 as the oldest.
        traffic.update(listing(1300, 200), 75000); // the first sample leaves the window
        QCOMPARE(traffic.history("wg0").size(), 3);
        QCOMPARE(traffic.history("wg0").first().msecs, qint64(20000));
        // A peer missing from the listing loses its rate, so no outdated value goes on being
        // shown.
        traffic.update({}, 80000); // the peer went away
        QCOMPARE(traffic.rate("wg0", "K"), std::nullopt);
        // Below 1024 the rate is shown in whole bytes; above that it is divided by 1024 per unit
        // and given two decimals, as 1228.8 / 1024 = 1.20.
        QCOMPARE(WireguardTraffic::rate_text(340), QStringLiteral("340 B/s"));
        QCOMPARE(WireguardTraffic::rate_text(1228.8), QStringLiteral("1.20 KiB/s"));
        QCOMPARE(WireguardTraffic::rate_text(5.5 * 1024 * 1024), QStringLiteral("5.50 MiB/s"));
    }

    // The code holds the text; what a scanner reads back is tested on a
    // drawn image in the view tests.
    void qrCode() {
        const auto small = qr_encode("x");
        QVERIFY(small);
        QCOMPARE(small->size, 21); // version 1
        QCOMPARE(small->modules.size(), 21 * 21);
        // The finder pattern is a dark ring of 7 by 7 modules in the corner, so (0,0) and (6,6)
        // are dark, while (7,7) belongs to the light border around it.
        QVERIFY(small->dark(0, 0) && small->dark(6, 6) && !small->dark(7, 7)); // finder pattern
        // A configuration of realistic length: a 32-byte key takes 44 characters in base64, and
        // three of them go in.
        const QByteArray config =
            wg_config::client_config(QByteArray(44, 'P'), "10.8.0.5/32, fd00:8::5/128", "10.8.0.1",
                                     QByteArray(44, 'S'), QByteArray(44, 'K'),
                                     "vpn.example.org:51820", "0.0.0.0/0, ::/0")
                .toUtf8();
        const auto full = qr_encode(config);
        QVERIFY(full);
        // A QR code of version v has 4v + 17 modules per side, so 177 is version 40, the largest
        // there is.
        QVERIFY(full->size > 21 && full->size <= 177);
        QCOMPARE(qr_encode(QByteArray(5000, 'x')), std::nullopt); // more than any version holds
    }

    void clientConfigText() {
        // The blanks around the DNS value are trimmed, while the address list is taken over as
        // given. The whole text is compared, so the order of the lines and the blank line between
        // the sections count too.
        QCOMPARE(wg_config::client_config("PRIV=", "10.8.0.5/32, fd00:8::5/128", " 10.8.0.1 ",
                                          "SERVER=", "PSK=", "vpn.example.org:51820",
                                          "0.0.0.0/0, ::/0"),
                 QStringLiteral("[Interface]\nPrivateKey = PRIV=\nAddress = 10.8.0.5/32, "
                                "fd00:8::5/128\nDNS = 10.8.0.1\n\n[Peer]\nPublicKey = SERVER=\n"
                                "PresharedKey = PSK=\nEndpoint = vpn.example.org:51820\n"
                                "AllowedIPs = 0.0.0.0/0, ::/0\n"));
        // With an empty DNS value the line is left out altogether instead of being written without
        // a value.
        QVERIFY(!wg_config::client_config("P", "A", "", "S", "", "E", "X").contains("DNS"));
    }
};

// Supplies main() with a QCoreApplication, so the tests run without a display. The .moc file has
// to be included after the class because Q_OBJECT is used in a .cpp file here.
QTEST_GUILESS_MAIN(TestWireguardPeers)
#include "test_wireguard_peers.moc"
