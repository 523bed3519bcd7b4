/*
 * Builds the main window and routes what the server list, menus, toolbar and timer report to the
 * Docker and Wireguard panels, the overview and the status bar. The constructor runs the setup
 * steps in a fixed order, since later ones dereference what earlier ones created. Selecting a
 * server decides which page is shown and which connection the service panels hold, and the
 * permanent label is worked out afresh from the selected server's state. Settings reach the timer,
 * panels, fleet refresher and watcher through one method, used at start and after the settings
 * dialog. Closing either keeps the program in the background or asks about running shells, saves
 * the layout and disconnects.
 */
#include "ui/main_window.h"

#include "controllers/fleet/fleet_refresher.h"
#include "controllers/watch/traffic_sampler.h"
#include "controllers/watch/watch_service.h"
#include "ui/overview/overview_panel.h"

#include "core/logging.h"
#include "core/ssh/connect_runner.h"
#include "core/user_home.h"
#include "ui/docker/docker_panel.h"
#include "ui/message_box.h"
#include "ui/servers/key_passphrases.h"
#include "ui/servers/server_panel.h"
#include "ui/servers/server_tree.h"
#include "ui/servers/ssh_import_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/styles.h"
#include "ui/terminal/terminal_tab.h"
#include "ui/update/update_dialog.h"
#include "ui/wireguard/wireguard_panel.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <algorithm>

// The order matters: widgets need the pool and the config manager, loading servers needs the
// status bar for its error text, and applying settings needs the timer, the fleet refresher and
// the watcher.
MainWindow::MainWindow(const QString& config_dir, std::shared_ptr<UpdateManager> update_manager) {
    // Installed before the server panel exists, so that no connect started from there can meet an
    // empty callback.
    connection_pool.confirm_host_key = [this](const QString& host, int port, const QString& type,
                                              const QString& fingerprint) {
        // Connects run on worker threads; the question is asked on the GUI
        // thread while the connect waits for the answer.
        return ask_on_thread_of(
            this, [=, this] { return _confirm_host_key(host, port, type, fingerprint); });
    };
    // _setup_ui dereferences this for the ServerPanel, so it has to exist by then.
    config_manager = std::make_unique<ConfigManager>(config_dir);
    update_checker =
        new UpdateChecker(this, update_manager ? std::move(update_manager) : get_update_manager());
    _setup_ui();
    // Takes the server panel by dereferencing it, so it can only be created after _setup_ui.
    key_passphrases = new KeyPassphrases(connection_pool, *server_panel, this);
    connect(key_passphrases, &KeyPassphrases::status_message, this,
            [this](const QString& text, int timeout_ms) { _show_message(text, timeout_ms); });
    _setup_menu();
    _setup_toolbar();
    // Has to come before _load_servers: a failed load is reported through _show_message, which
    // uses both the status bar and its permanent label.
    _setup_statusbar();
    _load_servers();
    _setup_overview();
    _setup_terminals();
    // Created without an interval; it stays idle until _apply_settings starts it, and stays so
    // when the settings could not be loaded.
    refresh_timer = new QTimer(this);
    connect(refresh_timer, &QTimer::timeout, this, &MainWindow::_auto_refresh);
    AppConfig app_settings;
    // The error is kept and shown further down, so that the watcher is still set up, then with a
    // default AppConfig, because the failed assignment left app_settings untouched.
    QString settings_error;
    try {
        app_settings = config_manager->load_app_config();
    } catch (const std::exception& e) {
        settings_error = QString::fromUtf8(e.what());
    }
    // Comes before _apply_settings, which dereferences m_watch without a check.
    _setup_watch(app_settings);
    // Stays true when the settings cannot be read: the update check then still takes place.
    bool check_updates = true;
    if (settings_error.isEmpty()) {
        _apply_settings(app_settings);
        check_updates = app_settings.check_updates_on_start;
        // A zero timeout fires from the event loop, so connecting starts after this constructor
        // has returned and not in the middle of it.
        if (app_settings.auto_connect)
            QTimer::singleShot(0, server_panel, &ServerPanel::connect_all);
    } else {
        _show_message(tr("Fehler beim Laden der Einstellungen: %1").arg(settings_error), 5000);
    }
    // Size, place and the split of the window as the user left them.
    const QSettings settings(QStringLiteral("nolvex"), QStringLiteral("Kelvane"));
    // On a first start the stored values are empty: both restore calls then change nothing, and
    // the sizes set in _setup_ui remain.
    restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
    m_splitter->restoreState(settings.value(QStringLiteral("window/splitter")).toByteArray());
    if (check_updates)
        update_checker->check_on_startup(3000);
}

