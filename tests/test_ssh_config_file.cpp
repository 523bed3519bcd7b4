// The ssh_config reader against OpenSSH itself: for every configuration in
// the table and every host asked, what `ssh -G -F file host` prints for
// HostName, User, Port, IdentityFile and ProxyJump must be what we resolve.
// (ssh -G only prints; it connects nowhere. test_ssh_config connects.)
#include "config/ssh_config_import.h"
#include "core/ssh/jump_host.h"
#include "core/ssh/ssh_config.h"
#include "support/test_env.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// Files of one case: name -> text; "@DIR@" stands for the case's folder.
using Files = QMap<QString, QString>;

// Reads the login name from the password database by user id, so a $USER set differently in the
// environment does not change what the tests expect.
QString local_user() { return QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name); }

// Values stay text exactly as ssh prints them, the port included. A keyword that ssh leaves out
// keeps its empty string or list, which is how a missing ProxyJump is recognised.
struct Printed {
    QString hostname, user, port, proxy_jump;
    QStringList identity_files;
};

// Runs ssh in print mode and sorts its output by keyword. The options go before the host, because
// words after the host can be taken as the remote command.
Printed ssh_g(const QString& config, const QString& host, const QStringList& options = {}) {
    const ProcessOutput out = run_process(
        QStringLiteral("ssh"), QStringList{QStringLiteral("-G"), QStringLiteral("-F"), config} +
                                   options + QStringList{host});
    // QFAIL can only leave a function that returns nothing, so a failed run ends the whole test
    // program here instead of handing back empty values to compare.
    if (out.exit_code != 0)
        qFatal("ssh -G failed: %s", out.err.constData());
    Printed p;
    for (const QByteArray& raw : out.out.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QString key = line.section(QLatin1Char(' '), 0, 0);
        // Takes everything after the first space, not just the second word: "identityfile
        // /keys/with space" gives the key "identityfile" and the value "/keys/with space". The
        // empty piece after the last line end has an empty key and matches nothing below.
        const QString value = line.section(QLatin1Char(' '), 1);
        if (key == QLatin1String("hostname"))
            p.hostname = value;
        else if (key == QLatin1String("user"))
            p.user = value;
        else if (key == QLatin1String("port"))
            p.port = value;
        else if (key == QLatin1String("proxyjump"))
            p.proxy_jump = value;
        else if (key == QLatin1String("identityfile"))
            p.identity_files << value;
    }
    return p;
}

} // namespace

