/*
 * Tests UpdateManager against a local HTTPS server: how it reads and compares versions, what it
 * does with bad answers, its cache, its callbacks, the search for the version file and the opening
 * of addresses. Most tests set the server's answer, build a new manager so that no cached answer
 * is carried over, run a check and compare the returned status. Failures give the caller one
 * general text, with the reason going to standard output, so the tests of failures redirect that
 * output around the call. The server is shared and started once; its routes are cleared before
 * each test.
 */
#include "core/update/update_manager.h"
#include "support/https_test_server.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <future>
#include <unistd.h>

namespace {

// Captures what the code under test prints on standard output.
class StdoutCapture {
public:
    // Works on descriptor 1 itself, so it catches output however it is written. The flush sends
    // text still in the buffer to the real output first; otherwise it would turn up in the
    // capture. The old output is kept as a duplicate, and everything printed from here on goes to
    // the temporary file until text() is called.
    StdoutCapture() {
        std::fflush(stdout);
        m_saved = ::dup(1);
        m_file = std::tmpfile();
        ::dup2(::fileno(m_file), 1);
    }
    // Ends the capture and returns what was printed. The flush has to come before descriptor 1 is
    // put back, or buffered text would land on the real output and be missing here. Call it once
    // for each object: it closes both the saved descriptor and the file.
    QString text() {
        std::fflush(stdout);
        ::dup2(m_saved, 1);
        ::close(m_saved);
        // Descriptor 1 and m_file share one position in the file, which stands at the end after
        // the printing; without going back the loop would read nothing.
        std::rewind(m_file);
        QByteArray all;
        char buf[4096];
        size_t n;
        // Reads in pieces of at most 4096 bytes until fread returns 0, so 10000 bytes arrive as
        // 4096, 4096 and 1808.
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            all.append(buf, static_cast<qsizetype>(n));
        // Closing a file from tmpfile() also deletes it.
        std::fclose(m_file);
        return QString::fromUtf8(all);
    }

private:
    int m_saved = -1;
    FILE* m_file = nullptr;
};

// A complete answer for a newer version. It also has an entry for another platform and an unknown
// key, so a test using it shows that the linux address is picked and the rest does no harm.
const QByteArray FULL =
    "{\"version\": \"0.2.0\", \"release_date\": \"2026-12-01\", \"changelog\": \"https://kelvane.example/changelog\","
    " \"downloads\": {\"linux\": {\"url\": \"https://kelvane.example/dl/linux\", \"version_url\": \"https://kelvane.example/dl/0.2.0\","
    " \"min_os_version\": \"Debian 12\"}, \"windows\": {\"url\": \"https://kelvane.example/dl/win\"}}, \"extra\": 1}";

} // namespace

