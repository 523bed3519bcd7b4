// The server dialog's rules on what it accepts: names, hosts, ports, jump
// hosts, and a name that is taken already. test_server_dialog shows the
// dialog with and without an ssh-agent.
#include "config/config_manager.h"
#include "support/test_env.h"
#include "ui/message_box.h"
#include "ui/servers/server_dialog.h"
#include "ui/servers/server_panel.h"
#include "ui/servers/server_tree.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Shared by the data rows and the panel test, which expect the same wording.
const QString TAKEN = QStringLiteral("Ein Server mit diesem Namen existiert bereits.");

} // namespace

class TestServerDialogRules : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    QList<message_box::Shown> m_boxes;

private slots:
    void initTestCase() {
        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return QMessageBox::Ok;
        });
    }

    void init() { m_boxes.clear(); }
    // The handler set in takenNameReplacesNothing refers to a local variable of that test, so it
    // must not outlive it. This also runs when a test fails halfway.
    void cleanup() { message_box::set_dialog_handler(nullptr); }

    void warningsInOrder_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("warning");
        QTest::newRow("name of spaces") << "   "
                                        << "h"
                                        << "Bitte einen Namen eingeben.";
        // Both fields are wrong, yet one warning is expected, about the name: saving stops at the
        // first problem.
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "Bitte einen Namen eingeben.";
        QTest::newRow("no host") << "n"
                                 << " "
                                 << "Bitte einen Host eingeben.";
    }

    void warningsInOrder() {
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(QString, warning);
        ServerDialog dialog;
        dialog.name_edit->setText(name);
        dialog.host_edit->setText(host);
        dialog._save();
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].kind == message_box::Kind::Warning);
        QCOMPARE(m_boxes[0].text, warning);
        // Trimming is done for the check only. A name of three spaces is still three spaces in the
        // field afterwards.
        QCOMPARE(dialog.name_edit->text(), name); // fields unchanged
    }

    // Names the other servers have, and hosts that are neither a name nor an
    // address, are refused; an empty warning: accepted.
    void namesAndHosts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("warning");
        // Order matters little here, but the spelling does: names are compared exactly with these
        // two.
        const QStringList two{"eins", "zwei"};
        // The placeholder is filled with the host as typed, so each refused row also checks that
        // the warning quotes the input unchanged.
        const QString not_a_host =
            QStringLiteral("Ungültiger Host: „%1“ ist kein Rechnername und keine IP-Adresse");
        QTest::newRow("taken name") << "zwei"
                                    << "h" << two << TAKEN;
        // The name is trimmed before it is compared, otherwise "  zwei " would pass as new and be
        // stored as a second "zwei".
        QTest::newRow("taken name, blanks around") << "  zwei "
                                                   << "h" << two << TAKEN;
        // The comparison respects case: "Zwei" and "zwei" are two servers.
        QTest::newRow("other case") << "Zwei"
                                    << "h" << two << "";
        QTest::newRow("free name") << "drei"
                                   << "h" << two << "";
        QTest::newRow("no other server") << "zwei"
                                         << "h" << QStringList() << "";
        // The list holds an empty name, which the trimmed input would match. The check for an
        // empty name has to run before the one for taken names.
        QTest::newRow("empty name first")
            << " "
            << "h" << QStringList{""} << "Bitte einen Namen eingeben.";
        // Both fields are refused on their own; the expected text fixes that names are checked
        // before hosts.
        QTest::newRow("taken name before bad host") << "eins"
                                                    << "my host" << two << TAKEN;
        QTest::newRow("host name") << "n"
                                   << "server.example.com" << two << "";
        QTest::newRow("IPv4") << "n"
                              << "192.168.1.100" << two << "";
        QTest::newRow("dash and underscore") << "n"
                                             << "web-01_b" << two << "";
        QTest::newRow("non-ASCII letters") << "n"
                                           << "bücher.example" << two << "";
        // Blanks around the host are dropped before it is judged, while a blank inside makes it
        // invalid, as the "my host" row shows.
        QTest::newRow("blanks around") << "n"
                                       << "  server.example.com " << two << "";
        // Colons are fine in an IPv6 address but not in "host:22" further down, so a rule that
        // only looks for a colon would fail one of the two.
        QTest::newRow("IPv6") << "n"
                              << "2001:db8::1" << two << "";
        QTest::newRow("IPv6 loopback") << "n"
                                       << "::1" << two << "";
        // The part after the percent sign names the network interface and belongs to the address.
        QTest::newRow("IPv6 with zone") << "n"
                                        << "fe80::1%eth0" << two << "";
        QTest::newRow("blank inside") << "n"
                                      << "my host" << two << not_a_host.arg("my host");
        QTest::newRow("tab inside") << "n"
                                    << "my\thost" << two << not_a_host.arg("my\thost");
        // Brackets are a notation for addresses followed by a port; here the port has a field of
        // its own.
        QTest::newRow("IPv6 in brackets") << "n"
                                          << "[::1]" << two << not_a_host.arg("[::1]");
        QTest::newRow("port written in") << "n"
                                         << "host:22" << two << not_a_host.arg("host:22");
        QTest::newRow("user written in") << "n"
                                         << "root@host" << two << not_a_host.arg("root@host");
        QTest::newRow("slash") << "n"
                               << "host/x" << two << not_a_host.arg("host/x");
        // Made of digits and colons only, but three groups without "::" are no IPv6 address, so
        // the form alone is not enough.
        QTest::newRow("no address") << "n"
                                    << "1:2:3" << two << not_a_host.arg("1:2:3");
    }

    void namesAndHosts() {
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(QStringList, taken);
        QFETCH(QString, warning);
        // No record is passed, which makes this a new server, and the names already in use are
        // handed in by the caller.
        ServerDialog dialog(nullptr, std::nullopt, taken);
        dialog.name_edit->setText(name);
        dialog.host_edit->setText(host);
        // Gives the server a way to log in, so that a row with a good name and host is not stopped
        // by that later warning.
        dialog.use_agent_check->setChecked(true);
        dialog._save();
        if (warning.isEmpty()) {
            // value(0) yields an empty box when the list is empty, so the failure text can be
            // built without an index check.
            QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.value(0).text));
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // The accepted rows end here; what follows expects exactly one warning.
            return;
        }
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].kind == message_box::Kind::Warning);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Fehler"));
        QCOMPARE(m_boxes[0].text, warning);
        QVERIFY(dialog.result() != int(QDialog::Accepted));
    }

    // Adding or renaming onto another server's name leaves that server's
    // record, connection and file entry as they were, and announces no
    // rename or removal (which would move or drop its stored passphrase).
    // An edited server keeps its own name.
    void takenNameReplacesNothing() {
        QTemporaryDir dir;
        // Works on a temporary folder, so the file compared below holds only the servers added
        // here.
        ConfigManager store(dir.path());
        SSHConnectionPool pool;
        ServerPanel panel(pool, store);
        for (const char* name : {"eins", "zwei"}) {
            ServerConfig s;
            s.name = name;
            s.host = QStringLiteral("%1.example.org").arg(name);
            panel.add_server(s);
        }
        // Taken after both servers are added. Comparing the raw bytes later catches any rewrite
        // that changes the file, even in fields this test does not name.
        const QByteArray saved = read_file_bytes(store.servers_file);
        QVERIFY(!saved.isEmpty());
        // Holding the pointer keeps this object alive, so a replacement could not get the same
        // address and the later comparison really proves identity.
        const std::shared_ptr<SSHManager> zwei = pool.get_connection("zwei");
        // Both spies are created after the setup, so they count only what the dialogs below cause.
        QSignalSpy renamed(&panel, &ServerPanel::server_renamed);
        QSignalSpy removed(&panel, &ServerPanel::server_removed);
        QString typed;
        // Plays the user for every dialog the panel opens. It reads typed by reference, so the
        // name is set before each opening, and a dialog of another type makes the cast throw.
        message_box::set_dialog_handler([&typed](QDialog& d) {
            auto& dialog = dynamic_cast<ServerDialog&>(d);
            dialog.name_edit->setText(typed);
            dialog.host_edit->setText("neu.example.org");
            dialog.use_agent_check->setChecked(true);
            dialog._save();
            // Stands for the dialog's return value, from which the panel learns whether to go on.
            return dialog.result();
        });

        typed = "zwei";
        // Adds a server as "zwei", then the next line renames the first entry, "eins", to "zwei".
        // Each attempt yields one warning.
        panel.add_server_dialog();
        panel._edit_server(panel.server_list->topLevelItem(0));
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(m_boxes[0].text, TAKEN);
        QCOMPARE(m_boxes[1].text, TAKEN);
        QCOMPARE(read_file_bytes(store.servers_file), saved);
        // The same object as before, not merely one with the same name: the connection was not
        // rebuilt.
        QCOMPARE(pool.get_connection("zwei"), zwei);
        QCOMPARE(zwei->config.host, QStringLiteral("zwei.example.org"));
        // The refused rename must also leave the edited server under its old name.
        QVERIFY(pool.get_connection("eins"));
        QCOMPARE(panel.server_list->topLevelItemCount(), 2);
        QCOMPARE(renamed.count(), 0);
        QCOMPARE(removed.count(), 0);

        // The server's own name is no clash when it is edited, so this save goes through and only
        // the host changes.
        typed = "eins";
        panel._edit_server(panel.server_list->topLevelItem(0));
        // Still the two boxes from before: this edit raised none.
        QCOMPARE(m_boxes.size(), 2);
        QCOMPARE(pool.get_connection("eins")->config.host, QStringLiteral("neu.example.org"));
        // Changing "eins" leaves the other server's connection object alone.
        QCOMPARE(pool.get_connection("zwei"), zwei);
    }

    void invalidJumpHostIsNotAccepted() {
        ServerDialog dialog;
        dialog.name_edit->setText("n");
        dialog.host_edit->setText("h");
        dialog.use_agent_check->setChecked(true);
        // The commas split this into three entries, "admin@bastion:22000", an empty one and
        // "inner". The empty one is refused, not skipped.
        dialog.jump_host_edit->setText("admin@bastion:22000,,inner");
        dialog._save();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, QStringLiteral("Ungültiger Jump-Host: leerer Eintrag in "
                                                 "„admin@bastion:22000,,inner“"));
        QVERIFY(dialog.result() != int(QDialog::Accepted));
        // The same dialog is used again, so the first warning has to go before the next count.
        m_boxes.clear();
        dialog.jump_host_edit->setText(" admin@bastion:22000, inner ");
        dialog._save();
        QVERIFY(m_boxes.isEmpty());
        // Only the outer blanks are removed; the one after the comma stays as typed.
        QCOMPARE(dialog.get_config().jump_host, QStringLiteral("admin@bastion:22000, inner"));
    }

    void getConfigRules() {
        ServerDialog dialog;
        dialog.name_edit->setText("  Web  ");
        dialog.host_edit->setText(" web.example.org ");
        // Blanks count as no input, and the user name then falls back to root.
        dialog.username_edit->setText("   ");
        dialog.key_path_edit->setText("  ~/.ssh/id_ed25519 ");
        // Blanks can be part of a passphrase, so this field is the one that must come back
        // untrimmed.
        dialog.passphrase_edit->setText(" mit Leerzeichen ");
        dialog.use_agent_check->setChecked(false);
        ServerConfig c = dialog.get_config();
        QCOMPARE(c.name, QStringLiteral("Web"));
        QCOMPARE(c.host, QStringLiteral("web.example.org"));
        QCOMPARE(c.username, QStringLiteral("root"));
        // The path is trimmed, but the tilde is kept and not expanded to the home folder.
        QCOMPARE(c.key_path, std::optional<QString>("~/.ssh/id_ed25519"));
        QCOMPARE(c.key_passphrase, std::optional<QString>(" mit Leerzeichen "));
        QVERIFY(!c.use_agent);
        QCOMPARE(dialog.passphrase_edit->echoMode(), QLineEdit::Password);
        dialog.key_path_edit->clear();
        dialog.passphrase_edit->clear();
        // Asks again after the fields were emptied, since the first result is a copy that does not
        // follow them. Empty fields give no value instead of empty strings.
        c = dialog.get_config();
        QCOMPARE(c.key_path, std::nullopt);
        QCOMPARE(c.key_passphrase, std::nullopt);
    }

    // Typed ports out of range stay as typed, with a hint, and the dialog
    // does not accept them.
    void portOutOfRange_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        // The rows sit on both sides of each limit: 0 and 1 at the lower end, 65535 at the upper,
        // which are both accepted where they are inside.
        QTest::newRow("70000") << "70000" << false;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("65535") << "65535" << true;
        QTest::newRow("1") << "1" << true;
    }

    void portOutOfRange() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        ServerDialog dialog;
        // Needed for isVisible() below: a child widget counts as visible only when its window is
        // shown.
        dialog.show();
        dialog.name_edit->setText("n");
        dialog.host_edit->setText("h");
        // A key path is enough to log in, so the port is the only thing that can be refused. The
        // agent's state then does not matter.
        dialog.key_path_edit->setText("/k");
        // The typed digits replace the current value. Without the selection they would be inserted
        // into the text already there.
        dialog.port_spin->selectAll();
        QTest::keyClicks(dialog.port_spin, typed);
        // Makes the spin box read its text now, as a real user would by leaving the field. It must
        // not pull 70000 back into range.
        dialog.port_spin->interpretText();
        QCOMPARE(dialog.port_spin->text(), typed);
        QCOMPARE(dialog.port_hint->isVisible(), !accepted);
        dialog._save();
        QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(m_boxes.size(), accepted ? 0 : 1);
        // Guards the index: accepted rows have no box to look at.
        if (!accepted)
            QCOMPARE(m_boxes[0].text,
                     QStringLiteral("Bitte einen Port zwischen 1 und 65535 angeben."));
    }
};

QTEST_MAIN(TestServerDialogRules)
#include "test_server_dialog_rules.moc"
