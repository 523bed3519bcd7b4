/*
 * Pins down how ConfigManager writes, reads, exports and imports servers.json and config.json,
 * mostly by comparing raw bytes. Qt Test runs init() before each test and each data row, so a
 * store starts in a fresh temporary folder and no file carries over. The typical path is to write
 * a file by hand, load it, save the result and compare the file with the expected text; a slot
 * ending in _data supplies the rows for the slot of the same name. Failures of the store are
 * caught through error_of(), whose text is empty when the call went through.
 */
#include "config/config_manager.h"
#include "core/user_home.h"
#include "support/config_files.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// {"servers": [{"name": [[[...]]]}]}: the name nested `depth` levels deep.
QByteArray deeply_nested(int depth) {
    // The name sits inside an object, an array and another object, so the whole text is three
    // levels deeper than `depth`: 120 gives 123. The name is a list and no text, so even a file
    // that parses has a member of the wrong type.
    return "{\"servers\": [{\"name\": " + QByteArray(depth, '[') + QByteArray(depth, ']') + "}]}";
}

// Replaces the file. The folder has to exist already, which the store's constructor sees to; a
// failure to open ends the test program.
void write(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write");
    f.write(content);
}

// config.json with the default settings, open after the last member.
QByteArray settings_without_language() {
    // The caller appends its members, starting with a comma, and then the closing brace.
    return "{\n  \"theme\": \"dark\",\n  \"auto_connect\": false,\n  \"refresh_interval\": 30,\n"
           "  \"log_level\": \"INFO\"";
}

} // namespace