// Creates the widgets without parents; the layout, splitter, stack and tab widget adopt them as
// they are added, and setCentralWidget hands the whole tree to the window.
void MainWindow::_setup_ui() {
    setWindowTitle(tr("Kelvane - Linux Server Management"));
    // Every control stays usable down to this size (checked at 800×600).
    setMinimumSize(800, 560);
    setStyleSheet(get_stylesheet() + get_stylesheet_additions());
    apply_theme_palette();

    auto* central = new QWidget();
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* splitter = m_splitter = new QSplitter(Qt::Horizontal);
    layout->addWidget(splitter);

    server_panel = new ServerPanel(connection_pool, *config_manager);
    server_panel->setMinimumWidth(250);
    server_panel->setMaximumWidth(400);
    connect(server_panel, &ServerPanel::server_selected, this, &MainWindow::_on_server_selected);
    // A loss matters to the panels only for the server on show. Running the selection again for it
    // lets _on_server_selected pick the matching view; a loss elsewhere leaves the page alone.
    connect(server_panel, &ServerPanel::connection_lost, this, [this](const QString& name) {
        if (server_panel->selected_name() == name)
            _on_server_selected(name);
    });
    connect(server_panel, &ServerPanel::status_message, this, &MainWindow::_show_message);
    // A changed state rewrites just the label; the panels keep their connection and rows.
    connect(server_panel, &ServerPanel::state_changed, this, [this](const QString& name) {
        if (server_panel->selected_name() == name)
            _update_connection_label();
    });
    splitter->addWidget(server_panel);

    tab_widget = new QTabWidget();
    tab_widget->setDocumentMode(true);
    docker_panel = new DockerPanel();
    wireguard_panel = new WireguardPanel();
    // _refresh_current_view relies on this order: index 0 is Docker, index 1 is Wireguard. A tab
    // put in front of them would make it refresh the wrong panel.
    tab_widget->addTab(docker_panel, tr("🐳 Docker"));
    tab_widget->addTab(wireguard_panel, tr("🔒 Wireguard"));
    overview_panel = new OverviewPanel();
    main_area = new QStackedWidget();
    // The first widget added becomes the stack's current one, so the window opens on the overview,
    // fitting a start without a selected server.
    main_area->addWidget(overview_panel);
    main_area->addWidget(tab_widget);
    splitter->addWidget(main_area);
    // Relative weights, which the splitter scales to its real width: of 1024 pixels the server
    // list gets 280, within its limits of 250 and 400.
    splitter->setSizes({280, 744});
    setCentralWidget(central);
}

