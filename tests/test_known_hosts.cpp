/*
 * Expands each row's known_hosts template with a running sshd's port and keys, writes it where
 * SSHManager looks, and puts the same file to the ssh command and to SSHManager in turn. Both
 * answers are reduced to connect, ask or refuse and compared with the row. The two servers start
 * once in initTestCase and accept the same client key, so the host key decides the outcome and not
 * the login. A further test runs SSHManager alone and checks the wording of its refusals.
 */
#include "core/ssh/ssh_manager.h"
#include "support/ssh_test_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// known_hosts files judged by OpenSSH's own client and by SSHManager against
// the same real sshd: both must connect, ask (new host) or refuse alike.
// The reader alone is tested in test_known_hosts_file.

class TestKnownHosts : public QObject {
    Q_OBJECT

private:
    // Declared before the servers, so it is constructed before them and destroyed after them.
    TestHome m_home;
    SshTestServer m_all;     // offers Ed25519, RSA and ECDSA host keys
    SshTestServer m_ed_only; // offers its Ed25519 key only
    QString m_client_key;
    QByteArray m_other_ed, m_other_rsa; // keys of no server here

    // Any name other than "all" selects m_ed_only; the rows spell it "ed-only".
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
        // The /dev/null files keep the machine's own ssh settings and known hosts out of the
        // verdict, and UpdateHostKeys=no keeps ssh from adding keys to the file. Strict checking
        // and BatchMode make ssh fail where it would otherwise prompt, so "ask" has to be read
        // from its error text.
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
        // Zero needs the host key accepted, the login done and the remote "true" run.
        if (out.exit_code == 0)
            return "connect";
        const QString err = QString::fromLocal8Bit(out.err);
        if (err.contains("REMOTE HOST IDENTIFICATION HAS CHANGED") ||
            err.contains("REVOKED HOST KEY"))
            return "refuse";
        // ssh names the key type before the first fragment and the host between the two, so they
        // are matched separately.
        if (err.contains("host key is known for") && err.contains("strict checking"))
            return "ask";
        // Returning the whole error text makes the later comparison fail with ssh's own reason on
        // display.
        return "openssh: " + err;
    }

    // Sets message only when connect() throws; after a successful connect it keeps the caller's
    // value.
    QString kelvane_verdict(SshTestServer& s, QString* message) const {
        SSHManager manager(SSHConfig(s.host(), s.port(), s.login_user(), m_client_key, std::nullopt,
                                     10, AuthMethod::KEY_FILE));
        int asked = 0;
        // Takes whatever arguments the callback is given and answers no, so an unknown host ends
        // in a ConnectionError with one question counted.
        manager.confirm_host_key = [&](auto&&...) {
            ++asked;
            return false;
        };
        try {
            manager.connect();
            return asked == 0 ? "connect" : "asked, then connected";
        } catch (const ConnectionError& e) {
            *message = e.message();
            // The count tells the failures apart: one question means the host was new, none means
            // SSHManager gave up by itself. Any ConnectionError without a question reads as
            // "refuse", whatever its cause.
            return asked == 1 ? "ask" : asked == 0 ? "refuse" : "asked twice";
        }
    }

