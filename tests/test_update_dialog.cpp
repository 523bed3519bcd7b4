/*
 * Runs UpdateChecker, UpdateDialog and the main window's about box against a local HTTPS server,
 * with no one there to click. The test case starts the server first, because the shared
 * UpdateManager is built from its address and CA file. It then installs handlers that answer
 * message boxes, dialogs and requests to open an address, and note in members what they were
 * given. Before each test those notes, the stored settings and the routes are emptied. A test then
 * sets the server's answer, runs a check and compares the notes.
 */
#include "support/https_test_server.h"
#include "support/test_env.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/update/update_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

class TestUpdateDialog : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    HttpsTestServer m_server;
    QTemporaryDir m_versions;
    // One manager serves nearly all tests, so an answer it has cached can outlive the test that
    // fetched it.
    std::shared_ptr<UpdateManager> m_manager;
    QList<message_box::Shown> m_boxes;
    QStringList m_dialogs; // latest versions offered
    // The state the dialog handler gives the "don't remind" box before it answers.
    bool m_tick = false;
    QStringList m_opened;
    // What the address opener returns: false plays a system on which no browser can be started.
    bool m_open_works = true;

    // The version goes into the JSON text as it stands, so it must not contain quotes or
    // backslashes. With changelog false the key is left out altogether.
    void serve_latest(const QString& version, bool changelog = true) {
        QByteArray doc = "{\"version\": \"" + version.toUtf8() + "\"";
        if (changelog)
            doc += ", \"changelog\": \"https://kelvane.example/changes\"";
        doc += ", \"downloads\": {\"linux\": {\"url\": \"https://kelvane.example/dl\"}}}";
        m_server.route("/api/version.json", 200, doc);
    }

    // Starts a check and waits until its answer has been handled.
    void run_check(UpdateChecker& checker, bool manual) {
        // Counted before the check starts, so requests left over from earlier checks cannot end
        // the wait below.
        const int before = m_server.requests().size();
        if (manual)
            checker.check_now(true);
        else
            checker.check_on_startup(0);
        // A new request only shows that the server was reached; the answer still has to travel
        // back and be handled, hence the extra 400 ms. A check that is meant to stay silent gives
        // no other sign to wait for. If the wait times out, the macro leaves this helper only and
        // the calling test goes on, already marked as failed.
        QTRY_VERIFY(m_server.requests().size() > before);
        QTest::qWait(400);
    }

    QString stored() const {
        return QSettings("nolvex", "Kelvane")
            .value(UpdateChecker::SETTINGS_KEY, "<none>")
            .toString();
    }

