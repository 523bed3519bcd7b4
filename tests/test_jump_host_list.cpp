// Jump host chains in ProxyJump's form, read into hops. test_jump_host
// dials them through a line of sshds.
#include "core/ssh/jump_host.h"

#include <QtTest>

class TestJumpHostList : public QObject {
    Q_OBJECT

private slots:
    // parse() passes "me" as the default user, so a hop without a user comes back with it, and a
    // hop without a port comes back with 22.
    void parse_data() {
        QTest::addColumn<QString>("chain");
        QTest::addColumn<QString>("hops"); // user@host#port;... or the error
        QTest::newRow("name only") << "bastion"
                                   << "me@bastion#22";
        QTest::newRow("user and port") << "admin@bastion:2222"
                                       << "admin@bastion#2222";
        // The blank after the comma is dropped from the second hop, while a blank within a name,
        // as in "my host" below, is an error.
        QTest::newRow("chain") << "a@one:2201, two"
                               << "a@one#2201;me@two#22";
        QTest::newRow("uri") << "ssh://ops@gw.example.org:2022"
                             << "ops@gw.example.org#2022";
        // The brackets keep the address's colons apart from the one before the port, and they do
        // not appear in the parsed host.
        QTest::newRow("v6 bracketed") << "root@[fd00::1]:2200"
                                      << "root@fd00::1#2200";
        // Without brackets each colon belongs to the address, so such a hop cannot carry a port
        // and gets 22.
        QTest::newRow("v6 bare") << "fd00::1"
                                 << "me@fd00::1#22";
        // The last @ splits user from host: the user here is "a@b".
        QTest::newRow("@ in user") << "a@b@host"
                                   << "a@b@host#22";
        QTest::newRow("empty hop") << "one,,two"
                                   << "error";
        QTest::newRow("trailing comma") << "one,"
                                        << "error";
        // Above 65535, the highest TCP port.
        QTest::newRow("bad port") << "one:99999"
                                  << "error";
        QTest::newRow("no port") << "one:"
                                 << "error";
        QTest::newRow("no host") << "root@:22"
                                 << "error";
        QTest::newRow("empty user") << "@host"
                                    << "error";
        QTest::newRow("blank inside") << "my host"
                                      << "error";
        QTest::newRow("open bracket") << "[fd00::1"
                                      << "error";
        QTest::newRow("v6 zone") << "[fe80::1%eth0]:22"
                                 << "me@fe80::1%eth0#22";
        // Found by the fuzzer: each read as a bare IPv6 address and written
        // back in a form that did not read the same.
        QTest::newRow("brace in a name") << "ssh://ops@{fd00::5]:sh:/"
                                         << "error";
        QTest::newRow("bracket in a zone") << "::1%]"
                                           << "error";
        QTest::newRow("colons, no address") << "a:b:c"
                                            << "error";
        QTest::newRow("slash in a name") << "host/x"
                                         << "error";
        QTest::newRow("uri inside a uri") << "ssh://ssh://0:fd05]:n@b2"
                                          << "error";
        QTest::newRow("colon in a user") << "a:b@host"
                                         << "error";
    }

    void parse() {
        QFETCH(QString, chain);
        QFETCH(QString, hops);
        QString error;
        const auto parsed = parse_jump_hosts(chain, QStringLiteral("me"), &error);
        if (hops == QLatin1String("error")) {
            QVERIFY(!parsed);
            QVERIFY(!error.isEmpty());
            return;
        }
        // QVERIFY2 leaves the function on failure, so the loop below never dereferences an empty
        // result.
        QVERIFY2(parsed, qPrintable(error));
        QStringList got;
        // The # before the port keeps it distinct from the colons of an IPv6 host. The zone in
        // "fe80::1%eth0" survives the second arg() because no digit follows its percent sign, so
        // it is not taken for a place marker.
        for (const JumpHop& hop : *parsed)
            got << QStringLiteral("%1@%2#%3").arg(hop.user, hop.host).arg(hop.port);
        QCOMPARE(got.join(QLatin1Char(';')), hops);
    }
};

QTEST_GUILESS_MAIN(TestJumpHostList)
#include "test_jump_host_list.moc"
