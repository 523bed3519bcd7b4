// The window's own bookkeeping: the connection label and the status bar,
// the empty pane, the server's context menu, export and import of the
// configuration, the start-up update check, check boxes and small windows.
#include "config/config_manager.h"
#include "support/server_fixture.h"
#include "ui/docker/container_list.h"
#include "ui/docker/docker_panel.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/servers/server_panel.h"
#include "ui/servers/server_tree.h"
#include "ui/settings_dialog.h"
#include "ui/update/update_dialog.h"
#include "ui/wireguard/wireguard_panel.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

namespace {

// Drives a real MainWindow through its panels and compares the label, the status bar, the dialogs
// and the configuration files with exact texts and bytes. init makes a fresh window on an emptied
// configuration folder before every test function and data row, and cleanup destroys it again.
// Message boxes and file dialogs are replaced by handlers that record into m_boxes and reply from
// m_answer and m_file_answer, so a test sets its answers before the action and reads the boxes
// after it. Connecting and listing finish later and are awaited with the QTRY macros;
// disconnecting is compared at once.
QStringList bak_files(const QString& dir) {
    return QDir(dir).entryList({QStringLiteral("*.bak")}, QDir::Files, QDir::Name);
}

} // namespace

class TestWindowItems : public QObject {
    Q_OBJECT

private:
    // Lives for the whole run, so the tools installed in initTestCase serve every test; init
    // removes only the configuration folder below its home.
    ServerFixture m_fixture;
    // Boxes recorded since init, oldest first. A test that counts them after an earlier question
    // has to clear the list itself.
    QList<message_box::Shown> m_boxes;
    // The reply to every box until a test changes it. Yes lets removal and import go ahead without
    // further setup.
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    QString m_file_answer; // what the file dialogs answer
    std::unique_ptr<MainWindow> m_window;

    ServerConfig server(const QString& name, int port = 0) const {
        return m_fixture.server_config(name, port);
    }

