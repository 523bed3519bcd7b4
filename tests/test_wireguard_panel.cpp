/*
 * Tests WireguardPanel as a user sees it, in its labels, rows, buttons and boxes, against a test
 * server whose command-line tools give prepared answers. A test sets the answers, connects the
 * panel, spins the event loop until its workers and actions are done, and then compares the
 * widgets and the list of commands that reached the server. Message boxes and dialogs are answered
 * by handlers that record them, so no modal window stops the run. The SSH connection is shared by
 * the tests, whereas init gives each test, and each data row, a new panel and cleared records.
 */
#include "support/server_fixture.h"
#include "ui/message_box.h"
#include "ui/wireguard/traffic_chart.h"
#include "ui/wireguard/wireguard_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Reads a recorded output of wg from the test data folder. KELVANE_TEST_DATA must be a string
// literal, since the compiler joins it to the path. A missing file ends the program, as an empty
// answer would look like a server without tunnels.
QByteArray fixture(const QString& name) {
    QFile f(QStringLiteral(KELVANE_TEST_DATA "/wireguard/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return f.readAll();
}

// Flattens the peer tree into lines for one comparison: the top items as they are, their children
// indented as "  name=value". A child with an empty value still shows up, as "  Gesendet=".
QStringList tree_rows(QTreeWidget* tree) {
    QStringList rows;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        rows << top->text(0);
        for (int c = 0; c < top->childCount(); ++c)
            rows << "  " + top->child(c)->text(0) + "=" + top->child(c)->text(1);
    }
    return rows;
}

} // namespace

class TestWireguardPanel : public QObject {
    Q_OBJECT

private:
    // Destruction runs from the bottom up, so the panel goes first, then the connection it uses,
    // and the server fixture last. Keep m_panel below the other two.
    ServerFixture m_fixture;
    std::shared_ptr<SSHManager> m_ssh;
    // Filled by the answerer set in initTestCase, in the order the boxes appeared. Questions land
    // here as well as errors, which matters wherever a test counts the boxes.
    QList<message_box::Shown> m_boxes;
    QMessageBox::StandardButton m_answer = QMessageBox::Yes; // to questions
    QStringList m_dialogs;
    std::unique_ptr<WireguardPanel> m_panel;

    // One string for each recorded call, arguments joined by blanks. A command run through sudo
    // appears as one entry that starts with "sudo", for example "sudo wg-quick up wg0".
    QStringList calls() const {
        QStringList out;
        for (const QStringList& call : m_fixture.tools->calls())
            out << call.join(' ');
        return out;
    }

    // wg0 is up; configuration files exist for wg0 and wg1.
    void serve_standard_host() {
        // wg_show_wg0.txt as the dump (with the private keys hidden on the server) gives it
        m_fixture.tools->respond("wg", "show all", fixture("wg_dump_wg0.txt"));
        // wg1 is in this listing but not in the dump from wg, which is what makes it the inactive
        // tunnel of these tests.
        m_fixture.tools->respond("ls", "-1", "/etc/wireguard/wg0.conf\n/etc/wireguard/wg1.conf\n");
    }

    // Waits for two things, because the label can show the result while the worker is still in the
    // list, and a test that then counts workers or refreshes would start too early. An error text
    // does not end in "aktiv)", so a failed listing times out here. A failed wait leaves this
    // helper but not the test that called it.
    void load() {
        m_panel->set_connection(m_ssh);
        QTRY_VERIFY(m_panel->status_label->text().endsWith("aktiv)"));
        QTRY_VERIFY(m_panel->_workers.isEmpty());
    }

