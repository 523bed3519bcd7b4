/*
 * Builds the container tree anew from each listing, with compose projects as branches, and keeps
 * the selection, the folded projects, the filter and the last usage figures across the rebuild.
 * Rows store just an id or a project name; the data behind them is looked up through m_index in
 * m_containers, or in m_projects, so these are filled before the filter runs. Later filter changes
 * and usage figures alter the existing rows in place. Item and Container pointers handed out hold
 * only until the next listing or clearing.
 */
#include "ui/docker/container_list.h"

#include "controllers/docker/compose_project.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTreeWidgetItemIterator>

namespace {

const QColor GREEN(QStringLiteral("#2ecc71"));
const QColor RED(QStringLiteral("#e74c3c"));
const QColor ORANGE(QStringLiteral("#f39c12"));

// Other states give an invalid colour, which callers test with isValid() so that the row keeps the
// view's normal text colour.
QColor status_colour(ContainerState state) {
    switch (state) {
    case ContainerState::RUNNING: return GREEN;
    case ContainerState::EXITED: return RED;
    case ContainerState::PAUSED: return ORANGE;
    default: return {};
    }
}

// U+25CF, a mark in the check's colour before its word.
QString health_text(ContainerHealth health) {
    switch (health) {
    case ContainerHealth::HEALTHY: return QStringLiteral("● ") + ContainerList::tr("gesund");
    case ContainerHealth::UNHEALTHY: return QStringLiteral("● ") + ContainerList::tr("ungesund");
    case ContainerHealth::STARTING: return QStringLiteral("● ") + ContainerList::tr("startet");
    case ContainerHealth::NONE: break;
    }
    return {};
}

QColor health_colour(ContainerHealth health) {
    switch (health) {
    case ContainerHealth::HEALTHY: return GREEN;
    case ContainerHealth::UNHEALTHY: return RED;
    case ContainerHealth::STARTING: return ORANGE;
    case ContainerHealth::NONE: break;
    }
    return {};
}

// How much a health state should catch the eye, for a project's row: its
// worst container's.
int severity(ContainerHealth health) {
    switch (health) {
    case ContainerHealth::UNHEALTHY: return 3;
    case ContainerHealth::STARTING: return 2;
    case ContainerHealth::HEALTHY: return 1;
    case ContainerHealth::NONE: break;
    }
    // No check ranks lowest, so one container with a check decides the project's cell: NONE,
    // HEALTHY and STARTING give 0, 1 and 2, and the project shows STARTING.
    return 0;
}

void set_health(QTreeWidgetItem* item, ContainerHealth health) {
    item->setText(ContainerList::HEALTH, health_text(health));
    if (const QColor colour = health_colour(health); colour.isValid())
        item->setForeground(ContainerList::HEALTH, colour);
}

// docker ps names a container by the start of its id, an event or a
// notification by the whole.
bool same_container(const QString& id, const QString& other) {
    // Either id may be the shorter: "3f2a" and "3f2a9c" match both ways round. The empty checks
    // matter because every string starts with the empty one, so a project's row, which stores no
    // id, would match any container.
    return !id.isEmpty() && !other.isEmpty() && (id.startsWith(other) || other.startsWith(id));
}

QString percent(double value) { return QString::number(value, 'f', 2) + QLatin1Char('%'); }

// Only project rows set PROJECT_ROLE; on a container's row the role yields an invalid QVariant.
bool is_project(const QTreeWidgetItem* item) {
    return item->data(0, ContainerList::PROJECT_ROLE).isValid();
}

} // namespace