// The order of the tests must not matter for files, but environment variables are shared by the
// whole process: a test that changes HOME has to put it back.
class TestConfigManager : public QObject {
    Q_OBJECT

private:
    // The home folder the tests run with; configDirectory() expects the default configuration
    // folder beneath its path.
    TestHome m_home;
    // Declared before m_store, so at the end the store is destroyed first and its folder
    // afterwards.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ConfigManager> m_store;

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        // A subfolder, so that exports and other helper files can lie beside the configuration
        // without showing up in listings of it.
        m_store = std::make_unique<ConfigManager>(m_dir->path() + "/cfg");
    }

    // The fixed text covers member order, indentation and the missing newline at the end. Port and
    // username are not set here and are written with their defaults, 22 and root. The passphrase
    // is written as null, though the server has one.
    void oneServerExample() {
        ServerConfig s;
        s.name = "Mein Server";
        s.host = "192.168.1.100";
        s.key_path = "~/.ssh/id_ed25519";
        s.key_passphrase = "streng geheim";
        s.use_agent = false;
        m_store->save_servers({s});
        QCOMPARE(read(m_store->servers_file),
                 QByteArray(
                     "{\n  \"servers\": [\n    {\n      \"name\": \"Mein Server\",\n"
                     "      \"host\": \"192.168.1.100\",\n      \"port\": 22,\n"
                     "      \"username\": \"root\",\n      \"key_path\": \"~/.ssh/id_ed25519\",\n"
                     "      \"key_passphrase\": null,\n      \"use_agent\": false\n    }\n  ]\n}"));
        QCOMPARE(s.key_passphrase, std::optional<QString>("streng geheim")); // memory keeps it
        const QList<ServerConfig> back = m_store->load_servers();
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].name, s.name);
        QCOMPARE(back[0].key_path, s.key_path);
        QCOMPARE(back[0].key_passphrase, std::nullopt);
        QVERIFY(!back[0].use_agent);
    }

    // The jump host is stored only when set: the example above stays byte
    // for byte, and a file without the member loads with none.
    void jumpHostOnlyWhenSet() {
        // The jump host comes after use_agent as the last member, so adding it leaves the lines
        // before it as they were.
        ServerConfig s;
        s.name = "intern";
        s.host = "10.0.0.7";
        s.jump_host = "admin@bastion:2222,jump2";
        m_store->save_servers({s});
        QVERIFY(read(m_store->servers_file)
                    .contains("      \"use_agent\": true,\n"
                              "      \"jump_host\": \"admin@bastion:2222,jump2\"\n    }"));
        QCOMPARE(m_store->load_servers().value(0).jump_host, s.jump_host);
        // Clearing the value has to remove the whole member, not leave an empty one behind.
        s.jump_host.clear();
        m_store->save_servers({s});
        QVERIFY(!read(m_store->servers_file).contains("jump_host"));
        QCOMPARE(m_store->load_servers().value(0).jump_host, QString());
    }

    // The group is stored only when set: a file with or without one goes
    // back byte for byte, an empty one is dropped, and a group that is no
    // text is refused like any other member of the wrong type.
    void groupOnlyWhenSet_data() {
        // `member` starts with a comma because it is placed straight after use_agent, the last
        // member of `head`. The refused rows leave `written` empty, as the test returns before it
        // is used.
        QTest::addColumn<QByteArray>("member"); // the server's group member, if any
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QByteArray>("written"); // the member once saved again
        QTest::newRow("absent") << QByteArray() << false << QString() << QByteArray();
        QTest::newRow("empty") << QByteArray(",\n      \"group\": \"\"") << false << QString()
                               << QByteArray();
        // The umlaut and the space show that a group is kept as typed.
        QTest::newRow("set") << QByteArray(",\n      \"group\": \"Büro 2\"") << false << "Büro 2"
                             << QByteArray(",\n      \"group\": \"Büro 2\"");
        QTest::newRow("number") << QByteArray(",\n      \"group\": 7") << true << QString()
                                << QByteArray();
        // null is not taken as "no group": leaving the member out is the way to say that.
        QTest::newRow("null") << QByteArray(",\n      \"group\": null") << true << QString()
                              << QByteArray();
        QTest::newRow("list") << QByteArray(",\n      \"group\": [\"a\"]") << true << QString()
                              << QByteArray();
    }

    void groupOnlyWhenSet() {
        QFETCH(QByteArray, member);
        QFETCH(bool, refused);
        QFETCH(QString, group);
        QFETCH(QByteArray, written);
        // The server as the store writes it with its defaults, split where optional members go, so
        // the expected file can be put together from head, member and tail.
        const QByteArray head =
            "{\n  \"servers\": [\n    {\n      \"name\": \"n\",\n      \"host\": \"h\",\n"
            "      \"port\": 22,\n      \"username\": \"root\",\n      \"key_path\": null,\n"
            "      \"key_passphrase\": null,\n      \"use_agent\": true";
        const QByteArray tail = "\n    }\n  ]\n}";
        write(m_store->servers_file, head + member + tail);
        if (refused) {
            // The message has to name the member, so that somebody who edited the file by hand can
            // find it.
            QVERIFY(error_of([&] { m_store->load_servers(); }).contains("group"));
            return;
        }
        const QList<ServerConfig> back = m_store->load_servers();
        QCOMPARE(back.value(0).group, group);
        // What was loaded is saved without changes, so a difference in the file comes from the
        // loading or the saving itself.
        m_store->save_servers(back);
        QCOMPARE(read(m_store->servers_file), head + written + tail);
    }

    // The watcher's members are written only when they differ from their
    // defaults, so a file of an older version goes back byte for byte; a
    // value out of range (written by hand) reads as the default.
    void watchSettingsOnlyWhenSet_data() {
        // Both files are tested in one row: `app` goes into config.json and `server` into
        // servers.json. The defaults are 180 seconds, 90 days, watching on, and the other two
        // switches off.
        QTest::addColumn<QByteArray>("app");    // members after log_level
        QTest::addColumn<QByteArray>("server"); // the server's members after use_agent
        QTest::addColumn<bool>("background");
        QTest::addColumn<int>("stale");
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("watch");
        QTest::addColumn<bool>("same"); // written back as read
        QTest::addColumn<bool>("expired"); // expired peers switched off
        QTest::newRow("absent") << QByteArray() << QByteArray() << false << 180 << 90 << true
                                << true << false;
        QTest::newRow("set") << QByteArray(",\n  \"run_in_background\": true,\n"
                                           "  \"handshake_stale_seconds\": 600,\n"
                                           "  \"auto_disable_expired_peers\": true,\n"
                                           "  \"history_retention_days\": 30")
                             << QByteArray(",\n      \"watch\": false") << true << 600 << 30
                             << false << true << true;
        // These members are valid but equal the defaults, so saving drops them and the files
        // change: `same` is false although no setting does.
        QTest::newRow("defaults written out")
            << QByteArray(",\n  \"run_in_background\": false,\n"
                          "  \"handshake_stale_seconds\": 180,\n"
                          "  \"auto_disable_expired_peers\": false")
            << QByteArray(",\n      \"watch\": true") << false << 180 << 90 << true << false
            << false;
        // 5 seconds and 0 days are both refused as values, without an error, and read as 180 and
        // 90. The next save then drops them.
        QTest::newRow("out of range") << QByteArray(",\n  \"handshake_stale_seconds\": 5,\n"
                                                    "  \"history_retention_days\": 0")
                                      << QByteArray() << false << 180 << 90 << true << false
                                      << false;
    }

    void watchSettingsOnlyWhenSet() {
        QFETCH(QByteArray, app);
        QFETCH(QByteArray, server);
        QFETCH(bool, background);
        QFETCH(int, stale);
        QFETCH(int, days);
        QFETCH(bool, watch);
        QFETCH(bool, same);
        QFETCH(bool, expired);
        const QByteArray app_text = "{\n  \"theme\": \"dark\",\n  \"auto_connect\": false,\n"
                                    "  \"refresh_interval\": 30,\n  \"log_level\": \"INFO\"" +
                                    app + "\n}";
        const QByteArray head =
            "{\n  \"servers\": [\n    {\n      \"name\": \"n\",\n      \"host\": \"h\",\n"
            "      \"port\": 22,\n      \"username\": \"root\",\n      \"key_path\": null,\n"
            "      \"key_passphrase\": null,\n      \"use_agent\": true";
        const QByteArray servers_text = head + server + "\n    }\n  ]\n}";
        write(m_store->app_config_file, app_text);
        write(m_store->servers_file, servers_text);
        // Both files are loaded before either is saved, so the values checked come from the
        // handwritten text.
        const AppConfig config = m_store->load_app_config();
        QCOMPARE(config.run_in_background, background);
        QCOMPARE(config.handshake_stale_seconds, stale);
        QCOMPARE(config.history_retention_days, days);
        QCOMPARE(config.auto_disable_expired_peers, expired);
        const QList<ServerConfig> servers = m_store->load_servers();
        QCOMPARE(servers.value(0).watch, watch);
        m_store->save_app_config(config);
        m_store->save_servers(servers);
        QCOMPARE(read(m_store->app_config_file) == app_text, same);
        // The two files can differ in outcome. In the row "out of range" only config.json changes,
        // so `same` is false, but with no server member servers.json must still come back as it
        // was. In "defaults written out" both must change.
        QCOMPARE(read(m_store->servers_file) == servers_text, same || server.isEmpty());
        // Loading once more shows that dropping a member loses nothing: a 5 read as 180 is left
        // out of the file and still reads as 180.
        QCOMPARE(m_store->load_app_config().handshake_stale_seconds, stale);
        QCOMPARE(m_store->load_servers().value(0).watch, watch);
    }

    // The Logs tab's limits and the terminal's font and scrollback, likewise
    // stored only when set.
    void viewSettingsOnlyWhenSet_data() {
        // The defaults are 1000 and 200000 log lines, no font of its own, and 10000 lines of
        // scrollback.
        QTest::addColumn<QByteArray>("app"); // members after log_level
        QTest::addColumn<int>("newest");
        QTest::addColumn<int>("most");
        QTest::addColumn<QString>("font");
        QTest::addColumn<int>("scrollback");
        QTest::addColumn<bool>("same");
        // A font description full of commas, which has to be stored as one text and come back
        // whole.
        const QString font = "Monospace,13,-1,5,400,0,0,0,0,0,0,0,0,0,0,1";
        QTest::newRow("absent") << QByteArray() << 1000 << 200000 << QString() << 10000 << true;
        QTest::newRow("logs set") << QByteArray(",\n  \"log_newest_lines\": 5000,\n"
                                                "  \"log_max_lines\": 1000000")
                                  << 5000 << 1000000 << QString() << 10000 << true;
        // Here both limits are too small, so each falls back to its own default: 0 to 1000 and 5
        // to 200000.
        QTest::newRow("logs out of range") << QByteArray(",\n  \"log_newest_lines\": 0,\n"
                                                         "  \"log_max_lines\": 5")
                                           << 1000 << 200000 << QString() << 10000 << false;
        // A scrollback of 0 is a real setting and must survive; only a negative one, as in the
        // next row, falls back to 10000. A check that treats 0 as "not set" would break this row.
        QTest::newRow("terminal set")
            << (",\n  \"terminal_font\": \"" + font.toUtf8() + "\",\n  \"terminal_scrollback\": 0")
            << 1000 << 200000 << font << 0 << true;
        QTest::newRow("terminal out of range") << QByteArray(",\n  \"terminal_scrollback\": -4")
                                               << 1000 << 200000 << QString() << 10000 << false;
    }
    void viewSettingsOnlyWhenSet() {
        QFETCH(QByteArray, app);
        QFETCH(int, newest);
        QFETCH(int, most);
        QFETCH(QString, font);
        QFETCH(int, scrollback);
        QFETCH(bool, same);
        const QByteArray app_text = "{\n  \"theme\": \"dark\",\n  \"auto_connect\": false,\n"
                                    "  \"refresh_interval\": 30,\n  \"log_level\": \"INFO\"" +
                                    app + "\n}";
        write(m_store->app_config_file, app_text);
        // One round trip checks both directions: the fields show what was read, the bytes show
        // what was written.
        const AppConfig config = m_store->load_app_config();
        QCOMPARE(config.log_newest_lines, newest);
        QCOMPARE(config.log_max_lines, most);
        QCOMPARE(config.terminal_font, font);
        QCOMPARE(config.terminal_scrollback, scrollback);
        m_store->save_app_config(config);
        QCOMPARE(read(m_store->app_config_file) == app_text, same);
    }

    // An export carries the groups, and its import writes them back as they were.
    void groupsTravelThroughExport() {
        // One server with a group and one without, since the export must also not invent a group
        // for the second.
        ServerConfig grouped;
        grouped.name = "web";
        grouped.host = "h";
        grouped.group = "Produktion";
        ServerConfig alone;
        alone.name = "solo";
        m_store->save_servers({grouped, alone});
        const QByteArray saved = read(m_store->servers_file);
        const QString path = m_dir->path() + "/export.json";
        m_store->export_config(path);
        QVERIFY(read(path).contains("\"group\": \"Produktion\""));

        // Both ways of importing are covered, each into an empty folder of its own so that what is
        // found there can only come from the export: import_config() in one step, and
        // read_export() followed by apply_export().
        const ConfigManager other(m_dir->path() + "/other");
        other.import_config(path);
        // Equal bytes also show that the order of the servers and the absent group of the second
        // one survive.
        QCOMPARE(read(other.servers_file), saved);
        const ConfigManager third(m_dir->path() + "/third");
        third.apply_export(third.read_export(path));
        const QList<ServerConfig> back = third.load_servers();
        QCOMPARE(back.value(0).group, QStringLiteral("Produktion"));
        QCOMPARE(back.value(1).group, QString());
    }

    void emptyList() {
        // An empty list is written as [] on one line, not opened up over several.
        m_store->save_servers({});
        QCOMPARE(read(m_store->servers_file), QByteArray("{\n  \"servers\": []\n}"));
    }

    // `written` is the JSON text including its quotes. What JSON demands is escaped and nothing
    // more: umlauts, emoji, the slash and DEL go out as they are, in UTF-8.
    void stringsAreWrittenAsJsonWants_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("quote") << "a\"b" << QByteArray("\"a\\\"b\"");
        QTest::newRow("backslash") << "C:\\x" << QByteArray("\"C:\\\\x\"");
        QTest::newRow("control characters") << QString("\b\f\n\r\t") + QChar(0x1f) + QChar(0x01)
                                            << QByteArray("\"\\b\\f\\n\\r\\t\\u001f\\u0001\"");
        QTest::newRow("umlaut") << "Grüße" << QByteArray("\"Grüße\"");
        QTest::newRow("emoji") << "🐳 Docker" << QByteArray("\"🐳 Docker\"");
        QTest::newRow("slash and DEL")
            << QString("a/b") + QChar(0x7f) << (QByteArray("\"a/b") + char(0x7f) + "\"");
    }

    void stringsAreWrittenAsJsonWants() {
        QFETCH(QString, name);
        QFETCH(QByteArray, written);
        ServerConfig s;
        s.name = name;
        s.host = "h";
        m_store->save_servers({s});
        // Only the name is compared, not the whole file; when it differs, the file's content is
        // printed with the failure.
        QVERIFY2(read(m_store->servers_file).contains("\"name\": " + written),
                 read(m_store->servers_file).constData());
        // Reading back has to undo the escaping exactly.
        QCOMPARE(m_store->load_servers().value(0).name, name);
    }

    // Goes through each operation that writes a file, then searches the files themselves, so a
    // passphrase would be found wherever it ended up.
    void noPassphraseReachesAnyFile() {
        ServerConfig s;
        s.name = "n";
        s.host = "h";
        s.key_passphrase = "PASS-7f3a-unique";
        // The server is saved twice in one list, so a second record is covered as well as the
        // first.
        m_store->save_servers({s, s});
        m_store->save_app_config(AppConfig{});
        m_store->export_config(m_dir->path() + "/export.json");
        m_store->import_config(m_dir->path() + "/export.json");
        // The search starts above the configuration folder, to include the export, and takes
        // hidden files along, to catch a leftover temporary one.
        QDirIterator it(m_dir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int files = 0;
        while (it.hasNext()) {
            ++files;
            QVERIFY2(!read(it.next()).contains("PASS-7f3a-unique"), qPrintable(it.filePath()));
        }
        // servers.json, config.json and export.json. The count also keeps the test from passing
        // because the loop found no file, and it fails when an extra copy is left behind.
        QCOMPARE(files, 3);
    }

    // The line runs between text that is no JSON, which loads as no servers, and JSON of the wrong
    // shape, which is an error. Invalid UTF-8 is the exception: it is reported although it cannot
    // be parsed either.
    void loadOutcomes_data() {
        QTest::addColumn<QByteArray>("content"); // "<dir>": a folder of that name
        QTest::addColumn<int>("servers");        // -1: error to the caller
        QTest::newRow("empty file") << QByteArray("") << 0;
        QTest::newRow("invalid JSON") << QByteArray("{\"servers\": [") << 0;
        QTest::newRow("text after the value") << QByteArray("{} x") << 0;
        // The text after the mark would be a valid server, yet the file counts as no JSON and
        // loads as empty.
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\"servers\": [{\"name\": \"a\"}]}") << 0;
        QTest::newRow("invalid UTF-8") << QByteArray("{\"servers\": [{\"name\": \"\xff\"}]}") << -1;
        QTest::newRow("top-level array") << QByteArray("[]") << -1;
        QTest::newRow("no servers member") << QByteArray("{\"other\": 1}") << 0;
        QTest::newRow("servers not an array") << QByteArray("{\"servers\": 5}") << -1;
        QTest::newRow("servers null") << QByteArray("{\"servers\": null}") << -1;
        // One bad element fails the whole load; the valid server before it is not returned alone.
        QTest::newRow("element not an object")
            << QByteArray("{\"servers\": [{\"name\": \"a\"}, 3]}") << -1;
        QTest::newRow("empty string as servers") << QByteArray("{\"servers\": \"\"}") << 0;
        QTest::newRow("empty object as servers") << QByteArray("{\"servers\": {}}") << 0;
        QTest::newRow("two servers")
            << QByteArray("{\"servers\": [{\"name\": \"a\", \"host\": \"h\"}, {\"name\": \"b\"}]}")
            << 2;
        QTest::newRow("a folder of that name") << QByteArray("<dir>") << 0;
        // The length is given because the text would otherwise end at the NUL: 15 characters of
        // JSON, the NUL and 4 of junk make 20.
        QTest::newRow("NUL and junk after the value")
            << QByteArray("{\"servers\": []}\0junk", 20) << 0;
        // Far too deep for the parser, so this counts as no JSON. It must not exhaust the stack
        // either.
        QTest::newRow("server nested 100000 deep") << deeply_nested(100000) << 0;
        // This one does parse, and then fails because the name is a list: an error and not an
        // empty result, which shows that the depth was accepted.
        QTest::newRow("nested as deep as allowed") << deeply_nested(120) << -1;
    }

    void loadOutcomes() {
        QFETCH(QByteArray, content);
        QFETCH(int, servers);
        if (content == "<dir>")
            QDir().mkpath(m_store->servers_file);
        else
            write(m_store->servers_file, content);
        // A negative count asks for an error; any other is the number of servers that must load
        // without one.
        if (servers < 0) {
            QVERIFY(!error_of([&] { m_store->load_servers(); }).isEmpty());
        } else {
            QCOMPARE(m_store->load_servers().size(), servers);
        }
    }

    // Only a file written elsewhere holds a name twice. Both records load,
    // in file order with their own values, and the file counts as readable:
    // saving replaces it without setting it aside.
    void nameTwiceLoadsAsWritten() {
        // The two records named "a" differ in host and port, so merging them, or letting the later
        // one win, would show.
        write(m_store->servers_file,
              "{\"servers\": [{\"name\": \"a\", \"host\": \"h1\"}, {\"name\": \"b\"},"
              " {\"name\": \"a\", \"host\": \"h2\", \"port\": 2222}]}");
        const QList<ServerConfig> list = m_store->load_servers();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].name, QStringLiteral("a"));
        QCOMPARE(list[0].host, QStringLiteral("h1"));
        QCOMPARE(list[2].name, QStringLiteral("a"));
        QCOMPARE(list[2].host, QStringLiteral("h2"));
        QCOMPARE(list[2].port, 2222);
        m_store->save_servers(list);
        // A file that is set aside gets a name beginning like this, so no match means it was
        // simply replaced.
        QVERIFY(QDir(m_store->config_dir).entryList({"servers.json.unreadable-*"}).isEmpty());
        QCOMPARE(m_store->load_servers().size(), 3);
    }

    // A file without read permission loads as no servers instead of raising an error. Root ignores
    // file permissions, so the test would prove nothing there.
    void unreadableFile() {
        if (::getuid() == 0)
            QSKIP("root reads every file");
        write(m_store->servers_file, "{\"servers\": [{\"name\": \"a\"}]}");
        QFile::setPermissions(m_store->servers_file, QFile::WriteOwner);
        QCOMPARE(m_store->load_servers().size(), 0);
    }

    // Loading must not write: a program that only looks leaves the folder as it found it, and the
    // defaults come from memory.
    void missingFileIsNotCreated() {
        QVERIFY(m_store->load_servers().isEmpty());
        QVERIFY(!QFileInfo::exists(m_store->servers_file));
        const AppConfig app = m_store->load_app_config();
        QCOMPARE(app.theme, QStringLiteral("dark"));
        QVERIFY(!QFileInfo::exists(m_store->app_config_file));
    }

    void defaultsOfMissingMembers() {
        // The first server leaves out everything but name and host and shows the defaults; the
        // second shows that a missing host is accepted when loading.
        write(
            m_store->servers_file,
            "{\"servers\": [{\"name\": \"n\", \"host\": \"h\"}, {\"name\": \"e\", \"key_path\": \"\"}]}");
        const QList<ServerConfig> list = m_store->load_servers();
        QCOMPARE(list[0].port, 22);
        QCOMPARE(list[0].username, QStringLiteral("root"));
        // A missing key path is "no value", which the store keeps apart from a path that is
        // present in the file.
        QCOMPARE(list[0].key_path, std::nullopt);
        QCOMPARE(list[0].key_passphrase, std::nullopt);
        QVERIFY(list[0].use_agent);
        QCOMPARE(list[1].key_path, std::optional<QString>(QString()));
        QCOMPARE(list[1].host, QString());
    }

    void wrongTypesAreReported() {
        // A port written as text is not converted, even though "22" would be a valid number; the
        // error names the member.
        write(m_store->servers_file, "{\"servers\": [{\"name\": \"n\", \"port\": \"22\"}]}");
        QVERIFY(error_of([&] { m_store->load_servers(); }).contains("port"));
    }

    void unreadableServersFileIsSetAside_data() {
        // Files that a save would otherwise wipe out. Several of them load as an empty list
        // without an error, so the caller has no warning; the copy made while saving is what
        // preserves their content.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("syntax error") << QByteArray("{\"servers\": [ {\"name\": \"hand-edited\"");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"servers\": [{\"name\": \"\xff\"}]}");
        QTest::newRow("wrong structure") << QByteArray("[1, 2]");
        // The capital S makes this a different member. It is valid JSON and loads as no servers,
        // yet it holds somebody's work.
        QTest::newRow("no servers member, other content")
            << QByteArray("{\"Servers\": [{\"name\": \"typed by hand\"}]}");
        QTest::newRow("NUL and junk after the value") << QByteArray("{\"servers\": []}\0junk", 20);
        QTest::newRow("nested 100000 deep") << deeply_nested(100000);
    }

    // The first save has to move the handwritten file out of the way, the second finds the store's
    // own file and replaces it, so exactly one copy exists afterwards.
    void unreadableServersFileIsSetAside() {
        QFETCH(QByteArray, content);
        write(m_store->servers_file, content);
        ServerConfig s;
        s.name = "neu";
        s.host = "h";
        m_store->save_servers({s});
        m_store->save_servers({s}); // a clean file is replaced, not set aside
        const QStringList aside =
            QDir(m_store->config_dir).entryList({"servers.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        // The copy must hold the original bytes, including a NUL or invalid UTF-8, not a repaired
        // version.
        QCOMPARE(read(m_store->config_dir + "/" + aside[0]), content);
        QCOMPARE(m_store->load_servers().value(0).name, QStringLiteral("neu"));
    }

    // These four members are written even when they have their default value, unlike the optional
    // ones tested above.
    void appConfig() {
        QCOMPARE(m_store->load_app_config().refresh_interval, 30);
        AppConfig c;
        c.auto_connect = true;
        c.refresh_interval = 5;
        m_store->save_app_config(c);
        QCOMPARE(
            read(m_store->app_config_file),
            QByteArray(
                "{\n  \"theme\": \"dark\",\n  \"auto_connect\": true,\n  \"refresh_interval\": 5,\n  \"log_level\": \"INFO\"\n}"));
        // The same line as for the servers: text that is no JSON gives the defaults, while JSON
        // that is no object is an error. That auto_connect is false again also shows that the
        // value saved before is not remembered.
        write(m_store->app_config_file, "not json");
        QVERIFY(!m_store->load_app_config().auto_connect);
        write(m_store->app_config_file, "[1]");
        QVERIFY(!error_of([&] { m_store->load_app_config(); }).isEmpty());
    }

    // The language is stored only when chosen: a file of an older version
    // goes back unchanged, and a language the program does not speak is
    // read as none (German) and not written back.
    void languageSetting_data() {
        // Each `written` is the complete file after saving, with the default settings in front.
        QTest::addColumn<QByteArray>("member"); // the file's language member, if any
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("written"); // the file once saved again
        const QByteArray head = settings_without_language();
        QTest::newRow("absent") << QByteArray() << QString() << head + "\n}";
        // German is also what a file without the member means, but a choice made explicitly stays
        // in the file.
        QTest::newRow("de") << QByteArray(",\n  \"language\": \"de\"") << "de"
                            << head + ",\n  \"language\": \"de\"\n}";
        QTest::newRow("en") << QByteArray(",\n  \"language\": \"en\"") << "en"
                            << head + ",\n  \"language\": \"en\"\n}";
        QTest::newRow("bogus") << QByteArray(",\n  \"language\": \"klingon\"") << QString()
                               << head + "\n}";
        // Codes are compared exactly, so "EN" is as unknown as any made-up word and is dropped on
        // saving.
        QTest::newRow("other case")
            << QByteArray(",\n  \"language\": \"EN\"") << QString() << head + "\n}";
    }

    void languageSetting() {
        QFETCH(QByteArray, member);
        QFETCH(QString, language);
        QFETCH(QByteArray, written);
        write(m_store->app_config_file, settings_without_language() + member + "\n}");
        // The loaded settings are saved untouched, so the file shows what loading made of the
        // member.
        const AppConfig read_back = m_store->load_app_config();
        QCOMPARE(read_back.language, language);
        m_store->save_app_config(read_back);
        QCOMPARE(read(m_store->app_config_file), written);
    }

    // With neither file there, the export still has both parts: an empty list and the default
    // settings, indented one level deeper than in config.json.
    void exportWithoutFiles() {
        const QString path = m_dir->path() + "/export.json";
        m_store->export_config(path);
        QCOMPARE(read(path),
                 QByteArray("{\n  \"servers\": [],\n  \"app_config\": {\n    \"theme\": \"dark\",\n"
                            "    \"auto_connect\": false,\n    \"refresh_interval\": 30,\n"
                            "    \"log_level\": \"INFO\"\n  }\n}"));
    }

    // import_config() works part by part: what the file does not mention stays, and the servers
    // are written before the settings are looked at.
    void importCases() {
        const QString path = m_dir->path() + "/import.json";
        ServerConfig keep;
        keep.name = "bleibt";
        m_store->save_servers({keep});
        const QByteArray before = read(m_store->servers_file);

        write(path, "{\"app_config\": {\"theme\": \"light\"}}");
        m_store->import_config(path);
        QCOMPARE(read(m_store->servers_file), before); // only the settings replaced
        QCOMPARE(m_store->load_app_config().theme, QStringLiteral("light"));

        // The servers are fine and the settings are not. The call reports an error, but the server
        // "x" has already replaced "bleibt", and its passphrase from the import file must not have
        // been stored.
        write(
            path,
            "{\"servers\": [{\"name\": \"x\", \"key_passphrase\": \"geheim\"}], \"app_config\": 3}");
        QVERIFY(!error_of([&] { m_store->import_config(path); }).isEmpty());
        QCOMPARE(m_store->load_servers().value(0).name, QStringLiteral("x")); // servers step stands
        QVERIFY(!read(m_store->servers_file).contains("geheim"));

        const QByteArray now = read(m_store->servers_file);
        // These fail before anything is written. Note "nope": as the store's own file such text
        // would load as empty, but in an import it is an error, since otherwise a wrong file would
        // wipe the server list.
        for (const QByteArray& bad : {QByteArray("[1]"), QByteArray("{\"servers\": [1]}"),
                                      QByteArray("nope"), QByteArray("{\"servers\": \"\xff\"}")}) {
            write(path, bad);
            QVERIFY(!error_of([&] { m_store->import_config(path); }).isEmpty());
            QCOMPARE(read(m_store->servers_file), now);
        }
        // A missing import file is an error too, whereas a missing file of the store's own is
        // normal.
        QVERIFY(
            !error_of([&] { m_store->import_config(m_dir->path() + "/missing.json"); }).isEmpty());
    }

    // The window's import: both files or neither, and a copy of each that it
    // replaces, however many imports a second holds.
    void applyExportIsAllOrNothing() {
        ServerConfig keep;
        keep.name = "bleibt";
        m_store->save_servers({keep});
        const QByteArray before = read(m_store->servers_file);
        ServerConfig other;
        other.name = "neu";
        ConfigManager::ExportContents contents;
        contents.servers = QList<ServerConfig>{other};
        contents.app_config = AppConfig();
        // A folder in the place of config.json makes writing the settings fail, while the servers
        // alone could be written.
        QVERIFY(QDir().mkpath(m_store->app_config_file)); // settings that cannot be written
        QVERIFY(!error_of([&] { m_store->apply_export(contents); }).isEmpty());
        // Unlike import_config(), where the servers stay replaced after such a failure, this has
        // to leave the old ones byte for byte.
        QCOMPARE(read(m_store->servers_file), before);
        QVERIFY(QDir(m_store->app_config_file).removeRecursively());

        m_store->apply_export(contents);
        QCOMPARE(m_store->load_servers().value(0).name, QStringLiteral("neu"));
        // The same stamp is used twice on purpose, as for two imports in one second. Each call
        // copies both files, and the second has to choose new names and not overwrite the first
        // copies.
        const QStringList first = m_store->keep_copies("20261216-010203");
        const QStringList second = m_store->keep_copies("20261216-010203");
        QCOMPARE(first.size(), 2);
        QCOMPARE(second.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QVERIFY(first[i] != second[i]);
            QVERIFY(QFileInfo::exists(first[i]) && QFileInfo::exists(second[i]));
        }
    }

    // Error texts quote an offending value as a short excerpt, however large.
    void errorsQuoteAnExcerpt() {
        // The port is a list holding 100000 characters, and the message must still stay below 300.
        // Should it not, only the first 400 are printed with the failure.
        write(m_store->servers_file, "{\"servers\": [{\"name\": \"n\", \"port\": [\"" +
                                         QByteArray(100000, 'x') + "\"]}]}");
        const QString error = error_of([&] { m_store->load_servers(); });
        QVERIFY(error.contains("port"));
        QVERIFY2(error.size() < 300, qPrintable(error.left(400)));
    }

    // Without HOME the folder comes from the password database entry of the current user.
    // XDG_CONFIG_HOME is removed as well, because it would otherwise decide the configuration
    // folder.
    void homeFromPasswordDatabase() {
        const QByteArray home = qgetenv("HOME");
        qunsetenv("HOME");
        qunsetenv("XDG_CONFIG_HOME");
        const passwd* pw = ::getpwuid(::getuid());
        QVERIFY(pw);
        // Cleaned the same way as the result is expected to be, in case the entry ends in a slash
        // or holds a doubled one.
        const QString expected = QDir::cleanPath(QFile::decodeName(pw->pw_dir));
        QCOMPARE(user_home_dir(), expected);
        QCOMPARE(ConfigManager::default_config_dir(), expected + "/.config/kelvane");
        qputenv("HOME", "");
        QCOMPARE(user_home_dir(), expected);
        // Put back at the end, because later tests expect the home folder of m_home.
        qputenv("HOME", home);
        QCOMPARE(user_home_dir(), QString::fromLocal8Bit(home));
    }

    // XDG_CONFIG_HOME comes first, then .config in the home folder, and constructing the store
    // creates the folder. A store made without an argument and one made with a null path choose
    // the same place.
    void configDirectory() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path() + "/xdg"));
        QCOMPARE(ConfigManager().config_dir, m_dir->path() + "/xdg/kelvane");
        QVERIFY(QFileInfo(m_dir->path() + "/xdg/kelvane").isDir());
        qputenv("XDG_CONFIG_HOME", "");
        QCOMPARE(ConfigManager(QString()).config_dir, m_home.path() + "/.config/kelvane");
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(ConfigManager().config_dir, m_home.path() + "/.config/kelvane");
        // A plain file stands where the parent folder would have to be, so the folder cannot be
        // created and the constructor itself has to report it.
        write(m_dir->path() + "/blocker", "file");
        QVERIFY(!error_of([&] { ConfigManager(m_dir->path() + "/blocker/sub"); }).isEmpty());
    }
};

// Runs with a core application and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestConfigManager)
#include "test_config_manager.moc"
