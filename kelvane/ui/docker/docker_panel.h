#pragma once

#include "controllers/docker/docker_controller.h"
#include "core/call_worker.h"
#include "ui/service_panel.h"

#include <memory>
#include <optional>

class ContainerList;
class QAction;
class LogView;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// The background call worker under its Docker name.
using DockerWorker = BackgroundCallWorker;

// The Docker tab: the containers of the selected server, grouped by compose
// project and filtered by state, with start, stop, restart, pause, unpause,
// remove and logs; the buttons offer what applies to the selected
// container's state, and a project's row brings its project up, down or
// restarts it. The "Statistiken" tab shows the selected container's
// figures, loaded with the list; the list's CPU and memory columns are
// filled after it, and only while the view is shown.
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
    // Whether a load of the list is on its way (the figures beside it may
    // take longer and do not count).
    bool list_loading() const { return m_list_pending; }

    std::shared_ptr<SSHManager> ssh_manager;
    std::shared_ptr<DockerController> docker_controller;

    QComboBox* filter_combo = nullptr;
    ContainerList* container_table = nullptr;
    QTabWidget* detail_tabs = nullptr;
    LogView* log_view = nullptr; // the Logs tab
    QPlainTextEdit* stats_text = nullptr;
    QPushButton* start_btn = nullptr;
    QPushButton* stop_btn = nullptr;
    QPushButton* restart_btn = nullptr;
    QPushButton* pause_btn = nullptr;
    QPushButton* unpause_btn = nullptr;
    QPushButton* logs_btn = nullptr;
    // The selected project's actions, in the button's menu and the row's.
    QPushButton* project_btn = nullptr;
    QAction* compose_up_action = nullptr;
    QAction* compose_down_action = nullptr;
    QAction* compose_restart_action = nullptr;

    void _on_containers_loaded(const QList<Container>& containers);
    void _on_listing_loaded(const ContainerListing& listing);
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
    // Shows the Logs tab with the newest lines loaded anew.
    void _load_logs();
    // How many lines the Logs tab loads first, and keeps at most.
    void set_log_limits(int newest_lines, int max_lines);
    // Loads the selected container's figures into the "Statistiken" tab.
    void _load_stats();
    void _compose_up();
    void _compose_down();
    void _compose_restart();
    // Loads the CPU and memory of the listed running containers, if the
    // view is shown.
    void _load_usage();
    void _show_context_menu(const QPoint& position);
    // The menu for a click at `position` (viewport coordinates), or none when
    // no cell lies there.
    std::unique_ptr<QMenu> _context_menu_at(const QPoint& position);

signals:
    // "Shell im Container": a terminal with a shell in the container.
    void shell_requested(const QString& container_id, const QString& container_name);

protected:
    std::shared_ptr<const void> _current_owner() const override;
    void _update_action_buttons() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString m_wanted; // the container show_container() asked for
    // The selected container's state as the list last showed it.
    std::optional<ContainerState> _selected_state() const;
    template <class Action>
    void _container_action(const QString& failure_text, Action action);
    template <class Action>
    void _project_action(const QString& failure_text, Action action);
    void _show_figures(const QString& container_id, const ContainerFigures& figures);
    void _on_usage_loaded(quint64 listing, const ContainerUsage& usage);
    // The state line after a listing: the count, and what could not be read.
    void _show_list_status();

    bool m_list_pending = false; // a list load is on its way
    quint64 m_list_request = 0;  // the newest list load's number
    quint64 m_listing = 0;       // the number of the listing on screen
    QString m_details_error;     // why the listing on screen has no details
    QString m_usage_error;       // why its CPU and memory are missing
    LoadSeries m_usage_loads;
    bool m_usage_running = false; // one `docker stats` at a time
    bool m_usage_due = false;     // a newer listing waits for figures
    LoadSeries m_stats_loads;
    bool m_stats_running = false; // the selection's figures are on their way
    bool m_stats_due = false;     // ... and another selection's come after them
    void _stats_done();
    QString m_figures_of; // the container whose figures the tab shows, if any
};
