// The main window: its layout, texts and style, the settings dialog, and
// the server list (add, edit, remove, import, broken files). Connecting is
// in test_window_connect.
#include "support/main_window_fixture.h"
#include "ui/docker/docker_panel.h"
#include "ui/servers/server_dialog.h"
#include "ui/servers/ssh_import_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/styles.h"
#include "ui/translations.h"
#include "ui/wireguard/wireguard_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>

#include <cmath>

// Drives a real main window through its widgets and its config manager, and checks both what is
// shown and what is stored. The fixture base builds the window; tests set m_dialog to act on a
// dialog in the user's place, set m_answer for questions, and read the message boxes that came up
// from m_boxes. Server tests therefore compare items(), the list on screen, with saved_names(),
// the names loaded back, because the two may differ in order and number. Two tests drop the
// window, write a server file and build a new window, since loading at start is what they check.
class TestMainWindow : public QObject, protected MainWindowFixture {
    Q_OBJECT

private:
    // Loads the list afresh through the config manager instead of reading the tree, so a change
    // that reached only the screen shows up as a difference from items().
    QStringList saved_names() const {
        QStringList out;
        for (const ServerConfig& s : m_window->config_manager->load_servers())
            out << s.name;
        return out;
    }

private slots:
    // Qt Test calls initTestCase once before the first test, and init and cleanup around each
    // test, so what a test leaves in its window is not meant for the next one.
    void initTestCase() { start(); }
    void init() { before_each(); }
    void cleanup() { after_each(); }

    void layoutAndTexts() {
        MainWindow& w = *m_window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Kelvane - Linux Server Management"));
        QCOMPARE(w.minimumSize(), QSize(800, 560));
        QCOMPARE(w.styleSheet(), get_stylesheet() + get_stylesheet_additions());
        QCOMPARE(w.tab_widget->tabText(0), QStringLiteral("🐳 Docker"));
        QCOMPARE(w.tab_widget->tabText(1), QStringLiteral("🔒 Wireguard"));
        QCOMPARE(w.connection_status_label->text(), QStringLiteral("Kein Server ausgewählt"));
        QCOMPARE(w.server_panel->minimumWidth(), 250);
        QCOMPARE(w.server_panel->maximumWidth(), 400);
        // Without a name, findChild returns the first tool bar it meets.
        QToolBar* toolbar = w.findChild<QToolBar*>();
        QStringList texts;
        // Separators become "|", so one comparison covers the texts, their order and the grouping.
        for (QAction* a : toolbar->actions())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        // The parentheses around the list keep its commas from splitting the macro's arguments.
        // The escaped code points include a variation selector and a zero-width joiner, which
        // would be invisible if typed directly.
        QCOMPARE(texts, (QStringList{"⟳ Aktualisieren", "|", "🔗 Alle verbinden",
                                     QString::fromUtf8("\u26D3\uFE0F\u200D\U0001F4A5 Alle trennen"),
                                     "|", QString::fromUtf8("\U0001F5A5\uFE0F Terminal")}));
        QCOMPARE(toolbar->windowTitle(), QStringLiteral("Hauptwerkzeuge"));
        QVERIFY(!toolbar->isMovable());
        QCOMPARE(w.server_panel->connect_btn->text(), QStringLiteral("🔗 Verbinden"));
    }

