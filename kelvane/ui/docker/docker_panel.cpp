#include "ui/docker/docker_panel.h"

#include "ui/styles.h"

#include "controllers/docker/container_actions.h"
#include "core/ssh/command_failure.h"
#include "ui/message_box.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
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
// Beside the id (UserRole) the name cell holds the container's state: the
// buttons follow it, and removing says what happens to a running one.
constexpr int STATE_ROLE = Qt::UserRole + 1;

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

QColor status_colour(ContainerState state) {
    switch (state) {
    case ContainerState::RUNNING: return QColor(QStringLiteral("#2ecc71"));
    case ContainerState::EXITED: return QColor(QStringLiteral("#e74c3c"));
    case ContainerState::PAUSED: return QColor(QStringLiteral("#f39c12"));
    default: return {};
    }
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
    container_table = new QTableWidget(0, 6);
    container_table->setHorizontalHeaderLabels(
        {tr("Name"), tr("Image"), tr("Status"), tr("Ports"), tr("ID"), tr("Erstellt")});
    container_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    container_table->setSelectionMode(QAbstractItemView::SingleSelection);
    container_table->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* columns = container_table->horizontalHeader();
    columns->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c <= 5; ++c)
        columns->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    // Names stay readable in a narrow window: the table scrolls sideways
    // instead of squeezing the one column that takes the rest.
    columns->setMinimumSectionSize(110);
    splitter->addWidget(container_table);

    auto* details = new QWidget();
    auto* details_layout = new QVBoxLayout(details);
    details_layout->setContentsMargins(0, 0, 0, 0);
    detail_tabs = new QTabWidget();
    logs_text = new QPlainTextEdit();
    logs_text->setReadOnly(true);
    logs_text->setStyleSheet(QStringLiteral("font-family: monospace;"));
    detail_tabs->addTab(logs_text, tr("Logs"));
    stats_text = new QPlainTextEdit();
    stats_text->setReadOnly(true);
    stats_text->setStyleSheet(QStringLiteral("font-family: monospace;"));
    detail_tabs->addTab(stats_text, tr("Statistiken"));
    details_layout->addWidget(detail_tabs);
    splitter->addWidget(details);
    splitter->setSizes({400, 200});
    layout->addWidget(splitter);

    auto* buttons = new QHBoxLayout();
    start_btn = new QPushButton(tr("▶ Start"));
    stop_btn = new QPushButton(tr("⏹ Stop"));
    restart_btn = new QPushButton(tr("🔄 Restart"));
    pause_btn = new QPushButton(pause_text());
    unpause_btn = new QPushButton(unpause_text());
    logs_btn = new QPushButton(tr("📄 Logs laden"));
    // All stay in place and are only enabled or not, so that the row does
    // not shift under the pointer when the selection changes.
    make_compact({start_btn, stop_btn, restart_btn, pause_btn, unpause_btn, logs_btn});
    for (QPushButton* b : {start_btn, stop_btn, restart_btn, pause_btn, unpause_btn})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(logs_btn);
    layout->addLayout(buttons);
    _update_buttons();

    status_label = new QLabel(no_server_text());
    status_label->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(status_label);

    connect(refresh_btn, &QPushButton::clicked, this, &DockerPanel::refresh);
    connect(filter_combo, &QComboBox::currentTextChanged, this, &DockerPanel::_apply_filter);
    connect(container_table, &QTableWidget::itemSelectionChanged, this,
            &DockerPanel::_on_selection_changed);
    connect(container_table, &QTableWidget::customContextMenuRequested, this,
            &DockerPanel::_show_context_menu);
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
    _forget_pending_loads();
    _show_status(status_label, loading_text(), false);
    refresh();
}

void DockerPanel::clear_connection() {
    ssh_manager.reset();
    docker_controller.reset();
    _forget_pending_loads();
    container_table->setRowCount(0);
    logs_text->clear();
    stats_text->clear();
    m_logs_of.clear();
    m_figures_of.clear();
    _update_buttons();
    _show_status(status_label, no_server_text(), false);
}

