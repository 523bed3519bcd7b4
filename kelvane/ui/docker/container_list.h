#pragma once

#include "controllers/docker/container_actions.h"
#include "controllers/docker/docker_output.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QTreeWidget>

#include <optional>

// The Docker view's containers: each compose project a branch holding its
// containers, the others at the top level; beside Docker's own columns the
// health check, the restarts and the running ones' CPU and memory. The
// selection (a container or a project) and the projects folded away stay
// through every new listing.
class ContainerList : public QTreeWidget {
    Q_OBJECT

public:
    enum Column { NAME, IMAGE, STATUS, HEALTH, RESTARTS, CPU, MEMORY, PORTS, ID, CREATED, COLUMNS };
    // A container's row holds its id (Qt::UserRole), a project's row its
    // name.
    static constexpr int PROJECT_ROLE = Qt::UserRole + 1;

    explicit ContainerList(QWidget* parent = nullptr);

    // Shows `containers` in place of those before. `wanted` (an id, whole
    // or its start) is selected and its project unfolded; without it the
    // container or project selected before stays so. Quiet: no selection
    // signal for the rows going and coming.
    void show_containers(const QList<Container>& containers,
                         const std::optional<QString>& wanted = std::nullopt);
    void clear_containers();
    // A project brought down (it has no containers then) stays listed, so
    // that it can be brought up again, until it has containers again or
    // the list is cleared.
    void keep_project(const ComposeProject& project);
    void apply_filter(ContainerFilter filter);
    // CPU and memory of the containers `figures` names; the others' cells
    // stay empty. Kept for the next listing until figures come for it.
    void show_usage(const QList<ContainerStats>& figures);

    int container_count() const { return static_cast<int>(m_containers.size()); }
    // Whether a listed container runs processes whose figures can be asked.
    bool has_running() const;
    const Container* selected_container() const;
    std::optional<ComposeProject> selected_project() const;
    // The row of the container `id` (whole or its start), or of a project.
    QTreeWidgetItem* container_item(const QString& id) const;
    QTreeWidgetItem* project_item(const QString& name) const;

private:
    const Container* _container(const QString& id) const;
    // Selects `item`; a folded project it is in is unfolded only if `unfold`.
    void _select(QTreeWidgetItem* item, bool unfold);
    void _fill_usage(QTreeWidgetItem* item, const Container& c);
    void _add_kept_projects();

    QList<Container> m_containers;
    QHash<QString, qsizetype> m_index; // position in m_containers by id
    QHash<QString, ComposeProject> m_projects;
    QSet<QString> m_folded;                // projects the user folded away
    QHash<QString, ComposeProject> m_kept; // brought down here, listed all the same
    QList<ContainerStats> m_usage;
    ContainerFilter m_filter = ContainerFilter::ALL;
};
