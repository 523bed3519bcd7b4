// Groups in the server pane: branches in the order of the file, the search
// field, a group's own "Alle verbinden"/"Alle trennen", and choosing a group
// in the server dialog and the import from ~/.ssh/config.
#include "core/ssh/connect_runner.h"
#include "support/main_window_fixture.h"

#include "ui/servers/server_dialog.h"
#include "ui/servers/ssh_import_dialog.h"
#include <QSpinBox>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

namespace {

// name, host and group of the servers the pane tests start from, in file order.
const char* const SERVERS[][3] = {
    {"web", "web.example.org", ""},           {"db1", "10.0.0.5", "Produktion"},
    {"mail", "mx.example.net", ""},           {"db2", "10.0.0.6", "Produktion"},
    {"test", "stage.example.org", "Staging"},
};

QStringList combo_items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

class TestServerGroupsPane : public QObject, protected MainWindowFixture {
    Q_OBJECT

private:
    ServerPanel& pane() const { return *m_window->server_panel; }

    // The pane as it is shown: a server by its name, a branch as
    // "group[name, name]"; what the search hides is left out.
    QString shown() const {
        QStringList rows;
        const ServerTree* tree = pane().server_list;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* top = tree->topLevelItem(i);
            if (top->isHidden())
                continue;
            if (!ServerTree::is_group(top)) {
                rows << ServerTree::name_of(top);
                continue;
            }
            QStringList members;
            for (int c = 0; c < top->childCount(); ++c) {
                if (!top->child(c)->isHidden())
                    members << ServerTree::name_of(top->child(c));
            }
            rows << ServerTree::group_of(top) + '[' + members.join(", ") + ']';
        }
        return rows.join(" | ");
    }

    // A window that loads `servers` from its file.
    void open_with(const QList<ServerConfig>& servers) {
        m_window.reset();
        ConfigManager().save_servers(servers);
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
    }

    void open_with_examples() {
        QList<ServerConfig> servers;
        for (const auto& row : SERVERS) {
            ServerConfig s = server(row[0]);
            s.host = row[1];
            s.group = row[2];
            servers << s;
        }
        open_with(servers);
    }

    bool connected(const QString& name) const {
        const auto connection = m_window->connection_pool.get_connection(name);
        return connection && connection->is_connected();
    }

    QStringList saved_groups() const {
        QStringList out;
        for (const ServerConfig& s : m_window->config_manager->load_servers())
            out << s.name + '=' + s.group;
        return out;
    }

private slots:
    void initTestCase() { start(); }
    void init() { before_each(); }
    void cleanup() { after_each(); }

    // Servers of no group stand on their own, each group where its first
    // server is; every branch is open, and its servers carry their marks.
    void branchesInFileOrder() {
        open_with_examples();
        QCOMPARE(shown(), QStringLiteral("web | Produktion[db1, db2] | mail | Staging[test]"));
        QCOMPARE(items(), (QStringList{"⚪ web", "⚪ db1", "⚪ db2", "⚪ mail", "⚪ test"}));
        for (const char* group : {"Produktion", "Staging"})
            QVERIFY(pane().server_list->group_item(group)->isExpanded());
        QCOMPARE(pane().group_names(), (QStringList{"Produktion", "Staging"}));

        // A server added later joins its group's branch, or opens a new one at the end.
        ServerConfig more = server("db3");
        more.group = "Produktion";
        pane().add_server(more);
        ServerConfig lab = server("lab");
        lab.group = "Labor";
        pane().add_server(lab);
        QCOMPARE(
            shown(),
            QStringLiteral("web | Produktion[db1, db2, db3] | mail | Staging[test] | Labor[lab]"));
        // The last server of a group removed: its branch goes too.
        pane().server_list->setCurrentItem(pane().server_list->server_item("test"));
        pane()._remove_selected_server();
        QCOMPARE(shown(), QStringLiteral("web | Produktion[db1, db2, db3] | mail | Labor[lab]"));
        QCOMPARE(saved_groups(), (QStringList{"web=", "db1=Produktion", "mail=", "db2=Produktion",
                                              "db3=Produktion", "lab=Labor"}));
    }