void DockerPanel::refresh() {
    if (!docker_controller)
        return;
    _show_status(status_label, loading_text(), false);
    _start_load<ContainerListing>(
        [this](const ContainerListing& listing) {
            if (listing.error.isEmpty())
                _on_containers_loaded(listing.containers);
            else
                _on_list_failed(listing.error);
        },
        [this](const QString& message) { _on_error(message); },
        [](const std::shared_ptr<DockerController>& controller) {
            return controller->load_containers();
        },
        docker_controller);
}

// A failed `docker ps` is said as such, never shown as an empty list.
void DockerPanel::_on_list_failed(const QString& error) {
    container_table->setRowCount(0);
    _update_buttons();
    _show_status(status_label, tr("Fehler: %1").arg(QStringLiteral("docker ps: ") + error), true);
}

void DockerPanel::show_container(const QString& id) {
    m_wanted = id;
    if (!loading())
        refresh();
}

void DockerPanel::_on_containers_loaded(const QList<Container>& containers) {
    // The selected container stays selected across the reload. The table is
    // quiet meanwhile, so that emptying it does not count as a change of
    // selection: its figures stay in place until the new ones are there.
    // One asked for by its id (an event's full id, or the list's short one)
    // wins over the one selected before.
    const std::optional<QString> selected =
        m_wanted.isEmpty() ? _get_selected_container() : std::optional<QString>(m_wanted);
    m_wanted.clear();
    const QSignalBlocker quiet(container_table);
    container_table->setUpdatesEnabled(false);
    container_table->setRowCount(0);
    container_table->setRowCount(static_cast<int>(containers.size()));
    int row = 0;
    for (const Container& c : containers) {
        auto* name = new QTableWidgetItem(c.name);
        name->setData(Qt::UserRole, c.id);
        name->setData(STATE_ROLE, static_cast<int>(c.state));
        container_table->setItem(row, 0, name);
        container_table->setItem(row, 1, new QTableWidgetItem(c.image));
        auto* status = new QTableWidgetItem(c.status);
        if (const QColor colour = status_colour(c.state); colour.isValid())
            status->setForeground(colour);
        container_table->setItem(row, 2, status);
        container_table->setItem(row, 3, new QTableWidgetItem(c.ports));
        container_table->setItem(row, 4, new QTableWidgetItem(c.id.left(12)));
        container_table->setItem(row, 5, new QTableWidgetItem(c.created));
        ++row;
    }
    _show_status(status_label,
                 tr("%n Container gefunden", nullptr, static_cast<int>(containers.size())), false);
    _apply_filter(filter_combo->currentText());
    container_table->setUpdatesEnabled(true);
    for (int r = 0; selected && r < container_table->rowCount(); ++r) {
        const QString id = container_table->item(r, 0)->data(Qt::UserRole).toString();
        if (!id.isEmpty() &&
            (id == *selected || selected->startsWith(id) || id.startsWith(*selected))) {
            container_table->selectRow(r);
            break;
        }
    }
    // Its state may have changed (buttons), and its figures are due again.
    _on_selection_changed();
}

void DockerPanel::_on_error(const QString& error) {
    _report_load_error(tr("Docker Fehler"), error, ssh_manager);
}

void DockerPanel::_apply_filter(const QString& filter_text) {
    // The filter's entries as shown: 0 all, 1 running, 2 stopped.
    const bool running_only = filter_text == filter_combo->itemText(1);
    const bool stopped_only = filter_text == filter_combo->itemText(2);
    for (int row = 0; row < container_table->rowCount(); ++row) {
        const QTableWidgetItem* status = container_table->item(row, 2);
        if (!status)
            continue;
        const QString text = status->text().toLower();
        bool hidden = false;
        if (running_only)
            hidden = !text.contains(QLatin1String("up"));
        else if (stopped_only)
            hidden = !text.contains(QLatin1String("exited"));
        if (container_table->isRowHidden(row) != hidden)
            container_table->setRowHidden(row, hidden);
    }
}