ContainerList::ContainerList(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(COLUMNS);
    // The labels stand in the order of the Column enum, one for each value before COLUMNS; a new
    // column needs its label at the same place.
    setHeaderLabels({tr("Name"), tr("Image"), tr("Status"), tr("Gesundheit"), tr("Neustarts"),
                     tr("CPU"), tr("Speicher"), tr("Ports"), tr("ID"), tr("Erstellt")});
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets the view measure one row for all of them, so every row has to stay the same height.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    // Every column as wide as what it holds: in a narrow window the list
    // scrolls sideways instead of squeezing names. What it holds is judged
    // by the rows in view and those around them, which keeps a list of
    // thousands quick to fill and to filter.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setResizeContentsPrecision(250);
    header()->setStretchLastSection(true);
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (is_project(item))
            m_folded.insert(item->data(0, PROJECT_ROLE).toString());
        // A container folded away is no longer what the buttons act on:
        // its project is.
        const QList<QTreeWidgetItem*> chosen = selectedItems();
        // Moving the current item to the project also changes the selection, so listeners of
        // itemSelectionChanged update themselves.
        if (!chosen.isEmpty() && chosen.first()->parent() == item)
            setCurrentItem(item);
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (is_project(item))
            m_folded.remove(item->data(0, PROJECT_ROLE).toString());
    });
}

// Notes the selection, empties the tree, rebuilds the lookups and rows, then adds kept projects,
// filters and selects again. The order matters, as each step reads what the one before it filled
// in.
void ContainerList::show_containers(const QList<Container>& containers,
                                    const std::optional<QString>& wanted) {
    std::optional<QString> container = wanted;
    QString project;
    // The id or name is copied before the rebuild, because selected_container() points into
    // m_containers, which is about to be replaced.
    if (!container) {
        if (const Container* c = selected_container())
            container = c->id;
        else if (const std::optional<ComposeProject> p = selected_project())
            project = p->name;
    }
    // Blocks this widget's own signals until the method returns, the reselection at the end
    // included. The fold handlers stay silent too, so expanding rows here does not change
    // m_folded, and a caller must react to a changed selection itself.
    const QSignalBlocker quiet(this);
    setUpdatesEnabled(false);
    clear();
    m_containers = containers;
    m_index.clear();
    // Positions belong to this very list, so the index is rebuilt with it. Should an id occur
    // twice, the later position wins.
    for (qsizetype i = 0; i < m_containers.size(); ++i)
        m_index.insert(m_containers[i].id, i);
    m_projects.clear();
    for (const ContainerGroup& group : group_by_project(containers)) {
        QTreeWidgetItem* branch = nullptr;
        const QString& name = group.project.name;
        // An empty name marks containers outside any project; without a branch their rows go to
        // the top level.
        if (!name.isEmpty()) {
            m_projects.insert(name, group.project);
            branch = new QTreeWidgetItem(this);
            branch->setData(0, PROJECT_ROLE, name);
            branch->setText(NAME, name);
            QFont bold = branch->font(NAME);
            bold.setBold(true);
            branch->setFont(NAME, bold);
            // A tooltip that looks like markup is shown as such, and the
            // folder comes from the server: always markup, the folder escaped.
            branch->setToolTip(NAME, QStringLiteral("<p style='white-space:pre'>%1</p>")
                                         .arg(group.project.working_dir.toHtmlEscaped()));
            int running = 0;
            ContainerHealth worst = ContainerHealth::NONE;
            for (const Container& c : group.containers) {
                running += c.state == ContainerState::RUNNING ? 1 : 0;
                // Strictly greater, so the first of equally severe states is kept.
                if (severity(c.health) > severity(worst))
                    worst = c.health;
            }
            branch->setText(
                STATUS,
                tr("%1 von %2 laufen").arg(running).arg(static_cast<int>(group.containers.size())));
            set_health(branch, worst);
        }
        if (!name.isEmpty())
            m_kept.remove(name); // it is there again
        for (const Container& c : group.containers) {
            auto* item = branch ? new QTreeWidgetItem(branch) : new QTreeWidgetItem(this);
            // The whole id is stored for lookups, while the ID column shows just its first 12
            // characters.
            item->setData(0, Qt::UserRole, c.id);
            item->setText(NAME, c.name);
            item->setText(IMAGE, c.image);
            item->setText(STATUS, c.status);
            if (const QColor colour = status_colour(c.state); colour.isValid())
                item->setForeground(STATUS, colour);
            set_health(item, c.health);
            // An unknown count leaves the cell empty, which differs from a known count of 0.
            if (c.restarts)
                item->setText(RESTARTS, QString::number(*c.restarts));
            item->setText(PORTS, c.ports);
            item->setText(ID, c.id.left(12));
            item->setText(CREATED, c.created);
            for (const Column right : {RESTARTS, CPU, MEMORY})
                item->setTextAlignment(right, Qt::AlignRight | Qt::AlignVCenter);
            // Uses the figures still held from before, so the cells need not go blank until new
            // ones arrive.
            _fill_usage(item, c);
        }
        if (branch)
            branch->setExpanded(!m_folded.contains(name));
    }
    _add_kept_projects();
    // New rows start visible, so the current filter has to be applied to them again.
    apply_filter(m_filter);
    setUpdatesEnabled(true);
    // Selected again as before, without unfolding what the user folded
    // away; the one asked for is shown.
    if (container)
        _select(container_item(*container), wanted.has_value());
    else if (QTreeWidgetItem* item = project_item(project))
        setCurrentItem(item);
}