class TestSshConfigFile : public QObject {
    Q_OBJECT

private:
    // Its path is handed to the reader as the home directory, and aliasesAndNotes puts a file into
    // its .ssh folder to test relative Includes.
    TestHome m_home;

private slots:
    // Each row needs a file named "config", since that is the one handed to both readers. The host
    // lists also name hosts that must not match, so that a block applied too widely shows up as
    // well.
    void matchesOpenSsh_data() {
        QTest::addColumn<Files>("files");
        QTest::addColumn<QStringList>("hosts");

        // "other" matches no block, so this row also compares the defaults: the name itself as
        // host name, the local user and port 22.
        QTest::newRow("plain") << Files{{"config", "Host web\n"
                                                   "  HostName 10.0.0.5\n"
                                                   "  User admin\n"
                                                   "  Port 2222\n"
                                                   "  IdentityFile ~/.ssh/id_web\n"}}
                               << QStringList{"web", "other"};
        // For web the user is "first" and the port 2200, because Host * comes before the block
        // with 2300. For db only Host * applies: "later" and 2200.
        QTest::newRow("first value wins")
            << Files{{"config", "Host web\n  User first\nHost *\n  User later\n  Port 2200\n"
                                "Host web\n  Port 2300\n  User third\n"}}
            << QStringList{"web", "db"};
        // Order decides, not how specific the pattern is: web gets "early".
        QTest::newRow("defaults first") << Files{{"config", "Host *\n  User early\n"
                                                            "Host web\n  User late\n"}}
                                        << QStringList{"web"};
        // Keyword and value may be parted by blanks, an equals sign or both, and keywords ignore
        // case. PORT 1 is thus a second Port line and loses to 2022.
        QTest::newRow("equals and blanks")
            << Files{{"config", "Host=web\nHostName = 10.1.1.1\n\tUser=deploy\n  Port= 2022\n"
                                "PORT 1\n"}}
            << QStringList{"web"};
        // Such lines apply to every host and come first, so web gets "everyone" too.
        QTest::newRow("lines before any Host")
            << Files{{"config", "User everyone\nHost web\n  User nobody-else\n"}}
            << QStringList{"web", "x"};
        // The token stands for the name asked for, and the result is lower-cased: WebServer
        // becomes webserver.example.com, Percent becomes 100%.percent. Mixed has no block and
        // shows that a bare name is lower-cased too.
        QTest::newRow("host name case and %h")
            << Files{{"config", "Host WebServer\n  HOSTNAME %h.Example.COM\n"
                                "Host Upper\n  HostName UPPER.example.ORG\n"
                                "Host Percent\n  HostName 100%%.%h\n"}}
            << QStringList{"WebServer", "Upper", "Percent", "Mixed"};
        // A negated pattern takes web-old out although web-* matches it. The star also matches
        // nothing, so "web-" belongs to the block; the question mark stands for exactly one
        // character, so db1 matches and db10 does not.
        QTest::newRow("patterns and negation")
            << Files{{"config", "Host web-* !web-old\n  User pattern\n"
                                "Host db?\n  Port 5555\n"}}
            << QStringList{"web-new", "web-old", "db1", "db10", "web-"};
        // ssh patterns know no character classes, so the brackets match only themselves; a general
        // glob matcher would wrongly accept "a".
        QTest::newRow("literal brackets")
            << Files{{"config", "Host [ab]\n  User bracket\n"}} << QStringList{"[ab]", "a"};
        // The C++ literal halves the backslashes, so the file holds a single one before the blank,
        // which keeps the path one word.
        QTest::newRow("quotes, escapes, comments")
            << Files{{"config", "# a comment\n\nHost web   # trailing comment\n"
                                "  IdentityFile \"/keys/with space\"\n"
                                "  IdentityFile /keys/back\\ slash\n"
                                "  User \"quoted user\"\n"}}
            << QStringList{"web"};
        // Unlike the other keywords, IdentityFile collects values from all matching blocks in file
        // order. Tokens are compared unexpanded, as expansion is a separate step after resolve.
        QTest::newRow("identity files add up")
            << Files{{"config", "Host web\n  IdentityFile ~/.ssh/a\nHost *\n"
                                "  IdentityFile ~/.ssh/b\n  IdentityFile %d/c_%h_%u_%r\n"}}
            << QStringList{"web"};
        // ignored.txt does not fit the glob. Were it read, its "User never" would come before
        // "fallback" and win for host a.
        QTest::newRow("include with glob")
            << Files{{"config", "Include @DIR@/conf.d/*.conf\nHost *\n  User fallback\n"},
                     {"conf.d/10-a.conf", "Host a\n  HostName a.example\n"},
                     {"conf.d/20-b.conf", "Host b\n  User bee\n  Port 2\n"},
                     {"conf.d/ignored.txt", "Host a\n  User never\n"}}
            << QStringList{"a", "b", "c"};
        // An included file stays bound by the block around it: its own Host * does not reach x,
        // which gets only port 7, while other also gets the included user and host name.
        QTest::newRow("include inside a host block")
            << Files{{"config", "Host other\n  Include @DIR@/inc.conf\nHost *\n  Port 7\n"},
                     {"inc.conf", "User included\nHost *\n  HostName from-include\n"}}
            << QStringList{"other", "x"};
        // Neither host meets the Match condition, so ssh and a reader that skips the block must
        // agree. Asking for "nomatch" itself would make them differ.
        QTest::newRow("match block skipped")
            << Files{{"config", "Match host nomatch\n  User from-match\n  Port 9\n"
                                "Host web\n  User w\n"}}
            << QStringList{"web", "nomatch-not"};
        // "none" counts as a value, so direct does not fall through to "edge".
        QTest::newRow("proxy jump")
            << Files{{"config", "Host inner\n  ProxyJump admin@bastion:2222,jump2\n"
                                "Host direct\n  ProxyJump none\nHost *\n  ProxyJump edge\n"}}
            << QStringList{"inner", "direct", "else"};
    }

    void matchesOpenSsh() {
        QFETCH(Files, files);
        QFETCH(QStringList, hosts);
        QTemporaryDir dir;
        for (auto it = files.begin(); it != files.end(); ++it) {
            QString text = it.value();
            // The temporary folder is not known when the table is built, so its path is filled in
            // only now.
            text.replace("@DIR@", dir.path());
            write_file_bytes(dir.path() + '/' + it.key(), text.toUtf8());
        }
        const QString path = dir.path() + "/config";
        const SshConfigFile config = ssh_config::read(path, m_home.path());
        for (const QString& host : hosts) {
            const Printed ssh = ssh_g(path, host);
            const SshConfigHost ours = ssh_config::resolve(config, host, local_user());
            QCOMPARE(ours.hostname, ssh.hostname);
            QCOMPARE(ours.user, ssh.user);
            // ssh prints a port even when none is configured, so resolve has to supply the default
            // itself.
            QCOMPARE(QString::number(ours.port), ssh.port);
            QCOMPARE(ours.proxy_jump, ssh.proxy_jump);
            // Without any, ssh lists its default key files; Kelvane then
            // leaves the key to the agent.
            if (!ours.identity_files.isEmpty())
                QCOMPARE(ours.identity_files, ssh.identity_files);
            else
                QVERIFY(ssh.identity_files.contains("~/.ssh/id_ed25519"));
        }
    }

