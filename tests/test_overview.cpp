// The overview: rows for every server, filled in batches, filtered and
// sorted; and in the window, shown while no server is selected, refreshed
// against the test server and opening a server's view.

#include "support/main_window_fixture.h"
#include "ui/docker/docker_panel.h"
#include "ui/overview/overview_panel.h"
#include "ui/wireguard/wireguard_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>

namespace {

FleetResult result(const QString& name, int container_warnings = 0, int stale_peers = 0) {
    FleetSummary s;
    s.reachable = true;
    s.system.value = FleetSystem{0.25, 2, 4LL << 30, 1LL << 30, 90000};
    s.disk.value = FleetDisk{QStringLiteral("/"), 30, 1};
    s.containers.value = FleetContainers{2, 3, container_warnings, {}};
    if (stale_peers > 0)
        s.tunnels.value = FleetTunnels{1, 1, 3, 3 - stale_peers, {}};
    else
        s.tunnels = {std::nullopt, QStringLiteral("wg fehlt")};
    return {name, s, 1700000000000};
}

QStringList shown_names(const OverviewPanel& panel) {
    QStringList names;
    QAbstractItemModel* model = panel.table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, OverviewModel::NAME)
                     .data(OverviewModel::SEARCH_ROLE)
                     .toString()
                     .section(QLatin1Char('\n'), 0, 0);
    return names;
}

} // namespace