// The folded projects and the filter are left alone and apply again to the next listing.
void ContainerList::clear_containers() {
    clear();
    m_containers.clear();
    m_index.clear();
    m_projects.clear();
    m_kept.clear();
    m_usage.clear();
}

// Adds no row at once; the project appears with the next show_containers(), if that listing lacks
// it.
void ContainerList::keep_project(const ComposeProject& project) {
    if (!project.name.isEmpty())
        m_kept.insert(project.name, project);
}

void ContainerList::_add_kept_projects() {
    for (auto it = m_kept.cbegin(); it != m_kept.cend(); ++it) {
        if (m_projects.contains(it.key()))
            continue;
        // Registered like a listed project, so selected_project() returns it with its folder when
        // the row is selected.
        m_projects.insert(it.key(), it.value());
        auto* branch = new QTreeWidgetItem(this);
        branch->setData(0, PROJECT_ROLE, it.key());
        branch->setText(NAME, it.key());
        QFont bold = branch->font(NAME);
        bold.setBold(true);
        branch->setFont(NAME, bold);
        branch->setText(STATUS, tr("heruntergefahren"));
        branch->setForeground(STATUS, QColor(QStringLiteral("#95a5a6")));
    }
}

void ContainerList::apply_filter(ContainerFilter filter) {
    m_filter = filter;
    auto hide = [](QTreeWidgetItem* item, bool hidden) {
        if (item->isHidden() != hidden)
            item->setHidden(hidden);
    };
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        if (!is_project(top)) {
            const Container* c = _container(top->data(0, Qt::UserRole).toString());
            // A row whose container is not found stays visible.
            hide(top, c && !container_passes(*c, filter));
            continue;
        }
        // A project shows while one of its containers does; one brought
        // down (none) among all of them.
        bool any = top->childCount() == 0 && filter == ContainerFilter::ALL;
        // Children are judged one by one: if one of three passes, two are hidden and the branch
        // stays; if none passes, the branch is hidden as well.
        for (int j = 0; j < top->childCount(); ++j) {
            QTreeWidgetItem* child = top->child(j);
            const Container* c = _container(child->data(0, Qt::UserRole).toString());
            const bool passes = !c || container_passes(*c, filter);
            hide(child, !passes);
            any |= passes;
        }
        hide(top, !any);
    }
    // Nothing hidden stays selected: the buttons would act on a row that
    // cannot be seen.
    const QList<QTreeWidgetItem*> chosen = selectedItems();
    if (!chosen.isEmpty() && (chosen.first()->isHidden() ||
                              (chosen.first()->parent() && chosen.first()->parent()->isHidden())))
        clearSelection();
}