private slots:
    void initTestCase() {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        // Makes 0.1.0 the running version, which the versions served below are measured against.
        // The file is closed before the manager is given its folder, so the text is on disk by
        // then.
        QFile f(m_versions.path() + "/VERSION");
        f.open(QIODevice::WriteOnly);
        f.write("0.1.0\n");
        f.close();
        m_manager = std::make_shared<UpdateManager>(m_server.base_url(), m_server.ca_file(),
                                                    QStringList{m_versions.path()});
        // The error text is filled in on success too; the return value alone tells whether the
        // address was opened.
        m_manager->set_url_opener([this](const QString& url, QString* error) {
            m_opened << url;
            *error = "kein Browser";
            return m_open_works;
        });
        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return QMessageBox::Ok;
        });
        // Answers a dialog in place of the user by returning its result code. The cast to a
        // reference throws if a dialog of another type turns up.
        message_box::set_dialog_handler([this](QDialog& d) {
            auto& dialog = dynamic_cast<UpdateDialog&>(d);
            m_dialogs << dialog.status.latest_version;
            dialog.dont_remind->setChecked(m_tick);
            return int(QDialog::Rejected); // "Später"
        });
    }

    void init() {
        m_boxes.clear();
        m_dialogs.clear();
        m_opened.clear();
        m_tick = false;
        m_open_works = true;
        // Without this a version skipped in one test would silence the startup check of the next.
        QSettings("nolvex", "Kelvane").clear();
        m_server.clear_routes();
    }

    void failedCheck() {
        UpdateChecker checker(nullptr, m_manager);
        m_server.route("/api/version.json", 500, "");
        // The same failure twice: the startup check keeps quiet about it, while a check the user
        // asked for shows a warning. The box counted afterwards can therefore only come from the
        // second run.
        run_check(checker, false);
        QVERIFY(m_boxes.isEmpty());
        run_check(checker, true);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].kind == message_box::Kind::Warning);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Update-Prüfung"));
        QCOMPARE(
            m_boxes[0].text,
            QStringLiteral(
                "Update-Prüfung fehlgeschlagen:\nVerbindung zum Update-Server fehlgeschlagen"));
    }

    void sameVersion() {
        UpdateChecker checker(nullptr, m_manager);
        // The server offers exactly the running version, so there is nothing to update; only the
        // manual check says so.
        serve_latest("0.1.0");
        run_check(checker, false);
        QVERIFY(m_boxes.isEmpty());
        run_check(checker, true);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].kind == message_box::Kind::Information);
        QCOMPARE(m_boxes[0].text,
                 QStringLiteral("Du verwendest bereits die neueste Version (0.1.0)."));
        QVERIFY(m_dialogs.isEmpty());
    }

    void skippedVersion() {
        UpdateChecker checker(nullptr, m_manager);
        serve_latest("0.2.0");
        // With the offered version stored as skipped, the startup check shows no dialog, but the
        // manual one does. A different stored version, 0.1.5, does not hold back 0.2.0, and after
        // the reset even the startup check offers it again. The list of dialogs thus grows from
        // none to one, two and three.
        checker.settings->setValue(UpdateChecker::SETTINGS_KEY, "0.2.0");
        run_check(checker, false);
        QVERIFY(m_dialogs.isEmpty());
        run_check(checker, true);
        QCOMPARE(m_dialogs, QStringList{"0.2.0"});
        checker.settings->setValue(UpdateChecker::SETTINGS_KEY, "0.1.5");
        run_check(checker, false);
        QCOMPARE(m_dialogs, (QStringList{"0.2.0", "0.2.0"}));
        checker.settings->setValue(UpdateChecker::SETTINGS_KEY, "0.2.0");
        checker.reset_skipped_version();
        run_check(checker, false);
        QCOMPARE(m_dialogs.size(), 3);
    }

    void laterWithAndWithoutTick() {
        UpdateChecker checker(nullptr, m_manager);
        serve_latest("0.2.0");
        // A value no check here would write, so it can be seen that "Später" without the tick
        // leaves the entry alone. The handler gives the same answer both times; only m_tick makes
        // the difference.
        checker.settings->setValue(UpdateChecker::SETTINGS_KEY, "0.0.9");
        run_check(checker, true);
        QCOMPARE(stored(), QStringLiteral("0.0.9")); // unticked: unchanged
        m_tick = true;
        run_check(checker, true);
        QCOMPARE(stored(), QStringLiteral("0.2.0"));
    }

    void dialogButtons() {
        serve_latest("0.2.0");
        // Forced, because the shared manager may still hold the answer of an earlier test.
        const UpdateStatus status = m_manager->check_for_updates(true);
        UpdateDialog dialog(status, nullptr, m_manager);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Update verfügbar"));
        QCOMPARE(dialog.width(), 450);
        QStringList buttons;
        for (auto* b : dialog.findChildren<QPushButton*>())
            buttons << b->text();
        // Compares the order as well as the texts.
        QCOMPARE(buttons, (QStringList{"📋 Was ist neu?", "Später",
                                       QString::fromUtf8("\u2B07\uFE0F Jetzt aktualisieren")}));
        QVERIFY(!dialog.dont_remind->isChecked());
        QCOMPARE(dialog.dont_remind->text(),
                 QStringLiteral("Bei dieser Version nicht mehr erinnern"));

        dialog._open_changelog();
        QCOMPARE(m_opened, QStringList{"https://kelvane.example/changes"});

        // When the address cannot be opened, the user gets a box naming the host, and the dialog
        // stays unaccepted with result 0, so another try is possible.
        m_open_works = false;
        dialog._start_update();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Fehler"));
        QCOMPARE(
            m_boxes[0].text,
            QStringLiteral(
                "Der Download konnte nicht gestartet werden.\nBitte besuche 127.0.0.1 manuell."));
        QCOMPARE(dialog.result(), 0);

        m_open_works = true;
        // Set up after the failed try, so the one signal counted belongs to the successful start.
        QSignalSpy accepted(&dialog, &UpdateDialog::update_accepted);
        dialog._start_update();
        QCOMPARE(accepted.size(), 1);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(m_opened.last(), QStringLiteral("https://kelvane.example/dl"));

        UpdateStatus plain = status;
        // This leaves an optional that holds a null string, not an empty optional; the dialog must
        // drop the changelog button for that too.
        plain.changelog_url = QString();
        UpdateDialog without(plain, nullptr, m_manager);
        QCOMPARE(without.findChildren<QPushButton*>().size(), 2);
    }

    void tickAndDownloadStores() {
        UpdateChecker checker(nullptr, m_manager);
        serve_latest("0.3.0");
        // Ticks the box and starts the download, then passes on the result the dialog has set
        // itself. m_open_works is true from init(), so the start succeeds.
        message_box::set_dialog_handler([](QDialog& d) {
            auto& dialog = dynamic_cast<UpdateDialog&>(d);
            dialog.dont_remind->setChecked(true);
            dialog._start_update();
            return dialog.result();
        });
        run_check(checker, true);
        QCOMPARE(stored(), QStringLiteral("0.3.0"));
        // The handler outlives the test, so one that only notes the version and declines is put in
        // place for the tests below. It does not look at m_tick; a later test that needs the tick
        // has to install its own.
        message_box::set_dialog_handler([this](QDialog& d) {
            m_dialogs << dynamic_cast<UpdateDialog&>(d).status.latest_version;
            return int(QDialog::Rejected);
        });
    }

    void aboutBox() {
        // Uses a manager of its own with no folders to search, which gives version 0.0.0 whatever
        // is installed, and a fixed address, which the box shows without its scheme.
        MainWindow window(QString(),
                          std::make_shared<UpdateManager>(QStringLiteral("https://kelvane.example"),
                                                          QString(), QStringList{}));
        window._show_about();
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].kind == message_box::Kind::About);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Über Kelvane"));
        const QString text = m_boxes[0].text;
        QVERIFY(text.startsWith(QString::fromUtf8(
            "<h2>\U0001F9D9\u200D\u2642\uFE0F Kelvane</h2><p>Version 0.0.0</p>")));
        QVERIFY(text.contains("<p>Linux Server Management für Docker & Wireguard</p>"));
        QVERIFY(text.contains("<p>Entwickelt mit Qt"));
        QVERIFY(text.endsWith("<p><a href=\"https://kelvane.example\">kelvane.example</a></p>"));
    }

    void checkerGoneBeforeResult() {
        // A slow answer arrives after the checker is gone: nothing is touched.
        m_server.route("/api/version.json", 200, "{\"version\": \"0.9.0\"}", QJsonObject(), 1.0);
        {
            // The inner block destroys the checker while its request is still under way.
            UpdateChecker checker(nullptr, m_manager);
            checker.check_now(true);
        }
        // Longer than the server's delay of one second, so the late answer comes in while the
        // event loop is running.
        QTest::qWait(1800);
        QVERIFY(m_boxes.isEmpty());
        QVERIFY(m_dialogs.isEmpty());
    }
};

// Widgets need a QApplication, which the guiless variant does not create.
QTEST_MAIN(TestUpdateDialog)
#include "test_update_dialog.moc"
