// Terminal tabs in the window, against the test sshd: the toolbar opens a
// shell on the selected server, keys typed into the widget reach it, its
// size follows the widget's, `exit` ends it with a bar that starts it
// again, a dying server ends it with "Verbindung verloren", and closing the
// tab leaves the server connected.
#include "controllers/terminal/terminal_session.h"
#include "support/main_window_fixture.h"
#include "ui/terminal/terminal_screen.h"
#include "ui/terminal/terminal_tab.h"
#include "ui/terminal/terminal_widget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

#include <csignal>

class TestWindowTerminal : public QObject, public MainWindowFixture {
    Q_OBJECT

    // The screen's text, every row.
    static QString screen_text(const TerminalScreen& screen) {
        QStringList rows;
        for (int row = 0; row < screen.rows(); ++row)
            rows << screen.line_text(row);
        return rows.join('\n');
    }

    TerminalTab* opened() {
        m_window->server_panel->add_server(server("eins"));
        select(0);
        m_window->server_panel->_toggle_connection();
        [&] {
            QTRY_COMPARE(m_window->connection_status_label->text(), "Verbunden: eins");
        }();
        m_window->show();
        m_window->resize(1100, 700);
        m_window->terminal_action->trigger();
        const QList<TerminalTab*> tabs = m_window->terminal_tabs();
        return tabs.size() == 1 ? tabs[0] : nullptr;
    }

private slots:
    void initTestCase() { start(); }
    void init() { before_each(); }
    void cleanup() { after_each(); }

