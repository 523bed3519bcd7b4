#include "core/ssh/known_hosts.h"
#include "core/ssh/ssh_manager.h"
#include "support/ssh_test_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// known_hosts files judged by OpenSSH's own client and by SSHManager against
// the same real sshd: both must connect, ask (new host) or refuse alike.
// The pure reader is tested on its own first.

namespace {

// "ssh-ed25519 AAAA..." of a public key file.
QByteArray public_key(const QString& pub_path) {
    const QList<QByteArray> parts = read_file_bytes(pub_path).trimmed().split(' ');
    return parts.value(0) + ' ' + parts.value(1);
}

QByteArray blob_of(const QByteArray& type_and_base64) {
    return QByteArray::fromBase64(type_and_base64.split(' ').value(1));
}

} // namespace

class TestKnownHosts : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    SshTestServer m_all;     // offers Ed25519, RSA and ECDSA host keys
    SshTestServer m_ed_only; // offers its Ed25519 key only
    QString m_client_key;
    QByteArray m_other_ed, m_other_rsa; // keys of no server here

    SshTestServer& server(const QString& which) { return which == "all" ? m_all : m_ed_only; }

    // {N} the server's known_hosts name, {P} its port, {ed} {rsa} {ecdsa} its
    // keys, {ed2} {rsa2} keys of an impostor.
    QByteArray expand(QByteArray text, SshTestServer& s) const {
        text.replace("{N}", QStringLiteral("[127.0.0.1]:%1").arg(s.port()).toLatin1());
        text.replace("{P}", QByteArray::number(s.port()));
        text.replace("{ed2}", m_other_ed);
        text.replace("{rsa2}", m_other_rsa);
        text.replace("{ed}", public_key(s.host_key_pub("ed25519")));
        text.replace("{rsa}", public_key(s.host_key_pub("rsa")));
        text.replace("{ecdsa}", public_key(s.host_key_pub("ecdsa")));
        return text;
    }

    // OpenSSH's verdict: connect, ask or refuse (or what it said otherwise).
    QString openssh_verdict(SshTestServer& s) const {
        const ProcessOutput out =
            run_process("ssh", {"-F",     "/dev/null",
                                "-o",     "StrictHostKeyChecking=yes",
                                "-o",     "UserKnownHostsFile=" + SSHManager::known_hosts_path(),
                                "-o",     "GlobalKnownHostsFile=/dev/null",
                                "-o",     "UpdateHostKeys=no",
                                "-o",     "CheckHostIP=no",
                                "-o",     "BatchMode=yes",
                                "-o",     "IdentitiesOnly=yes",
                                "-o",     "IdentityAgent=none",
                                "-i",     m_client_key,
                                "-p",     QString::number(s.port()),
                                "-l",     s.login_user(),
                                s.host(), "true"},
                        QProcessEnvironment::systemEnvironment(), 30000);
        if (out.exit_code == 0)
            return "connect";
        const QString err = QString::fromLocal8Bit(out.err);
        if (err.contains("REMOTE HOST IDENTIFICATION HAS CHANGED") ||
            err.contains("REVOKED HOST KEY"))
            return "refuse";
        if (err.contains("host key is known for") && err.contains("strict checking"))
            return "ask";
        return "openssh: " + err;
    }

    QString kelvane_verdict(SshTestServer& s, QString* message) const {
        SSHManager manager(SSHConfig(s.host(), s.port(), s.login_user(), m_client_key, std::nullopt,
                                     10, AuthMethod::KEY_FILE));
        int asked = 0;
        manager.confirm_host_key = [&](auto&&...) {
            ++asked;
            return false;
        };
        try {
            manager.connect();
            return asked == 0 ? "connect" : "asked, then connected";
        } catch (const ConnectionError& e) {
            *message = e.message();
            return asked == 1 ? "ask" : asked == 0 ? "refuse" : "asked twice";
        }
    }