    // Looked up through m_window at each call, so it follows when a test replaces the window; a
    // reference kept across the replacement would dangle.
    ServerPanel& pane() const { return *m_window->server_panel; }
    QString label() const { return m_window->connection_status_label->text(); }
    // Compares only the end of the text, so whatever stands before the words does not matter.
    // Callers dereference the result at once, so the ending must belong to an existing action.
    QAction* toolbar_action(const QString& ending) const {
        for (QAction* action : m_window->findChild<QToolBar*>()->actions()) {
            if (action->text().endsWith(ending))
                return action;
        }
        return nullptr;
    }

private slots:
    void initTestCase() {
        m_fixture.tools->install("docker");
        m_fixture.tools->install("wg");
        // The handlers are set once for the run and read the members when they are called, so a
        // new m_answer or m_file_answer counts from the next dialog on.
        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return m_answer;
        });
        // Saving and opening answer with the same path, which lets the round trip import the very
        // file it exported.
        message_box::set_save_file_handler([this](const QString&) { return m_file_answer; });
        message_box::set_open_file_handler([this](const QString&) { return m_file_answer; });
    }

    void init() {
        m_boxes.clear();
        m_answer = QMessageBox::Yes;
        m_file_answer.clear();
        // The folder goes first and the update check is turned off next, both before the window is
        // made, because the window reads that setting while it is being constructed.
        QDir(m_fixture.home.path() + "/.config").removeRecursively();
        turn_off_startup_update_check();
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
    }

    void cleanup() {
        // Destroyed here rather than by the next init, which would otherwise delete the
        // configuration folder under a living window.
        m_window.reset();
        m_fixture.server.print_log_if_failed();
    }

    // The permanent label tells the selected server's state as it is.
    void connectionLabelFollowsTheSelectedServer() {
        QCOMPARE(label(), QStringLiteral("Kein Server ausgewählt"));
        pane().add_server(server("eins"));
        pane().add_server(server("kaputt", 1));
        pane().server_list->setCurrentItem(pane().server_list->topLevelItem(0));
        QCOMPARE(label(), QStringLiteral("Nicht verbunden"));
        // Connecting runs on in the event loop, so the label is polled. The disconnect further
        // down must have reached the label by the time its call returns.
        pane()._toggle_connection();
        QTRY_COMPARE(label(), QStringLiteral("Verbunden: eins"));
        // "eins" is still connected here; the label has to speak for the selected "kaputt" and
        // change back with the selection.
        pane().server_list->setCurrentItem(pane().server_list->topLevelItem(1));
        QCOMPARE(label(), QStringLiteral("Nicht verbunden"));
        pane().server_list->setCurrentItem(pane().server_list->topLevelItem(0));
        QCOMPARE(label(), QStringLiteral("Verbunden: eins"));
        m_window->_disconnect_all_servers();
        QCOMPARE(label(), QStringLiteral("Nicht verbunden"));
        // A connect that the user did not start from the selection shows too.
        pane().connect_all();
        QTRY_COMPARE(label(), QStringLiteral("Verbunden: eins"));
        QTRY_VERIFY(m_window->docker_panel->ssh_manager); // and the views show it
    }

    // While the next server's first listing is on its way, the views show
    // none of the server before: an action would take its rows for the
    // next one's.
    void switchingServersShowsNoOtherServersRows() {
        // One line of JSON is one container, hence the single row awaited below.
        m_fixture.tools->respond(
            "docker", "ps",
            "{\"ID\":\"c1\",\"Names\":\"web\",\"State\":\"running\",\"Status\":\"Up\"}\n");
        pane().add_server(server("eins"));
        pane().add_server(server("zwei"));
        pane().connect_all();
        QTRY_VERIFY(m_window->connection_pool.get_connection("zwei")->is_connected());
        QTRY_VERIFY(m_window->connection_pool.get_connection("eins")->is_connected());
        pane().server_list->setCurrentItem(pane().server_list->topLevelItem(0));
        QTRY_COMPARE(m_window->docker_panel->container_table->topLevelItemCount(), 1);
        // The first listing must be over before the answer is replaced, or it could pick up the
        // slow empty one meant for "zwei".
        QTRY_VERIFY(!m_window->docker_panel->loading());
        m_fixture.tools->respond("docker", "ps", "", "", 0, 1.5); // a slow first listing
        pane().server_list->setCurrentItem(pane().server_list->topLevelItem(1));
        // Compared without waiting: the old row has to go with the selection itself, not when the
        // delayed listing arrives.
        QCOMPARE(m_window->docker_panel->container_table->topLevelItemCount(), 0);
        QCOMPARE(m_window->wireguard_panel->interface_table->rowCount(), 0);
        // Lets the slow listing finish before cleanup destroys the window.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->docker_panel->loading(), 5000);
    }

    // A long message stops where the label begins; its whole text stays
    // available as the tool tip.
    void longMessageIsCutBeforeTheLabel() {
        m_window->resize(800, 600);
        m_window->show();
        // The label's position is measured below, and the layout is settled only once the window
        // is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // 41 characters and twelve times 45 make 581, far more than fits beside the label in a
        // window 800 pixels wide.
        const QString text =
            QStringLiteral("Verbunden: 1/40 Server – fehlgeschlagen: ") +
            QStringLiteral("server-mit-langem-namen: Zeitüberschreitung; ").repeated(12);
        m_window->_show_message(text, 0);
        const QString shown = m_window->statusbar->currentMessage();
        // The cut is marked with the single ellipsis character, not with three dots.
        QVERIFY(shown.endsWith(QChar(0x2026)));
        // Right edge of the drawn text: its width in the bar's own font plus an offset of 6
        // pixels. It has to stay strictly left of the label.
        const int end = m_window->statusbar->fontMetrics().horizontalAdvance(shown) + 6;
        QVERIFY2(end < m_window->connection_status_label->geometry().left(),
                 qPrintable(QStringLiteral("%1 ≥ %2").arg(end).arg(
                     m_window->connection_status_label->geometry().left())));
        QCOMPARE(m_window->statusbar->toolTip(), text);
        // status_text() gives the uncut message, so other tests can compare whole texts whatever
        // the window's width.
        QCOMPARE(m_window->status_text(), text);
        // A message that fits must also clear the tool tip, or the long text before it would
        // linger there.
        m_window->_show_message(QStringLiteral("kurz"), 0);
        QCOMPARE(m_window->statusbar->currentMessage(), QStringLiteral("kurz"));
        QCOMPARE(m_window->statusbar->toolTip(), QString());
    }

    void emptyPaneSaysWhatToDo() {
        // isVisible() is false for every child of a window that is not shown, so without this the
        // first check would fail even with the hint in place.
        m_window->show();
        QVERIFY(pane().empty_hint->isVisible());
        QCOMPARE(
            pane().empty_hint->text(),
            QStringLiteral("Noch keine Server: ➕ hinzufügen oder aus ~/.ssh/config importieren"));
        QVERIFY(!pane().connect_btn->isEnabled());
        QVERIFY(!pane().remove_btn->isEnabled());
        // These two depend on there being servers at all, while the pane's connect and remove
        // buttons depend on a selection. That is why adding "eins" enables the first kind but not
        // yet the second.
        QVERIFY(!toolbar_action("Alle verbinden")->isEnabled());
        QVERIFY(!toolbar_action("Alle trennen")->isEnabled());

        pane().add_server(server("eins"));
        QVERIFY(!pane().empty_hint->isVisible());
        QVERIFY(toolbar_action("Alle verbinden")->isEnabled());
        QVERIFY(!pane().connect_btn->isEnabled()); // nothing selected yet
        pane().server_list->setCurrentItem(pane().server_list->topLevelItem(0));
        QVERIFY(pane().connect_btn->isEnabled());
        QVERIFY(pane().remove_btn->isEnabled());

        pane()._remove_selected_server(); // answered Yes
        QVERIFY(pane().empty_hint->isVisible());
        QVERIFY(!toolbar_action("Alle verbinden")->isEnabled());
        QVERIFY(!pane().remove_btn->isEnabled());
    }

    void contextMenuOffersWhatApplies() {
        m_window->show();
        pane().add_server(server("eins"));
        QTreeWidget* list = pane().server_list;
        const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();
        // The menu is built anew at each call and dies with the expression, so the text returned
        // reflects the connection's state at that moment.
        auto first_entry = [&] {
            return pane()._context_menu_at(at)->actions().value(0)->text();
        };
        QCOMPARE(first_entry(), QStringLiteral("Verbinden"));
        pane()._context_menu_at(at)->actions().value(0)->trigger();
        QTRY_COMPARE(label(), QStringLiteral("Verbunden: eins"));
        QCOMPARE(first_entry(), QStringLiteral("Trennen"));
        pane()._context_menu_at(at)->actions().value(0)->trigger();
        QCOMPARE(label(), QStringLiteral("Nicht verbunden"));
        QVERIFY(!m_window->connection_pool.get_connection("eins")->is_connected());
        QCOMPARE(first_entry(), QStringLiteral("Verbinden"));
    }

    // Export, change, import the export again: what was exported comes back,
    // the pane shows it, and the files it replaced are kept beside them.
    void exportImportRoundTrip() {
        ConfigManager& store = *m_window->config_manager;
        ServerConfig one = server("eins");
        one.key_passphrase = QStringLiteral("geheim"); // memory only
        pane().add_server(one);
        pane().add_server(server("zwei"));
        // Taken with both servers present. The import must later reproduce exactly these bytes,
        // not merely an equivalent list.
        const QByteArray servers_before = read_file_bytes(store.servers_file);

        m_file_answer = m_fixture.home.path() + "/export.json";
        m_window->_export_config();
        QVERIFY(m_boxes.isEmpty());
        const QByteArray exported = read_file_bytes(m_file_answer);
        QVERIFY(exported.contains("\"name\": \"zwei\""));
        // The passphrase was set on the server before it was added, so this shows that it does not
        // leak into the exported file.
        QVERIFY(!exported.contains("geheim"));
        QCOMPARE(m_window->status_text(), "Konfiguration exportiert: " + m_file_answer);

        pane().server_list->setCurrentItem(pane().server_list->topLevelItem(1));
        pane()._remove_selected_server();
        // The state the import is about to replace: one server and the present settings. The two
        // copies are compared with these bytes.
        const QByteArray servers_one = read_file_bytes(store.servers_file);
        const QByteArray settings_now = read_file_bytes(store.app_config_file);
        // Removing "zwei" asked a question that was recorded too; without clearing, the import's
        // box would not be the first.
        m_boxes.clear();

        m_window->_import_config();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].kind, message_box::Kind::Question);
        // The question names both counts: 2 servers in the file against the 1 left after the
        // removal.
        QVERIFY2(m_boxes[0].text.contains("2 Server, die die jetzigen 1 ersetzen"),
                 qPrintable(m_boxes[0].text));
        QCOMPARE(read_file_bytes(store.servers_file), servers_before);
        QCOMPARE(pane()._servers.size(), size_t(2));
        QCOMPARE(pane().server_list->topLevelItemCount(), 2);
        // The import rebuilds the list without a selection, so the label falls back to its text
        // for no server.
        QCOMPARE(pane().selected_name(), QString());
        QCOMPARE(label(), QStringLiteral("Kein Server ausgewählt"));
        QVERIFY(m_window->connection_pool.get_connection("zwei"));

        const QStringList copies = bak_files(store.config_dir);
        QCOMPARE(copies.size(), 2);
        for (const QString& copy : copies) {
            // Told apart by the start of the name; what is not a copy of servers.json must be the
            // settings file.
            const QByteArray expected =
                copy.startsWith("servers.json.") ? servers_one : settings_now;
            QCOMPARE(read_file_bytes(store.config_dir + "/" + copy), expected);
        }
    }

    // A file that is no export, or an import the user declines, changes
    // nothing and leaves no copies.
    void importThatChangesNothing_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("declined");
        // Fragment the error text must contain. It stays empty for the declined row, where no
        // error is shown.
        QTest::addColumn<QString>("says");
        QTest::newRow("not json") << QByteArray("nope") << false << "kein gültiges JSON";
        QTest::newRow("array") << QByteArray("[1]") << false << "kein JSON-Objekt";
        QTest::newRow("other object")
            << QByteArray("{\"servers_x\": []}") << false << "kein Konfigurationsexport";
        QTest::newRow("bad settings") << QByteArray("{\"servers\": [], \"app_config\": 3}") << false
                                      << "\"app_config\" ist kein Objekt";
        QTest::newRow("bad server") << QByteArray("{\"servers\": [1]}") << false << "kein Objekt";
        // A valid export with no servers: it gets as far as the question, and if No were ignored,
        // "eins" would vanish from the list.
        QTest::newRow("declined") << QByteArray("{\"servers\": []}") << true << "";
    }

    void importThatChangesNothing() {
        QFETCH(QByteArray, content);
        QFETCH(bool, declined);
        QFETCH(QString, says);
        pane().add_server(server("eins"));
        ConfigManager& store = *m_window->config_manager;
        const QByteArray servers = read_file_bytes(store.servers_file);
        const QByteArray settings = read_file_bytes(store.app_config_file);
        m_file_answer = m_fixture.home.path() + "/import.json";
        write_file_bytes(m_file_answer, content);
        m_answer = declined ? QMessageBox::No : QMessageBox::Yes;

        m_window->_import_config();
        // One box in either case: the error for a bad file, or the question that is answered No.
        QCOMPARE(m_boxes.size(), 1);
        if (!declined) {
            QCOMPARE(m_boxes[0].kind, message_box::Kind::Critical);
            QCOMPARE(m_boxes[0].title, QStringLiteral("Import fehlgeschlagen"));
            QVERIFY2(m_boxes[0].text.contains(says), qPrintable(m_boxes[0].text));
            QVERIFY(m_boxes[0].text.endsWith("Es wurde nichts geändert."));
        }
        QCOMPARE(read_file_bytes(store.servers_file), servers);
        QCOMPARE(read_file_bytes(store.app_config_file), settings);
        QCOMPARE(bak_files(store.config_dir), QStringList());
        QCOMPARE(pane().server_list->topLevelItemCount(), 1);
    }

    // On by default (and then not written), off when the user says so; the
    // window looks for updates at start-up only when it is on.
    void startupUpdateCheckSetting() {
        const ConfigManager store; // the window's folder; outlives the windows made here
        QVERIFY(!m_window->update_checker->_startup_timer); // the tests turned it off
        // Saving the defaults replaces the setting init had turned off; a missing entry therefore
        // has to count as on.
        store.save_app_config(AppConfig());
        QVERIFY(!read_file_bytes(store.app_config_file).contains("check_updates"));
        // The new window is constructed before the assignment destroys the old one, so for a
        // moment both exist.
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
        QVERIFY(m_window->update_checker->_startup_timer);

        SettingsDialog dialog(store.load_app_config());
        QVERIFY(dialog.update_check->isChecked());
        QCOMPARE(dialog.update_check->text(), QStringLiteral("Beim Start nach Updates suchen"));
        dialog.update_check->setChecked(false);
        store.save_app_config(dialog.config());
        // Checks the exact end of the file, so the order of the keys and the indentation by two
        // spaces count too.
        QVERIFY(read_file_bytes(store.app_config_file)
                    .endsWith("\"log_level\": \"INFO\",\n  \"check_updates_on_start\": false\n}"));
        QCOMPARE(store.load_app_config().check_updates_on_start, false);
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
        QVERIFY(!m_window->update_checker->_startup_timer);
    }

    // A ticked box shows a tick, not only a coloured square.
    void checkedBoxShowsATick() {
        QWidget host;
        // The box takes the window's style sheet through its host, so it is painted as in the
        // window without being shown.
        host.setStyleSheet(m_window->styleSheet());
        auto* box = new QCheckBox(QStringLiteral("x"), &host);
        host.resize(60, 30);
        // Counts nearly white pixels in the leftmost 22 columns, so that what is drawn further
        // right does not count.
        auto white = [&] {
            const QImage image = box->grab().toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < 22 && x < image.width(); ++x)
                    count += qGray(image.pixel(x, y)) > 230;
            return count;
        };
        box->setChecked(false);
        const int unticked = white();
        box->setChecked(true);
        const int ticked = white();
        // The unticked count is the baseline for pixels that are bright anyway: with 5 unticked,
        // 17 pass and 16 fail.
        QVERIFY2(ticked >= unticked + 12,
                 qPrintable(QStringLiteral("%1 vs %2").arg(ticked).arg(unticked)));
    }

    // At the smallest size offered every button shows its whole text.
    void smallWindowKeepsControlsWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("1366x768") << QSize(1366, 768);
    }

    void smallWindowKeepsControlsWhole() {
        QFETCH(QSize, size);
        pane().add_server(server("eins"));
        m_window->resize(size);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // A layout whose minimum is larger would have forced the window to grow, so this also
        // proves that the contents fit the size.
        QCOMPARE(m_window->size(), size);
        // The longest text the autostart button takes.
        m_window->wireguard_panel->autostart_btn->setText(QStringLiteral("⚙️ Autostart: aus"));
        QStringList clipped;
        for (int tab = 0; tab < m_window->tab_widget->count(); ++tab) {
            // Buttons on a tab in the background are not visible and would be skipped, so each tab
            // is brought to the front and its layout processed first.
            m_window->tab_widget->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            for (QAbstractButton* button : m_window->findChildren<QAbstractButton*>()) {
                if (!button->isVisible() || button->text().isEmpty())
                    continue;
                // What the style sheet gives the text and its padding.
                const int needed = button->sizeHint().width();
                // A button 100 wide that needs 120 is noted as "(100 < 120)"; equal widths pass.
                // Collecting them lets one failure name every clipped button.
                if (needed > button->width())
                    clipped << QStringLiteral("%1 (%2 < %3)")
                                   .arg(button->text())
                                   .arg(button->width())
                                   .arg(needed);
            }
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(", ")));
    }
};

// Makes the QApplication that widgets need and runs the slots. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestWindowItems)
#include "test_window_items.moc"
