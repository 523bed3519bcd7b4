#pragma once

#include "controllers/docker/docker_controller.h"
#include "core/call_worker.h"
#include "ui/service_panel.h"

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

// The background call worker under its Docker name.
using DockerWorker = BackgroundCallWorker;

// The Docker tab: the containers of the selected server, filtered by state,
// with start, stop, restart, pause, unpause, remove and logs; the buttons
// offer what applies to the selected container's state. The "Statistiken"
// tab shows the selected container's figures, loaded with the list.
class DockerPanel : public ServicePanel {
    Q_OBJECT

public:
    explicit DockerPanel(QWidget* parent = nullptr);

    // The service-view contract.
    void set_connection(std::shared_ptr<SSHManager> connection);
    void clear_connection() override;
    void refresh() override;
    // Selects the container with `id` once the list is loaded again (a
    // notification or an event that leads here).
    void show_container(const QString& id);

    std::shared_ptr<SSHManager> ssh_manager;
    std::shared_ptr<DockerController> docker_controller;

    QComboBox* filter_combo = nullptr;
    QTableWidget* container_table = nullptr;
    QTabWidget* detail_tabs = nullptr;
    QPlainTextEdit* logs_text = nullptr;
    QPlainTextEdit* stats_text = nullptr;
    QPushButton* start_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QPushButton* restart_btn = nullptr;
    QPushButton* pause_btn = nullptr;
    QPushButton* unpause_btn = nullptr;
    QPushButton* logs_btn = nullptr;

    void _on_containers_loaded(const QList<Container>& containers);
    void _on_error(const QString& error);
    void _on_list_failed(const QString& error);
    void _apply_filter(const QString& filter_text);
    void _on_selection_changed();
    std::optional<QString> _get_selected_container() const;
    // Enables the buttons as the selected container's state and a running
    // action allow.
    void _update_buttons();
    void _start_container();
    void _stop_container();
    void _restart_container();
    void _pause_container();
    void _unpause_container();
    void _remove_container();
    void _load_logs();
    // Loads the selected container's figures into the "Statistiken" tab.
    void _load_stats();
    void _show_context_menu(const QPoint& position);
    // The menu for a click at `position` (viewport coordinates), or none when
    // no cell lies there.
    std::unique_ptr<QMenu> _context_menu_at(const QPoint& position);

protected:
    std::shared_ptr<const void> _current_owner() const override;
    void _update_action_buttons() override;

private:
    QString m_wanted; // the container show_container() asked for
    // The selected row's name cell, which holds the container's id and state.
    const QTableWidgetItem* _selected_name_cell() const;
    // The selected container's state as the list last showed it.
    std::optional<ContainerState> _selected_state() const;
    template <class Action>
    void _container_action(const QString& failure_text, Action action);
    void _show_figures(const QString& container_id, const ContainerFigures& figures);

    LoadSeries m_stats_loads;
    QString m_figures_of; // the container whose figures the tab shows, if any
    QString m_logs_of;    // the container whose logs are shown or loading
};