private slots:
    void initTestCase() {
        QString error;
        m_ed_only.add_config("HostKeyAlgorithms ssh-ed25519");
        QVERIFY2(m_all.start(&error), qPrintable(error));
        QVERIFY2(m_ed_only.start(&error), qPrintable(error));
        const QString keys = m_all.dir() + "/client-keys";
        QDir().mkpath(keys);
        m_client_key = make_key(keys, "client", "ed25519");
        m_all.authorize_key(m_client_key + ".pub");
        m_ed_only.authorize_key(m_client_key + ".pub");
        m_other_ed = public_key(make_key(keys, "other_ed", "ed25519") + ".pub");
        m_other_rsa = public_key(make_key(keys, "other_rsa", "rsa", 2048) + ".pub");
    }

    void cleanup() {
        if (QTest::currentTestFailed()) {
            m_all.print_log_if_failed();
            m_ed_only.print_log_if_failed();
        }
    }

    // The reader alone ----------------------------------------------------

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
        QTest::newRow("negation excludes")
            << QByteArray("*,!example.org") << "example.org" << false;
        QTest::newRow("negation first") << QByteArray("!*10.0.0.1*,*") << bracketed << false;
        QTest::newRow("negation of another") << QByteArray("!other,*") << bracketed << true;
        QTest::newRow("negation alone") << QByteArray("!other") << "example.org" << false;
        QTest::newRow("port") << QByteArray("[10.0.0.1]:2222") << bracketed << true;
        QTest::newRow("plain host is port 22 only") << QByteArray("10.0.0.1") << bracketed << false;
        QTest::newRow("port wildcard") << QByteArray("[10.0.0.1]:*") << bracketed << true;
        QTest::newRow("backtracking star") << QByteArray("*a*b") << "xaxxab" << true;
        QTest::newRow("empty pattern") << QByteArray(",") << "example.org" << false;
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
        write_file_bytes(file, plain);
        QCOMPARE(run_process("ssh-keygen", {"-H", "-f", file}).exit_code, 0);
        const auto entries = known_hosts::parse(read_file_bytes(file));
        QCOMPARE(int(entries.size()), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QVERIFY(entries[i].hosts.startsWith("|1|"));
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
        QTest::newRow("crlf") << "h " + key + "\r\nh2 " + key + "\r\n" << 2;
        QTest::newRow("tabs") << "h\t" + QByteArray(key).replace(' ', '\t') + "\n" << 1;
        QTest::newRow("comment after key") << "h " + key + " user@laptop # x\n" << 1;
        QTest::newRow("comments and blanks") << "# c\n\n   \n\t# c\nh " + key + "\n" << 1;
        QTest::newRow("leading blanks") << "   h " + key + "\n" << 1;
        QTest::newRow("not base64") << QByteArray("h ssh-ed25519 not*base64!\n") << 0;
        QTest::newRow("type differs from blob") << "h ssh-rsa " + key.split(' ').value(1) + "\n"
                                                << 0;
        QTest::newRow("unknown marker") << "@nope h " + key + "\n" << 0;
        QTest::newRow("markers") << "@revoked h " + key + "\n@cert-authority *.x " + key + "\n"
                                 << 2;
        QTest::newRow("missing key") << QByteArray("h ssh-ed25519\n") << 0;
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
        const QString path = dir.path() + QStringLiteral("/ssh/known_hosts");
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int t = 0; t < 16; ++t) {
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
        const QList<QByteArray> lines = read_file_bytes(path).trimmed().split('\n');
        QCOMPARE(lines.size(), 16 * 20);
        QCOMPARE(QSet<QByteArray>(lines.begin(), lines.end()).size(), 16 * 20);
    }

    void algorithmsPreferKnownTypes() {
        QCOMPARE(known_hosts::preferred_algorithms({}),
                 QByteArray("ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,"
                            "ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256"));
        QCOMPARE(known_hosts::preferred_algorithms({"ssh-rsa"}),
                 QByteArray("rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp521,"
                            "ecdsa-sha2-nistp384,ecdsa-sha2-nistp256"));
    }

    void verdictNamesTheLine() {
        const QByteArray ed = m_other_ed;
        const QByteArray content = "# x\n[h]:2 " + m_other_rsa + "\n[h]:2 " + ed + "\n";
        const auto known = known_hosts::check(content, "[h]:2", "ssh-ed25519", blob_of(ed));
        QCOMPARE(known.kind, known_hosts::Verdict::Known);
        QCOMPARE(known.line, 3);
        QCOMPARE(known.known_types, QStringList({"ssh-rsa", "ssh-ed25519"}));
        const auto other =
            known_hosts::check("[h]:2 " + m_other_rsa, "[h]:2", "ssh-ed25519", blob_of(ed));
        QCOMPARE(other.kind, known_hosts::Verdict::OtherType);
    }

    // OpenSSH and SSHManager on the same file ---------------------------------

    void sameVerdictAsOpenSsh_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("hash"); // run the file through ssh-keygen -H first
        // OpenSSH, finding nothing under "[host]:port", also takes a key listed
        // for the bare host name; Kelvane keeps the two apart. That is the only
        // difference allowed, and these rows name OpenSSH's answer.
        QTest::addColumn<QString>("openssh_port_fallback");

        auto row = [](const char* name, const char* server, const char* file, const char* expected,
                      bool hash = false, const char* openssh = "") {
            QTest::newRow(name) << server << QByteArray(file) << expected << hash
                                << QString::fromLatin1(openssh);
        };
        row("empty file", "all", "", "ask");
        row("listed", "all", "{N} {ed}\n", "connect");
        row("changed", "all", "{N} {ed2}\n", "refuse");
        row("changed beside a good line of another type", "all", "{N} {ed2}\n{N} {rsa}\n",
            "refuse");
        row("one of two lines of the type matches", "all", "{N} {ed2}\n{N} {ed}\n", "connect");
        row("revoked and listed", "all", "{N} {ed}\n@revoked * {ed}\n", "refuse");
        row("revoked only", "all", "@revoked {N} {ed}\n", "refuse");
        row("revoked other key", "all", "{N} {ed}\n@revoked * {ed2}\n", "connect");
        row("negated host first", "all", "!*127.0.0.1*,* {ed}\n", "ask");
        row("negated host last", "all", "*,!*127.0.0.1* {ed}\n", "ask");
        row("negated with port, bare name matches", "all", "*,!{N} {ed}\n", "ask", false,
            "connect");
        row("negation of another host", "all", "!nowhere.example,* {ed}\n", "connect");
        row("only RSA known, server has RSA too", "all", "{N} {rsa}\n", "connect");
        row("only ECDSA known, server has it too", "all", "{N} {ecdsa}\n", "connect");
        row("only RSA known, server offers Ed25519 only", "ed-only", "{N} {rsa}\n", "refuse");
        row("another RSA key, server offers Ed25519 only", "ed-only", "{N} {rsa2}\n", "refuse");
        row("corrupt line", "all", "{N} ssh-ed25519 AAAA*corrupt*\n", "ask");
        row("corrupt line before a good one", "all", "{N} ssh-ed25519 %%%\n{N} {ed}\n", "connect");
        row("crlf", "all", "# made on Windows\r\n{N} {ed}\r\n", "connect");
        row("tabs", "all", "{N}\t{ed}\t comment\n", "connect");
        row("comments and blank lines", "all", "# a\n\n   \n{N} {ed} user@host\n", "connect");
        row("cert authority is no host key", "all", "@cert-authority {N} {ed}\n", "ask");
        row("unknown marker", "all", "@trusted {N} {ed}\n", "ask");
        row("wildcard port", "all", "[127.0.0.1]:* {ed}\n", "connect");
        row("question mark", "all", "[127.0.0.?]:{P} {ed}\n", "connect");
        row("comma list", "all", "old.example,{N},[::1]:{P} {ed}\n", "connect");
        row("plain host entry, other port", "all", "127.0.0.1 {ed}\n", "ask", false, "connect");
        row("plain host entry of another key, other port", "all", "127.0.0.1 {ed2}\n", "ask");
        row("other host only", "all", "other.example {ed2}\n", "ask");
        row("type field disagrees with key", "all", "{N} ssh-rsa {ed}\n", "ask");
        row("hashed", "all", "{N} {ed}\n", "connect", true);
        row("hashed, changed", "all", "{N} {ed2}\n", "refuse", true);
        row("hashed, other host", "all", "[127.0.0.2]:{P} {ed}\n", "ask", true);
    }

    void sameVerdictAsOpenSsh() {
        QFETCH(QString, server);
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QFETCH(bool, hash);
        QFETCH(QString, openssh_port_fallback);
        SshTestServer& s = this->server(server);
        const QString path = SSHManager::known_hosts_path();
        QFile::remove(path);
        QFile::remove(path + ".old");
        QByteArray content = expand(file, s);
        // The "{ed}" of "{N} ssh-rsa {ed}" is "type base64": keep the base64 only.
        content.replace("ssh-rsa ssh-ed25519 ", "ssh-rsa ");
        write_file_bytes(path, content);
        if (hash) {
            QCOMPARE(run_process("ssh-keygen", {"-H", "-f", path}).exit_code, 0);
            QVERIFY(!read_file_bytes(path).contains("127.0.0"));
        }
        const QByteArray before = read_file_bytes(path);

        const QString openssh = openssh_verdict(s);
        QString message;
        const QString kelvane = kelvane_verdict(s, &message);
        QCOMPARE(read_file_bytes(path), before); // nobody wrote to the file
        qInfo("OpenSSH: %s, Kelvane: %s %s", qPrintable(openssh), qPrintable(kelvane),
              qPrintable(message));
        QCOMPARE(kelvane, expected);
        QCOMPARE(openssh, openssh_port_fallback.isEmpty() ? expected : openssh_port_fallback);
    }

    // The refusals say why.
    void refusalMessages_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("says");
        QTest::newRow("changed") << "all" << QByteArray("{N} {ed2}\n")
                                 << "stimmt nicht mit known_hosts überein";
        QTest::newRow("revoked") << "all" << QByteArray("@revoked * {ed}\n")
                                 << "als widerrufen markiert";
        QTest::newRow("other type") << "ed-only" << QByteArray("{N} {rsa}\n")
                                    << "ein Host-Key anderen Typs bekannt (ssh-rsa)";
    }

    void refusalMessages() {
        QFETCH(QString, server);
        QFETCH(QByteArray, file);
        QFETCH(QString, says);
        SshTestServer& s = this->server(server);
        write_file_bytes(SSHManager::known_hosts_path(), expand(file, s));
        QString message;
        QCOMPARE(kelvane_verdict(s, &message), QStringLiteral("refuse"));
        QVERIFY2(message.startsWith("SSH-Verbindung fehlgeschlagen: "), qPrintable(message));
        QVERIFY2(message.contains(says), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestKnownHosts)
#include "test_known_hosts.moc"