    // The import stores every ProxyJump hop the way ssh dials it: asked with
    // the hop's user and port as options (ssh -J passes them so), ssh -G
    // names the host, user and port, and a hop with a ProxyJump of its own
    // is reached through that first.
    void importedJumpHostsAsSshDialsThem() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/config";
        // bastion takes user and port from its block, while the hop to jump2 brings its own and
        // takes only the host name from there. deep jumps through a host that has jumps itself,
        // and v6 needs brackets to part address and port.
        write_file_bytes(path, "Host inner\n  ProxyJump bastion,admin@jump2:2200\n"
                               "Host bastion\n  HostName Bastion.Example.org\n  User ops\n"
                               "  Port 2222\n"
                               "Host jump2\n  HostName 10.0.0.7\n  User ignored\n"
                               "Host deep\n  ProxyJump inner\n"
                               "Host v6\n  ProxyJump [fd00::5]:2022\n");
        // A std::function lets the lambda call itself. The recursion ends at hops without a
        // ProxyJump, so the configuration above must not contain a loop.
        std::function<QString(const QString&)> dialled = [&](const QString& chain) {
            QString error;
            QStringList hops;
            const auto parsed = parse_jump_hosts(chain, QString(), &error);
            if (!parsed)
                qFatal("ssh printed a ProxyJump we cannot read: %s", qPrintable(error));
            for (const JumpHop& hop : *parsed) {
                // Only what the hop itself names is passed on, since options beat the file: "-l
                // admin" overrides "User ignored", whereas bastion without options keeps ops and
                // 2222.
                QStringList options;
                if (!hop.user.isEmpty())
                    options << "-l" << hop.user;
                if (hop.port_given)
                    options << "-p" << QString::number(hop.port);
                const Printed ssh = ssh_g(path, hop.host, options);
                // Hops needed to reach this one go in front of it, so the list reads in dialling
                // order.
                if (!ssh.proxy_jump.isEmpty())
                    hops << dialled(ssh.proxy_jump);
                hops << jump_hop_text(ssh.user, ssh.hostname, ssh.port.toInt());
            }
            return hops.join(',');
        };
        const SshImportPlan plan = plan_ssh_config_import(path, m_home.path(), local_user(), {});
        QMap<QString, QString> stored;
        for (const SshImportRow& row : plan.rows)
            stored[row.server.name] = row.server.jump_host;
        for (const QString alias : {"inner", "deep", "v6"})
            QCOMPARE(stored[alias], dialled(ssh_g(path, alias).proxy_jump));
        // parse_jump_hosts and jump_hop_text are the program's own code and also build the
        // expected value above, so literal texts are needed to catch a mistake in them.
        QCOMPARE(stored["inner"], "ops@bastion.example.org:2222,admin@10.0.0.7:2200");
        // inner has no HostName, User or Port, so its hop is the local user at the bare name, with
        // the default port left out.
        QCOMPARE(stored["deep"],
                 "ops@bastion.example.org:2222,admin@10.0.0.7:2200," + local_user() + "@inner");
        QCOMPARE(stored["bastion"], QString()); // none stays none
    }

    // The hosts offered for import, and what the import tells the user.
    void aliasesAndNotes() {
        QTemporaryDir dir;
        write_file_bytes(dir.path() + "/config",
                         ("Host web db-1 *.internal !web-old\nInclude " + dir.path() +
                          "/more\nMatch user root\n  User m\nHost web\n  Port 1\nInclude " +
                          dir.path() + "/missing-*.conf\nHost \"bad\n")
                             .toUtf8());
        write_file_bytes(dir.path() + "/more", "Host bastion web\n");
        const SshConfigFile config = ssh_config::read(dir.path() + "/config", m_home.path());
        // Names come in order of first appearance, each once, with included files read in place.
        // Wildcard and negated patterns name no host that could be imported.
        QCOMPARE(ssh_config::aliases(config), (QStringList{"web", "db-1", "bastion"}));
        // Only the Match block and the broken line are reported; an Include glob that finds
        // nothing stays silent.
        QCOMPARE(config.notes.size(), 2);
        QVERIFY2(config.notes[0].endsWith("Zeile 3: Match-Block übersprungen"),
                 qPrintable(config.notes[0]));
        QVERIFY2(config.notes[1].endsWith("Zeile 8: nicht lesbar, übergangen"),
                 qPrintable(config.notes[1]));
        // A relative Include lies in ~/.ssh.
        write_file_bytes(m_home.ssh_dir() + "/extra.conf", "Host from-home\n");
        // There is no extra.conf beside this file, so a lookup relative to the including file
        // would find nothing.
        write_file_bytes(dir.path() + "/relative", "Include extra.conf\n");
        QCOMPARE(ssh_config::aliases(ssh_config::read(dir.path() + "/relative", m_home.path())),
                 QStringList{"from-home"});
        // A file that cannot be read yields a note, not a failure.
        const SshConfigFile unreadable = ssh_config::read(dir.path() + "/nope", m_home.path());
        QCOMPARE(unreadable.notes.size(), 1);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSshConfigFile)
#include "test_ssh_config_file.moc"