    // Looks the row up by name so that tests do not depend on the sort order of the table. An
    // unknown name gives -1.
    int row_of(const QString& name) const {
        for (int r = 0; r < m_panel->interface_table->rowCount(); ++r)
            if (m_panel->interface_table->item(r, 0)->text() == name)
                return r;
        return -1;
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"wg", "wg-quick", "systemctl", "ls", "cat"})
            m_fixture.tools->install(tool);
        m_ssh = m_fixture.connect();
        // Stands in for the user. A question gets whatever m_answer holds at that moment, so a
        // test may change it between two actions; the other kinds of box are confirmed with Ok.
        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return box.kind == message_box::Kind::Question ? m_answer : QMessageBox::Ok;
        });
        message_box::set_dialog_handler([this](QDialog& dialog) {
            // The cast is to a reference, so a dialog of another type throws std::bad_cast instead
            // of being accepted unnoticed. Title and text are stored with a bar between them.
            auto& config = dynamic_cast<ConfigDialog&>(dialog);
            m_dialogs << dialog.windowTitle() + "|" + config.config_text->toPlainText();
            return int(QDialog::Accepted);
        });
    }

    // Runs before each test and each data row. The answer goes back to Yes because some tests
    // leave it at No.
    void init() {
        m_fixture.tools->reset();
        m_boxes.clear();
        m_dialogs.clear();
        m_answer = QMessageBox::Yes;
        m_panel = std::make_unique<WireguardPanel>();
    }

    // The panel is destroyed before the connection is touched. Reconnecting is needed after
    // raisedFailuresAreShown, which closes the shared connection and would otherwise spoil the
    // tests after it. The last check catches an action that set a busy cursor and did not take it
    // back.
    void cleanup() {
        m_panel.reset();
        if (!m_ssh->is_connected())
            m_ssh->connect();
        m_fixture.server.print_log_if_failed();
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void startsEmptyAndRefreshDoesNothing() {
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("Kein Server verbunden"));
        // Without a connection there is nothing to ask, so no worker may be started. The check
        // works at once, without waiting, because a worker would already be in the list when
        // refresh returns.
        m_panel->refresh();
        QVERIFY(m_panel->_workers.isEmpty());
        for (QPushButton* b : {m_panel->start_btn, m_panel->stop_btn, m_panel->restart_btn,
                               m_panel->autostart_btn, m_panel->config_btn})
            QVERIFY(!b->isEnabled());
    }

    // wg missing, sudo refused, a failing interface: said as such, never shown
    // as a server without tunnels. No configuration file at all is no failure.
    void failingListingIsShown_data() {
        QTest::addColumn<QString>("failing"); // which command fails
        QTest::addColumn<QByteArray>("err");
        QTest::newRow("wg missing") << "show all" << QByteArray("sudo: wg: command not found\n");
        QTest::newRow("sudo refused") << "show all" << QByteArray("sudo: a password is required\n");
        QTest::newRow("an interface fails")
            << "show all" << QByteArray("Unable to access interface: Operation not permitted\n");
    }

    void failingListingIsShown() {
        QFETCH(QString, failing);
        QFETCH(QByteArray, err);
        serve_standard_host();
        // Replaces the good answer that serve_standard_host has just set for the same command. The
        // listing of files still succeeds, so the failure comes from wg alone.
        m_fixture.tools->respond("wg", failing, "", err, 1);
        m_panel->set_connection(m_ssh);
        QTRY_VERIFY(m_panel->status_label->text().startsWith("Fehler: wg: "));
        // The message is the tool's own error text, trimmed, with the exit code behind it. The
        // first row gives "Fehler: wg: sudo: wg: command not found (Exit-Code 1)".
        QCOMPARE(m_panel->status_label->text(),
                 "Fehler: wg: " + QString::fromUtf8(err).trimmed() + " (Exit-Code 1)");
        // The files of wg0 and wg1 are known, yet no rows appear: listing them without wg's answer
        // would present both tunnels as inactive.
        QCOMPARE(m_panel->interface_table->rowCount(), 0);
        QVERIFY(m_boxes.isEmpty());
    }

    void noConfigurationFilesIsNoFailure() {
        m_fixture.tools->respond("wg", "show all", "");
        // ls ends with code 2 when the pattern matches no file. The panel has to take that as an
        // empty list, unlike a failure of wg.
        m_fixture.tools->respond("ls", "-1", "", "", 2); // the pattern matched nothing
        m_panel->set_connection(m_ssh);
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("0 Interfaces (0 aktiv)"));
    }

    void activeThenConfigurationOnly() {
        serve_standard_host();
        m_panel->set_connection(m_ssh);
        // Compared without waiting. The result of the worker is delivered through the event loop,
        // which has not run since set_connection, so the loading text must still stand.
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("Lade Interfaces..."));
        QTRY_COMPARE(m_panel->status_label->text(), QStringLiteral("2 Interfaces (1 aktiv)"));
        QTableWidget* t = m_panel->interface_table;
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(t->item(0, 0)->text(), QStringLiteral("wg0"));
        QCOMPARE(t->item(0, 1)->text(), QStringLiteral("🟢 Aktiv"));
        QCOMPARE(t->item(0, 1)->foreground().color().name(), QStringLiteral("#2ecc71"));
        // The key is cut to its first 20 characters and three dots are added; the
        // keyAndPortDisplay rows test the limit itself.
        QCOMPARE(t->item(0, 2)->text(), QStringLiteral("BA3u03Opn7EyVmWZLO9F..."));
        QCOMPARE(t->item(0, 3)->text(), QStringLiteral("51820"));
        QCOMPARE(t->item(0, 4)->text(), QStringLiteral("2"));
        QCOMPARE(t->item(1, 0)->text(), QStringLiteral("wg1"));
        QCOMPARE(t->item(1, 1)->text(), QStringLiteral("⚪ Inaktiv"));
        QCOMPARE(t->item(1, 1)->foreground().color().name(), QStringLiteral("#95a5a6"));
        QCOMPARE(t->item(1, 2)->text(), QStringLiteral("-"));
        QCOMPARE(t->item(1, 3)->text(), QStringLiteral("-"));
        QCOMPARE(t->item(1, 4)->text(), QStringLiteral("0"));
        // The whole WireguardInterface is stored in the first cell of the row. For a tunnel known
        // just from its file it is a placeholder with a name and the inactive state, so that
        // selecting the row works the same way.
        const auto placeholder = t->item(1, 0)->data(Qt::UserRole).value<WireguardInterface>();
        QCOMPARE(placeholder.name, QStringLiteral("wg1"));
        QVERIFY(placeholder.state == TunnelState::INACTIVE);
        // One listing of every interface, one of the files; the start at
        // boot of each is asked in that second command.
        QCOMPARE(calls(), (QStringList{"sudo wg show all dump", "sudo ls -1 /etc/wireguard/*.conf",
                                       "sudo systemctl is-enabled wg-quick@wg0",
                                       "sudo systemctl is-enabled wg-quick@wg1"}));
    }

    void keyAndPortDisplay_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("shownKey");
        QTest::addColumn<QString>("shownPort");
        QTest::addColumn<QString>("status");
        QTest::newRow("44 characters")
            << "XUP7b76aD34DoJZZkfApgIOOoEbrqn9gk0aBdhOdbE4=" << 51820 << "XUP7b76aD34DoJZZkfAp..."
            << "51820"
            << "🟢 Aktiv";
        // The limit of the shortening: a key of exactly 20 characters is shown in full and without
        // dots, while the 44 characters of the row above are cut.
        QTest::newRow("exactly 20") << "12345678901234567890" << 1 << "12345678901234567890"
                                    << "1"
                                    << "🟢 Aktiv";
        // An empty key and port 0 both appear as "-", so that a missing value is not mistaken for
        // a real port.
        QTest::newRow("empty key, received anyway") << "" << 0 << "-"
                                                    << "-"
                                                    << "⚪ Inaktiv";
    }

    void keyAndPortDisplay() {
        QFETCH(QString, key);
        QFETCH(int, port);
        QFETCH(QString, shownKey);
        QFETCH(QString, shownPort);
        QFETCH(QString, status);
        WireguardInterface i;
        i.name = "x";
        i.public_key = key;
        i.listening_port = port;
        i.state = key.isEmpty() ? TunnelState::INACTIVE : TunnelState::ACTIVE;
        // Hands the result straight to the slot that normally receives it from a worker, so no
        // server is involved and the table can be checked at once.
        m_panel->_on_interfaces_loaded({i}); // no controller: no configuration listing
        QCOMPARE(m_panel->interface_table->item(0, 2)->text(), shownKey);
        QCOMPARE(m_panel->interface_table->item(0, 3)->text(), shownPort);
        QCOMPARE(m_panel->interface_table->item(0, 1)->text(), status);
        // The same text is expected in each data row, also where the row itself says inactive: an
        // interface handed in by this route counts as active in the label.
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("1 Interfaces (1 aktiv)"));
    }

    void peerTreeRows() {
        WireguardInterface i;
        i.name = "wg9";
        // Two extremes. The first peer has just a key, and its empty fields produce no lines. The
        // second has received bytes but no sent ones, and there the line for sent bytes still
        // appears, with nothing behind it.
        i.peers = {{"P1", "", "", "", "", "", ""},
                   {"P2", "1.2.3.4:5", "10.0.0.2/32", "5 seconds ago", "1 KiB received", "",
                    "every 25 seconds"}};
        m_panel->_on_interfaces_loaded({i});
        m_panel->interface_table->selectRow(0);
        QCOMPARE(tree_rows(m_panel->peer_tree),
                 (QStringList{"Peer 1", "  Public Key=P1", "Peer 2", "  Public Key=P2",
                              "  Endpoint=1.2.3.4:5", "  Allowed IPs=10.0.0.2/32",
                              "  Letzter Handshake=5 seconds ago", "  Empfangen=1 KiB received",
                              "  Gesendet=", "  Keepalive=every 25 seconds"}));
        QVERIFY(m_panel->peer_tree->topLevelItem(1)->isExpanded());
        // Dropping the selection must empty the tree and disable the buttons, or they would still
        // refer to a tunnel that is no longer chosen.
        m_panel->interface_table->clearSelection();
        QCOMPARE(m_panel->peer_tree->topLevelItemCount(), 0);
        QVERIFY(!m_panel->config_btn->isEnabled());
    }

    // The selected tunnel and peer, and the peers folded, stay so across an
    // automatic reload and after every tunnel action, so that a click a
    // moment later still acts on them.
    void selectionSurvivesReloadsAndActions() {
        serve_standard_host();
        load();
        m_panel->interface_table->selectRow(row_of("wg0"));
        QTreeWidget* tree = m_panel->peer_tree;
        QCOMPARE(tree->topLevelItemCount(), 2);
        // The top item of a peer carries its public key as data. Remembering the key and not the
        // position lets the test tell whether the same peer is selected after the tree was
        // rebuilt.
        const QString second = tree->topLevelItem(1)->data(0, Qt::UserRole).toString();
        // Selects a line below the peer, not the peer itself. _selected_peer must still give the
        // key of the peer above it, and the reload must return to this very line.
        tree->setCurrentItem(tree->topLevelItem(1)->child(1));
        tree->topLevelItem(0)->setExpanded(false);
        // The QVERIFY and QCOMPARE macros return just from this lambda, so a failure in here is
        // recorded while the test goes on. The text passed in tells whether the reload or an
        // action lost the selection.
        auto still_selected = [&](const char* after) {
            QVERIFY2(m_panel->_get_selected_interface(), after);
            QCOMPARE(m_panel->_get_selected_interface()->name, QStringLiteral("wg0"));
            QCOMPARE(m_panel->_selected_peer(), std::optional(second));
            QCOMPARE(tree->currentItem()->text(0), QStringLiteral("Allowed IPs"));
            QVERIFY2(!tree->topLevelItem(0)->isExpanded(), after);
            QVERIFY2(tree->topLevelItem(1)->isExpanded(), after);
            for (QPushButton* b : {m_panel->stop_btn, m_panel->restart_btn, m_panel->autostart_btn,
                                   m_panel->config_btn, m_panel->remove_peer_btn})
                QVERIFY2(b->isEnabled(), qPrintable(after + (": " + b->text())));
            QVERIFY2(!m_panel->start_btn->isEnabled(), after); // it runs already
        };
        m_panel->refresh();
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        still_selected("reload");
        // The prepared answer of wg does not change, so wg0 is listed as active even after the
        // stop. That is why still_selected can expect the same buttons after all three actions.
        for (void (WireguardPanel::*action)() :
             {&WireguardPanel::_restart_tunnel, &WireguardPanel::_stop_tunnel,
              &WireguardPanel::_start_tunnel}) {
            // Counted before the action so that exactly one more listing can be demanded
            // afterwards. No further listing would leave old data on show, and two would be a
            // wasted round trip.
            const int listed = calls().count("sudo wg show all dump");
            (m_panel.get()->*action)();
            QTRY_VERIFY(!m_panel->action_running());
            QTRY_COMPARE(calls().count("sudo wg show all dump"), listed + 1);
            QTRY_VERIFY(m_panel->_workers.isEmpty());
            still_selected("action");
        }
        QVERIFY(m_boxes.isEmpty());
        // A click a moment later acts on the same tunnel.
        m_panel->restart_btn->click();
        QTRY_VERIFY(!m_panel->action_running());
        // Three calls of up: one from _restart_tunnel and one from _start_tunnel in the loop, and
        // one from the click. The stop adds none.
        QCOMPARE(calls().count("sudo wg-quick up wg0"), 3);
    }

    // Started or stopped, a tunnel keeps its row, and the selection goes
    // with it.
    void rowsKeepTheirPlace() {
        // Deliberately out of order, with wg10 among the names. The table sorts by the number in
        // the name; a plain comparison of strings would put wg10 before wg2.
        m_fixture.tools->respond("ls", "-1",
                                 "/etc/wireguard/wg2.conf\n/etc/wireguard/wg0.conf\n"
                                 "/etc/wireguard/wg10.conf\n");
        // An interface line of the dump has five fields separated by tabs: name, private key,
        // public key, port and firewall mark. The private key arrives here already replaced by
        // "(hidden)".
        m_fixture.tools->respond("wg", "show all", "wg10\t(hidden)\tK10=\t51830\toff\n");
        load();
        auto rows = [&] {
            QStringList out;
            for (int r = 0; r < m_panel->interface_table->rowCount(); ++r)
                out << m_panel->interface_table->item(r, 0)->text() + " " +
                           m_panel->interface_table->item(r, 1)->text();
            return out;
        };
        QCOMPARE(rows(), (QStringList{"wg0 ⚪ Inaktiv", "wg2 ⚪ Inaktiv", "wg10 🟢 Aktiv"}));
        m_panel->interface_table->selectRow(row_of("wg2"));
        // A tunnel that is down can be started, not stopped.
        QVERIFY(m_panel->start_btn->isEnabled());
        // Stop and restart are both off for a tunnel that is down. The check runs straight after
        // selectRow, as the buttons follow the selection without a trip to the server.
        QVERIFY(!m_panel->stop_btn->isEnabled() && !m_panel->restart_btn->isEnabled());
        // wg2 comes up; wg lists it after wg10
        m_fixture.tools->respond("wg", "show all",
                                 "wg10\t(hidden)\tK10=\t51830\toff\n"
                                 "wg2\t(hidden)\tK2=\t51822\toff\n");
        // The new answer is set before the start, because the reload that follows the action reads
        // it. Set later, it could miss that reload.
        m_panel->_start_tunnel();
        QTRY_VERIFY(!m_panel->action_running());
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        QTRY_COMPARE(rows(), (QStringList{"wg0 ⚪ Inaktiv", "wg2 🟢 Aktiv", "wg10 🟢 Aktiv"}));
        QCOMPARE(m_panel->_get_selected_interface()->name, QStringLiteral("wg2"));
        QVERIFY(m_panel->_get_selected_interface()->state == TunnelState::ACTIVE);
        QVERIFY(m_panel->add_peer_btn->isEnabled()); // what an active tunnel allows
    }

    // The chart shows the selected interface's traffic under its name, and
    // nothing of another interface or server.
    void chartFollowsInterfaceAndServer() {
        serve_standard_host();
        load();
        TrafficChart* chart = m_panel->traffic_chart;
        QCOMPARE(chart->interface_name(), QString());
        m_panel->interface_table->selectRow(row_of("wg0"));
        m_panel->refresh(); // a second listing: the first rates
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        QCOMPARE(chart->interface_name(), QStringLiteral("wg0"));
        // A rate needs two readings of the byte counters. The listing in load gives the first and
        // the refresh the second, hence one sample and not two.
        QCOMPARE(chart->samples().size(), 1);
        m_panel->interface_table->selectRow(row_of("wg1"));
        QCOMPARE(chart->interface_name(), QStringLiteral("wg1"));
        QVERIFY(chart->samples().isEmpty());
        m_panel->interface_table->selectRow(row_of("wg0"));
        // The sample taken earlier is back, so histories are kept for each interface and the chart
        // just changes which one it shows.
        QCOMPARE(chart->samples().size(), 1);

        // Another server, with an interface of the same name: at once nothing.
        m_fixture.tools->respond("wg", "show all", fixture("wg_dump_wg0.txt"), "", 0, 1.0);
        // The answer is held back so that the checks below run before the new listing can arrive.
        // What they see is what set_connection itself has cleared, not the effect of a reload.
        m_panel->set_connection(m_fixture.connect());
        QCOMPARE(chart->interface_name(), QString());
        QVERIFY(chart->samples().isEmpty());
        QVERIFY(m_panel->interface_table->selectedItems().isEmpty());
        QCOMPARE(m_panel->peer_tree->topLevelItemCount(), 0);
        // The longer limit leaves room for the delayed answer on top of the usual time for a
        // listing. The second look at the selection shows that wg0 of the new server is not picked
        // just for having the same name.
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->_workers.isEmpty(), 10000);
        QVERIFY(m_panel->interface_table->selectedItems().isEmpty());

        m_panel->interface_table->selectRow(row_of("wg0"));
        QCOMPARE(chart->interface_name(), QStringLiteral("wg0"));
        m_panel->clear_connection();
        QCOMPARE(chart->interface_name(), QString());
    }

    void tunnelActions() {
        serve_standard_host();
        load();
        m_panel->interface_table->selectRow(row_of("wg1"));
        // Clears the calls made by load, so that the list below can be compared in full. The
        // prepared answers go with them and have to be set again.
        m_fixture.tools->reset();
        serve_standard_host();
        m_fixture.tools->respond("wg-quick", "up", "", "wg-quick: `wg1' already exists\n", 1);
        m_panel->_start_tunnel();
        QTRY_VERIFY(!m_panel->action_running());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Fehler"));
        QCOMPARE(m_boxes[0].text,
                 QStringLiteral(
                     "Tunnel konnte nicht gestartet werden:\nwg-quick: `wg1' already exists\n"));
        // The whole list is compared, so a reload after the failed start would show up as an extra
        // entry.
        QCOMPARE(calls(), QStringList{"sudo wg-quick up wg1"}); // no reload

        m_fixture.tools->reset();
        serve_standard_host();
        m_panel->interface_table->selectRow(row_of("wg0"));
        m_panel->_restart_tunnel();
        QTRY_VERIFY(!m_panel->action_running());
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        // Just the first three calls are compared, since the listing of files and the questions
        // about autostart follow. Their order matters: down before up, and the new listing after
        // both.
        QCOMPARE(calls().mid(0, 3), (QStringList{"sudo wg-quick down wg0", "sudo wg-quick up wg0",
                                                 "sudo wg show all dump"}));
        // Still the one box from the failed start above, so the successful restart opened none.
        QCOMPARE(m_boxes.size(), 1);
    }

    // The start at boot is shown; turning it off is asked first, turning
    // it on is not.
    void autostartShownAndAsked() {
        serve_standard_host();
        m_fixture.tools->respond("systemctl", "is-enabled wg-quick@wg0", "enabled\n");
        // systemctl reports a disabled unit with a code other than 0. That answer must be read as
        // "off" and not as a failed question.
        m_fixture.tools->respond("systemctl", "is-enabled wg-quick@wg1", "disabled\n", "", 1);
        load();
        m_panel->interface_table->selectRow(row_of("wg1"));
        QCOMPARE(m_panel->autostart_btn->text(), QStringLiteral("⚙️ Autostart: aus"));
        m_panel->interface_table->selectRow(row_of("wg0"));
        QCOMPARE(m_panel->autostart_btn->text(), QStringLiteral("⚙️ Autostart: an"));

        // Answered No: nothing sent.
        m_answer = QMessageBox::No;
        // The number of calls before the click. If it is unchanged after No, not even a query went
        // to the server.
        const qsizetype before = calls().size();
        m_panel->_toggle_autostart();
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].kind == message_box::Kind::Question);
        QCOMPARE(m_boxes[0].text,
                 QStringLiteral("Autostart für wg0 wirklich ausschalten? Der Tunnel startet dann "
                                "beim Hochfahren des Servers nicht mehr von selbst."));
        QVERIFY(!m_panel->action_running());
        QCOMPARE(calls().size(), before);

        // Yes: switched off, said so, and shown.
        m_answer = QMessageBox::Yes;
        // Changed before the click so that the reload after the action finds the new state; the
        // fake systemctl does not remember a disable by itself.
        m_fixture.tools->respond("systemctl", "is-enabled wg-quick@wg0", "disabled\n", "", 1);
        m_panel->_toggle_autostart();
        QTRY_VERIFY(!m_panel->action_running());
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        QVERIFY(calls().contains("sudo systemctl disable wg-quick@wg0"));
        QCOMPARE(m_boxes.last().title, QStringLiteral("Autostart"));
        QCOMPARE(m_boxes.last().text, QStringLiteral("Autostart wurde deaktiviert."));
        // Waits, because the text on the button comes from the listing that follows the action and
        // not from the action's own success.
        QTRY_COMPARE(m_panel->autostart_btn->text(), QStringLiteral("⚙️ Autostart: aus"));
        QCOMPARE(m_panel->_get_selected_interface()->name, QStringLiteral("wg0"));

        // Turning it on: no question.
        m_boxes.clear();
        // The prepared answer still says "disabled" after this, so the next click further down
        // tries to enable again and meets the failure set for it.
        m_panel->_toggle_autostart();
        QTRY_VERIFY(!m_panel->action_running());
        QVERIFY(calls().contains("sudo systemctl enable wg-quick@wg0"));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, QStringLiteral("Autostart wurde aktiviert."));

        m_fixture.tools->respond("systemctl", "enable", "", "Failed to enable unit\n", 1);
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        m_panel->_toggle_autostart();
        QTRY_VERIFY(!m_panel->action_running());
        QVERIFY(m_boxes.last().kind == message_box::Kind::Critical);
        QCOMPARE(
            m_boxes.last().text,
            QStringLiteral("Autostart konnte nicht geändert werden:\nFailed to enable unit\n"));
    }

    // Where the listing could not tell (no systemd, another answer), the
    // state is asked at the click, and turning off is still asked first.
    void autostartUnknownIsAskedAtTheClick() {
        serve_standard_host();
        // An answer that is neither enabled nor disabled. It is set without a unit name and so
        // serves both tunnels. The button then shows no state, rather than guess one.
        m_fixture.tools->respond("systemctl", "is-enabled", "masked\n", "", 1);
        load();
        m_panel->interface_table->selectRow(row_of("wg0"));
        QCOMPARE(m_panel->autostart_btn->text(), QStringLiteral("⚙️ Autostart"));
        // Changed after the listing, so the panel still holds the unknown state. The question can
        // appear just when the click asks the server again and gets "enabled".
        m_fixture.tools->respond("systemctl", "is-enabled", "enabled\n");
        m_answer = QMessageBox::No;
        m_panel->_toggle_autostart();
        QTRY_VERIFY(!m_panel->action_running());
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].kind == message_box::Kind::Question);
        QVERIFY(!calls().contains("sudo systemctl disable wg-quick@wg0"));
    }

    // Every action that ends with a raised error (here: the connection
    // closed under it) says so in a box, not only in the log.
    void raisedFailuresAreShown_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("first_line");
        QTest::newRow("start") << "start"
                               << "Tunnel konnte nicht gestartet werden:";
        QTest::newRow("stop") << "stop"
                              << "Tunnel konnte nicht gestoppt werden:";
        QTest::newRow("restart") << "restart"
                                 << "Tunnel konnte nicht neu gestartet werden:";
        QTest::newRow("autostart") << "autostart"
                                   << "Autostart konnte nicht geändert werden:";
        QTest::newRow("configuration") << "config"
                                       << "Konfiguration konnte nicht geladen werden:";
        // Adding a peer begins by reading the configuration, so on a closed connection it fails
        // there and shows the same first line as the viewer.
        QTest::newRow("add a peer") << "add"
                                    << "Konfiguration konnte nicht geladen werden:";
        QTest::newRow("remove a peer") << "remove"
                                       << "Peer konnte nicht entfernt werden:";
    }

    void raisedFailuresAreShown() {
        QFETCH(QString, action);
        QFETCH(QString, first_line);
        const QHash<QString, void (WireguardPanel::*)()> actions{
            {"start", &WireguardPanel::_start_tunnel},
            {"stop", &WireguardPanel::_stop_tunnel},
            {"restart", &WireguardPanel::_restart_tunnel},
            {"autostart", &WireguardPanel::_toggle_autostart},
            {"config", &WireguardPanel::_show_config},
            {"add", &WireguardPanel::_add_peer},
            {"remove", &WireguardPanel::_remove_peer}};
        serve_standard_host();
        load();
        m_panel->interface_table->selectRow(row_of("wg0"));
        // Removing needs a selected peer. The other actions do without one, but a common setup
        // keeps the rows alike.
        m_panel->peer_tree->setCurrentItem(m_panel->peer_tree->topLevelItem(0));
        // Closes the connection that the tests share; cleanup opens it again. The panel is not
        // told, so the action finds out for itself.
        m_ssh->disconnect();
        m_boxes.clear();
        (m_panel.get()->*actions.value(action))();
        QTRY_VERIFY(!m_panel->action_running());
        // For "remove" the confirming question is recorded too, which makes two boxes: the
        // question, answered Yes, and then the error. The others give the error alone.
        QCOMPARE(m_boxes.size(), action == "remove" ? 2 : 1); // removing asks first
        QVERIFY(m_boxes.last().kind == message_box::Kind::Critical);
        QCOMPARE(m_boxes.last().title, QStringLiteral("Fehler"));
        QCOMPARE(m_boxes.last().text, first_line + "\nKeine aktive SSH-Verbindung");
        QVERIFY(m_panel->_workers.isEmpty()); // no reload on a connection that is gone
    }

    // An action on a server that is no longer selected when it fails still
    // says so, and on which server.
    void failureOnAnEarlierServerNamesIt() {
        serve_standard_host();
        load();
        m_panel->interface_table->selectRow(row_of("wg1"));
        m_fixture.tools->respond("wg-quick", "up", "", "wg-quick: `wg1' already exists\n", 1, 1.0);
        m_panel->_start_tunnel();
        // The failing answer is held back, so the action is still running when its server is
        // dropped. Its result arrives while no server is selected.
        m_panel->clear_connection();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running(), 10000);
        QCOMPARE(m_boxes.size(), 1);
        // The server is put in front as host and port, since the user can no longer tell from the
        // panel which one the message is about.
        QCOMPARE(m_boxes[0].text, QStringLiteral("Server 127.0.0.1:%1:\nTunnel konnte nicht "
                                                 "gestartet werden:\nwg-quick: `wg1' already "
                                                 "exists\n")
                                      .arg(m_fixture.server.port()));
    }

    void configViewer() {
        serve_standard_host();
        load();
        m_panel->interface_table->selectRow(row_of("wg1"));
        m_fixture.tools->respond("cat", "/etc/wireguard/wg1.conf",
                                 "[Interface]\nListenPort = 51821\n");
        m_panel->_show_config();
        QTRY_VERIFY(!m_panel->action_running());
        // The dialog handler stored the text as it stands in the dialog. There is no key in this
        // content, so it equals the file.
        QCOMPARE(m_dialogs, QStringList{"Konfiguration: wg1|[Interface]\nListenPort = 51821\n"});

        // A command that ran and failed leads to a warning with a fixed text and without the error
        // output of cat. A raised error, as in raisedFailuresAreShown, gives a critical box with
        // the reason.
        m_fixture.tools->respond("cat", "/etc/wireguard/wg1.conf", "",
                                 "cat: No such file or directory\n", 1);
        m_panel->_show_config();
        QTRY_VERIFY(!m_panel->action_running());
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].kind == message_box::Kind::Warning);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Fehler"));
        QCOMPARE(m_boxes[0].text, QStringLiteral("Konfiguration konnte nicht geladen werden."));
    }

    // Keys are hidden until asked for, and a copy of the shown text never
    // holds a hidden key.
    void configViewerMasksKeys() {
        const QString key = "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=";
        const QString content = "[Interface]\nPrivateKey = " + key +
                                "\n[Peer]\nPresharedKey = " + key + "\nAllowedIPs = 10.0.0.2/32\n";
        ConfigDialog dialog(nullptr, "wg0", content);
        QVERIFY(!dialog.config_text->toPlainText().contains(key));
        QVERIFY(dialog.config_text->toPlainText().contains("AllowedIPs = 10.0.0.2/32"));
        // Goes through the real clipboard, because a copy takes what the widget holds. Masking
        // that was merely painted over would let the key through here.
        dialog.config_text->selectAll();
        dialog.config_text->copy();
        QVERIFY(!QGuiApplication::clipboard()->text().contains(key));
        QVERIFY(QGuiApplication::clipboard()->text().contains("PrivateKey = ••••••••"));
        dialog.show_secrets_check->setChecked(true);
        // Compared with the complete original, so masking must not have altered the stored text.
        // Taking the tick away again has to hide the key once more.
        QCOMPARE(dialog.config_text->toPlainText(), content);
        dialog.show_secrets_check->setChecked(false);
        QVERIFY(!dialog.config_text->toPlainText().contains(key));
    }

    void configDialogLayout() {
        ConfigDialog dialog(nullptr, "wg0", "x = 1\n");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Konfiguration: wg0"));
        QCOMPARE(dialog.minimumSize(), QSize(500, 400));
        QVERIFY(dialog.config_text->isReadOnly());
        QCOMPARE(dialog.config_text->toPlainText(), QStringLiteral("x = 1\n"));
        auto* close = dialog.findChild<QPushButton*>();
        QCOMPARE(close->text(), QStringLiteral("Schließen"));
        dialog.show();
        // A dialog starts with the result Rejected, so Accepted below can have come just from this
        // click.
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void clearWhileLoading() {
        serve_standard_host();
        // Held back so that clear_connection comes while the listing is still under way. With a
        // quick answer the test could pass without meeting that case.
        m_fixture.tools->respond("wg", "show all", fixture("wg_dump_wg0.txt"), "", 0, 1.0);
        m_panel->set_connection(m_ssh);
        m_panel->clear_connection();
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("Kein Server verbunden"));
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->_workers.isEmpty(), 10000);
        // Gives a result that is still queued the chance to be delivered. Without this pause the
        // checks below might run before a late result had filled the table.
        QTest::qWait(50);
        QCOMPARE(m_panel->interface_table->rowCount(), 0);
        QCOMPARE(m_panel->status_label->text(), QStringLiteral("Kein Server verbunden"));
        QVERIFY(m_boxes.isEmpty());
    }

    // A listing whose result waited (the window was busy) counts for the
    // time wg ran, not for the time it was shown: rates from it show no
    // false dip, and the one after it no false spike.
    void trafficSampleCarriesTheTimeOfTheListing() {
        serve_standard_host();
        load();
        m_panel->refresh();
        QCOMPARE(m_panel->_workers.size(), 1);
        // Blocks this thread without running its event loop. The worker finishes, but its result
        // stays queued until QTRY_VERIFY below handles events again.
        m_panel->_workers.first()->wait(); // listed; the result waits in the queue
        const qint64 listed_by = steady_clock_msecs();
        // Makes the two possible times easy to tell apart. A sample stamped on display would lie
        // about 1500 ms after listed_by, one stamped at the listing lies at or before it.
        QThread::msleep(1500);
        QTRY_VERIFY(m_panel->_workers.isEmpty());
        const QList<TrafficSample> samples = m_panel->traffic.history("wg0");
        QCOMPARE(samples.size(), 1);
        QVERIFY2(samples.last().msecs <= listed_by,
                 qPrintable(QString::number(samples.last().msecs - listed_by)));
    }

    void workerErrorKeepsRows() {
        serve_standard_host();
        load();
        // A manager that was never connected, so the worker raises an error instead of bringing
        // back a failed command. That case opens a box, and the rows already shown stay;
        // failingListingIsShown covers the other one, which has no box.
        auto closed = std::make_shared<SSHManager>(m_fixture.config());
        m_panel->set_connection(closed);
        QTRY_COMPARE(m_panel->status_label->text(),
                     QStringLiteral("Fehler: Keine aktive SSH-Verbindung"));
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Wireguard Fehler"));
        QCOMPARE(m_panel->interface_table->rowCount(), 2);
    }

    void contextMenu() {
        serve_standard_host();
        load();
        m_panel->resize(900, 600);
        // The panel has to be shown at a known size, because the test finds its click positions
        // from the geometry of the table.
        m_panel->show();
        QTableWidget* t = m_panel->interface_table;
        // Gets the menu as an object without opening it, since an open menu would wait for the
        // user. The position is that of the first cell, in the coordinates of the viewport.
        std::unique_ptr<QMenu> menu =
            m_panel->_context_menu_at(t->visualItemRect(t->item(0, 0)).center());
        QVERIFY(menu);
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(texts, (QStringList{"▶ Start", "⏹ Stop", "🔄 Restart", "|",
                                     "📄 Konfiguration anzeigen", "⚙️ Autostart umschalten"}));
        // A point near the lower edge, below the two rows. There is no tunnel there to act on, so
        // no menu is made.
        QVERIFY(!m_panel->_context_menu_at(QPoint(5, t->viewport()->height() - 5)));
    }
};

// Creates a full QApplication, which the widgets, the clipboard and the cursor check need.
QTEST_MAIN(TestWireguardPanel)
#include "test_wireguard_panel.moc"