    void styleSheetHasItsRules() {
        const QString sheet = get_stylesheet();
        // The pattern matches comments with no star inside. The count is exact, so adding or
        // removing a commented section in the sheet means changing it here.
        QCOMPARE(sheet.count(QRegularExpression(QStringLiteral("/\\*[^*]+\\*/"))), 16);
        QString without_comments = sheet;
        without_comments.remove(QRegularExpression(QStringLiteral("/\\*[^*]+\\*/")));
        // Counts opening braces, one for each rule. Comments are taken out first so that a brace
        // inside one cannot shift the number.
        QCOMPARE(without_comments.count(QLatin1Char('{')), 52);
        // \s* lets line breaks and indentation vary, but the declarations, their values and their
        // order must match, with nothing else in the rule.
        QVERIFY(sheet.contains(QRegularExpression(QStringLiteral(
            "QPushButton:disabled \\{\\s*background-color: #404040;\\s*color: #808080;\\s*\\}"))));
        QVERIFY(sheet.contains(QRegularExpression(QStringLiteral(
            "QTabBar::tab:selected \\{\\s*background-color: #1e1e1e;\\s*border-bottom: 2px solid #007acc;\\s*\\}"))));
        QVERIFY(sheet.contains(QRegularExpression(
            QStringLiteral("QMessageBox QPushButton \\{\\s*min-width: 80px;\\s*\\}"))));
        // A message box inside the window takes the dark ground and wide buttons.
        m_window->show();
        // The window is the parent because a Qt style sheet reaches a widget's descendants; a box
        // without a parent would not get the window's sheet.
        QMessageBox box(QMessageBox::Critical, "t", "x", QMessageBox::Ok, m_window.get());
        box.show();
        QCOMPARE(box.palette().color(QPalette::Window).name(), QStringLiteral("#252526"));
        QVERIFY(box.button(QMessageBox::Ok)->width() >= 80);
    }

