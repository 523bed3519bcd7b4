// Reading the one-command summary: answers captured from the real test
// servers (tests/data/fleet/, made by test_fleet_hosts), the same answers cut
// off anywhere, parts that could not look, and names made to cause trouble.
#include "controllers/fleet/fleet_summary.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Feeds made-up and captured answers to parse_fleet_summary(), turns each part of the result into
// one line with the shown() overloads and compares the lines. answer() puts the section markers
// around made-up sections, while captured() reads a stored answer and aborts the run if the file
// can't be opened, so a missing file never passes for an empty answer. diskReader() also runs the
// real shell reader and sends its output through the same parser. truncated() compares every
// prefix of an answer with the whole one.
QString captured(const QString& name) {
    QFile file(QStringLiteral(KELVANE_TEST_DATA "/fleet/") + name + QStringLiteral(".txt"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

// A part in a line: its figures, or "-" and its cause.
QString shown(const FleetPart<FleetSystem>& p) {
    if (!p.available())
        return QStringLiteral("- ") + p.cause;
    // The value is optional and may be read only after available() has said yes; the other
    // overloads keep the same order.
    const FleetSystem& v = *p.value;
    return QStringLiteral("%1/%2, %3/%4 B, %5 s")
        .arg(v.load1)
        .arg(v.cpus)
        .arg(v.memory_used)
        .arg(v.memory_total)
        .arg(v.uptime_seconds);
}

QString shown(const FleetPart<FleetDisk>& p) {
    if (!p.available())
        return QStringLiteral("- ") + p.cause;
    // The first %1 is followed by a literal percent sign, so 87 comes out as "87%".
    return QStringLiteral("%1% %2 (of %3)")
        .arg(p.value->use_percent)
        .arg(p.value->mount_point)
        .arg(p.value->file_systems);
}

QString shown(const FleetPart<FleetContainers>& p) {
    if (!p.available())
        return QStringLiteral("- ") + p.cause;
    const FleetContainers& c = *p.value;
    QStringList names;
    for (const ContainerTrouble& t : c.trouble) {
        // Indexed by the number of the kind, so the order here must follow the order of the
        // enumerators in ContainerTrouble::Kind.
        const char* kind[] = {"unhealthy", "restarting", "exited"};
        names << QString::fromLatin1(kind[int(t.kind)]) +
                     (t.kind == ContainerTrouble::Kind::EXITED
                          ? QStringLiteral("(%1)").arg(t.exit_code)
                          : QString()) +
                     QLatin1Char(' ') + t.name;
    }
    // The names go in last. Nothing is filled in after them, so a percent sign in a hostile name
    // stays as it is.
    return QStringLiteral("%1/%2 running, %3 warnings: %4")
        .arg(c.running)
        .arg(c.total)
        .arg(c.warnings)
        .arg(names.join(QStringLiteral(", ")));
}

QString shown(const FleetPart<FleetTunnels>& p) {
    if (!p.available())
        return QStringLiteral("- ") + p.cause;
    const FleetTunnels& t = *p.value;
    QStringList names;
    // A peer without a handshake age has never had one and is shown as "never", which keeps it
    // apart from an age of 0.
    for (const PeerTrouble& peer : t.trouble)
        names << peer.interface + QLatin1Char(' ') + peer.key_start + QLatin1Char(' ') +
                     (peer.handshake_age ? QString::number(*peer.handshake_age)
                                         : QStringLiteral("never"));
    // The configured count can be missing on its own while the part is still available; it is then
    // shown as "?".
    return QStringLiteral("%1/%2 up, %3/%4 peers: %5")
        .arg(t.interfaces_up)
        .arg(t.configured ? QString::number(*t.configured) : QStringLiteral("?"))
        .arg(t.peers_recent)
        .arg(t.peers)
        .arg(names.join(QStringLiteral(", ")));
}

// A whole answer, as written by the server, around the sections given.
QString answer(const QString& system, const QString& disk, const QString& docker,
               const QString& wg) {
    // One arg() call with four strings fills all places in a single pass, so text such as "%s"
    // inside a section is left alone. Each section that isn't empty has to end with a newline, or
    // the end marker would land on its last line and no longer start one.
    return QStringLiteral("@@ fleet 1\n@@ system\n%1@@ end system\n@@ disk\n%2@@ end disk\n"
                          "@@ docker\n%3@@ end docker\n@@ wg\n%4@@ end wg\n@@ done\n")
        .arg(system, disk, docker, wg);
}

const QString SYSTEM = QStringLiteral("load 0.52\ncpus 4\nmem_total 8000000\n"
                                      "mem_available 6000000\nuptime 12345.67\n");
// The blank in the mount point is deliberate: the name runs to the end of the line, not to the
// next blank.
const QString DISK = QStringLiteral("filesystems 2\nfullest 87 /srv/my data\n");
// Only "exited" has a number between kind and name. The two trouble lines match the warnings
// count, since names beyond that count are dropped.
const QString DOCKER = QStringLiteral("trouble unhealthy web\ntrouble exited 3 failed\n"
                                      "running 5\ntotal 9\nwarnings 2\n");
// A stale line holds interface, start of the key, and age in seconds or "never". Two stale peers
// and one recent make up the 3 counted.
const QString WG = QStringLiteral("configured 2\nup 1\nstale wg0 AbCd+/12 never\n"
                                  "stale wg0 XyZ12345 4000\npeers 3\nrecent 1\n");

// Memory arrives in units of 1024 bytes, as total and available: (8000000 - 6000000) * 1024 =
// 2048000000 B used of 8000000 * 1024 = 8192000000 B. The uptime 12345.67 loses its fraction.
const QString ALL_SYSTEM = QStringLiteral("0.52/4, 2048000000/8192000000 B, 12345 s");
// Expected for a section whose end marker never came, in an answer that isn't blank. A blank
// answer gives "keine Antwort" instead.
const QString INCOMPLETE = QStringLiteral("- Antwort unvollständig");

// The answers kept from test_fleet_hosts.
const char* const CAPTURED[] = {"docker_host_sudo",    "docker_host_root", "wireguard_host_sudo",
                                "wireguard_host_root", "no_docker",        "no_docker_sudo_refused",
                                "sudo_refused",        "plain_root",       "busybox_hostile_names"};

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first, to fill its rows. The two are tied by name only, so they must be renamed together.
class TestFleetSummary : public QObject {
    Q_OBJECT

private slots:
    void parts_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QString>("containers");
        QTest::addColumn<QString>("tunnels");

        QTest::newRow("all there")
            << answer(SYSTEM, DISK, DOCKER, WG) << ALL_SYSTEM << "87% /srv/my data (of 2)"
            << "5/9 running, 2 warnings: unhealthy web, exited(3) failed"
            << "1/2 up, 1/3 peers: wg0 AbCd+/12 never, wg0 XyZ12345 4000";
        // A cause in one section replaces the figures of that part alone; the other three are
        // still read in full.
        QTest::newRow("docker missing")
            << answer(SYSTEM, DISK, "cause docker-missing\n", WG) << ALL_SYSTEM
            << "87% /srv/my data (of 2)"
            << "- docker fehlt"
            << "1/2 up, 1/3 peers: wg0 AbCd+/12 never, wg0 XyZ12345 4000";
        QTest::newRow("wg missing") << answer(SYSTEM, DISK, DOCKER, "cause wg-missing\n")
                                    << ALL_SYSTEM << "87% /srv/my data (of 2)"
                                    << "5/9 running, 2 warnings: unhealthy web, exited(3) failed"
                                    << "- wg fehlt";
        QTest::newRow("sudo refused")
            << answer(SYSTEM, DISK, "cause sudo-refused\n", "cause sudo-refused\n") << ALL_SYSTEM
            << "87% /srv/my data (of 2)"
            << "- sudo verweigert"
            << "- sudo verweigert";
        QTest::newRow("no sudo") << answer(SYSTEM, DISK, "cause sudo-missing\n",
                                           "cause wg-missing\n")
                                 << ALL_SYSTEM << "87% /srv/my data (of 2)"
                                 << "- sudo fehlt"
                                 << "- wg fehlt";
        // Unlike a cause, which is a fixed word turned into a German text, an error is passed on
        // word for word behind "Fehler: ".
        QTest::newRow("daemon down")
            << answer(SYSTEM, DISK, "error Cannot connect to the Docker daemon\n", WG) << ALL_SYSTEM
            << "87% /srv/my data (of 2)"
            << "- Fehler: Cannot connect to the Docker daemon"
            << "1/2 up, 1/3 peers: wg0 AbCd+/12 never, wg0 XyZ12345 4000";
        // The cause wins over the count of 0 that comes before it.
        QTest::newRow("no real file system")
            << answer(SYSTEM, "filesystems 0\ncause no-filesystem\n", DOCKER, WG) << ALL_SYSTEM
            << "- kein Dateisystem gefunden"
            << "5/9 running, 2 warnings: unhealthy web, exited(3) failed"
            << "1/2 up, 1/3 peers: wg0 AbCd+/12 never, wg0 XyZ12345 4000";
        // Each section breaks a rule of its own: a load that is no number and more memory
        // available than there is, a disk above 100 %, 3 running of 2 containers, 2 recent of 1
        // peer. One bad figure makes the whole part unreadable.
        QTest::newRow("figures that are none")
            << answer("load x\ncpus 4\nmem_total 1\nmem_available 2\nuptime 1\n",
                      "filesystems 1\nfullest 101 /\n", "running 3\ntotal 2\nwarnings 0\n",
                      "configured 0\nup 0\npeers 1\nrecent 2\n")
            << "- Antwort unlesbar"
            << "- Antwort unlesbar"
            << "- Antwort unlesbar"
            << "- Antwort unlesbar";
        // "nan" and "inf" can be read as floating-point numbers, so a check that only asks whether
        // the conversion worked would let them through.
        QTest::newRow("not finite")
            << answer("load nan\ncpus 4\nmem_total 8000000\nmem_available 6000000\nuptime inf\n",
                      DISK, DOCKER, WG)
            << "- Antwort unlesbar"
            << "87% /srv/my data (of 2)"
            << "5/9 running, 2 warnings: unhealthy web, exited(3) failed"
            << "1/2 up, 1/3 peers: wg0 AbCd+/12 never, wg0 XyZ12345 4000";
        // A double holds these, a qint64 of seconds does not.
        for (const char* uptime : {"1e300", "9223372036854775808", "1e19"})
            QTest::newRow(qPrintable(QStringLiteral("uptime %1").arg(uptime)))
                << answer(QStringLiteral("load 0.5\ncpus 4\nmem_total 8000000\n"
                                         "mem_available 6000000\nuptime %1\n")
                              .arg(uptime),
                          DISK, DOCKER, WG)
                << "- Antwort unlesbar"
                << "87% /srv/my data (of 2)"
                << "5/9 running, 2 warnings: unhealthy web, exited(3) failed"
                << "1/2 up, 1/3 peers: wg0 AbCd+/12 never, wg0 XyZ12345 4000";
        QTest::newRow("empty") << QString() << "- keine Antwort"
                               << "- keine Antwort"
                               << "- keine Antwort"
                               << "- keine Antwort";

        // What the real test servers answered.
        const QString daemon_down = QStringLiteral(
            "- Fehler: Cannot connect to the Docker daemon at unix:///var/run/docker.sock. "
            "Is the docker daemon running?");
        // The blank at the end is what shown() leaves when there are no names to list, so it must
        // stay.
        const QString no_tunnels = QStringLiteral("0/0 up, 0/0 peers: ");
        const QString tunnels = QStringLiteral("2/3 up, 2/3 peers: kfa0 c4Q5E1sZ never");
        // The names keep the order of the answer; they are not sorted by kind.
        const QString engine =
            QStringLiteral("3/6 running, 2 warnings: exited(3) failed, unhealthy sick");
        const QString disk = QStringLiteral("29% / (of 1)");
        // The figures in these rows belong to the stored answers. Whoever captures the files anew
        // must adapt load, memory, uptime and disk here too.
        QTest::newRow("docker host, sudo")
            << captured("docker_host_sudo") << "1.51/2, 645144576/25275944960 B, 14012 s" << disk
            << engine << no_tunnels;
        QTest::newRow("docker host, root")
            << captured("docker_host_root") << "1.51/2, 689737728/25275944960 B, 14013 s" << disk
            << engine << no_tunnels;
        QTest::newRow("wireguard host, sudo")
            << captured("wireguard_host_sudo") << "1.51/2, 702439424/25275944960 B, 14013 s" << disk
            << daemon_down << tunnels;
        QTest::newRow("wireguard host, root")
            << captured("wireguard_host_root") << "1.51/2, 703139840/25275944960 B, 14014 s" << disk
            << daemon_down << tunnels;
        QTest::newRow("server without docker")
            << captured("no_docker") << "1.51/2, 703463424/25275944960 B, 14014 s" << disk
            << "- docker fehlt" << tunnels;
        // The two parts differ in their cause: the lack of docker is still reported as such when
        // sudo refuses, and only the tunnels show the refusal.
        QTest::newRow("server without docker, sudo refused")
            << captured("no_docker_sudo_refused") << "1.51/2, 703193088/25275944960 B, 14014 s"
            << disk << "- docker fehlt"
            << "- sudo verweigert";
        QTest::newRow("sudo refused, captured")
            << captured("sudo_refused") << "1.51/2, 703193088/25275944960 B, 14014 s" << disk
            << "- sudo verweigert"
            << "- sudo verweigert";
        QTest::newRow("plain sshd, root")
            << captured("plain_root") << "1.51/2, 703098880/25275944960 B, 14014 s" << disk
            << daemon_down << no_tunnels;
        // This path is part of a captured container name, so it must match the stored answer
        // letter for letter.
        const QString ran = QStringLiteral("/tmp/kelvane-sshd-ZqQRHo/ran");
        QStringList hostile{"exited(2) quote's \"double\"",
                            "unhealthy $(touch " + ran + ")`touch " + ran + "`",
                            "restarting " + QString(128, 'x'), "unhealthy bad\uFFFD\uFFFDutf8",
                            "unhealthy tab\there"};
        // With the five above this makes 24 names, although the answer counts 30 warnings: the
        // list may be shorter than the count, which is shown unchanged.
        for (int i = 0; i < 19; ++i)
            hostile << QStringLiteral("exited(137) gone-%1").arg(i);
        QTest::newRow("busybox, hostile names")
            << captured("busybox_hostile_names") << "1.51/2, 703062016/25275944960 B, 14015 s"
            << "28% / (of 1)"
            << "5/33 running, 30 warnings: " + hostile.join(QStringLiteral(", ")) << no_tunnels;

        // The output isn't blank but holds no marker at all, so each part is incomplete rather
        // than without an answer.
        QTest::newRow("no script ran") << "sh: 1: awk: not found\n"
                                       << INCOMPLETE << INCOMPLETE << INCOMPLETE << INCOMPLETE;
    }

    void parts() {
        QFETCH(QString, output);
        const FleetSummary s = parse_fleet_summary(output);
        // Parsing marks the server reachable whatever the output holds, even for the empty row.
        QVERIFY(s.reachable);
        QFETCH(QString, system);
        QFETCH(QString, disk);
        QFETCH(QString, containers);
        QFETCH(QString, tunnels);
        QCOMPARE(shown(s.system), system);
        QCOMPARE(shown(s.disk), disk);
        QCOMPARE(shown(s.containers), containers);
        QCOMPARE(shown(s.tunnels), tunnels);
    }

    // The interfaces up by name, as many as counted and capped, and the
    // threshold the server judged the handshakes by ("-": unreadable).
    void tunnelNames_data() {
        QTest::addColumn<QString>("wg");
        QTest::addColumn<QString>("names");
        const QString peers = QStringLiteral("configured 2\npeers 3\nrecent 1\n");
        QTest::newRow("named") << "interface wg0\ninterface wg1\nup 2\n" + peers + "fresh 10\n"
                               << "wg0 wg1, 10 s";
        // Without interface lines the name list is empty, hence the leading comma, and without a
        // "fresh" line the threshold falls back to 180 seconds.
        QTest::newRow("not named: an answer from before") << "up 2\n" + peers << ", 180 s";
        // Names beyond the count of interfaces up are dropped from the end: with "up 1" only wg0
        // stays.
        QTest::newRow("more names than up")
            << "interface wg0\ninterface wg1\nup 1\n" + peers << "wg0, 180 s";
        QString many;
        QStringList kept;
        // The 30 names have to be at least as many as FLEET_NAMES_PER_KIND, or the expected list
        // would hold names that were never sent.
        for (int i = 0; i < 30; ++i)
            many += QStringLiteral("interface wg%1\n").arg(i);
        for (int i = 0; i < FLEET_NAMES_PER_KIND; ++i)
            kept << QStringLiteral("wg%1").arg(i);
        QTest::newRow("more names than the cap")
            << many + "up 30\n" + peers << kept.join(' ') + ", 180 s";
        QTest::newRow("very long") << "interface " + QString(500, 'n') + "\nup 1\n" + peers
                                   << QString(FLEET_NAME_LENGTH, 'n') + ", 180 s";
        // A threshold of 0 is refused like one that is no number, and takes the whole tunnels part
        // with it, unlike a missing line.
        QTest::newRow("no threshold") << "up 0\n" + peers + "fresh 0\n"
                                      << "-";
        QTest::newRow("threshold not a number") << "up 0\n" + peers + "fresh soon\n"
                                                << "-";
    }

    void tunnelNames() {
        QFETCH(QString, wg);
        QFETCH(QString, names);
        const FleetPart<FleetTunnels> t =
            parse_fleet_summary(answer(SYSTEM, DISK, DOCKER, wg)).tunnels;
        // Any cause is reduced to "-", so these rows check that the part is refused but not with
        // which text.
        QCOMPARE(t.available() ? t.value->interface_names.join(' ') +
                                     QStringLiteral(", %1 s").arg(t.value->handshake_seconds)
                               : QStringLiteral("-"),
                 names);
    }

    // Peers whose access ended, as the server counted them in the files;
    // none in an answer from before they were counted, or one that reads
    // no number.
    void expiredPeers_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("expired");
        QTest::newRow("counted") << "expired 3\n" << 3;
        QTest::newRow("none") << "expired 0\n" << 0;
        QTest::newRow("an answer from before") << "" << 0;
        // An unreadable count of expired peers is taken as 0 and the part stays available, whereas
        // an unreadable threshold makes it unreadable.
        QTest::newRow("no number") << "expired many\n" << 0;
    }

    void expiredPeers() {
        QFETCH(QString, line);
        QFETCH(int, expired);
        const FleetPart<FleetTunnels> t =
            parse_fleet_summary(
                answer(SYSTEM, DISK, DOCKER, "up 1\nconfigured 2\n" + line + "peers 3\nrecent 1\n"))
                .tunnels;
        // Has to come before the next line, which reads the value without asking.
        QVERIFY(t.available());
        QCOMPARE(t.value->peers_expired, expired);
    }

    // Names are taken as they stand, whatever they hold, and capped.
    void hostileNames_data() {
        QTest::addColumn<QString>("docker");
        QTest::addColumn<QString>("containers");
        // 25 warnings leave room for more names than most rows send, so the warnings count doesn't
        // shorten their lists.
        const QString counts = QStringLiteral("running 1\ntotal 30\nwarnings 25\n");
        // The doubled backslash puts a backslash and an n into the name, not a line break, so the
        // entry stays on one line.
        QTest::newRow("quotes, dollars, backslashes")
            << "trouble exited 1 it's \"quoted\" $(rm -rf ~) `id` \\n %s\n" + counts
            << "1/30 running, 25 warnings: exited(1) it's \"quoted\" $(rm -rf ~) `id` \\n %s";
        // Exactly one blank separates kind and name. The second blank, the tab and the blank at
        // the end belong to the name and must not be trimmed.
        QTest::newRow("blanks and tabs")
            << "trouble unhealthy  two  blanks\ttab \n" + counts
            << "1/30 running, 25 warnings: unhealthy  two  blanks\ttab ";
        // A marker counts only at the start of a line. Taken for one in the middle, the first name
        // would end the section before its counts.
        QTest::newRow("looks like a marker")
            << "trouble restarting @@ end docker\ntrouble exited 2 @@ wg\n" + counts
            << "1/30 running, 25 warnings: restarting @@ end docker, exited(2) @@ wg";
        QTest::newRow("very long")
            << "trouble unhealthy " + QString(5000, 'n') + "\n" + counts
            << "1/30 running, 25 warnings: unhealthy " + QString(FLEET_NAME_LENGTH, 'n');
        // The invalid bytes are replaced by fromUtf8() before the parser sees them, and the
        // expected text goes through the same conversion.
        QTest::newRow("not UTF-8")
            << QString::fromUtf8("trouble unhealthy bad\xff\xfe\xc3name\n") + counts
            << QString::fromUtf8("1/30 running, 25 warnings: unhealthy bad\xff\xfe\xc3name");
        // An unknown kind, a missing code, a missing name and a bare "trouble" are each skipped,
        // while the counts after them are still read.
        QTest::newRow("not a kind, no code")
            << "trouble sleepy x\ntrouble exited y\ntrouble exited 3\ntrouble\n" + counts
            << "1/30 running, 25 warnings: ";
        QString many;
        for (int i = 0; i < 30; ++i)
            many += QStringLiteral("trouble exited 9 n%1\n").arg(i);
        QStringList kept;
        for (int i = 0; i < FLEET_NAMES_PER_KIND; ++i)
            kept << QStringLiteral("exited(9) n%1").arg(i);
        // This holds only while the cap is no higher than the 25 warnings in the counts, because
        // names beyond the warnings are dropped as well.
        QTest::newRow("more names than the cap")
            << many + counts << "1/30 running, 25 warnings: " + kept.join(QStringLiteral(", "));
        QTest::newRow("more names than warnings")
            << "trouble unhealthy a\ntrouble unhealthy b\nrunning 1\ntotal 1\nwarnings 1\n"
            << "1/1 running, 1 warnings: unhealthy a";
    }

    void hostileNames() {
        QFETCH(QString, docker);
        QFETCH(QString, containers);
        const FleetSummary s = parse_fleet_summary(answer(SYSTEM, DISK, docker, WG));
        QCOMPARE(shown(s.containers), containers);
        // The section after the hostile one must come out untouched, which shows that no name has
        // moved the section borders.
        QCOMPARE(shown(s.tunnels),
                 QStringLiteral("1/2 up, 1/3 peers: wg0 AbCd+/12 never, wg0 XyZ12345 4000"));
    }

    // The disk section from a mount table and df's output as a server has
    // them: /proc/mounts escapes blanks, tabs and backslashes in a mount
    // point, df prints them as they are; a pseudo file system there is
    // still known by its type.
    void diskReader_data() {
        QTest::addColumn<QByteArray>("mounts");
        QTest::addColumn<QByteArray>("df");
        QTest::addColumn<QString>("disk");
        const QByteArray head = "Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                                "/dev/vda1 10000 4000 6000 40% /\n";
        const QByteArray root = "/dev/vda1 / ext4 rw,relatime 0 0\n";
        // Each pseudo file system is 99 % full and would win over the root's 40 % if it were
        // counted. Its device name gives nothing away, so the reader has to find its type through
        // the mount point, written differently in the two inputs.
        const struct {
            const char* name;
            const char* mounts; // the pseudo one's line
            const char* df;     // its line
        } pseudo[] = {
            {"blank", "scratch /mnt/my\\040data tmpfs rw 0 0\n",
             "scratch 100 99 1 99% /mnt/my data\n"},
            {"tab", "scratch /mnt/a\\011b tmpfs rw 0 0\n", "scratch 100 99 1 99% /mnt/a\tb\n"},
            {"backslash", "scratch /mnt/a\\134040b tmpfs rw 0 0\n",
             "scratch 100 99 1 99% /mnt/a\\040b\n"},
            {"two blanks", "scratch /mnt/a\\040\\040b tmpfs rw 0 0\n",
             "scratch 100 99 1 99% /mnt/a  b\n"},
        };
        // The backslash row needs decoding in one pass: \134040 stands for a backslash followed by
        // 040. Decoded a second time it would become a blank and no longer match the line from df.
        for (const auto& row : pseudo)
            QTest::newRow(row.name) << root + row.mounts << head + row.df << "40% / (of 1)";
        // The counterpart: a real file system with a blank in its mount point must be counted, and
        // at 87 % it is the fullest of the two.
        QTest::newRow("real one with a blank") << root + "/dev/vdb1 /srv/my\\040data ext4 rw 0 0\n"
                                               << head + "/dev/vdb1 100 87 13 87% /srv/my data\n"
                                               << "87% /srv/my data (of 2)";
    }

    void diskReader() {
        QFETCH(QByteArray, mounts);
        QFETCH(QByteArray, df);
        QFETCH(QString, disk);
        QTemporaryDir dir;
        QFile table(dir.filePath(QStringLiteral("mounts")));
        QVERIFY(table.open(QIODevice::WriteOnly) && table.write(mounts) == mounts.size());
        // Closing writes out what is still buffered, so the shell finds the complete table.
        table.close();
        QProcess sh;
        // The script gets the path of the mount table built in and reads df's output from standard
        // input, so no real mounts are involved.
        sh.start(QStringLiteral("sh"), {QStringLiteral("-c"), fleet_disk_reader(table.fileName())});
        sh.write(df);
        // Ends the input. Without it a reader that reads to the end would wait until the time-out
        // below.
        sh.closeWriteChannel();
        QVERIFY(sh.waitForFinished(10000));
        const QString section = QString::fromUtf8(sh.readAllStandardOutput());
        // The script's raw output is set between the markers and parsed, so script and parser are
        // checked against each other.
        QCOMPARE(shown(parse_fleet_summary(answer(SYSTEM, section, DOCKER, WG)).disk), disk);
    }

    // An answer cut off anywhere: the parts whose end came are read as from
    // the whole answer, the others are incomplete, never half read.
    void truncated_data() {
        QTest::addColumn<QString>("output");
        for (const char* name : CAPTURED)
            QTest::newRow(name) << captured(QString::fromLatin1(name));
        QTest::newRow("made up") << answer(SYSTEM, DISK, DOCKER, WG);
    }

    void truncated() {
        QFETCH(QString, output);
        const FleetSummary whole = parse_fleet_summary(output);
        // Runs from the empty prefix up to and including the whole answer. Every step parses again
        // from the start, so the time grows with the square of the answer's length.
        for (qsizetype cut = 0; cut <= output.size(); ++cut) {
            const QString prefix = output.left(cut);
            const FleetSummary s = parse_fleet_summary(prefix);
            QVERIFY(s.reachable);
            const QString missing =
                prefix.trimmed().isEmpty() ? QStringLiteral("- keine Antwort") : INCOMPLETE;
            // The marker is searched without a newline after it, so a section counts as complete
            // once the last letter of its end line is there. The newline in front keeps out names
            // that merely contain "@@ end docker".
            auto expect = [&](const QString& section, const QString& got, const QString& all) {
                return prefix.contains(QStringLiteral("\n@@ end ") + section) ? got == all
                                                                              : got == missing;
            };
            // The prefix is printed on failure, which shows where the cut was.
            QVERIFY2(expect("system", shown(s.system), shown(whole.system)), qPrintable(prefix));
            QVERIFY2(expect("disk", shown(s.disk), shown(whole.disk)), qPrintable(prefix));
            QVERIFY2(expect("docker", shown(s.containers), shown(whole.containers)),
                     qPrintable(prefix));
            QVERIFY2(expect("wg", shown(s.tunnels), shown(whole.tunnels)), qPrintable(prefix));
        }
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc file is included below because
// the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestFleetSummary)
#include "test_fleet_summary.moc"