    void typedIntoTheShell() {
        TerminalTab* tab = opened();
        QVERIFY(tab);
        QCOMPARE(m_window->tab_widget->currentWidget(), tab);
        QVERIFY(
            m_window->tab_widget->tabText(m_window->tab_widget->currentIndex()).endsWith("eins"));
        QTRY_VERIFY_WITH_TIMEOUT(
            tab->running() && tab->session->state() == TerminalSession::State::Running, 10000);
        QTest::keyClicks(tab->view, "echo \"rows=$(stty size)\"'<'");
        QTest::keyClick(tab->view, Qt::Key_Return);
        const QString size =
            QStringLiteral("rows=%1 %2<").arg(tab->screen->rows()).arg(tab->screen->columns());
        QTRY_VERIFY2_WITH_TIMEOUT(screen_text(*tab->screen).contains(size),
                                  qPrintable(screen_text(*tab->screen)), 10000);
        // The window smaller: the terminal too, and the shell learns of it.
        const int columns = tab->screen->columns();
        m_window->resize(800, 600);
        QTRY_VERIFY(tab->screen->columns() < columns);
        QTest::keyClicks(tab->view, "echo \"now=$(stty size)\"'<'");
        QTest::keyClick(tab->view, Qt::Key_Return);
        const QString now =
            QStringLiteral("now=%1 %2<").arg(tab->screen->rows()).arg(tab->screen->columns());
        QTRY_VERIFY2_WITH_TIMEOUT(screen_text(*tab->screen).contains(now),
                                  qPrintable(screen_text(*tab->screen)), 10000);

        // The window's shortcuts are the shell's keys here: Ctrl+E (the
        // events page elsewhere) goes to the end of the line.
        QTest::keyClicks(tab->view, "ech");
        QTest::keyClick(tab->view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(tab->view, Qt::Key_E, Qt::ControlModifier);
        QTest::keyClicks(tab->view, "o end-of-line'<'");
        QTest::keyClick(tab->view, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(screen_text(*tab->screen).contains("end-of-line<"), 10000);
        QCOMPARE(m_window->main_area->currentWidget(), m_window->tab_widget);

        // Ctrl+C reaches the program, not the clipboard.
        QTest::keyClicks(tab->view, "sleep 30; echo not-cut'<'");
        QTest::keyClick(tab->view, Qt::Key_Return);
        QTest::qWait(300);
        QTest::keyClick(tab->view, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClicks(tab->view, "echo cut'<'");
        QTest::keyClick(tab->view, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(screen_text(*tab->screen).contains("cut<"), 10000);
        QVERIFY(!screen_text(*tab->screen).contains("not-cut<"));

        QTest::keyClicks(tab->view, "exit");
        QTest::keyClick(tab->view, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(tab->banner->isVisible(), 10000);
        QCOMPARE(tab->banner->text(), QStringLiteral("Die Sitzung wurde beendet."));
        QTest::mouseClick(tab->restart_btn, Qt::LeftButton);
        QVERIFY(!tab->banner->isVisible());
        QTest::keyClicks(tab->view, "echo again'<'");
        QTest::keyClick(tab->view, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(screen_text(*tab->screen).contains("again<"), 10000);

        // Closing asks while it runs; the server stays connected.
        const int index = m_window->tab_widget->indexOf(tab);
        emit m_window->tab_widget->tabCloseRequested(index);
        QCOMPARE(m_boxes.size(), 1);
        QTRY_COMPARE(m_window->terminal_tabs().size(), 0);
        QCOMPARE(m_window->tab_widget->count(), 2);
        QVERIFY(m_window->connection_pool.get_connection("eins")->is_connected());
    }

    // Two terminals on one server: told apart by a number; the one that
    // comes to the front has the keyboard, whatever had it before, also
    // when the one in front closes; Ctrl+PageUp/PageDown step from a
    // terminal to the tab beside it.
    void severalTerminals() {
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        TerminalTab* first = opened();
        QVERIFY(first);
        m_window->terminal_action->trigger();
        QCOMPARE(m_window->terminal_tabs().size(), 2);
        TerminalTab* second = m_window->terminal_tabs()[1];
        QCOMPARE(second->title(), QStringLiteral("eins (2)"));

        QWidget* elsewhere = m_window->findChild<QLineEdit*>();
        QVERIFY(elsewhere);
        elsewhere->setFocus();
        m_window->tab_widget->setCurrentWidget(first);
        QTRY_VERIFY(first->view->hasFocus());

        QTest::keyClick(first->view, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(m_window->tab_widget->currentWidget(), second);
        QTRY_VERIFY(second->view->hasFocus());

        QTRY_VERIFY_WITH_TIMEOUT(second->session->state() == TerminalSession::State::Running,
                                 10000);
        QTest::keyClicks(second->view, "exit");
        QTest::keyClick(second->view, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!second->running(), 10000);
        elsewhere->setFocus();
        emit m_window->tab_widget->tabCloseRequested(m_window->tab_widget->indexOf(second));
        QTRY_COMPARE(m_window->terminal_tabs().size(), 1);
        QCOMPARE(m_window->tab_widget->currentWidget(), first);
        QTRY_VERIFY(first->view->hasFocus());
    }

    // Quitting with a shell running asks first, as closing its tab does.
    void quittingAsksWhileAShellRuns() {
        TerminalTab* tab = opened();
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->running(), 10000);
        m_answer = QMessageBox::No;
        QCloseEvent refused;
        QCoreApplication::sendEvent(m_window.get(), &refused);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(!refused.isAccepted());
        QCOMPARE(m_window->terminal_tabs().size(), 1);
    }

    // Megabytes at once (the screen's engine would overflow the stack on
    // them in one piece) show, and the window goes on answering meanwhile.
    void largeOutputShows() {
        TerminalTab* tab = opened();
        QVERIFY(tab);
        QTRY_VERIFY_WITH_TIMEOUT(tab->session->state() == TerminalSession::State::Running, 10000);
        QTest::keyClicks(tab->view, "head -c 12000000 /dev/zero | tr '\\0' x | fold -w 100; "
                                    "echo \"$((40 + 2))\"'<'");
        QTest::keyClick(tab->view, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(screen_text(*tab->screen).contains("42<"), 60000);
        QVERIFY(tab->screen->scrollback_size() > 0);
        QVERIFY(tab->running());
    }

    void dyingServerIsSaid() {
        TerminalTab* tab = opened();
        QVERIFY(tab);
        QTest::keyClicks(tab->view, "echo \"pid=$PPID\"'<'");
        QTest::keyClick(tab->view, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            screen_text(*tab->screen).contains(QRegularExpression("pid=\\d+<")), 10000);
        const QString pid =
            QRegularExpression("pid=(\\d+)<").match(screen_text(*tab->screen)).captured(1);
        // The session's own sshd: the connection dies with it.
        QVERIFY(::kill(pid.toInt(), SIGKILL) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(tab->banner->isVisible(), 20000);
        QCOMPARE(tab->banner->text(), QStringLiteral("Verbindung verloren"));
    }

    // The service tabs cannot be closed; without a connection nothing opens.
    void serviceTabsStayAndNoConnectionSaysSo() {
        m_window->server_panel->add_server(server("eins"));
        select(0);
        QVERIFY(!m_window->open_terminal());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_window->tab_widget->count(), 2);
        emit m_window->tab_widget->tabCloseRequested(0);
        QCOMPARE(m_window->tab_widget->count(), 2);
    }
};

QTEST_MAIN(TestWindowTerminal)
#include "test_window_terminal.moc"