    // A group's entry is no server: selecting it leaves the server actions
    // off and the views on no server; it opens and closes.
    void groupEntryIsNoServer() {
        open_with_examples();
        ServerTree* tree = pane().server_list;
        QTreeWidgetItem* group = tree->group_item("Produktion");
        tree->setCurrentItem(tree->server_item("web"));
        QCOMPARE(pane().selected_name(), QStringLiteral("web"));
        tree->setCurrentItem(group);
        QCOMPARE(pane().selected_name(), QString());
        QVERIFY(!pane().connect_btn->isEnabled());
        QVERIFY(!pane().remove_btn->isEnabled());
        pane()._toggle_connection();
        pane()._on_item_double_clicked(group);
        pane()._remove_selected_server();
        QVERIFY(m_boxes.isEmpty());
        QCOMPARE(pane().connect_runner->running(), 0);
        QCOMPARE(pane()._servers.size(), size_t(5));

        m_window->show();
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Left);
        QVERIFY(!group->isExpanded());
        QVERIFY(tree->visualItemRect(tree->server_item("db1")).isEmpty());
        QTest::keyClick(tree, Qt::Key_Right);
        QVERIFY(group->isExpanded());
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(pane().selected_name(), QStringLiteral("db1"));
        QVERIFY(pane().connect_btn->isEnabled());

