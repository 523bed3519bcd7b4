// What the window shows while a connection is lost and after it is back: the
// server's session and its sshd frozen with SIGSTOP, then let go again.
#include "core/ssh/link_watch.h"
#include "support/server_fixture.h"
#include "ui/docker/docker_panel.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/servers/server_panel.h"
#include "ui/servers/server_tree.h"
#include "ui/wireguard/wireguard_panel.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Each test gets a new window connected to the one server "eins" and freezes processes of that
// server. Stopped processes keep their sockets open, so the loss shows only through answers that
// fail to come, not through a closed connection.
class TestLinkLostView : public QObject {
    Q_OBJECT

private:
    ServerFixture m_fixture;
    // Collects each box the window would have shown. Declared before m_window, so it is destroyed
    // after the window whose boxes end up in it.
    QList<message_box::Shown> m_boxes;
    std::unique_ptr<MainWindow> m_window;

    QTreeWidgetItem* item() const { return m_window->server_panel->server_list->topLevelItem(0); }

    // The command's shell is a child of the sshd process serving this connection, so $PPID is the
    // process to freeze. It needs a live link and has to be asked before anything is frozen.
    qint64 session_process() const {
        return m_window->connection_pool.get_connection("eins")
            ->execute("echo $PPID")
            .stdout.toLongLong();
    }

private slots:
    void initTestCase() {
        m_fixture.tools->install("docker");
        m_fixture.tools->install("wg");
        // Answers each box at once and records it, so a modal box cannot hold up the test and can
        // be counted later.
        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return QMessageBox::Yes;
        });
    }

    void init() {
        m_boxes.clear();
        turn_off_startup_update_check();
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
        // The interval and the pauses are set before connecting and kept short, so that loss and
        // recovery fit into the waits of the tests.
        m_window->connection_pool.keepalive_interval = 1;
        m_window->server_panel->link_watch->set_tick(std::chrono::milliseconds(100));
        m_window->server_panel->link_watch->set_pauses(std::chrono::milliseconds(200),
                                                       std::chrono::milliseconds(1000));
        m_window->server_panel->add_server(m_fixture.server_config(QStringLiteral("eins")));
        // _toggle_connection is given no server, so the row has to be selected first.
        m_window->server_panel->server_list->setCurrentItem(
            m_window->server_panel->server_list->topLevelItem(0));
        m_window->server_panel->_toggle_connection();
        QTRY_COMPARE(m_window->connection_status_label->text(), QStringLiteral("Verbunden: eins"));
        // No load may be on its way when the server freezes.
        QTRY_VERIFY(!m_window->docker_panel->loading() && !m_window->wireguard_panel->loading());
    }

    void cleanup() {
        // The window and its connections go before the log is printed, and each test starts with a
        // new one.
        m_window.reset();
        m_fixture.server.print_log_if_failed();
    }

    void lostIsShownAndComesBack() {
        // Freezes the listening sshd as well as the session: with only the session stopped, a new
        // connection could be accepted and the loss would be over too soon.
        FrozenProcesses frozen{session_process(), m_fixture.server.pid()};
        QVERIFY(frozen.ok());
        // A load on its way when the link dies fails quietly: the mark and
        // the state lines say it, not a box.
        m_window->docker_panel->refresh();

        QTRY_COMPARE_WITH_TIMEOUT(item()->text(0), QStringLiteral("🔴 eins"), 5000);
        QCOMPARE(item()->toolTip(0), QStringLiteral("Verbindung verloren"));
        QCOMPARE(m_window->docker_panel->status_label->text(),
                 QStringLiteral("Verbindung verloren"));
        QCOMPARE(m_window->wireguard_panel->status_label->text(),
                 QStringLiteral("Verbindung verloren"));
        QCOMPARE(m_window->connection_status_label->text(),
                 QStringLiteral("Verbindung verloren: eins"));
        // Tries to get it back fail quietly while the server is frozen.
        QTest::qWait(4000);
        QCOMPARE(item()->text(0), QStringLiteral("🔴 eins"));
        // value(0) gives a default box for an empty list, so building the failure text stays
        // within range.
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.value(0).text));

        frozen.thaw();
        QTRY_COMPARE_WITH_TIMEOUT(item()->text(0), QStringLiteral("🟢 eins"), 10000);
        QTRY_COMPARE(m_window->connection_status_label->text(), QStringLiteral("Verbunden: eins"));
        // Waits for running loads to end, so that a late failure would have put up its box before
        // the count below.
        QTRY_VERIFY(m_window->docker_panel->_workers.isEmpty());
        QVERIFY(m_window->docker_panel->status_label->text() != "Verbindung verloren");
        QVERIFY(m_boxes.isEmpty());
    }

    // "Trennen" on a lost server ends the tries.
    void disconnectEndsTheTries() {
        // Only the session is frozen here. The listening sshd could accept a new connection, so a
        // try that was still going on would show.
        FrozenProcesses frozen{session_process()};
        QVERIFY(frozen.ok());
        QTRY_COMPARE_WITH_TIMEOUT(item()->text(0), QStringLiteral("🔴 eins"), 5000);
        QPushButton* button = m_window->server_panel->connect_btn;
        QVERIFY(button->isEnabled());
        QVERIFY(button->text().endsWith(QStringLiteral("Trennen")));
        button->click();
        // Thawed after the click, so that the server is fully reachable and only the disconnect
        // keeps the row grey.
        frozen.thaw();
        QCOMPARE(item()->text(0), QStringLiteral("⚪ eins"));
        // Longer than the larger pause of 1000 ms set in init, so a further try would fall within
        // this wait.
        QTest::qWait(1500);
        QCOMPARE(item()->text(0), QStringLiteral("⚪ eins"));
        QVERIFY(!m_window->connection_pool.get_connection("eins")->is_connected());
        QVERIFY(m_boxes.isEmpty());
    }
};

QTEST_MAIN(TestLinkLostView)
#include "test_link_lost_view.moc"
