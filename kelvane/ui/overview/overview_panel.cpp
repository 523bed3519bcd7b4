#include "ui/overview/overview_panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

void OverviewFilter::set_text(const QString& text) {
    m_text = text.trimmed();
    invalidateFilter();
}

void OverviewFilter::set_problems_only(bool only) {
    m_problems_only = only;
    invalidateFilter();
}

bool OverviewFilter::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
    const QModelIndex index = sourceModel()->index(source_row, 0, source_parent);
    if (m_problems_only && !index.data(OverviewModel::PROBLEM_ROLE).toBool())
        return false;
    return m_text.isEmpty() ||
           index.data(OverviewModel::SEARCH_ROLE).toString().contains(m_text, Qt::CaseInsensitive);
}

bool OverviewFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QVariant a = left.data(OverviewModel::SORT_ROLE),
                   b = right.data(OverviewModel::SORT_ROLE);
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return true;
    if (order == QPartialOrdering::Greater)
        return false;
    const QString x =
        left.siblingAtColumn(OverviewModel::NAME).data(OverviewModel::SORT_ROLE).toString();
    const QString y =
        right.siblingAtColumn(OverviewModel::NAME).data(OverviewModel::SORT_ROLE).toString();
    // Names ascending whichever way the column sorts (the view turns the
    // order round for a descending column).
    return sortOrder() == Qt::AscendingOrder ? x < y : x > y;
}

OverviewPanel::OverviewPanel(QWidget* parent) : QWidget(parent) {
    m_model = new OverviewModel(this);
    m_filter = new OverviewFilter(this);
    m_filter->setSourceModel(m_model);
    m_filter->setSortRole(OverviewModel::SORT_ROLE);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    auto* title = new QLabel(tr("Übersicht"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    top->addWidget(title);
    top->addStretch();
    filter_edit = new QLineEdit();
    filter_edit->setObjectName(QStringLiteral("overview_filter"));
    filter_edit->setPlaceholderText(tr("Name, Host oder Gruppe"));
    filter_edit->setClearButtonEnabled(true);
    filter_edit->setMaximumWidth(260);
    top->addWidget(filter_edit);
    problems_only_check = new QCheckBox(tr("Nur Probleme"));
    problems_only_check->setObjectName(QStringLiteral("problems_only_check"));
    top->addWidget(problems_only_check);
    refresh_btn = new QPushButton(QStringLiteral("⟳"));
    refresh_btn->setObjectName(QStringLiteral("overview_refresh"));
    refresh_btn->setToolTip(tr("Alle Server jetzt abfragen"));
    top->addWidget(refresh_btn);
    layout->addLayout(top);

    table = new QTableView();
    table->setObjectName(QStringLiteral("overview_table"));
    table->setModel(m_filter);
    table->setSortingEnabled(true);
    table->sortByColumn(OverviewModel::PROBLEMS, Qt::DescendingOrder);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->verticalHeader()->hide();
    // Columns fit their contents when the list changes and when its first
    // figures come, not on every batch: measuring hundreds of rows at each
    // update would stall the window, and columns that jump are hard to read.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setResizeContentsPrecision(FIT_ROWS);
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table);
    status_label = new QLabel();
    status_label->setObjectName(QStringLiteral("overview_status"));
    layout->addWidget(status_label);

    connect(filter_edit, &QLineEdit::textChanged, m_filter, &OverviewFilter::set_text);
    connect(problems_only_check, &QCheckBox::toggled, m_filter, &OverviewFilter::set_problems_only);
    connect(refresh_btn, &QPushButton::clicked, this, &OverviewPanel::refresh_requested);
    connect(table, &QTableView::activated, this, &OverviewPanel::_activate);
    connect(table, &QTableView::customContextMenuRequested, this,
            &OverviewPanel::_show_context_menu);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_filter, signal, this, &OverviewPanel::_update_count);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &OverviewPanel::_update_count);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &OverviewPanel::_update_count);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_fit_pending = true;
        _fit_columns();
    });
    connect(m_model, &QAbstractItemModel::dataChanged, this, [this] {
        if (m_fit_pending)
            _fit_columns();
    });
    _update_count();
}

void OverviewPanel::_fit_columns() {
    table->resizeColumnsToContents();
    // A long cause (a failed connect's message) is cut short: the tool tip
    // holds all of it, and the other columns stay in view.
    const int widest = std::max(MIN_CAPPED_WIDTH, table->viewport()->width() / 6);
    for (int column = 0; column < m_model->columnCount(); ++column)
        table->setColumnWidth(column, std::min(table->columnWidth(column), widest));
    // Until figures came, the rows hold little: fit again when they do.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!m_model->index(row, OverviewModel::UPDATED).data().toString().isEmpty()) {
            m_fit_pending = false;
            break;
        }
    }
}

void OverviewPanel::_activate(const QModelIndex& index) {
    if (!index.isValid())
        return;
    const int row = m_filter->mapToSource(index).row();
    // The containers' or the tunnels' cell opens that view; any other the
    // view where the server's first problem is.
    std::optional<FleetColumn> view = m_model->first_problem(row);
    if (index.column() == OverviewModel::CONTAINERS)
        view = FleetColumn::CONTAINERS;
    else if (index.column() == OverviewModel::TUNNELS)
        view = FleetColumn::TUNNELS;
    emit server_activated(m_model->server_at(row), view);
}

// The menu of the row at `pos`, or none. It names its server rather than
// holding the row: rows move when a batch of summaries resorts them.
std::unique_ptr<QMenu> OverviewPanel::_context_menu_at(const QPoint& pos) {
    const QModelIndex index = table->indexAt(pos);
    if (!index.isValid())
        return nullptr;
    const int row = m_filter->mapToSource(index).row();
    const QString name = m_model->server_at(row);
    auto menu = std::make_unique<QMenu>(this);
    connect(menu->addAction(tr("Öffnen")), &QAction::triggered, this, [this, name] {
        emit server_activated(name, m_model->first_problem(m_model->row_of(name)));
    });
    if (!m_model->index(row, 0).data(OverviewModel::CONNECTED_ROLE).toBool())
        connect(menu->addAction(tr("Verbinden")), &QAction::triggered, this,
                [this, name] { emit connect_requested(name); });
    return menu;
}

void OverviewPanel::_show_context_menu(const QPoint& pos) {
    if (std::unique_ptr<QMenu> menu = _context_menu_at(pos)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu.release()->popup(table->viewport()->mapToGlobal(pos));
    }
}

void OverviewPanel::_update_count() {
    int problems = 0, unwatched = 0;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex index = m_model->index(row, 0);
        problems += index.data(OverviewModel::PROBLEM_ROLE).toBool() ? 1 : 0;
        unwatched += index.data(OverviewModel::CONNECTED_ROLE).toBool() ? 0 : 1;
    }
    // Servers that are not connected are not looked at: "0 with problems"
    // alone would read as all clear.
    QString text = tr("%n Server", nullptr, m_model->rowCount()) + QStringLiteral(" · ") +
                   tr("%n mit Problemen", nullptr, problems);
    if (unwatched > 0)
        text += QStringLiteral(" · ") + tr("%n nicht verbunden", nullptr, unwatched);
    status_label->setText(text);
}
