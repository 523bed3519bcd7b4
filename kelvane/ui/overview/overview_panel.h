#pragma once

#include "ui/overview/overview_model.h"

#include <QSortFilterProxyModel>
#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;

// Which rows the overview shows: those whose name, host or group holds the
// filter text (any case), and with "Nur Probleme" only those with a problem.
class OverviewFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void set_text(const QString& text);
    void set_problems_only(bool only);

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
    // Rows that sort alike keep the order of their names, so that a refresh
    // does not shuffle them.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QString m_text;
    bool m_problems_only = false;
};

// Every server at a glance: one row each, problems in a warning colour.
// Shows and forwards only: the window feeds it summaries and acts on what
// it asks for.
class OverviewPanel : public QWidget {
    Q_OBJECT

public:
    explicit OverviewPanel(QWidget* parent = nullptr);

    OverviewModel* model() const { return m_model; }
    // The menu of the row at `pos` (viewport coordinates), or none.
    std::unique_ptr<QMenu> _context_menu_at(const QPoint& pos);

    QLineEdit* filter_edit = nullptr;
    QCheckBox* problems_only_check = nullptr;
    QPushButton* refresh_btn = nullptr;
    QTableView* table = nullptr;
    QLabel* status_label = nullptr;

signals:
    // A row was opened (double-click, Enter): its server, and the column of
    // its first problem if it has one.
    void server_activated(const QString& name, std::optional<FleetColumn> problem);
    void connect_requested(const QString& name);
    void refresh_requested();

private:
    void _activate(const QModelIndex& index);
    void _show_context_menu(const QPoint& pos);
    void _update_count();
    void _fit_columns();

    // Rows measured when columns fit their contents (the visible ones first).
    static constexpr int FIT_ROWS = 200;
    // No column fits itself wider than a sixth of the table, or this.
    static constexpr int MIN_CAPPED_WIDTH = 180;

    OverviewModel* m_model = nullptr;
    OverviewFilter* m_filter = nullptr;
    bool m_fit_pending = true; // the rows' first figures are still to come
};
