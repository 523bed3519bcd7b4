/*
 * Runs hand-written known_hosts text through the parser, the host matcher, the appender and the
 * key check, and compares each result with an expected value. The two key pairs made in
 * initTestCase supply the key text for most later cases, and Qt Test runs that slot before the
 * others, the _data slots included. Each _data slot fills a table, and the slot of the same name
 * then runs once per row. The appends are the one case with threads.
 */
#include "core/ssh/known_hosts.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// The known_hosts reader on its own: host patterns, lines, appends and the
// verdict on a key. test_known_hosts holds it against OpenSSH and a real sshd.

namespace {

// Decodes the second space-separated field of "type base64" into the raw key bytes that check()
// takes. value(1) gives an empty array when there is no such field, so short text leads to an
// empty blob, not to an out-of-range access.
QByteArray blob_of(const QByteArray& type_and_base64) {
    return QByteArray::fromBase64(type_and_base64.split(' ').value(1));
}

} // namespace

class TestKnownHostsFile : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    QByteArray m_other_ed, m_other_rsa; // keys of no server

private slots:
    void initTestCase() {
        const QString keys = m_home.path() + "/client-keys";
        QDir().mkpath(keys);
        // make_key returns the private key's path, so the public half is read from the same path
        // with ".pub" added.
        m_other_ed = public_key(make_key(keys, "other_ed", "ed25519") + ".pub");
        m_other_rsa = public_key(make_key(keys, "other_rsa", "rsa", 2048) + ".pub");
    }

    void hostPatterns_data() {
        QTest::addColumn<QByteArray>("hosts");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        const QString bracketed = "[10.0.0.1]:2222";
        QTest::newRow("plain") << QByteArray("example.org") << "example.org" << true;
        QTest::newRow("case-blind") << QByteArray("Example.ORG") << "example.org" << true;
        QTest::newRow("other host") << QByteArray("example.org") << "example.com" << false;
        QTest::newRow("comma list") << QByteArray("a,example.org,b") << "example.org" << true;
        QTest::newRow("star") << QByteArray("*.org") << "example.org" << true;
        QTest::newRow("star matches dots") << QByteArray("*") << bracketed << true;
        QTest::newRow("question mark") << QByteArray("exampl?.org") << "example.org" << true;
        QTest::newRow("question mark is one char")
            << QByteArray("ex?.org") << "example.org" << false;
        // The star matches, but a negated pattern that also matches rules the whole list out.
        QTest::newRow("negation excludes")
            << QByteArray("*,!example.org") << "example.org" << false;
        // The same with the order reversed: the later star must not bring back a host already
        // excluded.
        QTest::newRow("negation first") << QByteArray("!*10.0.0.1*,*") << bracketed << false;
        QTest::newRow("negation of another") << QByteArray("!other,*") << bracketed << true;
        // A negation only takes away. With no positive pattern beside it nothing matches, even for
        // a host it does not name.
        QTest::newRow("negation alone") << QByteArray("!other") << "example.org" << false;
        // The brackets are literal characters here, not a set of characters as in shell patterns.
        QTest::newRow("port") << QByteArray("[10.0.0.1]:2222") << bracketed << true;
        QTest::newRow("plain host is port 22 only") << QByteArray("10.0.0.1") << bracketed << false;
        QTest::newRow("port wildcard") << QByteArray("[10.0.0.1]:*") << bracketed << true;
        // One valid split is x for the first star and xxa for the second. The matcher has to
        // stretch the second star over the later a before it reaches the b.
        QTest::newRow("backtracking star") << QByteArray("*a*b") << "xaxxab" << true;
        // A lone comma yields only empty patterns, and they must not match a name.
        QTest::newRow("empty pattern") << QByteArray(",") << "example.org" << false;
        // As base64, "nope" is three bytes, too short for the 20-byte hash of the |1| form, so no
        // name can match.
        QTest::newRow("hashed, broken") << QByteArray("|1|nope|nope") << "example.org" << false;
    }

    void hostPatterns() {
        QFETCH(QByteArray, hosts);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(known_hosts::hosts_match(hosts, name), matches);
    }

    // Hashed names as ssh-keygen -H writes them, for several names.
    void hashedNamesFromSshKeygen() {
        const QString file = m_home.path() + "/hash_me";
        const QStringList names{"example.org", "[10.0.0.1]:2222", "host-with-dash.example"};
        QByteArray plain;
        for (const QString& name : names)
            plain += name.toLatin1() + ' ' + m_other_ed + '\n';
        // ssh-keygen -H rewrites the file in place, which is why the same path is read again
        // afterwards.
        write_file_bytes(file, plain);
        QCOMPARE(run_process("ssh-keygen", {"-H", "-f", file}).exit_code, 0);
        const auto entries = known_hosts::parse(read_file_bytes(file));
        // QCOMPARE leaves the function when it fails, so this also guards the indexing below.
        QCOMPARE(int(entries.size()), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QVERIFY(entries[i].hosts.startsWith("|1|"));
            // Each entry is tried against each name: of the nine pairs only the three with i == j
            // may match.
            for (int j = 0; j < names.size(); ++j)
                QCOMPARE(known_hosts::hosts_match(entries[i].hosts, names[j]), i == j);
        }
    }

    void lines_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("entries");
        const QByteArray key = m_other_ed;
        QTest::newRow("plain") << "h " + key + "\n" << 1;
        QTest::newRow("no line end") << "h " + key << 1;
        // The carriage return has to go before the key is decoded, or it would cling to the end of
        // the base64 text.
        QTest::newRow("crlf") << "h " + key + "\r\nh2 " + key + "\r\n" << 2;
        // The blank inside the key text becomes a tab too, so both separators of the line are
        // tabs.
        QTest::newRow("tabs") << "h\t" + QByteArray(key).replace(' ', '\t') + "\n" << 1;
        QTest::newRow("comment after key") << "h " + key + " user@laptop # x\n" << 1;
        // Four lines yield nothing: a comment, an empty line, one of blanks and an indented
        // comment. Only the fifth is an entry.
        QTest::newRow("comments and blanks") << "# c\n\n   \n\t# c\nh " + key + "\n" << 1;
        QTest::newRow("leading blanks") << "   h " + key + "\n" << 1;
        QTest::newRow("not base64") << QByteArray("h ssh-ed25519 not*base64!\n") << 0;
        // A key blob begins with its own type name. Here it says ssh-ed25519 while the line says
        // ssh-rsa, so the line is dropped.
        QTest::newRow("type differs from blob") << "h ssh-rsa " + key.split(' ').value(1) + "\n"
                                                << 0;
        QTest::newRow("unknown marker") << "@nope h " + key + "\n" << 0;
        QTest::newRow("markers") << "@revoked h " + key + "\n@cert-authority *.x " + key + "\n"
                                 << 2;
        QTest::newRow("missing key") << QByteArray("h ssh-ed25519\n") << 0;
        // The explicit length 5 covers h, NUL, blank, x and the line end. Without it the
        // QByteArray would stop at the NUL and the row would test something else.
        QTest::newRow("NUL bytes") << QByteArray("h\0 x\n", 5) + "h " + key << 1;
    }

    void lines() {
        QFETCH(QByteArray, content);
        QFETCH(int, entries);
        QCOMPARE(int(known_hosts::parse(content).size()), entries);
    }

    // Connect threads accept keys at the same moment; every accepted key
    // lands in the file.
    void concurrentAppendsAllLand() {
        QTemporaryDir dir;
        // The folder "ssh" does not exist yet, so append has to create it, with several threads
        // arriving at once.
        const QString path = dir.path() + QStringLiteral("/ssh/known_hosts");
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < 16; ++t) {
            // t is copied because the loop changes it while the threads run; path and failures are
            // shared by reference and outlive the threads through the joins below.
            threads.emplace_back([&, t] {
                for (int i = 0; i < 20; ++i) {
                    QString error;
                    const QByteArray line = QByteArray("host-") + QByteArray::number(t) + '-' +
                                            QByteArray::number(i) + " ssh-ed25519 AAAA";
                    if (!known_hosts::append(path, line, &error))
                        ++failures;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(failures.load(), 0);
        // Without trimmed() the final line end would add an empty element, making 321 instead of
        // 320.
        const QList<QByteArray> lines = read_file_bytes(path).trimmed().split('\n');
        QCOMPARE(lines.size(), 16 * 20);
        // The lines differ by thread and index, such as "host-3-7 ssh-ed25519 AAAA", so a set of
        // 320 shows that none was written twice in place of another.
        QCOMPARE(QSet<QByteArray>(lines.begin(), lines.end()).size(), 16 * 20);
    }

    void algorithmsPreferKnownTypes() {
        QCOMPARE(known_hosts::preferred_algorithms({}),
                 QByteArray("ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,"
                            "ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256"));
        // A known ssh-rsa key moves both rsa-sha2 signature names to the front, since the key type
        // and the signature algorithm have different names. The others follow in their usual
        // order, so none is lost.
        QCOMPARE(known_hosts::preferred_algorithms({"ssh-rsa"}),
                 QByteArray("rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp521,"
                            "ecdsa-sha2-nistp384,ecdsa-sha2-nistp256"));
    }

    void verdictNamesTheLine() {
        const QByteArray ed = m_other_ed;
        const QByteArray content = "# x\n[h]:2 " + m_other_rsa + "\n[h]:2 " + ed + "\n";
        const auto known = known_hosts::check(content, "[h]:2", "ssh-ed25519", blob_of(ed));
        QCOMPARE(known.kind, known_hosts::Verdict::Known);
        // Lines count from 1 and comments count too: "# x" is 1, the RSA key 2 and the Ed25519 key
        // 3.
        QCOMPARE(known.line, 3);
        QCOMPARE(known.known_types, QStringList({"ssh-rsa", "ssh-ed25519"}));
        const auto other =
            known_hosts::check("[h]:2 " + m_other_rsa, "[h]:2", "ssh-ed25519", blob_of(ed));
        // The host is on file with an RSA key only, so an Ed25519 key is reported as another type.
        QCOMPARE(other.kind, known_hosts::Verdict::OtherType);
    }
};

QTEST_GUILESS_MAIN(TestKnownHostsFile)
#include "test_known_hosts_file.moc"