    void standardButtonsAreGerman() {
        // Installed before the box is built, so its standard buttons can take the German texts
        // when they are created.
        QVERIFY(install_german_qt_texts(*QCoreApplication::instance()));
        QMessageBox box(QMessageBox::Question, "t", "x",
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // Button texts may hold "&" as the shortcut marker, which is removed so that only the word
        // is compared.
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QStringLiteral("Ja"));
        QCOMPARE(box.button(QMessageBox::No)->text().remove('&'), QStringLiteral("Nein"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text().remove('&'), QStringLiteral("Abbrechen"));
    }

    // Datei → Einstellungen…: OK without a change leaves config.json byte for
    // byte; a change is written and takes effect at once.
    void settingsDialogRoundTrip() {
        const QString file = m_window->config_manager->app_config_file;
        // The level is lower case here while the dialog shows "INFO", so the byte comparison also
        // catches a save that writes the shown spelling back.
        const QByteArray before = "{\n  \"theme\": \"dark\",\n  \"auto_connect\": false,\n  "
                                  "\"refresh_interval\": 30,\n  \"log_level\": \"info\"\n}";
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
        f.close();
        m_dialog = [](QDialog& d) {
            // Casting to a reference throws if another kind of dialog opens, so the wrong dialog
            // cannot go unnoticed.
            auto& dialog = dynamic_cast<SettingsDialog&>(d);
            // A ticked box would contradict the file just written; 0 is QDialog::Rejected, any
            // other state confirms with OK.
            return dialog.auto_connect_check->isChecked() ? 0 : int(QDialog::Accepted);
        };
        m_window->_show_settings();
        QCOMPARE(read(file), before);

        // No valid interval, so the comparison below fails if the hook never ran.
        int shown_interval = -1;
        QString shown_level;
        m_dialog = [&](QDialog& d) {
            auto& dialog = dynamic_cast<SettingsDialog&>(d);
            shown_interval = dialog.refresh_spin->value();
            shown_level = dialog.log_level_combo->currentText();
            dialog.auto_connect_check->setChecked(true);
            dialog.refresh_spin->setValue(0);
            return int(QDialog::Accepted);
        };
        m_window->_show_settings();
        QCOMPARE(shown_interval, 30);
        QCOMPARE(shown_level, QStringLiteral("INFO"));
        // Just the two edited values differ: key order, indentation and the lower-case "info" are
        // as before.
        QCOMPARE(read(file), QByteArray("{\n  \"theme\": \"dark\",\n  \"auto_connect\": true,\n  "
                                        "\"refresh_interval\": 0,\n  \"log_level\": \"info\"\n}"));
        // Interval 0 means no automatic refresh. The timer has to be stopped, as a running QTimer
        // with interval 0 fires on every pass of the event loop.
        QVERIFY(!m_window->refresh_timer->isActive());
    }

    // Text the theme's style sheet leaves unstyled is drawn from the palette:
    // at least 4.5:1 against the ground it stands on.
    void contrastOfUnstyledText() {
        // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted,
        // with green counting most. Black gives 0 and white 1.
        auto luminance = [](const QColor& c) {
            auto channel = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
                   0.0722 * channel(c.blueF());
        };
        auto contrast = [&](const QColor& a, const QColor& b) {
            const double x = luminance(a), y = luminance(b);
            // The lighter colour goes on top, so the order of the arguments does not matter.
            // Adding 0.05 keeps the divisor above zero for black; results run from 1 to 21.
            return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
        };
        const QPalette p = QApplication::palette();
        const QColor ground("#252526");
        QVERIFY(contrast(p.color(QPalette::Link), ground) >= 4.5);
        QVERIFY(contrast(p.color(QPalette::Text), p.color(QPalette::Base)) >= 4.5);
        QVERIFY(contrast(p.color(QPalette::WindowText), p.color(QPalette::Window)) >= 4.5);
        // A narrow pass: #007acc has a luminance of about 0.183, so the ratio is 1.05 / 0.233,
        // about 4.51. A slightly lighter blue would fail.
        QVERIFY(contrast(QColor("#ffffff"), QColor("#007acc")) >= 4.5); // status bar label
        // Ties the calculation above to the real sheet: the label must be white there. The match
        // includes the line break and the four spaces.
        QVERIFY(get_stylesheet_additions().contains("QStatusBar QLabel {\n    color: #ffffff;"));
    }

    // A server list that cannot be written is said, not only logged.
    void failedSaveIsShown() {
        const QString dir = m_window->config_manager->config_dir;
        QVERIFY(QDir(dir).removeRecursively());
        // A plain file at the folder's path makes saving fail even for root, whom missing write
        // permission would not stop.
        write_file_bytes(dir, "not a folder"); // where the folder was
        m_window->server_panel->add_server(server("eins"));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Speichern fehlgeschlagen"));
        QVERIFY(m_boxes[0].text.startsWith("Die Serverliste konnte nicht gespeichert werden:\n"));
        QCOMPARE(items(), QStringList{"⚪ eins"}); // still shown for this session
        // Frees the path again. The check also shows that the failed save left the file in place,
        // since remove() returns false when nothing is there.
        QVERIFY(QFile::remove(dir));
    }

    // Takes one server through its whole life. The steps build on each other: each expected list
    // starts from the rows and records the step before left behind.
    void addEditRemove() {
        m_dialog = [this](QDialog& d) {
            auto& dialog = dynamic_cast<ServerDialog&>(d);
            // The spaces around the name must be gone in both the list and the stored record.
            dialog.name_edit->setText("  Neu  ");
            // Host, port and key belong to the fixture's test server, because this entry is really
            // connected further down.
            dialog.host_edit->setText(m_fixture.server.host());
            dialog.port_spin->setValue(m_fixture.server.port());
            dialog.key_path_edit->setText(m_fixture.key_path);
            dialog.use_agent_check->setChecked(false);
            // _save() decides whether the input is accepted; result() hands that decision on as
            // the dialog's outcome.
            dialog._save();
            return dialog.result();
        };
        m_window->server_panel->add_server_dialog();
        QCOMPARE(items(), QStringList{"⚪ Neu"});
        QCOMPARE(saved_names(), QStringList{"Neu"});
        m_window->server_panel->add_server(server("andere"));

        // Rename: the item keeps its row, the record moves to the end.
        select(0);
        m_window->server_panel->_toggle_connection();
        // Fetched before the rename, as the pool has no entry under the old name afterwards. It is
        // needed to check that the old link was closed.
        auto old_connection = m_window->connection_pool.get_connection("Neu");
        // Connecting takes time, so this keeps the event loop running and retries until the
        // connection stands or the time limit is reached.
        QTRY_VERIFY(old_connection->is_connected());
        QString shown_name;
        m_dialog = [&shown_name](QDialog& d) {
            auto& dialog = dynamic_cast<ServerDialog&>(d);
            shown_name = dialog.name_edit->text();
            dialog.name_edit->setText("Umbenannt");
            dialog._save();
            return dialog.result();
        };
        m_window->server_panel->_edit_server(m_window->server_panel->server_list->topLevelItem(0));
        QCOMPARE(shown_name, QStringLiteral("Neu"));
        // The two orders differ on purpose: the row stays first on screen, while the stored list
        // and the pool have the renamed server last.
        QCOMPARE(items(), (QStringList{"⚪ Umbenannt", "⚪ andere"}));
        QCOMPARE(saved_names(), (QStringList{"andere", "Umbenannt"}));
        QVERIFY(!old_connection->is_connected());
        QVERIFY(!m_window->connection_pool.get_connection("Neu"));
        QCOMPARE(m_window->connection_pool.servers(), (QStringList{"andere", "Umbenannt"}));

        // Rename onto another server's name: refused, nothing changes.
        m_dialog = [](QDialog& d) {
            auto& dialog = dynamic_cast<ServerDialog&>(d);
            dialog.name_edit->setText("andere");
            // The port is changed along with the name, so a refused edit that was still partly
            // applied could be noticed.
            dialog.port_spin->setValue(2222);
            dialog._save();
            return dialog.result();
        };
        m_window->server_panel->_edit_server(m_window->server_panel->server_list->topLevelItem(0));
        QCOMPARE(m_boxes.last().text,
                 QStringLiteral("Ein Server mit diesem Namen existiert bereits."));
        QCOMPARE(items(), (QStringList{"⚪ Umbenannt", "⚪ andere"}));
        QCOMPARE(saved_names(), (QStringList{"andere", "Umbenannt"}));
        // Index 0 in the stored order is "andere", the server whose name was asked for. It would
        // hold 2222 if the edit had been written over it.
        QCOMPARE(m_window->config_manager->load_servers().value(0).port, m_fixture.server.port());

        // Remove asks first; No keeps everything.
        select(0);
        m_answer = QMessageBox::No;
        m_window->server_panel->_remove_selected_server();
        QCOMPARE(m_boxes.last().title, QStringLiteral("Server entfernen"));
        QCOMPARE(m_boxes.last().text, QStringLiteral("Server 'Umbenannt' wirklich entfernen?"));
        QCOMPARE(items().size(), 2);
        m_answer = QMessageBox::Yes;
        // No new select() is needed: after the No the row is still there and still selected.
        m_window->server_panel->_remove_selected_server();
        QCOMPARE(items(), QStringList{"⚪ andere"});
        QCOMPARE(saved_names(), QStringList{"andere"});
    }

    void duplicateNamesFromFile() {
        // The window made by init() goes first, so that it is not alive while the file is replaced
        // beneath it.
        m_window.reset();
        // Used just to learn the path of the server file.
        ConfigManager store;
        QFile f(store.servers_file);
        f.open(QIODevice::WriteOnly);
        f.write(
            "{\"servers\": [{\"name\": \"a\", \"host\": \"h1\"}, {\"name\": \"b\", \"host\": \"x\"},"
            " {\"name\": \"a\", \"host\": \"h2\"}]}");
        f.close();
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
        QCOMPARE(items(), (QStringList{"⚪ a", "⚪ b", "⚪ a"}));
        // The list shows a row for each record, but the pool is keyed by name: three records give
        // two connections, and the later "a" with host h2 wins.
        QCOMPARE(m_window->connection_pool.servers(), (QStringList{"a", "b"}));
        QCOMPARE(m_window->connection_pool.get_connection("a")->config.host, QStringLiteral("h2"));
        m_window->server_panel->add_server(server("c"));
        // Saving writes one record for each name, so the twin is gone from the file while both
        // rows are still on screen.
        QCOMPARE(saved_names(), (QStringList{"a", "b", "c"}));

        // Removing one of the twins drops the name; the other item stays, and
        // removing it ends after the pool step and saves nothing.
        select(0);
        m_window->server_panel->_remove_selected_server();
        QCOMPARE(items(), (QStringList{"⚪ b", "⚪ a", "⚪ c"}));
        QCOMPARE(saved_names(), (QStringList{"b", "c"}));
        // Row 1 is now the remaining "a", whose name neither the pool nor the file knows any more.
        select(1);
        m_window->server_panel->_remove_selected_server();
        QCOMPARE(items(), (QStringList{"⚪ b", "⚪ a", "⚪ c"}));
        QCOMPARE(saved_names(), (QStringList{"b", "c"}));
    }

    void brokenServersFileOnStart() {
        m_window.reset();
        ConfigManager store;
        QFile f(store.servers_file);
        f.open(QIODevice::WriteOnly);
        // Valid JSON with a number where a server object belongs, so the error comes from reading
        // the record and not from parsing. The window must still open, with an empty list.
        f.write("{\"servers\": [3]}");
        f.close();
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
        QVERIFY(m_window->status_text().startsWith("Fehler beim Laden der Server: "));
        QVERIFY(items().isEmpty());
    }

    // Hosts of ~/.ssh/config become servers; a taken name is shown, not added.
    void importFromSshConfig() {
        m_window->server_panel->add_server(server("web"));
        // Covers a taken name, a full entry, a pattern and a Match block. The pattern "*.internal"
        // names no single host and gets no row. The Match line is the eleventh, the number
        // expected in the note.
        write_file_bytes(m_fixture.home.ssh_dir() + "/config",
                         "Host web\n  HostName web.example.org\n"
                         "Host db\n  HostName 10.0.0.12\n  User postgres\n  Port 2222\n"
                         "  IdentityFile ~/.ssh/id_db\n  ProxyJump admin@bastion\n"
                         "Host *.internal\n  User ops\n"
                         "Match exec \"true\"\n  User x\n");
        QStringList shown;
        QString notes;
        QList<bool> import_enabled;
        m_dialog = [&](QDialog& dialog) -> int {
            auto& import = dynamic_cast<SshImportDialog&>(dialog);
            for (int r = 0; r < import.host_table->rowCount(); ++r)
                shown << import.host_table->item(r, 0)->text();
            notes = import.notes_label->text();
            import.set_checked(0, true); // taken: cannot be ticked
            // Read after trying to tick the taken row: with nothing ticked the button stays
            // disabled. Ticking "db" then enables it, which gives {false, true}.
            import_enabled << import.import_btn->isEnabled();
            import.set_checked(1, true);
            import_enabled << import.import_btn->isEnabled();
            return QDialog::Accepted;
        };
        m_window->_import_ssh_config();
        QCOMPARE(shown, (QStringList{"web (existiert bereits – übersprungen)", "db"}));
        QVERIFY2(notes.contains("Zeile 11: Match-Block übersprungen"), qPrintable(notes));
        QCOMPARE(import_enabled, (QList<bool>{false, true}));
        QCOMPARE(items(), (QStringList{"⚪ web", "⚪ db"}));
        // value(1) gives a default record if the import added nothing, so the comparisons fail
        // instead of an index running past the end.
        const ServerConfig db = m_window->config_manager->load_servers().value(1);
        QCOMPARE(db.host, QStringLiteral("10.0.0.12"));
        QCOMPARE(db.port, 2222);
        QCOMPARE(db.username, QStringLiteral("postgres"));
        // The "~" of the config file has to be expanded to the fixture's home folder.
        QCOMPARE(db.key_path, std::optional<QString>(m_fixture.home.ssh_dir() + "/id_db"));
        QCOMPARE(db.jump_host, QStringLiteral("admin@bastion"));
        QVERIFY(db.use_agent);
    }

    void contextMenu() {
        m_window->server_panel->add_server(server("eins"));
        // Shown first so that the tree is laid out and the row has a real position to click on.
        m_window->show();
        QTreeWidget* list = m_window->server_panel->server_list;
        auto menu = m_window->server_panel->_context_menu_at(
            list->visualItemRect(list->topLevelItem(0)).center());
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(texts, (QStringList{"Verbinden", "Überwachen",
                                     QString::fromUtf8("\U0001F5A5\uFE0F Terminal"), "|",
                                     "Bearbeiten...", "Entfernen"}));
        // Five pixels above the lower edge lies below the single row; empty space gives no menu.
        QVERIFY(
            !m_window->server_panel->_context_menu_at(QPoint(5, list->viewport()->height() - 5)));
    }

    // With KELVANE_SCREENSHOT set, saves the window with a connected server
    // and its containers (run under Xvfb for the README picture).
    void screenshot() {
        const QString path = qEnvironmentVariable("KELVANE_SCREENSHOT");
        // An ordinary test run ends here as skipped and writes no pictures.
        if (path.isEmpty())
            QSKIP("KELVANE_SCREENSHOT not set");
        QByteArray ps;
        const char* rows[][4] = {
            {"4f2c9a0b1d3e", "app-db-1", "running", "Up 3 days (healthy)"},
            {"9b8e7d6c5a4f", "web", "running", "Up 3 days"},
            {"1a2b3c4d5e6f", "worker", "exited", "Exited (1) 2 hours ago"},
            {"7f6e5d4c3b2a", "backup", "paused", "Up 5 hours (Paused)"},
            {"0c1d2e3f4a5b", "migrate", "created", "Created"},
        };
        // Images and ports are matched to the rows by index, so the three arrays and the loop's
        // count of 5 must change together.
        const char* images[] = {"postgres:16", "nginx:1.25-alpine", "app/worker:2.3",
                                "restic/restic:0.16", "app/migrate:2.3"};
        const char* ports[] = {"5432/tcp", "0.0.0.0:8080->80/tcp", "", "", ""};
        // Builds one JSON object per line. The first arg() fills %1 to %6 in one go and the second
        // fills %7 with the day, so the first row gets 2026-12-01 and the last 2026-12-05.
        for (int i = 0; i < 5; ++i)
            ps +=
                QStringLiteral(
                    "{\"ID\":\"%1\",\"Names\":\"%2\",\"Image\":\"%3\",\"State\":\"%4\",\"Status\":\"%5\",\"Ports\":\"%6\",\"CreatedAt\":\"2026-12-0%7 10:14:33 +0100 CET\"}\n")
                    .arg(rows[i][0], rows[i][1], images[i], rows[i][2], rows[i][3], ports[i])
                    .arg(i + 1)
                    .toUtf8();
        // Set before connecting, so the first container query already gets these rows.
        m_fixture.tools->respond("docker", "ps", ps);
        m_window->server_panel->add_server(server("Produktion"));
        m_window->server_panel->add_server(server("Staging", 1));
        select(0);
        m_window->server_panel->_toggle_connection();
        m_window->resize(1280, 800);
        m_window->show();
        QTRY_COMPARE(m_window->docker_panel->status_label->text(),
                     QStringLiteral("5 Container gefunden"));
        // The WireGuard queries must be finished too, or the picture could catch them half done.
        QTRY_VERIFY(m_window->wireguard_panel->_workers.isEmpty());
        // Keeps the event loop running so that pending layout and painting are done before the
        // grab.
        QTest::qWait(300);
        QVERIFY(m_window->grab().save(path));
        // The same window at a small size, a common laptop's and a large screen.
        for (const QSize size : {QSize(800, 600), QSize(1366, 768), QSize(1920, 1080)}) {
            // The sizes are not below the window's minimum of 800 x 560, so none is forced larger.
            m_window->resize(size);
            QTest::qWait(300);
            QString sized = path;
            // "shot.png" becomes "shot-800x600.png". The path must contain ".png": without it the
            // name stays the same and each size overwrites the picture before.
            sized.replace(QLatin1String(".png"),
                          QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height()));
            QVERIFY(m_window->grab().save(sized));
        }
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