class TestOverview : public QObject, MainWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() { start(); }
    void init() { before_each(); }
    void cleanup() { after_each(); }

    // A batch of summaries is one change for the view; a summary for a
    // server that is gone is dropped.
    void batchesAndCells() {
        OverviewPanel panel;
        OverviewModel* model = panel.model();
        model->set_servers({{"alpha", "10.0.0.1", "Web", true},
                            {"beta", "10.0.0.2", "DB", true},
                            {"gamma", "db.example", "", false}});
        QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
        model->apply({result("alpha"), result("beta", 2), result("removed")});
        QCOMPARE(changes.size(), 1);
        const int alpha = model->row_of("alpha"), beta = model->row_of("beta");
        QCOMPARE(model->index(alpha, OverviewModel::LOAD).data().toString(), "0.25 / 2");
        QCOMPARE(model->index(alpha, OverviewModel::CONTAINERS).data().toString(), "2 / 3");
        QCOMPARE(model->index(beta, OverviewModel::CONTAINERS).data().toString(), "2 / 3  ⚠ 2");
        QCOMPARE(model->index(beta, OverviewModel::PROBLEMS).data().toString(), "1");
        QVERIFY(model->index(beta, OverviewModel::CONTAINERS).data(Qt::ForegroundRole).isValid());
        QVERIFY(!model->index(alpha, OverviewModel::CONTAINERS).data(Qt::ForegroundRole).isValid());
        // A part the server cannot show: a dash, and why as the tool tip.
        QCOMPARE(model->index(alpha, OverviewModel::TUNNELS).data().toString(), "–");
        QCOMPARE(model->index(alpha, OverviewModel::TUNNELS).data(Qt::ToolTipRole).toString(),
                 "wg fehlt");
        const int gamma = model->row_of("gamma");
        QCOMPARE(model->index(gamma, OverviewModel::REACHABLE).data().toString(),
                 "nicht verbunden");
        QVERIFY(model->index(gamma, OverviewModel::NAME).data(Qt::ForegroundRole).isValid());
        // The same servers again with one edited: that row changes in place,
        // and the view keeps its selection.
        panel.table->selectRow(0);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        changes.clear();
        model->set_servers({{"alpha", "10.0.0.1", "Web", true},
                            {"beta", "10.0.0.2", "Datenbank", true},
                            {"gamma", "db.example", "", false}});
        QCOMPARE(resets.size(), 0);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(model->index(beta, OverviewModel::GROUP).data().toString(), "Datenbank");
        QCOMPARE(panel.table->selectionModel()->selectedRows().size(), 1);
        // Servers that stay keep their summary when the list changes.
        model->set_servers({{"beta", "10.0.0.2", "DB", true}});
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model->index(0, OverviewModel::PROBLEMS).data().toString(), "1");
    }

    // A server that failed to connect or lost its link is a problem, with
    // the cause; one the user disconnected is not, and an old summary's
    // problems go with the connection.
    void connectFailures() {
        OverviewModel model;
        const QString cause = QStringLiteral("SSH-Verbindung fehlgeschlagen: abgelehnt\nDetails");
        model.set_servers({{"alpha", "h", "", false, cause}, {"beta", "h", "", true}});
        const auto cell = [&](const char* name, int column, int role = Qt::DisplayRole) {
            return model.index(model.row_of(name), column).data(role);
        };
        QCOMPARE(cell("alpha", OverviewModel::REACHABLE).toString(),
                 "SSH-Verbindung fehlgeschlagen: abgelehnt");
        QCOMPARE(cell("alpha", OverviewModel::REACHABLE, Qt::ToolTipRole).toString(), cause);
        QCOMPARE(cell("alpha", OverviewModel::PROBLEMS).toString(), "1");
        QVERIFY(cell("alpha", 0, OverviewModel::PROBLEM_ROLE).toBool());
        QCOMPARE(model.first_problem(model.row_of("alpha")), FleetColumn::REACHABILITY);

        model.apply({result("beta", 2)});
        QVERIFY(cell("beta", 0, OverviewModel::PROBLEM_ROLE).toBool());
        model.set_state("beta", false);
        QVERIFY(!cell("beta", 0, OverviewModel::PROBLEM_ROLE).toBool());
        QCOMPARE(cell("beta", OverviewModel::REACHABLE).toString(), "nicht verbunden");
        model.set_state("beta", false, "Verbindung verloren");
        QCOMPARE(cell("beta", OverviewModel::PROBLEMS).toString(), "1");
        // Connected anew: the old figures are not shown as the new ones.
        model.set_state("beta", true);
        QCOMPARE(cell("beta", OverviewModel::PROBLEMS).toString(), "");
        QCOMPARE(cell("beta", OverviewModel::REACHABLE).toString(), "wird abgefragt…");
        model.apply({result("beta", 2)});
        QCOMPARE(model.first_problem(model.row_of("beta")), FleetColumn::CONTAINERS);
    }

    void filterAndSort_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("problems_only");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all, problems first")
            << "" << false << QStringList{"beta", "alpha", "gamma"};
        QTest::newRow("by name") << "ALP" << false << QStringList{"alpha"};
        QTest::newRow("by host") << "db.example" << false << QStringList{"gamma"};
        QTest::newRow("by group") << "web" << false << QStringList{"alpha"};
        QTest::newRow("problems only") << "" << true << QStringList{"beta"};
        QTest::newRow("problems only, no match") << "gamma" << true << QStringList{};
    }

    void filterAndSort() {
        QFETCH(QString, text);
        QFETCH(bool, problems_only);
        QFETCH(QStringList, shown);
        OverviewPanel panel;
        panel.model()->set_servers({{"alpha", "10.0.0.1", "Web", true},
                                    {"beta", "10.0.0.2", "DB", true},
                                    {"gamma", "db.example", "", false}});
        panel.model()->apply({result("alpha"), result("beta", 0, 1)});
        panel.filter_edit->setText(text);
        panel.problems_only_check->setChecked(problems_only);
        if (shown.size() > 1) // the stable order below the problem rows is the list's
            QCOMPARE(shown_names(panel).value(0), shown.value(0));
        else
            QCOMPARE(shown_names(panel), shown);
    }

    // Expired peers: counted in the tunnels' cell, and a problem.
    void expiredPeers() {
        OverviewModel model;
        model.set_servers({{"alpha", "10.0.0.1", "", true}});
        FleetResult r = result("alpha", 0, 1);
        r.summary.tunnels.value->peers_expired = 2;
        model.apply({r});
        const int alpha = model.row_of("alpha");
        QCOMPARE(model.index(alpha, OverviewModel::TUNNELS).data().toString(),
                 "1 / 1 · Peers 2 / 3  ⏰ 2 abgelaufen");
        QCOMPARE(model.index(alpha, OverviewModel::PROBLEMS).data().toString(), "2");
    }

    // Opening a row: the server's view where its problem is.
    void activationOpensTheProblem() {
        OverviewPanel panel;
        panel.model()->set_servers({{"alpha", "h", "", true}, {"beta", "h", "", true}});
        panel.model()->apply({result("alpha", 1), result("beta", 0, 2)});
        QSignalSpy opened(&panel, &OverviewPanel::server_activated);
        QAbstractItemModel* shown = panel.table->model();
        for (int row = 0; row < shown->rowCount(); ++row)
            emit panel.table->activated(shown->index(row, OverviewModel::LOAD));
        QCOMPARE(opened.size(), 2);
        QHash<QString, std::optional<FleetColumn>> columns;
        for (const QList<QVariant>& args : opened)
            columns.insert(args.at(0).toString(), args.at(1).value<std::optional<FleetColumn>>());
        QVERIFY(columns.value("alpha") == FleetColumn::CONTAINERS);
        QVERIFY(columns.value("beta") == FleetColumn::TUNNELS);
        // The containers' or the tunnels' cell opens that view.
        opened.clear();
        const int alpha =
            shown->index(0, 0).data(OverviewModel::SEARCH_ROLE).toString().startsWith("alpha") ? 0
                                                                                               : 1;
        emit panel.table->activated(shown->index(alpha, OverviewModel::TUNNELS));
        emit panel.table->activated(shown->index(1 - alpha, OverviewModel::CONTAINERS));
        QCOMPARE(opened.size(), 2);
        QVERIFY(opened.at(0).at(1).value<std::optional<FleetColumn>>() == FleetColumn::TUNNELS);
        QVERIFY(opened.at(1).at(1).value<std::optional<FleetColumn>>() == FleetColumn::CONTAINERS);
    }

    // Rows that sort alike stay in the order of their names however the
    // summaries come in; the footer counts what is not looked at.
    void orderAndFooter() {
        OverviewPanel panel;
        panel.model()->set_servers({{"c", "h", "", true},
                                    {"a", "h", "", true},
                                    {"b", "h", "", true},
                                    {"d", "h", "", false}});
        QCOMPARE(panel.status_label->text(), "4 Server · 0 mit Problemen · 1 nicht verbunden");
        for (const QStringList& order :
             {QStringList{"a", "b", "c"}, QStringList{"c", "b", "a"}, QStringList{"b", "c", "a"}}) {
            for (const QString& name : order)
                panel.model()->apply({result(name, 1)});
            QCOMPARE(shown_names(panel), (QStringList{"a", "b", "c", "d"}));
        }
        QCOMPARE(panel.status_label->text(), "4 Server · 3 mit Problemen · 1 nicht verbunden");
    }

    // The row menu opens the server it was made for, even when a batch of
    // summaries has resorted the rows meanwhile.
    void menuFollowsItsServer() {
        OverviewPanel panel;
        panel.resize(900, 400);
        panel.show();
        panel.model()->set_servers({{"alpha", "h", "", true}, {"beta", "h", "", true}});
        panel.model()->apply({result("alpha"), result("beta")});
        QAbstractItemModel* shown = panel.table->model();
        const QString first = shown->index(0, OverviewModel::NAME)
                                  .data(OverviewModel::SEARCH_ROLE)
                                  .toString()
                                  .section(QLatin1Char('\n'), 0, 0);
        const QPoint pos = panel.table->visualRect(shown->index(0, OverviewModel::LOAD)).center();
        std::unique_ptr<QMenu> menu = panel._context_menu_at(pos);
        QVERIFY(menu);
        // The other server gets a problem: sorted by problems, it moves up.
        const QString other = first == "alpha" ? "beta" : "alpha";
        panel.model()->apply({result(other, 3)});
        QCOMPARE(shown->index(0, OverviewModel::NAME)
                     .data(OverviewModel::SEARCH_ROLE)
                     .toString()
                     .section(QLatin1Char('\n'), 0, 0),
                 other);
        QSignalSpy opened(&panel, &OverviewPanel::server_activated);
        menu->actions().value(0)->trigger();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), first);
    }

    // In the window: shown at start, a connected server's row filled from
    // the real server, and opening it shows its views.
    void inTheWindow() {
        m_window->server_panel->add_server(server("eins"));
        QCOMPARE(m_window->main_area->currentWidget(), m_window->overview_panel);
        OverviewModel* model = m_window->overview_panel->model();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->index(0, OverviewModel::REACHABLE).data().toString(), "nicht verbunden");
        select(0);
        m_window->server_panel->_toggle_connection();
        QTRY_COMPARE(m_window->connection_status_label->text(), "Verbunden: eins");
        QCOMPARE(m_window->main_area->currentWidget(), m_window->tab_widget);
        // Back to the overview: no server selected, the rows asked anew.
        m_window->show_overview();
        QCOMPARE(m_window->main_area->currentWidget(), m_window->overview_panel);
        QCOMPARE(m_window->connection_status_label->text(), "Kein Server ausgewählt");
        QTRY_COMPARE_WITH_TIMEOUT(model->index(0, OverviewModel::REACHABLE).data().toString(),
                                  QStringLiteral("erreichbar"), 20000);
        QVERIFY(!model->index(0, OverviewModel::LOAD).data().toString().isEmpty());
        m_window->_open_from_overview("eins", FleetColumn::TUNNELS);
        QCOMPARE(m_window->main_area->currentWidget(), m_window->tab_widget);
        QCOMPARE(m_window->tab_widget->currentWidget(), m_window->wireguard_panel);
        QCOMPARE(m_window->server_panel->selected_name(), "eins");
        QTRY_VERIFY(m_window->docker_panel->_workers.isEmpty());
        QTRY_VERIFY(m_window->wireguard_panel->_workers.isEmpty());
    }
};

QTEST_MAIN(TestOverview)
#include "test_overview.moc"