private slots:
    void initTestCase() {
        QString error;
        // Must come before start(), since sshd reads its configuration when it starts.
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

        // By default the file stays unhashed, and an empty openssh means that OpenSSH must give
        // the expected answer too.
        auto row = [](const char* name, const char* server, const char* file, const char* expected,
                      bool hash = false, const char* openssh = "") {
            QTest::newRow(name) << server << QByteArray(file) << expected << hash
                                << QString::fromLatin1(openssh);
        };
        row("empty file", "all", "", "ask");
        row("listed", "all", "{N} {ed}\n", "connect");
        row("changed", "all", "{N} {ed2}\n", "refuse");
        // The matching RSA line does not make up for the differing Ed25519 one, although the
        // server holds that RSA key.
        row("changed beside a good line of another type", "all", "{N} {ed2}\n{N} {rsa}\n",
            "refuse");
        row("one of two lines of the type matches", "all", "{N} {ed2}\n{N} {ed}\n", "connect");
        // A revocation outweighs a plain line that matches the same key.
        row("revoked and listed", "all", "{N} {ed}\n@revoked * {ed}\n", "refuse");
        row("revoked only", "all", "@revoked {N} {ed}\n", "refuse");
        row("revoked other key", "all", "{N} {ed}\n@revoked * {ed2}\n", "connect");
        row("negated host first", "all", "!*127.0.0.1*,* {ed}\n", "ask");
        row("negated host last", "all", "*,!*127.0.0.1* {ed}\n", "ask");
        row("negated with port, bare name matches", "all", "*,!{N} {ed}\n", "ask", false,
            "connect");
        row("negation of another host", "all", "!nowhere.example,* {ed}\n", "connect");
        // The client has to ask the server for the key type it already knows; if it took the
        // Ed25519 key, it would have no line to check it against.
        row("only RSA known, server has RSA too", "all", "{N} {rsa}\n", "connect");
        row("only ECDSA known, server has it too", "all", "{N} {ecdsa}\n", "connect");
        // The known type cannot be had from this server, so the host counts as changed and not as
        // new.
        row("only RSA known, server offers Ed25519 only", "ed-only", "{N} {rsa}\n", "refuse");
        row("another RSA key, server offers Ed25519 only", "ed-only", "{N} {rsa2}\n", "refuse");
        // An unreadable line counts as absent: alone it leaves the host new, and it does not stop
        // a good line after it from being found.
        row("corrupt line", "all", "{N} ssh-ed25519 AAAA*corrupt*\n", "ask");
        row("corrupt line before a good one", "all", "{N} ssh-ed25519 %%%\n{N} {ed}\n", "connect");
        row("crlf", "all", "# made on Windows\r\n{N} {ed}\r\n", "connect");
        row("tabs", "all", "{N}\t{ed}\t comment\n", "connect");
        row("comments and blank lines", "all", "# a\n\n   \n{N} {ed} user@host\n", "connect");
        row("cert authority is no host key", "all", "@cert-authority {N} {ed}\n", "ask");
        row("unknown marker", "all", "@trusted {N} {ed}\n", "ask");
        // The square brackets are literal and not a character class, so this covers every port of
        // the address.
        row("wildcard port", "all", "[127.0.0.1]:* {ed}\n", "connect");
        row("question mark", "all", "[127.0.0.?]:{P} {ed}\n", "connect");
        row("comma list", "all", "old.example,{N},[::1]:{P} {ed}\n", "connect");
        row("plain host entry, other port", "all", "127.0.0.1 {ed}\n", "ask", false, "connect");
        // OpenSSH's fallback only accepts a match. A different key under the bare name leaves the
        // host new for both clients.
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
        // The fetched variable hides the method of the same name, hence this->.
        SshTestServer& s = this->server(server);
        const QString path = SSHManager::known_hosts_path();
        QFile::remove(path);
        // ssh-keygen -H leaves the unhashed original under this name.
        QFile::remove(path + ".old");
        QByteArray content = expand(file, s);
        // The "{ed}" of "{N} ssh-rsa {ed}" is "type base64": keep the base64 only.
        content.replace("ssh-rsa ssh-ed25519 ", "ssh-rsa ");
        write_file_bytes(path, content);
        if (hash) {
            QCOMPARE(run_process("ssh-keygen", {"-H", "-f", path}).exit_code, 0);
            // The last octet is left out because one hashed row uses 127.0.0.2.
            QVERIFY(!read_file_bytes(path).contains("127.0.0"));
        }
        // Read after the hashing, so that ssh-keygen's rewrite does not count as a change.
        const QByteArray before = read_file_bytes(path);

        const QString openssh = openssh_verdict(s);
        QString message;
        const QString kelvane = kelvane_verdict(s, &message);
        QCOMPARE(read_file_bytes(path), before); // nobody wrote to the file
        qInfo("OpenSSH: %s, Kelvane: %s %s", qPrintable(openssh), qPrintable(kelvane),
              qPrintable(message));
        QCOMPARE(kelvane, expected);
        // For "plain host entry, other port" this wants "connect" from OpenSSH, while Kelvane had
        // to say "ask".
        QCOMPARE(openssh, openssh_port_fallback.isEmpty() ? expected : openssh_port_fallback);
    }

    // The refusals say why.
    void refusalMessages_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QByteArray>("file");
        // A fragment of the German message, enough to tell one cause of refusal from another.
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
        // Checked first, because only a failed connect fills message for the two checks below.
        QCOMPARE(kelvane_verdict(s, &message), QStringLiteral("refuse"));
        QVERIFY2(message.startsWith("SSH-Verbindung fehlgeschlagen: "), qPrintable(message));
        QVERIFY2(message.contains(says), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestKnownHosts)
#include "test_known_hosts.moc"
