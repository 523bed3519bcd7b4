// The window's terminal tabs: a login shell per server, or a shell in a
// container, as tabs beside the Docker and WireGuard views.
#include "ui/main_window.h"

#include "config/config_manager.h"
#include "controllers/terminal/terminal_session.h"
#include "ui/docker/docker_panel.h"
#include "ui/message_box.h"
#include "ui/servers/server_panel.h"
#include "ui/terminal/terminal_screen.h"
#include "ui/terminal/terminal_tab.h"
#include "ui/terminal/terminal_widget.h"

#include <QAction>
#include <QFontDatabase>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>

#include <algorithm>

namespace {

// U+1F5A5 U+FE0F: a desktop computer.
QString terminal_mark() { return QString::fromUtf8("\U0001F5A5\uFE0F "); }
// Doubles as the index of the first terminal: the service views hold 0 and 1, and terminals are
// appended from 2 on. Another fixed view has to raise it, or it would be treated as a terminal's
// place.
constexpr int SERVICE_TABS = 2; // Docker and WireGuard, never closed

} // namespace

// Expects both service views to be in the tab widget already, since their close buttons are taken
// away by index.
void MainWindow::_setup_terminals() {
    m_terminal_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    tab_widget->setTabsClosable(true);
    // The service views stay: only terminals close.
    for (int i = 0; i < SERVICE_TABS; ++i) {
        // The style decides on which side the close button sits, so both are tried; the side
        // without one gives null, which delete accepts.
        for (const QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide}) {
            // Taken away, a button is only hidden: it goes for good.
            QWidget* button = tab_widget->tabBar()->tabButton(i, side);
            tab_widget->tabBar()->setTabButton(i, side, nullptr);
            delete button;
        }
    }
    connect(tab_widget, &QTabWidget::tabCloseRequested, this, &MainWindow::_close_terminal);
    // A terminal that comes to the front has the keyboard, however it came
    // (its tab clicked, the one before it closed), wherever the focus was.
    connect(tab_widget, &QTabWidget::currentChanged, this, [this](int index) {
        // The cast gives null for a service view, and for index -1 when no tab is left, so the
        // focus is then left alone.
        if (auto* tab = qobject_cast<TerminalTab*>(tab_widget->widget(index)))
            tab->setFocus();
    });
    // Ctrl+PageUp and Ctrl+PageDown go from tab to tab, from a terminal too.
    for (const bool next : {false, true}) {
        auto* step = new QAction(this);
        step->setShortcut(QKeySequence(Qt::CTRL | (next ? Qt::Key_PageDown : Qt::Key_PageUp)));
        // A shortcut works only once its action belongs to a widget.
        addAction(step);
        connect(step, &QAction::triggered, this, [this, next] {
            const int count = tab_widget->count();
            // Going back adds count - 1 instead of subtracting 1, so the remainder never turns
            // negative: with 4 tabs, back from 0 gives (0 + 3) % 4 = 3, and forward from 3 gives 4
            // % 4 = 0.
            if (main_area->currentWidget() == tab_widget && count > 1)
                tab_widget->setCurrentIndex((tab_widget->currentIndex() + (next ? 1 : count - 1)) %
                                            count);
        });
    }

    auto* toolbar = findChild<QToolBar*>();
    terminal_action = new QAction(terminal_mark() + tr("Terminal"), this);
    terminal_action->setObjectName(QStringLiteral("terminal_action"));
    terminal_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    terminal_action->setToolTip(
        tr("Eine Shell auf dem ausgewählten Server öffnen (Strg+Umschalt+T)"));
    if (toolbar) {
        toolbar->addSeparator();
        toolbar->addAction(terminal_action);
    }
    // Added to the window as well, so the shortcut works without a toolbar.
    addAction(terminal_action);
    // The lambda drops the checked flag that triggered carries and lets the default name apply,
    // which stands for the selected server.
    connect(terminal_action, &QAction::triggered, this, [this] { open_terminal(); });
    connect(server_panel, &ServerPanel::terminal_requested, this,
            [this](const QString& name) { open_terminal(name); });
    connect(docker_panel, &DockerPanel::shell_requested, this, &MainWindow::open_container_shell);
}

QList<TerminalTab*> MainWindow::terminal_tabs() const {
    QList<TerminalTab*> tabs;
    for (int i = SERVICE_TABS; i < tab_widget->count(); ++i) {
        if (auto* tab = qobject_cast<TerminalTab*>(tab_widget->widget(i)))
            tabs << tab;
    }
    return tabs;
}