        // A closed branch stays closed while servers come and go around it.
        group->setExpanded(false);
        pane().add_server(server("neu"));
        QVERIFY(!group->isExpanded());
    }

    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing typed") << ""
                                       << "web | Produktion[db1, db2] | mail | Staging[test]";
        QTest::newRow("name, other case") << "DB"
                                          << "Produktion[db1, db2]";
        QTest::newRow("one server of a group") << "db2"
                                               << "Produktion[db2]";
        QTest::newRow("host") << "example.org"
                              << "web | Staging[test]";
        QTest::newRow("address") << "10.0.0.6"
                                 << "Produktion[db2]";
        QTest::newRow("group's name shows all its servers") << "produktion"
                                                            << "Produktion[db1, db2]";
        QTest::newRow("part of a group's name") << "stag"
                                                << "Staging[test]";
        QTest::newRow("nothing found") << "nirgends"
                                       << "";
    }

    void search() {
        QFETCH(QString, query);
        QFETCH(QString, shown);
        open_with_examples();
        QCOMPARE(pane().server_search->placeholderText(), QStringLiteral("Suchen…"));
        QTest::keyClicks(pane().server_search, query);
        QCOMPARE(this->shown(), shown);
        pane().server_search->clear();
        QCOMPARE(this->shown(),
                 QStringLiteral("web | Produktion[db1, db2] | mail | Staging[test]"));
    }

    // The selected server stays selected while the search shows it; one it
    // hides is no longer selected, and the views let it go.
    void searchKeepsAVisibleSelection() {
        open_with_examples();
        ServerTree* tree = pane().server_list;
        tree->setCurrentItem(tree->server_item("db2"));
        QTest::keyClicks(pane().server_search, "10.0");
        QCOMPARE(shown(), QStringLiteral("Produktion[db1, db2]"));
        QCOMPARE(pane().selected_name(), QStringLiteral("db2"));
        QVERIFY(pane().connect_btn->isEnabled());
        pane().server_search->setText("web");
        QCOMPARE(pane().selected_name(), QString());
        QVERIFY(!pane().connect_btn->isEnabled());
        // A server added while searching is shown only when the search finds it.
        ServerConfig other = server("webmail");
        other.group = "Staging";
        pane().add_server(other);
        pane().add_server(server("backup"));
        QCOMPARE(shown(), QStringLiteral("web | Staging[webmail]"));
        pane().server_search->clear();
        QCOMPARE(
            shown(),
            QStringLiteral("web | Produktion[db1, db2] | mail | Staging[test, webmail] | backup"));
    }

    // A group's menu connects and disconnects the servers of that group only.
    void groupMenuActsOnItsGroup() {
        QList<ServerConfig> servers;
        for (const char* name : {"a", "b", "c"}) {
            ServerConfig s = server(name);
            s.group = QString(name) == "b" ? "" : "P";
            servers << s;
        }
        open_with(servers);
        m_window->show();
        ServerTree* tree = pane().server_list;
        QCOMPARE(shown(), QStringLiteral("P[a, c] | b"));
        const QPoint at = tree->visualItemRect(tree->group_item("P")).center();
        auto texts = [&] {
            QStringList out;
            const std::unique_ptr<QMenu> menu = pane()._context_menu_at(at);
            for (QAction* action : menu->actions())
                out << action->text();
            return out;
        };
        QCOMPARE(texts(), (QStringList{"Alle verbinden", "Alle trennen"}));
        pane()._context_menu_at(at)->actions().value(0)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!pane().connect_all_running(), 15000);
        QCOMPARE(m_window->status_text(), QStringLiteral("Verbunden: 2/2 Server"));
        QCOMPARE(items(), (QStringList{"🟢 a", "🟢 c", "⚪ b"}));
        QVERIFY(m_boxes.isEmpty());

        tree->setCurrentItem(tree->server_item("b"));
        pane()._toggle_connection();
        // Connected once the pane took the result (its mark), not only the
        // connection: the result comes on the GUI thread a little later.
        QTRY_COMPARE(tree->server_item("b")->text(0), QStringLiteral("🟢 b"));
        tree->setCurrentItem(tree->server_item("c"));
        QTRY_COMPARE(m_window->connection_status_label->text(), QStringLiteral("Verbunden: c"));
        pane()._context_menu_at(at)->actions().value(1)->trigger();
        QCOMPARE(items(), (QStringList{"⚪ a", "⚪ c", "🟢 b"}));
        QVERIFY(!connected("a") && !connected("c"));
        QVERIFY(connected("b"));
        QCOMPARE(m_window->status_text(), QStringLiteral("Verbindungen der Gruppe P getrennt"));
        QCOMPARE(m_window->connection_status_label->text(), QStringLiteral("Nicht verbunden"));
        QCOMPARE(pane().selected_name(), QStringLiteral("c"));
    }

    // The dialog offers the groups there are, in file order and each once;
    // what is typed is stored trimmed, and nothing means no group.
    void dialogStoresTheGroup_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        const QString before = "web | Produktion[db1, db2] | mail | Staging[test]";
        QTest::newRow("none") << ""
                              << "" << before + " | neu";
        QTest::newRow("spaces only") << "   "
                                     << "" << before + " | neu";
        QTest::newRow("existing, with spaces") << "  Staging "
                                               << "Staging"
                                               << "web | Produktion[db1, db2] | mail | "
                                                  "Staging[test, neu]";
        QTest::newRow("new") << "Labor 2"
                             << "Labor 2" << before + " | Labor 2[neu]";
    }

    void dialogStoresTheGroup() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        open_with_examples();
        QStringList offered;
        QString preset = "unset";
        m_dialog = [&](QDialog& d) {
            auto& dialog = dynamic_cast<ServerDialog&>(d);
            auto* combo = dialog.findChild<QComboBox*>("group_combo");
            offered = combo_items(combo);
            preset = combo->currentText();
            dialog.name_edit->setText("neu");
            dialog.host_edit->setText("neu.example.org");
            dialog.use_agent_check->setChecked(true);
            combo->setEditText(typed);
            dialog._save();
            return dialog.result();
        };
        pane().add_server_dialog();
        QCOMPARE(offered, (QStringList{"Produktion", "Staging"}));
        QCOMPARE(preset, QString());
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.value(0).text));
        QCOMPARE(saved_groups().last(), "neu=" + stored);
        QCOMPARE(this->shown(), shown);
    }

    // Editing shows the server's group and moves it into the branch chosen.
    void editMovesIntoAnotherGroup() {
        open_with_examples();
        QString preset;
        m_dialog = [&](QDialog& d) {
            auto& dialog = dynamic_cast<ServerDialog&>(d);
            preset = dialog.group_combo->currentText();
            dialog.group_combo->setCurrentIndex(dialog.group_combo->findText("Staging"));
            dialog._save();
            return dialog.result();
        };
        pane().server_list->setCurrentItem(pane().server_list->server_item("db1"));
        pane()._edit_server(pane().server_list->server_item("db1"));
        QCOMPARE(preset, QStringLiteral("Produktion"));
        QCOMPARE(shown(), QStringLiteral("web | Staging[db1, test] | mail | Produktion[db2]"));
        QCOMPARE(pane().selected_name(), QStringLiteral("db1"));
        // Where it stands in the file stays as it was.
        QCOMPARE(saved_groups(),
                 (QStringList{"web=", "db1=Staging", "mail=", "db2=Produktion", "test=Staging"}));
    }

    // A group is where the server is shown, not how it is reached: editing
    // only that keeps its connection; editing how it connects does not.
    void groupEditKeepsTheConnection() {
        ServerConfig eins = server("eins");
        eins.group = QStringLiteral("A");
        open_with({eins});
        QVERIFY(pane().connect_server("eins"));
        QTRY_VERIFY(connected("eins"));
        const auto before = m_window->connection_pool.get_connection("eins");
        const auto edit = [&](const std::function<void(ServerDialog&)>& change) {
            m_dialog = [&](QDialog& d) {
                auto& dialog = dynamic_cast<ServerDialog&>(d);
                change(dialog);
                dialog._save();
                return dialog.result();
            };
            pane()._edit_server(pane().server_list->server_item("eins"));
        };
        edit([](ServerDialog& d) { d.group_combo->setEditText(QStringLiteral("B")); });
        QCOMPARE(saved_groups(), QStringList{"eins=B"});
        QCOMPARE(m_window->connection_pool.get_connection("eins"), before);
        QVERIFY(connected("eins"));
        edit([](ServerDialog& d) { d.port_spin->setValue(d.port_spin->value() + 1); });
        QVERIFY(!connected("eins"));
        QVERIFY(m_window->connection_pool.get_connection("eins") != before);
    }

    // The import puts the hosts it adds into the group chosen for them.
    void importIntoAGroup_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("member"); // "group" written into servers.json
        QTest::newRow("none") << ""
                              << "web | Produktion[db1, db2] | mail | Staging[test] | alpha | beta"
                              << false;
        QTest::newRow("existing")
            << "Produktion"
            << "web | Produktion[db1, db2, alpha, beta] | mail | Staging[test]" << true;
        QTest::newRow("new, with spaces")
            << " Labor "
            << "web | Produktion[db1, db2] | mail | Staging[test] | Labor[alpha, beta]" << true;
    }

    void importIntoAGroup() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, member);
        open_with_examples();
        const QByteArray before = read(m_window->config_manager->servers_file);
        write_file_bytes(m_fixture.home.ssh_dir() + "/config",
                         "Host alpha\n  HostName 10.1.0.1\nHost beta\n  HostName 10.1.0.2\n");
        QStringList offered;
        m_dialog = [&](QDialog& d) -> int {
            auto& import = dynamic_cast<SshImportDialog&>(d);
            auto* combo = import.findChild<QComboBox*>("import_group_combo");
            offered = combo_items(combo);
            combo->setEditText(typed);
            import.set_checked(0, true);
            import.set_checked(1, true);
            return QDialog::Accepted;
        };
        m_window->_import_ssh_config();
        QCOMPARE(offered, (QStringList{"Produktion", "Staging"}));
        QCOMPARE(this->shown(), shown);
        const QByteArray after = read(m_window->config_manager->servers_file);
        QVERIFY(after.startsWith(before.chopped(6))); // the servers there were, unchanged
        QCOMPARE(after.count("\"group\""), 3 + (member ? 2 : 0));
        const QString group = typed.trimmed();
        QCOMPARE(saved_groups().mid(5), (QStringList{"alpha=" + group, "beta=" + group}));
    }
};

QTEST_MAIN(TestServerGroupsPane)
#include "test_server_groups_pane.moc"