class TestUpdateManager : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    HttpsTestServer m_server;
    QTemporaryDir m_versions;

    // Returns a manager with an empty cache that runs as the given version. The file is written
    // before the manager is built, and truncated so that a shorter version leaves no remains of a
    // longer one. The folder is the same each time, so a later call also changes the file that
    // earlier managers were pointed to.
    std::shared_ptr<UpdateManager> manager(const QString& version = QStringLiteral("0.1.0")) {
        QFile f(m_versions.path() + "/VERSION");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(version.toUtf8());
        f.close();
        return std::make_shared<UpdateManager>(m_server.base_url(), m_server.ca_file(),
                                               QStringList{m_versions.path()});
    }

    void serve(const QByteArray& body, int status = 200) {
        m_server.route("/api/version.json", status, body);
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    void init() { m_server.clear_routes(); }

    void newerVersionWithEverything() {
        serve(FULL);
        auto m = manager();
        QCOMPARE(m->UPDATE_URL, m_server.base_url() + "/api/version.json");
        const UpdateStatus s = m->check_for_updates();
        QVERIFY(s.update_available);
        QCOMPARE(s.current_version, QStringLiteral("0.1.0"));
        QCOMPARE(s.latest_version, QStringLiteral("0.2.0"));
        QCOMPARE(s.download_url, std::optional<QString>("https://kelvane.example/dl/linux"));
        QCOMPARE(s.changelog_url, std::optional<QString>("https://kelvane.example/changelog"));
        QCOMPARE(s.error, std::nullopt);
        const QList<QJsonObject> requests = m_server.requests();
        // One check sends one request, which names the running version and the platform to the
        // server.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0]["path"].toString(), QStringLiteral("/api/version.json"));
        QCOMPARE(requests[0]["headers"].toObject()["User-Agent"].toString(),
                 QStringLiteral("Kelvane/0.1.0 (linux)"));
        QCOMPARE(requests[0]["headers"].toObject()["Accept"].toString(),
                 QStringLiteral("application/json"));
    }

    void defaultsOfMissingKeys() {
        serve("{\"version\": \"0.1.0\"}");
        auto m = manager();
        // The served version equals the running one, so there is no update. Without a downloads
        // entry the server's base address is given as the place to download from, and a missing
        // changelog stays nullopt.
        UpdateStatus s = m->check_for_updates();
        QVERIFY(!s.update_available);
        QCOMPARE(s.download_url, std::optional<QString>(m_server.base_url()));
        QCOMPARE(s.changelog_url, std::nullopt);

        serve(
            "{\"version\": \"0.3\", \"downloads\": {\"linux\": {\"url\": \"https://x.example/a\"}}}");
        // Forced, since the first answer is cached by now and would be returned again. A version
        // of two parts is accepted: 0.3 is newer than 0.1.0.
        s = m->check_for_updates(true);
        QVERIFY(s.update_available);
        QCOMPARE(s.download_url, std::optional<QString>("https://x.example/a"));

        serve("{\"release_date\": \"x\"}"); // no version: 0.0.0
        // A missing version counts as 0.0.0, which is older than 0.1.0 and so offers no update.
        s = m->check_for_updates(true);
        QCOMPARE(s.latest_version, QStringLiteral("0.0.0"));
        QVERIFY(!s.update_available);
    }

    void failures_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // How the printed line must begin; an empty prefix means that nothing may be printed at
        // all.
        QTest::addColumn<QString>("prefix");
        QTest::newRow("empty object") << QByteArray("{}") << 200 << "";
        QTest::newRow("empty array") << QByteArray("[]") << 200 << "";
        QTest::newRow("404") << QByteArray("missing") << 404 << "Update-Check fehlgeschlagen: ";
        QTest::newRow("not JSON") << QByteArray("<html>") << 200 << "Ungültige Server-Antwort: ";
        // Nesting this deep must end in the ordinary message for invalid JSON and not exhaust the
        // stack.
        QTest::newRow("nested 100000 deep")
            << "{\"version\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}" << 200
            << "Ungültige Server-Antwort: ";
        // The length is given because the text contains a NUL: built from the pointer alone, the
        // QByteArray would end there and be a valid document. A newer version in front must not
        // count when something follows it.
        QTest::newRow("NUL and junk after the document")
            << QByteArray("{\"version\": \"9.0\"}\0junk", 21) << 200
            << "Ungültige Server-Antwort: ";
        // The byte 0xff occurs nowhere in valid UTF-8. This is reported as an unexpected error,
        // unlike text that is not JSON.
        QTest::newRow("not UTF-8") << QByteArray("{\"version\": \"\xff\"}") << 200
                                   << "Unerwarteter Fehler beim Update-Check: ";
        // The 1100000 characters of the version alone exceed 1 MiB, which is 1048576 bytes,
        // although the document is well formed.
        QTest::newRow("over 1 MiB")
            << (QByteArray("{\"version\": \"") + QByteArray(1100000, 'x') + "\"}") << 200
            << "Unerwarteter Fehler beim Update-Check: ";
    }

    void failures() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, prefix);
        serve(body, status);
        auto m = manager();
        // Starts right before the check and is read right after it, so only the manager's own
        // output is captured and the test's messages still reach the console.
        StdoutCapture out;
        const UpdateStatus s = m->check_for_updates();
        const QString printed = out.text();
        QVERIFY(!s.update_available);
        // After a failure the latest version is the running one, and the caller sees the same
        // error text whatever went wrong; only the printed line tells the reasons apart.
        QCOMPARE(s.latest_version, QStringLiteral("0.1.0"));
        QCOMPARE(s.error, std::optional<QString>("Verbindung zum Update-Server fehlgeschlagen"));
        QCOMPARE(s.download_url, std::nullopt);
        if (prefix.isEmpty())
            QCOMPARE(printed, QString());
        else
            QVERIFY2(printed.startsWith(prefix) && printed.endsWith('\n') &&
                         printed.count('\n') == 1,
                     qPrintable(printed));
    }

    void untrustedCertificateFails() {
        HttpsTestServer rogue(false);
        QString error;
        QVERIFY2(rogue.start(&error), qPrintable(error));
        rogue.route("/api/version.json", 200, FULL);
        // The manager is given the CA file of m_server but the address of the other server, so it
        // cannot verify the certificate it is shown.
        auto m =
            std::make_shared<UpdateManager>(rogue.base_url(), m_server.ca_file(), QStringList{});
        StdoutCapture out;
        QCOMPARE(m->check_for_updates().error,
                 std::optional<QString>("Verbindung zum Update-Server fehlgeschlagen"));
        QVERIFY(out.text().startsWith("Update-Check fehlgeschlagen: "));
        // The connection must end before a request is sent: a request noted here would mean the
        // certificate was checked too late.
        QVERIFY(rogue.requests().isEmpty());
    }

    void redirects() {
        // A redirect from https to https is followed, and the version comes from the second
        // address.
        m_server.route("/api/version.json", 302, "",
                       QJsonObject{{"Location", m_server.base_url() + "/v2.json"}});
        m_server.route("/v2.json", 200, FULL);
        auto m = manager();
        QCOMPARE(m->check_for_updates().latest_version, QStringLiteral("0.2.0"));

        // The same redirect to a plain http address has to fail, so a check cannot be led away
        // from an encrypted connection.
        m_server.route(
            "/api/version.json", 302, "",
            QJsonObject{
                {"Location", QStringLiteral("http://127.0.0.1:%1/v2.json").arg(m_server.port())}});
        StdoutCapture out;
        // Forced, because the first half of the test has left a good answer in the cache that
        // would hide the failure.
        QCOMPARE(m->check_for_updates(true).error,
                 std::optional<QString>("Verbindung zum Update-Server fehlgeschlagen"));
        QVERIFY(out.text().startsWith("Update-Check fehlgeschlagen: "));
    }

    void silentServerTimesOut() {
        // The server holds its answer back for 15 seconds, longer than the manager is expected to
        // wait.
        m_server.route("/api/version.json", 200, FULL, QJsonObject(), 15);
        auto m = manager();
        QElapsedTimer t;
        t.start();
        StdoutCapture out;
        QVERIFY(m->check_for_updates().error.has_value());
        const QString printed = out.text();
        // The upper limit lies below the server's delay, so passing means that the manager gave up
        // by itself and did not just receive the late answer. The lower one shows that it waited
        // and did not fail at once.
        QVERIFY2(t.elapsed() >= 9000 && t.elapsed() < 14000,
                 qPrintable(QString::number(t.elapsed())));
        QVERIFY2(printed.startsWith("Unerwarteter Fehler beim Update-Check: "),
                 qPrintable(printed));
    }

    void wrongShapeReachesCaller_data() {
        QTest::addColumn<QByteArray>("body");
        // Whether the document is already in the cache when the exception is thrown. Of these rows
        // that holds only for the version that is a number.
        QTest::addColumn<bool>("cached");
        QTest::newRow("document is a list") << QByteArray("[1]") << false;
        QTest::newRow("downloads not an object")
            << QByteArray("{\"version\": \"1\", \"downloads\": []}") << false;
        QTest::newRow("entry not an object")
            << QByteArray("{\"downloads\": {\"linux\": \"x\"}}") << false;
        QTest::newRow("version not text") << QByteArray("{\"version\": 2}") << true;
    }

    void wrongShapeReachesCaller() {
        QFETCH(QByteArray, body);
        QFETCH(bool, cached);
        serve(body);
        auto m = manager();
        // Valid JSON of the wrong shape is not turned into an error status: the exception goes
        // through to the caller, who has to be ready for it.
        QVERIFY_THROWS_EXCEPTION(UpdateDocumentError, m->check_for_updates());
        // With the route gone, the next check can succeed only from the cache. A status without an
        // error therefore means the document was stored, and one with an error means a new fetch
        // was tried.
        m_server.clear_routes();
        const UpdateStatus s = m->check_for_updates(); // from the cache, or a failed fetch
        QCOMPARE(!s.error.has_value(), cached);
    }

    void cacheAndCallbacks() {
        serve(FULL);
        auto m = manager();
        std::vector<QString> calls;
        // A callback is known by its shared pointer, not by what it does. The same pointer is
        // needed to remove it, and registering it again adds nothing.
        auto first = std::make_shared<const UpdateManager::Callback>(
            [&](const UpdateStatus& s) { calls.push_back("a " + s.latest_version); });
        // Its exception must be caught and printed, and must not keep the callbacks after it from
        // being called.
        auto failing = std::make_shared<const UpdateManager::Callback>(
            [](const UpdateStatus&) { throw std::runtime_error("kaputt"); });
        auto last = std::make_shared<const UpdateManager::Callback>(
            [&](const UpdateStatus&) { calls.push_back("c"); });
        // Declared before it is assigned, so the lambda can refer to its own handle, which is set
        // by the time it is called. It removes itself while the callbacks are being run, and the
        // one registered after it must still get its turn.
        UpdateManager::CallbackHandle self;
        self = std::make_shared<const UpdateManager::Callback>([&](const UpdateStatus&) {
            calls.push_back("self");
            m->unregister_callback(self);
        });
        m->register_callback(first);
        m->register_callback(first); // twice: called once
        m->register_callback(failing);
        m->register_callback(self);
        m->register_callback(last);
        StdoutCapture out;
        const UpdateStatus s = m->check_for_updates();
        QCOMPARE(out.text(), QStringLiteral("Update-Callback Fehler: kaputt\n"));
        QVERIFY(s.update_available);
        // In the order of registration: the first once despite being registered twice, nothing
        // from the one that throws, then the other two.
        QCOMPARE(calls, (std::vector<QString>{"a 0.2.0", "self", "c"}));

        // From the cache: nothing sent, nobody called.
        calls.clear();
        // The count before the second check; an answer from the cache must leave it unchanged.
        const int sent = m_server.requests().size();
        QCOMPARE(m->check_for_updates().latest_version, QStringLiteral("0.2.0"));
        QCOMPARE(m_server.requests().size(), sent);
        QVERIFY(calls.empty());

        // A failed forced check keeps the cache.
        serve("{}");
        // The forced check goes to the server and fails, and registered callbacks are not told
        // about it. The unforced check after it still returns 0.2.0.
        QVERIFY(m->check_for_updates(true).error.has_value());
        QVERIFY(calls.empty());
        QCOMPARE(m->check_for_updates().latest_version, QStringLiteral("0.2.0"));
        m->unregister_callback(failing);
        m->unregister_callback(failing); // not there any more: nothing happens
    }

    void asyncChecksInParallel() {
        serve(FULL);
        auto m = manager();
        // Atomic because the checks run in parallel and may call the callback from several
        // threads.
        std::atomic<int> registered{0};
        m->register_callback(std::make_shared<const UpdateManager::Callback>(
            [&](const UpdateStatus&) { ++registered; }));
        // Given its full size at once: the lambdas keep references to the elements, which would
        // dangle if the vector grew.
        std::vector<std::promise<UpdateStatus>> results(6);
        for (auto& promise : results)
            m->check_for_updates_async([&promise](const UpdateStatus& s) { promise.set_value(s); });
        for (auto& promise : results) {
            auto f = promise.get_future();
            // The promise keeps its value, so it does not matter if the answer came before the
            // future was fetched. The limit turns a lost answer into a failure instead of a test
            // that hangs.
            QVERIFY(f.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
            QCOMPARE(f.get().latest_version, QStringLiteral("0.2.0"));
        }
        // One call for each of the six checks. An answer from the cache calls no registered
        // callback, so this also shows that each check asked the server. It is compared only after
        // all results are in, so the registered callback has to run before the one handed to the
        // check.
        QCOMPARE(registered.load(), 6);
        std::promise<UpdateStatus> failed;
        serve("{}", 500);
        // An answer is cached by now, yet the failure arrives: the asynchronous check goes to the
        // server regardless.
        m->check_for_updates_async([&failed](const UpdateStatus& s) { failed.set_value(s); });
        QVERIFY(
            failed.get_future().get().error.has_value()); // the given callback also gets failures
    }

    void versionFile() {
        // Blanks and line ends around the version are dropped.
        QCOMPARE(manager(" 0.3.1\n")->current_version(), QStringLiteral("0.3.1"));
        // An empty file still counts as found: the version is then empty, not the 0.0.0 used when
        // there is no file.
        QCOMPARE(manager("")->current_version(), QString());
        QTemporaryDir empty;
        QDir(empty.path()).mkdir("VERSION"); // a folder of that name is passed over
        // Neither place has a usable file, one holding a folder of that name and the other not
        // existing, so the version is 0.0.0 and the path empty.
        const UpdateManager none(m_server.base_url(), m_server.ca_file(),
                                 {empty.path(), QDir::tempPath() + "/nope"});
        QCOMPARE(none.current_version(), QStringLiteral("0.0.0"));
        QCOMPARE(none.version_file(), QString());
        QVERIFY(none.platform() == Platform::LINUX);
        QCOMPARE(manager("0.4.0")->current_version(), QStringLiteral("0.4.0"));
        // The search goes on past the folder without a file and takes the next one, where the line
        // above has just left 0.4.0.
        const UpdateManager second(m_server.base_url(), QString(),
                                   {empty.path(), m_versions.path()});
        QCOMPARE(second.current_version(), QStringLiteral("0.4.0"));
        QCOMPARE(second.version_file(), m_versions.path() + "/VERSION"); // the first with a file
        // This build finds the project's VERSION file.
        const UpdateManager built(QString(), QString(), UpdateManager::default_version_dirs());
        QCOMPARE(
            built.current_version(),
            QString::fromLatin1(read_file_bytes(KELVANE_TEST_DATA "/../../VERSION").trimmed()));
        // Compared in canonical form, since the two paths may be written differently and still
        // lead to the same file.
        QCOMPARE(QFileInfo(built.version_file()).canonicalFilePath(),
                 QFileInfo(KELVANE_TEST_DATA "/../../VERSION").canonicalFilePath());
        QCOMPARE(get_update_manager()->DOWNLOAD_PAGE.startsWith("https://"), true);
        // Each call hands out the same manager, so its cache and callbacks are shared by the whole
        // program.
        QVERIFY(get_update_manager() == get_update_manager());
    }

    void openingAddresses() {
        serve(FULL);
        auto m = manager();
        QStringList opened;
        // Notes the address instead of opening it, so no browser is started by the test.
        m->set_url_opener([&](const QString& url, QString*) {
            opened << url;
            return true;
        });
        QVERIFY(m->open_download_page());
        QVERIFY(m->download_update()); // fetches first: nothing cached
        QCOMPARE(opened, (QStringList{m_server.base_url(), "https://kelvane.example/dl/linux"}));

        // The reason given by the opener must appear at the end of the printed line, after a
        // beginning that differs for the page and the download.
        m->set_url_opener([](const QString&, QString* error) {
            *error = "kein Browser";
            return false;
        });
        StdoutCapture out;
        QVERIFY(!m->open_download_page());
        QVERIFY(!m->download_update());
        QCOMPARE(out.text(),
                 QStringLiteral("Konnte Download-Seite nicht öffnen: kein Browser\n"
                                "Download konnte nicht gestartet werden: kein Browser\n"));

        serve("{\"version\": \"9\", \"downloads\": {\"linux\": {\"url\": \"\"}}}");
        // A new manager, because the other one has the full answer cached and would still use its
        // address. An empty address makes the download return false, and nothing is printed for
        // it.
        auto empty = manager();
        StdoutCapture quiet;
        QVERIFY(!empty->download_update());
        QCOMPARE(quiet.text(), QString());
    }
};

// Nothing here builds a widget, so an application object without a display is enough.
QTEST_GUILESS_MAIN(TestUpdateManager)
#include "test_update_manager.moc"