// Connects straight to server_panel, so _setup_ui must have run.
void MainWindow::_setup_menu() {
    QMenu* file = menuBar()->addMenu(tr("&Datei"));
    QAction* add = file->addAction(tr("Server hinzufügen..."));
    add->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    connect(add, &QAction::triggered, server_panel, &ServerPanel::add_server_dialog);
    file->addSeparator();
    connect(file->addAction(tr("Konfiguration importieren...")), &QAction::triggered, this,
            &MainWindow::_import_config);
    // The lambda drops the bool that triggered sends and calls with the default empty path, which
    // stands for the user's own SSH configuration.
    connect(file->addAction(tr("Aus SSH-Konfiguration importieren…")), &QAction::triggered, this,
            [this] { _import_ssh_config(); });
    connect(file->addAction(tr("Konfiguration exportieren...")), &QAction::triggered, this,
            &MainWindow::_export_config);
    file->addSeparator();
    connect(file->addAction(tr("Einstellungen…")), &QAction::triggered, this,
            &MainWindow::_show_settings);
    file->addSeparator();
    QAction* quit = file->addAction(tr("Beenden"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(quit, &QAction::triggered, this, &MainWindow::quit);

    QMenu* view = menuBar()->addMenu(tr("&Ansicht"));
    QAction* refresh = view->addAction(tr("Aktualisieren"));
    refresh->setShortcut(QKeySequence(QStringLiteral("F5")));
    connect(refresh, &QAction::triggered, this, &MainWindow::_refresh_current_view);
    QAction* overview = view->addAction(tr("Übersicht"));
    overview->setShortcut(QKeySequence(QStringLiteral("Ctrl+0")));
    connect(overview, &QAction::triggered, this, &MainWindow::show_overview);
    QAction* events = view->addAction(tr("Ereignisse"));
    events->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    connect(events, &QAction::triggered, this, &MainWindow::show_events);

    QMenu* help = menuBar()->addMenu(tr("&Hilfe"));
    connect(help->addAction(tr("Nach Updates suchen...")), &QAction::triggered, this,
            &MainWindow::_check_for_updates);
    help->addSeparator();
    connect(help->addAction(tr("Über Kelvane")), &QAction::triggered, this,
            &MainWindow::_show_about);
}

void MainWindow::_check_for_updates() { update_checker->check_now(true); }

// Reads the file anew each time, so the dialog starts from what is stored and not from what was
// applied last.
void MainWindow::_show_settings() {
    AppConfig current;
    try {
        current = config_manager->load_app_config();
    } catch (const std::exception& e) {
        message_box::critical(
            this, tr("Einstellungen"),
            tr("config.json kann nicht gelesen werden:\n%1").arg(QString::fromUtf8(e.what())));
        // Stopping here also means that a file which could not be read is not overwritten with
        // default values.
        return;
    }
    SettingsDialog dialog(current, this);
    if (message_box::run_dialog(dialog) != QDialog::Accepted)
        return;
    const AppConfig chosen = dialog.config();
    // Compared in the form of to_dict(), so pressing OK without a change neither writes the file
    // nor restarts the refresh timer.
    if (chosen.to_dict() == current.to_dict())
        return; // nothing changed: the file stays as it is
    // Saved first and applied after: if writing fails, the running program keeps the old settings,
    // in step with the file.
    try {
        config_manager->save_app_config(chosen);
    } catch (const std::exception& e) {
        message_box::critical(this, tr("Einstellungen"),
                              tr("Einstellungen konnten nicht gespeichert werden:\n%1")
                                  .arg(QString::fromUtf8(e.what())));
        return;
    }
    _apply_settings(chosen);
}

// May run any number of times: each call sets the values outright and builds nothing new. m_watch,
// m_fleet and refresh_timer must exist.
void MainWindow::_apply_settings(const AppConfig& config) {
    set_log_level(config.log_level);
    // The interval is in seconds, the timer counts milliseconds: 30 becomes 30000. Starting a
    // running timer restarts it with the new interval; zero or a negative value turns the
    // automatic refresh off.
    if (config.refresh_interval > 0)
        refresh_timer->start(config.refresh_interval * 1000);
    else
        refresh_timer->stop();
    m_run_in_background = config.run_in_background;
    // The same limit goes to the fleet refresher below, so that the watcher and the overview judge
    // a stale handshake alike.
    m_watch->set_handshake_seconds(config.handshake_stale_seconds);
    // The panel and the traffic sampler both get this flag; changing one alone would let them
    // treat expired peers differently.
    wireguard_panel->auto_disable_expired = config.auto_disable_expired_peers;
    m_watch->traffic_sampler().set_disable_expired(config.auto_disable_expired_peers);
    m_fleet->set_handshake_seconds(config.handshake_stale_seconds);
    m_watch->history().set_retention_days(config.history_retention_days);
    docker_panel->set_log_limits(config.log_newest_lines, config.log_max_lines);
    _apply_terminal_settings(config);
}

void MainWindow::_auto_refresh() {
    // The summaries also feed the watcher's tunnel rules: the watched servers
    // are asked whether the overview is shown or not.
    _refresh_overview();
    // With the overview or the events page in front, the service panels are hidden and are not
    // asked.
    if (main_area->currentWidget() != tab_widget)
        return;
    // A terminal tab has nothing to refresh.
    ServicePanel* view = tab_widget->currentWidget() == wireguard_panel
                             ? static_cast<ServicePanel*>(wireguard_panel)
                             : static_cast<ServicePanel*>(docker_panel);
    // For a terminal tab the choice above fell back to the Docker panel, which is not the current
    // widget, so the tick ends here.
    if (tab_widget->currentWidget() != view)
        return;
    // A tick that meets a running load or action is dropped, not queued; the next timeout tries
    // again.
    if (!view->loading() && !view->action_running())
        view->refresh();
}

void MainWindow::_show_about() {
    // The version is escaped because the text is shown as HTML. The link carries the full address
    // but displays just its host.
    const std::shared_ptr<UpdateManager> manager = update_checker->_manager;
    const QUrl site(manager->DOWNLOAD_PAGE);
    // U+1F9D9 U+200D U+2642 U+FE0F: a man mage.
    const QString text =
        QString::fromUtf8("<h2>\U0001F9D9\u200D\u2642\uFE0F Kelvane</h2>") +
        QStringLiteral("<p>%1</p>")
            .arg(tr("Version %1").arg(manager->current_version().toHtmlEscaped())) +
        QStringLiteral("<p>%1</p>").arg(tr("Linux Server Management für Docker & Wireguard")) +
        QStringLiteral("<p>%1</p>")
            .arg(tr("Entwickelt mit Qt %1").arg(QString::fromLatin1(qVersion()))) +
        QStringLiteral("<p><a href=\"%1\">%2</a></p>").arg(site.toString(), site.host());
    message_box::about(this, tr("Über Kelvane"), text);
}

void MainWindow::_setup_toolbar() {
    QToolBar* toolbar = addToolBar(tr("Hauptwerkzeuge"));
    toolbar->setMovable(false);
    toolbar->setIconSize(QSize(24, 24));
    QAction* refresh = toolbar->addAction(tr("⟳ Aktualisieren"));
    refresh->setToolTip(tr("Aktuelle Ansicht aktualisieren (F5)"));
    connect(refresh, &QAction::triggered, this, &MainWindow::_refresh_current_view);
    toolbar->addSeparator();
    QAction* connect_all = toolbar->addAction(tr("🔗 Alle verbinden"));
    connect_all->setToolTip(tr("Mit allen konfigurierten Servern verbinden"));
    connect(connect_all, &QAction::triggered, this, &MainWindow::_connect_all_servers);
    // U+26D3 U+FE0F U+200D U+1F4A5: a broken chain.
    QAction* disconnect_all =
        toolbar->addAction(QString::fromUtf8("\u26D3\uFE0F\u200D\U0001F4A5 ") + tr("Alle trennen"));
    disconnect_all->setToolTip(tr("Alle Verbindungen trennen"));
    connect(disconnect_all, &QAction::triggered, this, &MainWindow::_disconnect_all_servers);
    // Both need at least one server.
    auto enable = [connect_all, disconnect_all](int servers) {
        // The lambda outlives this method as a slot, so it captures the action pointers by value;
        // a reference to these locals would dangle.
        connect_all->setEnabled(servers > 0);
        disconnect_all->setEnabled(servers > 0);
    };
    // The signal tells of later changes only, so the starting state is set by hand; _load_servers
    // has not run yet at this point.
    enable(server_panel->server_list->server_count());
    connect(server_panel, &ServerPanel::list_changed, this, enable);
}

void MainWindow::_setup_statusbar() {
    statusbar = new QStatusBar();
    setStatusBar(statusbar);
    connection_status_label = new QLabel(tr("Kein Server ausgewählt"));
    // A permanent widget sits at the right end and is not covered by temporary messages, which is
    // why _show_message has to leave room for it.
    statusbar->addPermanentWidget(connection_status_label);
}

void MainWindow::_load_servers() {
    try {
        // The list is loaded completely before the loop adds its first server, so a load that
        // throws adds none.
        for (const ServerConfig& server : config_manager->load_servers())
            server_panel->add_server(server, false);
    } catch (const std::exception& e) {
        _show_message(tr("Fehler beim Laden der Server: %1").arg(QString::fromUtf8(e.what())),
                      5000);
    }
}

// An empty name means no selection and brings up the overview. Otherwise the panels get a live
// connection, a notice of its loss, or nothing; a live connection is tested first, so it wins over
// a lost mark.
void MainWindow::_on_server_selected(const QString& server_name) {
    main_area->setCurrentWidget(server_name.isEmpty() ? static_cast<QWidget*>(overview_panel)
                                                      : tab_widget);
    const std::shared_ptr<SSHManager> connection = connection_pool.get_connection(server_name);
    if (connection && connection->is_connected()) {
        // Another server's rows must not stand under this one's name while
        // its first listing is on its way: an action would take them for
        // this server's.
        if (docker_panel->ssh_manager != connection)
            docker_panel->clear_connection();
        // Compared with the connection held now, so that selecting the same server again keeps its
        // rows instead of blanking them.
        if (wireguard_panel->ssh_manager != connection)
            wireguard_panel->clear_connection();
        docker_panel->set_connection(connection);
        wireguard_panel->set_connection(connection);
    } else if (server_panel->is_lost(server_name)) {
        // The views say so instead of waiting for a server that does not answer.
        for (ServicePanel* view : {static_cast<ServicePanel*>(docker_panel),
                                   static_cast<ServicePanel*>(wireguard_panel)}) {
            view->clear_connection();
            view->show_connection_lost();
        }
    } else {
        // Also the case while a connect is still under way: the panels stay empty and only the
        // label says that it is running.
        docker_panel->clear_connection();
        wireguard_panel->clear_connection();
    }
    _update_connection_label();
}

// The permanent label tells the state of the selected server, as it is now.
void MainWindow::_update_connection_label() {
    // Asks the panel for the selection instead of taking a name, so a late signal about another
    // server cannot put that one's name in the label.
    const QString name = server_panel->selected_name();
    const std::shared_ptr<SSHManager> connection =
        name.isEmpty() ? nullptr : connection_pool.get_connection(name);
    // The fallback when no case below fits. The first match wins: a server marked lost that is
    // connecting again still reads as lost.
    QString text = tr("Nicht verbunden");
    if (name.isEmpty())
        text = tr("Kein Server ausgewählt");
    else if (server_panel->is_lost(name))
        text = tr("Verbindung verloren: %1").arg(name);
    else if (server_panel->connect_runner->is_connecting(name))
        text = tr("Verbinde mit %1…").arg(name);
    else if (connection && connection->is_connected())
        text = tr("Verbunden: %1").arg(name);
    connection_status_label->setText(text);
}

// A temporary message ends where the permanent label begins: a longer one is
// cut short there, and shown whole as the status bar's tool tip.
void MainWindow::_show_message(const QString& text, int timeout_ms) {
    // An empty text takes the message away. m_status_text may keep its old value, because
    // status_text() looks at the bar first.
    if (text.isEmpty()) {
        statusbar->clearMessage();
        statusbar->setToolTip(QString());
        return;
    }
    // The larger of the two, since a label whose text just changed has its new size hint before
    // the layout gives it the new width.
    const int label =
        std::max(connection_status_label->sizeHint().width(), connection_status_label->width());
    // A bar of 1000 pixels with a label of 160 leaves 800. With a bar of 200 nothing would be
    // left, so at least 60 are used and the start of the text stays readable.
    const int room = std::max(60, statusbar->width() - label - 40);
    const QString shown = statusbar->fontMetrics().elidedText(text, Qt::ElideRight, room);
    statusbar->setToolTip(shown == text ? QString() : text);
    // Kept whole before showMessage, which announces the change at once: a listener that calls
    // status_text() then gets the new text.
    m_status_text = text;
    statusbar->showMessage(shown, timeout_ms);
}

QString MainWindow::status_text() const {
    // A message that timed out leaves m_status_text behind, so the bar's own message decides
    // whether there is one now.
    return statusbar->currentMessage().isEmpty() ? QString() : m_status_text;
}

void MainWindow::_refresh_current_view() {
    if (main_area->currentWidget() == overview_panel)
        _refresh_overview();
    else if (tab_widget->currentIndex() == 0)
        docker_panel->refresh();
    else if (tab_widget->currentIndex() == 1)
        wireguard_panel->refresh();
    _show_message(tr("Ansicht aktualisiert"), 2000);
}

void MainWindow::_connect_all_servers() { server_panel->connect_all(); }

// The selection stays as it is, so _on_server_selected does not run and the panels have to be
// cleared here. The label comes after the disconnect because it reads the state at that moment.
void MainWindow::_disconnect_all_servers() {
    server_panel->disconnect_all();
    docker_panel->clear_connection();
    wireguard_panel->clear_connection();
    server_panel->refresh_status();
    _update_connection_label();
    _show_message(tr("Alle Verbindungen getrennt"), 3000);
}

void MainWindow::_import_ssh_config(const QString& config_path) {
    const QString path =
        config_path.isEmpty() ? user_home_dir() + QStringLiteral("/.ssh/config") : config_path;
    if (!QFileInfo::exists(path)) {
        message_box::information(this, tr("SSH-Konfiguration"),
                                 tr("Keine SSH-Konfiguration gefunden: %1").arg(path));
        return;
    }
    // The names in use when the import is planned; the list can be out of date once the dialog
    // closes.
    const QStringList existing = connection_pool.servers();
    SshImportDialog dialog(
        plan_ssh_config_import(path, user_home_dir(), local_user_name(), existing), path,
        user_home_dir(), server_panel->group_names(), this);
    if (message_box::run_dialog(dialog) != QDialog::Accepted)
        return;
    int added = 0;
    for (const ServerConfig& server : dialog.selected_servers()) {
        // Asked again for each pick, so a name taken in the meantime is skipped, and `added`
        // counts just the servers really added.
        if (connection_pool.servers().contains(server.name))
            continue;
        server_panel->add_server(server);
        ++added;
    }
    _show_message(tr("%n Server aus der SSH-Konfiguration importiert", nullptr, added), 5000);
}

// Reached through the pool's callback while a connect waits for the result. Only a Yes accepts the
// key; any other outcome, such as dismissing the question, refuses it.
bool MainWindow::_confirm_host_key(const QString& host, int port, const QString& key_type,
                                   const QString& fingerprint) {
    const QString text = tr("Der Server %1 (Port %2) ist noch nicht bekannt.\n\n"
                            "Host-Key: %3\nFingerprint: %4\n\n"
                            "Vergleichen Sie den Fingerprint mit dem des Servers. "
                            "Dem Server vertrauen und den Key in known_hosts speichern?")
                             .arg(host)
                             .arg(port)
                             .arg(key_type, fingerprint);
    return message_box::question(this, tr("Unbekannter Host-Key"), text, QMessageBox::No) ==
           QMessageBox::Yes;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // When the window merely hides, nothing below may run: shells and connections go on, and no
    // question is asked.
    if (_stay_in_background(event))
        return;
    // Running shells end with the window: asked first, as closing one is.
    const QList<TerminalTab*> tabs = terminal_tabs();
    const auto running = std::count_if(tabs.begin(), tabs.end(),
                                       [](const TerminalTab* tab) { return tab->running(); });
    if (running > 0 &&
        message_box::question(this, tr("Kelvane beenden"),
                              tr("In %n Terminal(s) läuft noch eine Sitzung. Trotzdem beenden?",
                                 nullptr, static_cast<int>(running))) != QMessageBox::Yes) {
        // Ignoring the event keeps the window open; nothing has been saved or disconnected by
        // then.
        event->ignore();
        return;
    }
    // The same two names and keys as in the constructor; changed in one place only, the layout
    // would no longer be found at the next start.
    QSettings settings(QStringLiteral("nolvex"), QStringLiteral("Kelvane"));
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window/splitter"), m_splitter->saveState());
    server_panel->disconnect_all(); // running connects are given up, not waited for
    event->accept();
}