void DockerPanel::_on_selection_changed() {
    _update_buttons();
    _load_stats();
    // Logs belong to the container they were loaded for.
    if (_get_selected_container().value_or(QString()) != m_logs_of) {
        m_logs_of.clear();
        logs_text->clear();
    }
}

void DockerPanel::_load_stats() {
    // Whatever is still on its way was asked for an earlier selection.
    _forget_pending_loads(m_stats_loads);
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
    _start_load_in<ContainerFigures>(
        m_stats_loads,
        [this, id = *id](const ContainerFigures& figures) { _show_figures(id, figures); },
        [this, id = *id](const QString& message) {
            _show_figures(id, {std::nullopt, message});
        },
        [](const std::shared_ptr<DockerController>& controller, const QString& container_id) {
            return controller->load_container_stats(container_id);
        },
        docker_controller, *id);
}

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

const QTableWidgetItem* DockerPanel::_selected_name_cell() const {
    const QList<QTableWidgetItem*> selected = container_table->selectedItems();
    return selected.isEmpty() ? nullptr : container_table->item(selected.first()->row(), 0);
}

std::optional<QString> DockerPanel::_get_selected_container() const {
    const QTableWidgetItem* cell = _selected_name_cell();
    if (!cell)
        return std::nullopt;
    return cell->data(Qt::UserRole).toString();
}

std::optional<ContainerState> DockerPanel::_selected_state() const {
    const QTableWidgetItem* cell = _selected_name_cell();
    if (!cell)
        return std::nullopt;
    return static_cast<ContainerState>(cell->data(STATE_ROLE).toInt());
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
}

std::shared_ptr<const void> DockerPanel::_current_owner() const { return docker_controller; }

void DockerPanel::_update_action_buttons() { _update_buttons(); }

template <class Action>
void DockerPanel::_container_action(const QString& failure_text, Action action) {
    const std::optional<QString> id = _get_selected_container();
    if (!id || id->isEmpty() || !docker_controller || _busy())
        return;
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
    const QTableWidgetItem* cell = _selected_name_cell();
    const QString name = cell->text().isEmpty() ? id->left(12) : cell->text();
    QString question = tr("Container '%1' wirklich entfernen?").arg(name);
    // Removing is forced (`docker rm -f`): a running container is killed, not stopped.
    const QVariant state = cell->data(STATE_ROLE);
    if (state.isValid() && container_is_running(static_cast<ContainerState>(state.toInt())))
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
    const std::optional<QString> id = _get_selected_container();
    if (!id || id->isEmpty() || !docker_controller || _busy())
        return;
    const std::shared_ptr<DockerController> controller = docker_controller;
    m_logs_of = *id;
    logs_text->setPlainText(tr("Lade Logs..."));
    detail_tabs->setCurrentIndex(0);
    _start_action<CommandResult>(
        controller,
        [controller, id = *id] { return controller->get_container_logs(id, 200, false, true); },
        [this, id = *id](const CommandResult& result) {
            if (m_logs_of != id)
                return; // another container is selected by now
            if (result.success)
                logs_text->setPlainText(docker_output::clean_log_text(result.stdout));
            else
                logs_text->setPlainText(
                    tr("Fehler beim Laden der Logs:\n%1").arg(command_failure_text(result)));
            logs_text->moveCursor(QTextCursor::End); // the newest lines in view
            logs_text->ensureCursorVisible();
            detail_tabs->setCurrentIndex(0);
        });
}

std::unique_ptr<QMenu> DockerPanel::_context_menu_at(const QPoint& position) {
    if (!container_table->itemAt(position))
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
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
    menu->addSeparator();
    connect(menu->addAction(tr("🗑️ Entfernen")), &QAction::triggered, this,
            &DockerPanel::_remove_container);
    return menu;
}

void DockerPanel::_show_context_menu(const QPoint& position) {
    if (std::unique_ptr<QMenu> menu = _context_menu_at(position))
        menu->exec(container_table->viewport()->mapToGlobal(position));
}
