// The Docker view's compose projects: up, down and restart of the one
// selected, through the controller's compose calls.
#include "ui/docker/docker_panel.h"

#include "ui/docker/container_list.h"
#include "ui/message_box.h"

template <class Action>
void DockerPanel::_project_action(const QString& failure_text, Action action) {
    const std::optional<ComposeProject> project = container_table->selected_project();
    if (!project || project->working_dir.isEmpty() || !docker_controller || _busy())
        return;
    // The buttons are off while it runs: the keyboard stays with the list
    // rather than going on to whatever comes next in the window.
    container_table->setFocus();
    const std::shared_ptr<DockerController> controller = docker_controller;
    _run_action(failure_text, controller,
                [controller, project = *project, action] { return action(*controller, project); });
}

void DockerPanel::_compose_up() {
    _project_action(
        tr("Projekt konnte nicht hochgefahren werden:"),
        [](DockerController& c, const ComposeProject& p) { return c.docker_compose_up(p); });
}

void DockerPanel::_compose_down() {
    const std::optional<ComposeProject> project = container_table->selected_project();
    if (!project || project->working_dir.isEmpty() || !docker_controller || _busy())
        return;
    const QString question =
        tr("Projekt '%1' wirklich herunterfahren?").arg(project->name) + QStringLiteral("\n\n") +
        tr("Seine Container und Netzwerke werden gestoppt und entfernt; Volumes bleiben.");
    if (message_box::question(this, tr("Projekt herunterfahren"), question) != QMessageBox::Yes)
        return;
    container_table->keep_project(*project);
    _project_action(
        tr("Projekt konnte nicht heruntergefahren werden:"),
        [](DockerController& c, const ComposeProject& p) { return c.docker_compose_down(p); });
}

void DockerPanel::_compose_restart() {
    _project_action(
        tr("Projekt konnte nicht neu gestartet werden:"),
        [](DockerController& c, const ComposeProject& p) { return c.docker_compose_restart(p); });
}
