// The tunnel watch's rules over a server's listings, one after the other,
// and the listings the fleet summary and the WireGuard view make for them.
#include "controllers/watch/tunnel_watch.h"
#include "controllers/wireguard/wireguard_controller.h"

#include <QtTest>

namespace {

// A listing in a line: "INTERFACES | PEERS | WHAT ELSE", or "-" for one that
// could not be made.
//   INTERFACES  the names of those up; a last "+" says the list was cut
//   PEERS       "interface/key/age" with age in seconds or "never"
//   WHAT ELSE   nothing: every peer is named (the WireGuard view's dump);
//               "recent N": the stale ones by N s are named (the fleet
//               summary's); "unknown": those named were cut at a bound;
//               "count N": the server's peers in all
TunnelSnapshot listing(const QString& text) {
    // The "-" listing goes back with complete unset, while "|" becomes a complete listing with
    // nothing up. The watch must tell them apart: the first says nothing, the second means that
    // every interface is down.
    TunnelSnapshot s;
    if (text == QLatin1String("-"))
        return s;
    s.complete = true;
    // value() gives an empty text for a part left out, so "wg0 |" is one interface up and no
    // peers.
    const QStringList parts = text.split(QLatin1Char('|'));
    QStringList up = parts.value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "wg1 + |" gives wg1 as the only name and all_interfaces false; the plus itself must not stay
    // in the list as an interface.
    if (!up.isEmpty() && up.last() == QLatin1String("+")) {
        up.removeLast();
        s.all_interfaces = false;
    }
    s.interfaces_up = up;
    for (const QString& peer : parts.value(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // "wg0/A/200" becomes interface wg0, key A, age 200. The slash divides the fields, so a
        // key used in these rows must not contain one.
        const QStringList f = peer.split(QLatin1Char('/'));
        s.peers.append(PeerHandshake{f.value(0), f.value(1),
                                     f.value(2) == QLatin1String("never")
                                         ? std::nullopt
                                         : std::optional<qint64>(f.value(2).toLongLong())});
    }
    const QStringList more = parts.value(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A word that takes a number moves i on past it: "recent 180 count 2" sets Recent with 180 s
    // and a peer_count of 2. Without "count" the peer_count keeps its default.
    for (qsizetype i = 0; i < more.size(); ++i) {
        if (more[i] == QLatin1String("recent")) {
            s.unlisted = UnlistedPeers::Recent;
            s.recent_within_s = more.value(++i).toInt();
        } else if (more[i] == QLatin1String("unknown")) {
            s.unlisted = UnlistedPeers::Unknown;
        } else if (more[i] == QLatin1String("count")) {
            s.peer_count = more.value(++i).toInt();
        }
    }
    return s;
}

// "PeerStale wg0 KEY", "InterfaceDown wg0", ...
QString shown(const WatchEvent& e) {
    // Indexed by the event kind's number, so the names must stand in the enum's order; a kind
    // added there needs its name at the same place here.
    static const char* const KINDS[] = {"ContainerDied",    "ContainerOom", "ContainerUnhealthy",
                                        "ContainerHealthy", "RestartLoop",  "RestartLoopRecovered",
                                        "PeerStale",        "PeerBack",     "InterfaceDown",
                                        "InterfaceUp",      "ServerLost",   "ServerBack"};
    QString text = QString::fromLatin1(KINDS[int(e.kind)]) + QLatin1Char(' ') + e.object_id;
    // Interface events are expected without a name, as in "InterfaceDown wg0"; for a peer the key
    // follows the interface.
    if (!e.object_name.isEmpty())
        text += QLatin1Char(' ') + e.object_name;
    return text;
}

// No events give an empty text, which is what the rows expect for a quiet listing.
QString shown(const QList<WatchEvent>& events) {
    QStringList texts;
    for (const WatchEvent& e : events)
        texts << shown(e);
    return texts.join(QStringLiteral("; "));
}

// A fixed time in UTC keeps the results free of the machine's clock and time zone.
const QDateTime T0 = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// A fleet summary's answer with the wg section given.
FleetSummary summary_with(const QString& wg) {
    // The end marker is put directly after the text given, so wg must end with a line break or its
    // last line would run into the marker.
    return parse_fleet_summary(QStringLiteral("@@ fleet 1\n@@ wg\n") + wg +
                               QStringLiteral("@@ end wg\n@@ done\n"));
}

// The length of a WireGuard key in base64, 44 characters. Its first eight, AAAAAAAA, are how the
// summaries below name this peer.
const QString KEY_A = QStringLiteral("AAAAAAAAbbbbbbbbccccccccddddddddeeeeeeeeff0=");

} // namespace

// The rules run on snapshots written by hand through listing(); fromSummary() and fromDump() check
// how real answers become snapshots, and summaryAndDumpInTurn() feeds both kinds to one watch.
class TestTunnelWatch : public QObject {
    Q_OBJECT

private slots:
    // Each row: the watch's threshold and a server's listings 30 s apart,
    // each with the events it brings.
    void rules_data() {
        // The threshold is in seconds. Events and listings are matched by index, so a row needs as
        // many entries in the one list as in the other, with "" for no event.
        QTest::addColumn<int>("stale_after");
        QTest::addColumn<QStringList>("listings");
        QTest::addColumn<QStringList>("events");
        // 200 is over 180 and brings PeerStale; 230 is still stale and is not told again; 5 brings
        // PeerBack, once.
        QTest::newRow("stale after recent, then back")
            << 180
            << QStringList{"wg0 | wg0/A/30", "wg0 | wg0/A/200", "wg0 | wg0/A/230", "wg0 | wg0/A/5",
                           "wg0 | wg0/A/35"}
            << QStringList{"", "PeerStale wg0 A", "", "PeerBack wg0 A", ""};
        // The comparison is strict: 180 s is still recent, 181 s is stale.
        QTest::newRow("exactly the threshold is recent")
            << 180 << QStringList{"wg0 | wg0/A/150", "wg0 | wg0/A/180", "wg0 | wg0/A/181"}
            << QStringList{"", "", "PeerStale wg0 A"};
        QTest::newRow("a threshold of its own")
            << 10 << QStringList{"wg0 | wg0/A/3", "wg0 | wg0/A/11", "wg0 | wg0/A/2"}
            << QStringList{"", "PeerStale wg0 A", "PeerBack wg0 A"};
        // The first listing only sets the starting state. As no PeerStale was told for A, its
        // handshake at 5 s brings no PeerBack either.
        QTest::newRow("stale at the first listing")
            << 180 << QStringList{"wg0 | wg0/A/200", "wg0 | wg0/A/230", "wg0 | wg0/A/5"}
            << QStringList{"", "", ""};
        // A first handshake is not a return: PeerBack needs a PeerStale before it.
        QTest::newRow("never a handshake")
            << 180 << QStringList{"wg0 | wg0/A/never", "wg0 | wg0/A/never", "wg0 | wg0/A/4"}
            << QStringList{"", "", ""};
        // B was not seen with a recent handshake, so it has nothing to lose and does not become
        // stale.
        QTest::newRow("a new peer that never answers")
            << 180 << QStringList{"wg0 | wg0/A/30", "wg0 | wg0/A/60 wg0/B/never"}
            << QStringList{"", ""};
        QTest::newRow("two peers, one stale")
            << 180 << QStringList{"wg0 wg1 | wg0/A/30 wg1/B/40", "wg0 wg1 | wg0/A/200 wg1/B/10"}
            << QStringList{"", "PeerStale wg0 A"};
        // A listing that could not be made leaves the state as it was: A goes from recent to stale
        // across one gap, and from stale to back across two.
        QTest::newRow("unavailable listings in between")
            << 180
            << QStringList{"wg0 | wg0/A/30", "-", "wg0 | wg0/A/200", "-", "-", "wg0 | wg0/A/5"}
            << QStringList{"", "", "PeerStale wg0 A", "", "", "PeerBack wg0 A"};
        // The "-" does not count as the first listing; the 200 s after it is the starting state
        // and stays quiet.
        QTest::newRow("unavailable first, then the first real one")
            << 180 << QStringList{"-", "wg0 | wg0/A/200", "wg0 | wg0/A/5"}
            << QStringList{"", "", ""};
        // A goes away together with wg0 and brings no event of its own. The down is told once,
        // though wg0 is missing from two listings.
        QTest::newRow("interface down and up")
            << 180 << QStringList{"wg0 wg1 | wg0/A/30", "wg1 |", "wg1 |", "wg0 wg1 | wg0/A/never"}
            << QStringList{"", "InterfaceDown wg0", "", "InterfaceUp wg0"};
        QTest::newRow("unavailable is not down, nor back after")
            << 180 << QStringList{"wg0 | wg0/A/30", "-", "-", "wg0 | wg0/A/40"}
            << QStringList{"", "", "", ""};
        // InterfaceUp needs an InterfaceDown before it; here wg0 was simply not known yet.
        QTest::newRow("a new interface is not back")
            << 180 << QStringList{"|", "wg0 |"} << QStringList{"", ""};
        QTest::newRow("everything down at once")
            << 180 << QStringList{"wg0 wg1 | wg0/A/30 wg1/B/20", "|", "wg0 wg1 |"}
            << QStringList{"", "InterfaceDown wg0; InterfaceDown wg1",
                           "InterfaceUp wg0; InterfaceUp wg1"};
        // That A was told as stale is remembered while its interface is down. Coming up with no
        // handshake is not enough for PeerBack, the handshake 3 s old is.
        QTest::newRow("stale peer's interface down and up")
            << 180
            << QStringList{"wg0 | wg0/A/30", "wg0 | wg0/A/200", "|", "wg0 | wg0/A/never",
                           "wg0 | wg0/A/3"}
            << QStringList{"", "PeerStale wg0 A", "InterfaceDown wg0", "InterfaceUp wg0",
                           "PeerBack wg0 A"};
        // Here wg0 is up and lists its peers without A, so A was taken off and is forgotten; put
        // on again, it counts as new. In the row before, the interface itself was gone.
        QTest::newRow("stale peer taken off, put on again")
            << 180 << QStringList{"wg0 | wg0/A/30", "wg0 | wg0/A/200", "wg0 |", "wg0 | wg0/A/3"}
            << QStringList{"", "PeerStale wg0 A", "", ""};
        // With the list cut, a missing wg0 proves nothing, so it is not told as down, nor as up
        // when it is named again.
        QTest::newRow("interface list cut: one left out may be up")
            << 180 << QStringList{"wg0 wg1 |", "wg1 + |", "wg0 wg1 |"} << QStringList{"", "", ""};
        QTest::newRow("a peer listed shows its interface up")
            << 180 << QStringList{"wg0 wg1 |", "wg1 + | wg0/A/never"} << QStringList{"", ""};
        // The fleet summary names only the stale peers.
        QTest::newRow("summary: stale, then left out again")
            << 180
            << QStringList{"wg0 | | recent 180 count 2", "wg0 | wg0/A/200 | recent 180 count 2",
                           "wg0 | | recent 180 count 2"}
            << QStringList{"", "PeerStale wg0 A", "PeerBack wg0 A"};
        // The summary names peers older than 60 s, but the watch applies its own 180: A at 100 is
        // recent, at 200 stale. Left out afterwards, its handshake is at most 60 s old, which is
        // recent for the watch too.
        QTest::newRow("summary with a shorter threshold than the watch's")
            << 180
            << QStringList{"wg0 | wg0/A/100 | recent 60 count 1",
                           "wg0 | wg0/A/200 | recent 60 count 1", "wg0 | | recent 60 count 1"}
            << QStringList{"", "PeerStale wg0 A", "PeerBack wg0 A"};
        // A peer left out may be up to 180 s old, which says nothing about the watch's 60. So A is
        // not known to have been recent, its 200 s bring no PeerStale, and leaving it out later
        // brings no PeerBack.
        QTest::newRow("summary with a longer threshold than the watch's")
            << 60
            << QStringList{"wg0 | | recent 180 count 1", "wg0 | wg0/A/200 | recent 180 count 1",
                           "wg0 | | recent 180 count 1"}
            << QStringList{"", "", ""};
        // With unknown peers in the first listing, A may already have been stale there, so naming
        // it in the second is no change that can be told.
        QTest::newRow("summary cut at the bound")
            << 180
            << QStringList{"wg0 | wg0/B/300 | unknown count 30",
                           "wg0 | wg0/A/200 wg0/B/330 | unknown count 30",
                           "wg0 | wg0/B/360 | unknown count 30"}
            << QStringList{"", "", ""};
        // B is told as stale at its first naming because the listings before, not cut, vouched
        // that the peers left out were recent. A, missing from the cut third listing, stays stale
        // until the fourth vouches for it as well.
        QTest::newRow("summary cut: a stale peer left out is not back")
            << 180
            << QStringList{"wg0 | | recent 180 count 30", "wg0 | wg0/A/200 | recent 180 count 30",
                           "wg0 | wg0/B/300 | unknown count 30", "wg0 | | recent 180 count 30"}
            << QStringList{"", "PeerStale wg0 A", "PeerStale wg0 B",
                           "PeerBack wg0 A; PeerBack wg0 B"};
        // The count falls from 2 to 1 as A disappears, so A may have been removed and not have
        // answered; no PeerBack is told.
        QTest::newRow("summary: stale peer taken off")
            << 180
            << QStringList{"wg0 | | recent 180 count 2", "wg0 | wg0/A/200 | recent 180 count 2",
                           "wg0 | | recent 180 count 1", "wg0 | | recent 180 count 1"}
            << QStringList{"", "PeerStale wg0 A", "", ""};
        // The count falls here too, but with wg0 gone the interface's event is the only one.
        QTest::newRow("summary: interface gone")
            << 180 << QStringList{"wg0 wg1 | | recent 180 count 2", "wg1 | | recent 180 count 1"}
            << QStringList{"", "InterfaceDown wg0"};
    }

    void rules() {
        QFETCH(int, stale_after);
        QFETCH(QStringList, listings);
        QFETCH(QStringList, events);
        // One watch for the whole row, since each listing is judged against the state the earlier
        // ones left.
        TunnelWatch watch(stale_after);
        for (qsizetype i = 0; i < listings.size(); ++i) {
            const QString got = shown(
                watch.update(QStringLiteral("srv"), listing(listings[i]), T0.addSecs(30 * i)));
            // The message gives the listing's number, its text and the events that came, as a row
            // has several listings and the row's name alone would not tell which one failed.
            QVERIFY2(
                got == events[i],
                qPrintable(QStringLiteral("listing %1 (%2): %3").arg(i).arg(listings[i], got)));
        }
    }

    // When it happened and what people read: the moment the threshold
    // passed, and the handshake that brought the peer back.
    void timesAndTexts() {
        TunnelWatch watch(180);
        QVERIFY(watch.update("srv", listing("wg0 | wg0/A/30"), T0).isEmpty());
        const QList<WatchEvent> stale =
            watch.update("srv", listing("wg0 | wg0/A/250"), T0.addSecs(220));
        QCOMPARE(stale.size(), 1);
        QCOMPARE(stale[0].server, QStringLiteral("srv"));
        // The age of 250 s at T0+220 puts the handshake at T0-30, as the first listing did with 30
        // s at T0. The threshold passed 180 s later, at T0+150, well before the listing that
        // showed it.
        QCOMPARE(stale[0].server_time, T0.addSecs(150)); // handshake at -20, +180
        QCOMPARE(stale[0].received, T0.addSecs(220));
        QCOMPARE(stale[0].details, QStringLiteral("letzter Handshake vor 4 min"));
        const QList<WatchEvent> back =
            watch.update("srv", listing("wg0 | wg0/A/7"), T0.addSecs(300));
        QCOMPARE(back.size(), 1);
        // The handshake's own time: 300 - 7 = 293.
        QCOMPARE(back[0].server_time, T0.addSecs(293));
        QCOMPARE(back[0].details, QStringLiteral("letzter Handshake vor 7 s"));
        // A time worked out from an age stays within the listings.
        QVERIFY(watch.update("srv", listing("wg0 | wg0/A/100"), T0.addSecs(400)).isEmpty());
        const QList<WatchEvent> late =
            watch.update("srv", listing("wg0 | wg0/A/100000"), T0.addSecs(410));
        QCOMPARE(late.size(), 1);
        // Reckoned from the age alone, the threshold passed at 410 - 100000 + 180, long before T0.
        // But the listing at 400 still showed the peer as recent, so the time is held at that
        // listing.
        QCOMPARE(late[0].server_time, T0.addSecs(400));
        // 100000 s are 27.8 hours; the text cuts down to whole hours and does not round up.
        QCOMPARE(late[0].details, QStringLiteral("letzter Handshake vor 27 h"));
    }

    // Servers are watched each on its own; a forgotten one starts anew.
    void serversApart() {
        TunnelWatch watch(180);
        watch.update("a", listing("wg0 | wg0/A/30"), T0);
        // Server a has just seen the same interface and key as recent. Were the state shared, this
        // would be a PeerStale.
        QVERIFY(watch.update("b", listing("wg0 | wg0/A/200"), T0).isEmpty());
        QCOMPARE(shown(watch.update("a", listing("wg0 | wg0/A/200"), T0.addSecs(30))),
                 QStringLiteral("PeerStale wg0 A"));
        watch.forget("a");
        // Without forget() the empty listing would bring InterfaceDown wg0.
        QVERIFY(watch.update("a", listing("|"), T0.addSecs(60)).isEmpty());
    }

    // The fleet summary names a peer by its key's start, the WireGuard view
    // by its whole key: the same peer, and its PeerBack names it as its
    // PeerStale did.
    void summaryAndDumpInTurn() {
        TunnelWatch watch(180);
        const QString wg = QStringLiteral("interface wg0\nup 1\nconfigured 1\npeers 1\n");
        // Names no peer but counts one recent, so the watch knows that wg0's peer is recent
        // without knowing its key.
        watch.update("srv", tunnel_snapshot(summary_with(wg + "recent 1\nfresh 180\n")), T0);
        WireguardOverview dump;
        dump.interfaces.append(WireguardInterface{});
        dump.interfaces[0].name = QStringLiteral("wg0");
        dump.interfaces[0].peers.append(WireguardPeer{});
        dump.interfaces[0].peers[0].public_key = KEY_A;
        // Unrelated to T0: the dump's ages come from the server's clock alone, as the difference
        // to the handshake's epoch.
        const qint64 server_now = 1'700'000'000;
        dump.interfaces[0].peers[0].latest_handshake_epoch = server_now - 20;
        // The whole key appears for the first time, with an age of 20 s. It is recent, as the
        // summary had said, so nothing is told.
        QVERIFY(watch.update("srv", tunnel_snapshot(dump, server_now), T0.addSecs(10)).isEmpty());
        const QList<WatchEvent> stale = watch.update(
            "srv",
            tunnel_snapshot(summary_with(wg + "stale wg0 AAAAAAAA 200\nrecent 0\nfresh 180\n")),
            T0.addSecs(30));
        QCOMPARE(shown(stale), QStringLiteral("PeerStale wg0 AAAAAAAA"));
        // The age is 60 - 55 = 5 s. The event keeps the short name from the PeerStale, so that the
        // two can be matched, though this listing has the whole key.
        dump.interfaces[0].peers[0].latest_handshake_epoch = server_now + 55;
        QCOMPARE(shown(watch.update("srv", tunnel_snapshot(dump, server_now + 60), T0.addSecs(60))),
                 QStringLiteral("PeerBack wg0 AAAAAAAA"));
    }

    // What the fleet summary's tunnels part makes: "interfaces up+/all,
    // peers, unlisted", or "-" for an incomplete listing.
    void fromSummary_data() {
        QTest::addColumn<QString>("wg");
        QTest::addColumn<QString>("snapshot");
        const QString counts = QStringLiteral("configured 2\npeers 3\n");
        // Two interfaces named and "up 2" make the list whole. Two stale peers and one recent make
        // up all 3, so whoever is not named is recent, within the 60 s of "fresh".
        QTest::newRow("all named")
            << "interface wg0\ninterface wg1\nup 2\nstale wg0 AbCd1234 4000\n"
               "stale wg1 XyZ12345 never\n" +
                   counts + "recent 1\nfresh 60\n"
            << "wg0 wg1 all, wg0/AbCd1234/4000 wg1/XyZ12345/never, recent 60 of 3";
        // Without a "fresh" line the threshold is taken as 180. One interface is up and none is
        // named, so the list counts as cut.
        QTest::newRow("from before the threshold was sent") << "up 1\n" + counts + "recent 3\n"
                                                            << "cut, , recent 180 of 3";
        // One stale and none recent make 1 of 3 peers; the other two are neither named nor vouched
        // for, hence unknown.
        QTest::newRow("stale peers cut")
            << "interface wg0\nup 1\nstale wg0 AbCd1234 4000\n" + counts + "recent 0\nfresh 180\n"
            << "wg0 all, wg0/AbCd1234/4000, unknown of 3";
        // "up 2" with one name: the interface list is cut, while the peers still add up.
        QTest::newRow("interfaces cut")
            << "interface wg0\nup 2\n" + counts + "recent 3\nfresh 180\n"
            << "wg0 cut, , recent 180 of 3";
        QTest::newRow("sudo refused") << QStringLiteral("cause sudo-refused\n") << "-";
        QTest::newRow("wg missing") << QStringLiteral("cause wg-missing\n") << "-";
        // The interfaces were read, but the error leaves the peers open, so the whole listing
        // counts as not made.
        QTest::newRow("handshakes failed")
            << "interface wg0\nup 1\nconfigured 1\nerror Unable to access interface\n"
            << "-";
        // A "fresh" that is no number spoils the listing; it does not fall back to 180 as a
        // missing one does.
        QTest::newRow("unreadable") << "up 1\n" + counts + "recent 1\nfresh x\n"
                                    << "-";
    }

    void fromSummary() {
        QFETCH(QString, wg);
        QFETCH(QString, snapshot);
        const TunnelSnapshot s = tunnel_snapshot(summary_with(wg));
        QString got = QStringLiteral("-");
        if (s.complete) {
            QStringList peers;
            // A peer without an age is written as "never", which keeps it apart from an age of 0.
            for (const PeerHandshake& p : s.peers)
                peers << p.interface + '/' + p.public_key + '/' +
                             (p.handshake_age_s ? QString::number(*p.handshake_age_s) : "never");
            const QString unlisted = s.unlisted == UnlistedPeers::Recent
                                         ? QStringLiteral("recent %1").arg(s.recent_within_s)
                                     : s.unlisted == UnlistedPeers::Unknown
                                         ? QStringLiteral("unknown")
                                         : QStringLiteral("gone");
            // The word "all" or "cut" is added behind the names, so a listing without names starts
            // with that word alone. A missing peer count would show as -1.
            got =
                QStringLiteral("%1, %2, %3 of %4")
                    .arg(
                        (s.interfaces_up + QStringList{s.all_interfaces ? "all" : "cut"}).join(' '),
                        peers.join(' '), unlisted, QString::number(s.peer_count.value_or(-1)));
        }
        QCOMPARE(got, snapshot);
    }

    // An unreachable server, or an answer cut before the tunnels' end.
    void summaryUnavailable() {
        FleetSummary gone;
        gone.tunnels.cause = QStringLiteral("Verbindung verloren");
        QVERIFY(!tunnel_snapshot(gone).complete);
        // The lines are readable and the one interface matches "up 1", but the end marker is
        // missing. Stale peers may have been lost with the rest, and taking them as recent would
        // bring false PeerBack events.
        QVERIFY(!tunnel_snapshot(parse_fleet_summary("@@ fleet 1\n@@ wg\ninterface wg0\nup 1\n"))
                     .complete);
    }

    // The WireGuard view's listing: ages by the server's clock, peers
    // without a handshake, and a failed listing against one whose
    // configuration files alone failed.
    void fromDump() {
        WireguardOverview o;
        o.interfaces.append(WireguardInterface{});
        o.interfaces[0].name = QStringLiteral("wg0");
        o.interfaces[0].peers.append(WireguardPeer{});
        o.interfaces[0].peers.append(WireguardPeer{});
        o.interfaces[0].peers[0].public_key = KEY_A;
        o.interfaces[0].peers[0].latest_handshake_epoch = 1000;
        o.interfaces[0].peers[1].public_key = QStringLiteral("B");
        o.interfaces.append(WireguardInterface{});
        o.interfaces[1].name = QStringLiteral("wg1");
        // The second argument is the server's time: 1090 - 1000 gives the age of 90 s.
        const TunnelSnapshot s = tunnel_snapshot(o, 1090);
        QVERIFY(s.complete);
        QCOMPARE(s.interfaces_up, (QStringList{"wg0", "wg1"}));
        QVERIFY(s.all_interfaces);
        // A dump names all peers, so one that is missing was taken off and is not merely recent,
        // as with a summary.
        QCOMPARE(s.unlisted, UnlistedPeers::Gone);
        // Both belong to wg0; wg1 has no peers and still counts as up.
        QCOMPARE(s.peers.size(), 2);
        QCOMPARE(s.peers[0].public_key, KEY_A);
        QCOMPARE(s.peers[0].handshake_age_s, std::optional<qint64>(90));
        // No handshake epoch was set for B, and that must become no age at all, not an age counted
        // from zero.
        QVERIFY(!s.peers[1].handshake_age_s);
        // A server clock behind this one's gives no age below nothing.
        QCOMPARE(tunnel_snapshot(o, 900).peers[0].handshake_age_s, std::optional<qint64>(0));

        o.error = QStringLiteral("sudo: Zugriff verweigert");
        QVERIFY(tunnel_snapshot(o, 1090).complete); // the configuration files failed
        // The same error without an interface is a failed listing. The interfaces decide: had this
        // counted as complete, the watch would tell every known tunnel as down. The braces follow
        // the struct's field order, so a field added before error moves it.
        QVERIFY(!tunnel_snapshot(WireguardOverview{{}, {}, {}, {}, o.error, 0}, 1090).complete);
        QVERIFY(tunnel_snapshot(WireguardOverview{}, 1090).complete); // no tunnel at all
    }
};

// No widgets are used here, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestTunnelWatch)
#include "test_tunnel_watch.moc"