void ContainerList::show_usage(const QList<ContainerStats>& figures) {
    m_usage = figures;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        // Rows without a container behind them, such as a project's, are skipped. Containers
        // absent from the new figures have their old values cleared.
        if (const Container* c = _container((*it)->data(0, Qt::UserRole).toString()))
            _fill_usage(*it, *c);
    }
}

void ContainerList::_fill_usage(QTreeWidgetItem* item, const Container& c) {
    const ContainerStats* figures = nullptr;
    // Checked first because m_usage may still hold figures from when a now stopped container was
    // running.
    if (container_has_figures(c.state)) {
        // as_const keeps the loop from detaching the shared list; the pointer taken below refers
        // to an element of m_usage itself.
        for (const ContainerStats& s : std::as_const(m_usage)) {
            if (same_container(c.id, s.container_id)) {
                figures = &s;
                break;
            }
        }
    }
    item->setText(CPU, figures ? percent(figures->cpu_percent) : QString());
    item->setText(MEMORY, figures ? figures->memory_usage : QString());
    // The tooltip adds the limit and share, for example "12MiB / 1GiB (1.17%)"; without a limit it
    // stays empty and none appears.
    QString limit;
    if (figures && !figures->memory_limit.isEmpty())
        limit = figures->memory_usage + QStringLiteral(" / ") + figures->memory_limit +
                QStringLiteral(" (") + percent(figures->memory_percent) + QLatin1Char(')');
    item->setToolTip(MEMORY, limit);
}

bool ContainerList::has_running() const {
    return std::any_of(m_containers.begin(), m_containers.end(),
                       [](const Container& c) { return container_has_figures(c.state); });
}

// Needs the exact stored id, unlike container_item(), which also takes the start of one.
const Container* ContainerList::_container(const QString& id) const {
    const auto at = m_index.constFind(id);
    return at == m_index.constEnd() ? nullptr : &m_containers[*at];
}

const Container* ContainerList::selected_container() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty() || is_project(selected.first()))
        return nullptr;
    return _container(selected.first()->data(0, Qt::UserRole).toString());
}

// Returns a copy, which stays usable after a reload.
std::optional<ComposeProject> ContainerList::selected_project() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    if (selected.isEmpty() || !is_project(selected.first()))
        return std::nullopt;
    return m_projects.value(selected.first()->data(0, PROJECT_ROLE).toString());
}

QTreeWidgetItem* ContainerList::container_item(const QString& id) const {
    // The iterator takes a non-const tree, hence the cast; nothing is changed. Hidden and folded
    // rows are visited too, and the first match in tree order is returned.
    for (QTreeWidgetItemIterator it(const_cast<ContainerList*>(this)); *it; ++it) {
        if (same_container((*it)->data(0, Qt::UserRole).toString(), id))
            return *it;
    }
    return nullptr;
}

QTreeWidgetItem* ContainerList::project_item(const QString& name) const {
    // A top-level container's PROJECT_ROLE reads as an empty string, so an empty name would match
    // it.
    if (name.isEmpty())
        return nullptr;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->data(0, PROJECT_ROLE).toString() == name)
            return topLevelItem(i);
    }
    return nullptr;
}

void ContainerList::_select(QTreeWidgetItem* item, bool unfold) {
    // The container may be gone from the new listing; the selection is then left as it is.
    if (!item)
        return;
    QTreeWidgetItem* branch = item->parent();
    if (branch && unfold) {
        // Removed by hand, since the itemExpanded handler does not run while show_containers()
        // blocks signals.
        m_folded.remove(branch->data(0, PROJECT_ROLE).toString());
        branch->setExpanded(true);
    }
    // Scrolling to a row unfolds the branch it is in.
    const bool folded = branch && !branch->isExpanded();
    const bool scroll = hasAutoScroll();
    // Auto-scroll is off just for this selection when the branch is folded, then put back to its
    // earlier setting.
    setAutoScroll(scroll && !folded);
    setCurrentItem(item);
    setAutoScroll(scroll);
}