// An empty name means the selected server. Returns null, after telling the user why, when there is
// no server or it is not connected; otherwise the new tab, already started.
TerminalTab* MainWindow::open_terminal(const QString& name) {
    const QString server = name.isEmpty() ? server_panel->selected_name() : name;
    if (server.isEmpty()) {
        _show_message(tr("Kein Server ausgewählt"), 3000);
        return nullptr;
    }
    const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(server);
    if (!connection || !connection->is_connected()) {
        message_box::information(
            this, tr("Terminal"),
            tr("%1 ist nicht verbunden. Verbinden Sie den Server zuerst.").arg(server));
        return nullptr;
    }
    return _add_terminal(
        connection, [] { return terminal_command::login_shell(); }, server);
}

// The shell runs over the connection the Docker view holds, not one looked up by name; the
// selected server's name only goes into the title, as in "web @ alpha", or just "web" when none is
// selected.
TerminalTab* MainWindow::open_container_shell(const QString& container_id,
                                              const QString& container_name) {
    const std::shared_ptr<SSHManager> connection = docker_panel->ssh_manager;
    if (!connection || container_id.isEmpty())
        return nullptr;
    const QString server = server_panel->selected_name();
    const QString label = container_name.isEmpty() ? container_id.left(12) : container_name;
    // The id is captured by value because the tab keeps the function after this call has returned.
    return _add_terminal(
        connection, [container_id] { return terminal_command::container_shell(container_id); },
        server.isEmpty() ? label : label + QStringLiteral(" @ ") + server);
}

// Both ways to open a shell end here. Font and scrollback are set and the tab is brought to the
// front before start(), so the session begins in a view that is set up.
TerminalTab* MainWindow::_add_terminal(const std::shared_ptr<SSHManager>& connection,
                                       std::function<QString()> command, const QString& title) {
    // Several on one server are told apart by a number.
    QString shown = title;
    const QList<TerminalTab*> open = terminal_tabs();
    // The first title stays bare and the count starts at 2: with "alpha" and "alpha (2)" open,
    // both are found taken and "alpha (3)" is used. A number freed by closing its tab is given out
    // again.
    for (int n = 2; std::any_of(open.begin(), open.end(),
                                [&](const TerminalTab* other) { return other->title() == shown; });
         ++n)
        shown = QStringLiteral("%1 (%2)").arg(title).arg(n);
    auto* tab = new TerminalTab(connection, std::move(command), shown);
    tab->view->set_terminal_font(m_terminal_font);
    tab->screen->set_scrollback_capacity(m_terminal_scrollback);
    // Comes after the screen's new capacity, as the view is told of a change already made;
    // _apply_terminal_settings() keeps the same order.
    tab->view->scrollback_changed();
    const int index = tab_widget->addTab(tab, terminal_mark() + shown);
    tab_widget->setTabToolTip(index, shown);
    main_area->setCurrentWidget(tab_widget);
    tab_widget->setCurrentIndex(index);
    tab->start();
    tab->setFocus();
    return tab;
}

// Asks only while a session runs; a finished one closes at once. The index check also turns away
// -1.
void MainWindow::_close_terminal(int index) {
    if (index < SERVICE_TABS)
        return;
    auto* tab = qobject_cast<TerminalTab*>(tab_widget->widget(index));
    if (!tab)
        return;
    // The question waits for the answer: the tabs may change meanwhile.
    const QPointer<TerminalTab> asked(tab);
    if (tab->running() &&
        message_box::question(
            this, tr("Terminal schließen"),
            tr("In „%1“ läuft noch eine Sitzung. Trotzdem schließen?").arg(tab->title())) !=
            QMessageBox::Yes)
        return;
    // The box runs its own event loop, in which the tab may be deleted; the QPointer is then null
    // and `tab` must not be touched.
    if (!asked)
        return;
    // The index is looked up again because the one passed in may be stale: if tab 2 went while the
    // question for tab 3 was open, this tab now sits at 2. removeTab() only takes the page out,
    // hence the deleteLater().
    tab_widget->removeTab(tab_widget->indexOf(tab));
    // Closing the channel hangs up what runs in it; the connection stays.
    tab->deleteLater();
}

// Kept in the members for terminals opened later, and applied at once to those already open.
void MainWindow::_apply_terminal_settings(const AppConfig& config) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!config.terminal_font.isEmpty()) {
        // Parsed into a font of its own, so that a text that cannot be read leaves the system's
        // fixed font in place.
        QFont chosen;
        if (chosen.fromString(config.terminal_font))
            font = chosen;
    }
    m_terminal_font = font;
    m_terminal_scrollback = config.terminal_scrollback;
    for (TerminalTab* tab : terminal_tabs()) {
        tab->view->set_terminal_font(font);
        tab->screen->set_scrollback_capacity(m_terminal_scrollback);
        tab->view->scrollback_changed();
    }
}
