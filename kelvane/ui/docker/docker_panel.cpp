#include "ui/docker/docker_panel.h"
#include "ui/docker/log_view.h"

#include "ui/docker/container_list.h"
#include "ui/styles.h"

#include "controllers/docker/container_actions.h"
#include "core/ssh/command_failure.h"
#include "ui/message_box.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Texts asked for when shown, so that they come in the language chosen then.
QString no_server_text() { return DockerPanel::tr("Kein Server verbunden"); }
QString loading_text() { return DockerPanel::tr("Lade Container..."); }
// U+23F8 and U+23EF, single code points like the other buttons' emoji.
QString pause_text() { return DockerPanel::tr("⏸ Pausieren"); }
QString unpause_text() { return DockerPanel::tr("⏯ Fortsetzen"); }
QString stats_loading_text() { return DockerPanel::tr("Lade Statistiken..."); }
QString not_running_text() {
    return DockerPanel::tr("Der Container läuft nicht: keine Statistiken.");
}
// The figures as a form: labels in one column, values aligned beside them
// (the tab uses a fixed-width font).
QString figures_text(const ContainerStats& s) {
    auto percent = [](double value) {
        return QString::number(value, 'f', 2) + QLatin1Char('%');
    };
    QString memory = s.memory_usage;
    if (!s.memory_limit.isEmpty())
        memory += QStringLiteral(" / ") + s.memory_limit;
    memory += QStringLiteral(" (") + percent(s.memory_percent) + QLatin1Char(')');
    const std::pair<QString, QString> rows[] = {
        {DockerPanel::tr("CPU"), percent(s.cpu_percent)},
        {DockerPanel::tr("Arbeitsspeicher"), memory},
        {DockerPanel::tr("Netzwerk-I/O"), s.net_io},
        {DockerPanel::tr("Block-I/O"), s.block_io},
        {DockerPanel::tr("Prozesse"), s.pids.isEmpty() ? QStringLiteral("–") : s.pids},
    };
    QStringList lines;
    for (const auto& [label, value] : rows)
        lines << label.leftJustified(17) + value;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

DockerPanel::DockerPanel(QWidget* parent) : ServicePanel(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(tr("Docker Container"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    header->addWidget(title);
    header->addStretch();
    header->addWidget(new QLabel(tr("Filter:")));
    filter_combo = new QComboBox();
    filter_combo->addItems({tr("Alle"), tr("Laufend"), tr("Gestoppt")});
    header->addWidget(filter_combo);
    auto* refresh_btn = new QPushButton(tr("⟳ Aktualisieren"));
    header->addWidget(refresh_btn);
    layout->addLayout(header);

    auto* splitter = new QSplitter(Qt::Vertical);
    container_table = new ContainerList();
    splitter->addWidget(container_table);

    auto* details = new QWidget();
    auto* details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(0, 0, 0, 0);
    detail_tabs = new QTabWidget();
    log_view = new LogView();
    detail_tabs->addTab(log_view, tr("Logs"));
    stats_text = new QPlainTextEdit();
    stats_text->setReadOnly(true);
    stats_text->setStyleSheet(QStringLiteral("font-family: monospace;"));
    detail_tabs->addTab(stats_text, tr("Statistiken"));
    connect(detail_tabs, &QTabWidget::currentChanged, this, [this] {
        if (detail_tabs->currentWidget() == stats_text)
            _load_stats();
    });
    details_layout->addWidget(detail_tabs);
    splitter->addWidget(details);
    // The log needs room to be read.
    splitter->setSizes({300, 400});
    layout->addWidget(splitter);

    auto* buttons = new QHBoxLayout();
    start_btn = new QPushButton(tr("▶ Start"));
    stop_btn = new QPushButton(tr("⏹ Stop"));
    restart_btn = new QPushButton(tr("🔄 Restart"));
    pause_btn = new QPushButton(pause_text());
    unpause_btn = new QPushButton(unpause_text());
    logs_btn = new QPushButton(tr("📄 Logs laden"));
    // U+1F4E6, a package: the project's row stands for its containers.
    project_btn = new QPushButton(tr("📦 Projekt"));
    project_btn->setToolTip(tr("Das ausgewählte Compose-Projekt hochfahren, herunterfahren "
                               "oder neu starten"));
    compose_up_action = new QAction(tr("⬆ Hochfahren (up)"), this);
    compose_down_action = new QAction(tr("⬇ Herunterfahren (down)"), this);
    compose_restart_action = new QAction(tr("🔄 Neu starten (restart)"), this);
    auto* project_menu = new QMenu(this);
    project_menu->addActions({compose_up_action, compose_down_action, compose_restart_action});
    // All stay in place and are only enabled or not, so that the row does
    // not shift under the pointer when the selection changes.
    make_compact({start_btn, stop_btn, restart_btn, pause_btn, unpause_btn, project_btn, logs_btn});
    for (QPushButton* b : {start_btn, stop_btn, restart_btn, pause_btn, unpause_btn})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(project_btn);
    buttons->addWidget(logs_btn);
    layout->addLayout(buttons);
    _update_buttons();

    status_label = new QLabel(no_server_text());
    status_label->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(status_label);

    connect(refresh_btn, &QPushButton::clicked, this, &DockerPanel::refresh);
    connect(filter_combo, &QComboBox::currentTextChanged, this, &DockerPanel::_apply_filter);
    connect(container_table, &QTreeWidget::itemSelectionChanged, this,
            &DockerPanel::_on_selection_changed);
    connect(container_table, &QTreeWidget::customContextMenuRequested, this,
            &DockerPanel::_show_context_menu);
    // Opened without waiting in a loop of its own for the choice.
    connect(project_btn, &QPushButton::clicked, this, [this, project_menu] {
        project_menu->popup(project_btn->mapToGlobal(QPoint(0, project_btn->height())));
    });
    connect(compose_up_action, &QAction::triggered, this, &DockerPanel::_compose_up);
    connect(compose_down_action, &QAction::triggered, this, &DockerPanel::_compose_down);
    connect(compose_restart_action, &QAction::triggered, this, &DockerPanel::_compose_restart);
    connect(start_btn, &QPushButton::clicked, this, &DockerPanel::_start_container);
    connect(stop_btn, &QPushButton::clicked, this, &DockerPanel::_stop_container);
    connect(restart_btn, &QPushButton::clicked, this, &DockerPanel::_restart_container);
    connect(pause_btn, &QPushButton::clicked, this, &DockerPanel::_pause_container);
    connect(unpause_btn, &QPushButton::clicked, this, &DockerPanel::_unpause_container);
    connect(logs_btn, &QPushButton::clicked, this, &DockerPanel::_load_logs);
}

void DockerPanel::set_connection(std::shared_ptr<SSHManager> connection) {
    ssh_manager = std::move(connection);
    docker_controller = std::make_shared<DockerController>(ssh_manager);
    // What another server's container showed (and followed) goes now.
    log_view->set_container(nullptr, QString());
    _forget_pending_loads();
    m_usage_running = m_usage_due = m_stats_running = m_stats_due = false;
    _show_status(status_label, loading_text(), false);
    refresh();
}

void DockerPanel::clear_connection() {
    ssh_manager.reset();
    docker_controller.reset();
    _forget_pending_loads();
    m_list_pending = m_usage_running = m_usage_due = m_stats_running = m_stats_due = false;
    ++m_listing;
    container_table->clear_containers();
    log_view->set_container(nullptr, QString());
    stats_text->clear();
    m_figures_of.clear();
    _update_buttons();
    _show_status(status_label, no_server_text(), false);
}

void DockerPanel::refresh() {
    if (!docker_controller)
        return;
    _show_status(status_label, loading_text(), false);
    // Figures still on their way are for the list before this one, however
    // soon they come.
    ++m_listing;
    m_list_pending = true;
    const quint64 request = ++m_list_request;
    // Pending until the newest load is answered; an older one may come
    // first, or be dropped once a newer one is shown.
    auto answered = [this, request] {
        if (request == m_list_request)
            m_list_pending = false;
    };
    _start_load<ContainerListing>(
        [this, answered](const ContainerListing& listing) {
            answered();
            if (listing.error.isEmpty())
                _on_listing_loaded(listing);
            else
                _on_list_failed(listing.error);
        },
        [this, answered](const QString& message) {
            answered();
            _on_error(message);
        },
        [](const std::shared_ptr<DockerController>& controller) {
            return controller->load_containers();
        },
        docker_controller);
}

// A failed `docker ps` is said as such, never shown as an empty list.
void DockerPanel::_on_list_failed(const QString& error) {
    ++m_listing;
    container_table->clear_containers();
    _update_buttons();
    _show_status(status_label, tr("Fehler: %1").arg(QStringLiteral("docker ps: ") + error), true);
}

void DockerPanel::show_container(const QString& id) {
    m_wanted = id;
    if (!m_list_pending)
        refresh();
}

void DockerPanel::_on_containers_loaded(const QList<Container>& containers) {
    _on_listing_loaded({containers, QString()});
}

void DockerPanel::_on_listing_loaded(const ContainerListing& listing) {
    // The selected container (or project) stays selected across the
    // reload; the list is quiet meanwhile, so that emptying it does not
    // count as a change of selection: its figures stay in place until the
    // new ones are there. One asked for by its id (an event's full id, or
    // the list's short one) wins over the one selected before.
    const std::optional<QString> wanted =
        m_wanted.isEmpty() ? std::nullopt : std::optional<QString>(m_wanted);
    m_wanted.clear();
    ++m_listing;
    m_details_error = listing.details_error;
    m_usage_error.clear();
    container_table->show_containers(listing.containers, wanted);
    _show_list_status();
    // Its state may have changed (buttons), and its figures are due again.
    _on_selection_changed();
    _load_usage();
}

void DockerPanel::_show_list_status() {
    QString text = tr("%n Container gefunden", nullptr, container_table->container_count());
    if (!m_details_error.isEmpty())
        text +=
            QStringLiteral(" – ") +
            tr("ohne Gesundheit, Neustarts und Projekte (docker inspect: %1)").arg(m_details_error);
    if (!m_usage_error.isEmpty())
        text += QStringLiteral(" – ") +
                tr("ohne CPU und Speicher (docker stats: %1)").arg(m_usage_error);
    _show_status(status_label, text, !m_details_error.isEmpty() || !m_usage_error.isEmpty());
}

void DockerPanel::_load_usage() {
    // A view that is not shown asks for nothing: `docker stats` takes
    // seconds of the engine's time.
    if (!isVisible() || window()->isMinimized() || !docker_controller ||
        !container_table->has_running())
        return;
    // One at a time: a listing that comes meanwhile gets its own once the
    // one on its way is answered (and dropped, being for an earlier one).
    if (m_usage_running) {
        m_usage_due = true;
        return;
    }
    m_usage_running = true;
    m_usage_due = false;
    _forget_pending_loads(m_usage_loads);
    _start_load_in<ContainerUsage>(
        m_usage_loads,
        [this, listing = m_listing](const ContainerUsage& usage) {
            _on_usage_loaded(listing, usage);
        },
        [this, listing = m_listing](const QString& message) {
            _on_usage_loaded(listing, {{}, message});
        },
        [](const std::shared_ptr<DockerController>& controller) {
            return controller->load_usage();
        },
        docker_controller);
}

void DockerPanel::_on_usage_loaded(quint64 listing, const ContainerUsage& usage) {
    m_usage_running = false;
    if (listing == m_listing && isVisible()) {
        container_table->show_usage(usage.figures);
        if (m_usage_error != usage.error) {
            m_usage_error = usage.error;
            _show_list_status();
        }
    }
    if (m_usage_due)
        _load_usage();
}

void DockerPanel::showEvent(QShowEvent* event) {
    ServicePanel::showEvent(event);
    // Figures missed while hidden come now, unless a listing brings them.
    if (!m_list_pending && container_table->container_count() > 0)
        _load_usage();
}

void DockerPanel::hideEvent(QHideEvent* event) {
    ServicePanel::hideEvent(event);
    // The one on its way still ends (and says so); none follows it while
    // hidden, and what it brings is not shown.
    m_usage_due = false;
}

void DockerPanel::_on_error(const QString& error) {
    _report_load_error(tr("Docker Fehler"), error, ssh_manager);
}

void DockerPanel::_apply_filter(const QString& filter_text) {
    // The filter's entries as shown: 0 all, 1 running, 2 stopped.
    ContainerFilter filter = ContainerFilter::ALL;
    if (filter_text == filter_combo->itemText(1))
        filter = ContainerFilter::RUNNING;
    else if (filter_text == filter_combo->itemText(2))
        filter = ContainerFilter::STOPPED;
    const Container* before = container_table->selected_container();
    const QString was = before ? before->id : QString();
    container_table->apply_filter(filter);
    // A row the filter hid is no longer selected: nothing acts on it.
    const Container* after = container_table->selected_container();
    if ((after ? after->id : QString()) != was)
        _on_selection_changed();
}

void DockerPanel::_on_selection_changed() {
    _update_buttons();
    _load_stats();
    // The Logs tab shows the selected container's log (and loads it when it
    // is in view); none while a project or nothing is selected.
    const Container* selected = container_table->selected_container();
    log_view->set_container(selected ? ssh_manager : nullptr, selected ? selected->id : QString(),
                            selected ? selected->name : QString());
}

void DockerPanel::_load_stats() {
    const std::optional<QString> id = _get_selected_container();
    const std::optional<ContainerState> state = _selected_state();
    if (!id || !state || !docker_controller) {
        m_figures_of.clear();
        stats_text->clear();
        return;
    }
    if (!container_has_figures(*state)) {
        m_figures_of.clear();
        stats_text->setPlainText(not_running_text());
        return;
    }
    // The same container's figures stay until the new ones are there.
    if (m_figures_of != *id)
        stats_text->setPlainText(stats_loading_text());
    // Only while the tab is shown, and one at a time: each is a channel of
    // its own and seconds of the engine's time, and going through the list
    // with the keys would start one per row. The one on its way is dropped
    // (being for another row) and the latest asked for comes after it.
    if (detail_tabs->currentWidget() != stats_text)
        return;
    if (m_stats_running) {
        m_stats_due = true;
        return;
    }
    m_stats_running = true;
    m_stats_due = false;
    _forget_pending_loads(m_stats_loads);
    _start_load_in<ContainerFigures>(
        m_stats_loads,
        [this, id = *id](const ContainerFigures& figures) {
            _stats_done();
            if (_get_selected_container() == id)
                _show_figures(id, figures);
        },
        [this, id = *id](const QString& message) {
            _stats_done();
            if (_get_selected_container() == id)
                _show_figures(id, {std::nullopt, message});
        },
        [](const std::shared_ptr<DockerController>& controller, const QString& container_id) {
            return controller->load_container_stats(container_id);
        },
        docker_controller, *id);
}

void DockerPanel::_stats_done() {
    m_stats_running = false;
    if (std::exchange(m_stats_due, false))
        QMetaObject::invokeMethod(this, &DockerPanel::_load_stats, Qt::QueuedConnection);
}

// Does not compare the id with the selection; it relies on _load_stats() having dropped earlier
// loads. m_figures_of is set only when figures are shown, so after an error or a stopped container
// the next load shows the loading text again.
void DockerPanel::_show_figures(const QString& container_id, const ContainerFigures& figures) {
    m_figures_of.clear();
    if (figures.stats) {
        m_figures_of = container_id;
        stats_text->setPlainText(figures_text(*figures.stats));
    } else if (!figures.error.isEmpty()) {
        stats_text->setPlainText(tr("Fehler beim Laden der Statistiken:\n%1").arg(figures.error));
    } else { // it stopped since the list was loaded
        stats_text->setPlainText(not_running_text());
    }
}

std::optional<QString> DockerPanel::_get_selected_container() const {
    const Container* c = container_table->selected_container();
    if (!c)
        return std::nullopt;
    return c->id;
}

std::optional<ContainerState> DockerPanel::_selected_state() const {
    const Container* c = container_table->selected_container();
    if (!c)
        return std::nullopt;
    return c->state;
}

void DockerPanel::_update_buttons() {
    const std::optional<ContainerState> state = _busy() ? std::nullopt : _selected_state();
    const ContainerActions allowed = state ? container_actions(*state) : ContainerActions();
    start_btn->setEnabled(allowed.start);
    stop_btn->setEnabled(allowed.stop);
    restart_btn->setEnabled(allowed.restart);
    pause_btn->setEnabled(allowed.pause);
    unpause_btn->setEnabled(allowed.unpause);
    // The two never apply at once: one place in the row serves both, so
    // that the row fits a small window.
    const bool paused = state == ContainerState::PAUSED;
    pause_btn->setVisible(!paused);
    unpause_btn->setVisible(paused);
    logs_btn->setEnabled(state.has_value());
    // A project's actions need its folder, which compose labels its
    // containers with (one labelled by hand may lack it).
    const std::optional<ComposeProject> project = container_table->selected_project();
    const bool project_actions = !_busy() && project && !project->working_dir.isEmpty();
    project_btn->setEnabled(project_actions);
    for (QAction* action : {compose_up_action, compose_down_action, compose_restart_action})
        action->setEnabled(project_actions);
}

// The controller stands for the connection: set_connection() replaces it and clear_connection()
// leaves it null, so a comparison with an earlier value shows that the panel has moved on.
std::shared_ptr<const void> DockerPanel::_current_owner() const { return docker_controller; }

void DockerPanel::_update_action_buttons() { _update_buttons(); }

template <class Action>
void DockerPanel::_container_action(const QString& failure_text, Action action) {
    const std::optional<QString> id = _get_selected_container();
    if (!id || id->isEmpty() || !docker_controller || _busy())
        return;
    // The buttons are off while it runs: the keyboard stays with the list
    // rather than going on to whatever comes next in the window.
    container_table->setFocus();
    const std::shared_ptr<DockerController> controller = docker_controller;
    _run_action(failure_text, controller,
                [controller, id = *id, action] { return action(*controller, id); });
}

void DockerPanel::_start_container() {
    _container_action(tr("Container konnte nicht gestartet werden:"),
                      [](DockerController& c, const QString& id) { return c.start_container(id); });
}

void DockerPanel::_stop_container() {
    _container_action(
        tr("Container konnte nicht gestoppt werden:"),
        [](DockerController& c, const QString& id) { return c.stop_container(id, 10); });
}

void DockerPanel::_restart_container() {
    _container_action(
        tr("Container konnte nicht neu gestartet werden:"),
        [](DockerController& c, const QString& id) { return c.restart_container(id, 10); });
}

void DockerPanel::_pause_container() {
    _container_action(tr("Container konnte nicht pausiert werden:"),
                      [](DockerController& c, const QString& id) { return c.pause_container(id); });
}

void DockerPanel::_unpause_container() {
    _container_action(
        tr("Container konnte nicht fortgesetzt werden:"),
        [](DockerController& c, const QString& id) { return c.unpause_container(id); });
}

void DockerPanel::_remove_container() {
    const std::optional<QString> id = _get_selected_container();
    if (!id || id->isEmpty() || !docker_controller || _busy())
        return;
    const Container* c = container_table->selected_container();
    const QString name = c->name.isEmpty() ? id->left(12) : c->name;
    QString question = tr("Container '%1' wirklich entfernen?").arg(name);
    // Removing is forced (`docker rm -f`): a running container is killed, not stopped.
    if (container_is_running(c->state))
        question += QStringLiteral("\n\n") +
                    tr("Er läuft noch und wird dabei sofort hart beendet, ohne geordnetes "
                       "Stoppen.");
    if (message_box::question(this, tr("Container entfernen"), question) != QMessageBox::Yes)
        return;
    _container_action(
        tr("Container konnte nicht entfernt werden:"),
        [](DockerController& c, const QString& id) { return c.remove_container(id, true); });
}

void DockerPanel::_load_logs() {
    if (!container_table->selected_container() || !docker_controller)
        return;
    detail_tabs->setCurrentWidget(log_view);
    log_view->load_newest();
}

void DockerPanel::set_log_limits(int newest_lines, int max_lines) {
    log_view->set_limits(newest_lines, max_lines);
}

std::unique_ptr<QMenu> DockerPanel::_context_menu_at(const QPoint& position) {
    QTreeWidgetItem* item = container_table->itemAt(position);
    if (!item)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // A project's row: what compose does for all of its containers (a
    // right-click selects the row, and the actions follow the selection).
    if (item->data(0, ContainerList::PROJECT_ROLE).isValid()) {
        menu->addActions({compose_up_action, compose_down_action, compose_restart_action});
        return menu;
    }
    // The entries act on the selected container (a right-click selects the
    // row under it) and offer what its state allows, as the buttons do.
    const std::optional<ContainerState> state = _selected_state();
    const ContainerActions allowed = state ? container_actions(*state) : ContainerActions();
    const struct {
        QString text;
        bool enabled;
        void (DockerPanel::*slot)();
    } entries[] = {
        {tr("▶ Start"), allowed.start, &DockerPanel::_start_container},
        {tr("⏹ Stop"), allowed.stop, &DockerPanel::_stop_container},
        {tr("🔄 Restart"), allowed.restart, &DockerPanel::_restart_container},
        {pause_text(), allowed.pause, &DockerPanel::_pause_container},
        {unpause_text(), allowed.unpause, &DockerPanel::_unpause_container},
    };
    for (const auto& entry : entries) {
        QAction* action = menu->addAction(entry.text);
        action->setEnabled(entry.enabled);
        connect(action, &QAction::triggered, this, entry.slot);
    }
    menu->addSeparator();
    connect(menu->addAction(tr("📄 Logs anzeigen")), &QAction::triggered, this,
            &DockerPanel::_load_logs);
    // A shell needs the container's processes: running only.
    QAction* shell =
        menu->addAction(QString::fromUtf8("\U0001F5A5\uFE0F ") + tr("Shell im Container"));
    shell->setObjectName(QStringLiteral("shell_action"));
    const Container* chosen = container_table->selected_container();
    shell->setEnabled(chosen && chosen->state == ContainerState::RUNNING);
    connect(shell, &QAction::triggered, this, [this] {
        if (const Container* c = container_table->selected_container())
            emit shell_requested(c->id, c->name);
    });
    menu->addSeparator();
    connect(menu->addAction(tr("🗑️ Entfernen")), &QAction::triggered, this,
            &DockerPanel::_remove_container);
    return menu;
}

void DockerPanel::_show_context_menu(const QPoint& position) {
    // The position is relative to the viewport, so it is mapped from there; mapping from the table
    // would be off by the header. exec() returns once the menu is closed, and only then does the
    // unique_ptr delete it.
    if (std::unique_ptr<QMenu> menu = _context_menu_at(position))
        menu->exec(container_table->viewport()->mapToGlobal(position));
}
