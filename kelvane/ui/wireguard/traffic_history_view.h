#pragma once

#include "core/history/peer_traffic_rows.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class HistoryStore;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class TrafficBars;
class TrafficChart;

// The traffic of the selected peer, or of the interface, over time: today,
// this month and last month from the history; a chart of the last minutes
// (live, the listings' rates) or from the history over 24 hours, 30 days
// or 12 months; "Exportieren…" writes the monthly totals as CSV.
// Answers that come for a scope or range shown before are dropped.
class TrafficHistoryView : public QWidget {
    Q_OBJECT

public:
    enum class Range { Live, Hours24, Days30, Months12 };

    // `live`: the chart of the last minutes, which the view shows for Live.
    explicit TrafficHistoryView(TrafficChart* live, QWidget* parent = nullptr);

    // Where the figures come from; none: only the live chart.
    void set_store(HistoryStore* store);
    // What is shown; nullopt shows nothing from the history. `title` names
    // it above the chart.
    void show_scope(const std::optional<TrafficScope>& scope, const QString& title);
    // Asks for the figures again (a new listing came).
    void refresh();
    void set_range(Range range);
    Range range() const { return m_range; }

    QComboBox* range_box = nullptr;
    QLabel* totals_label = nullptr;
    QPushButton* export_btn = nullptr;
    TrafficBars* bars = nullptr;

signals:
    // A CSV was written, or writing it failed (`error`).
    void exported(const QString& path);
    void export_failed(const QString& error);

private:
    void _ask_summary();
    void _ask_chart();
    void _export();
    void _on_loaded(quint64 request, const QList<TrafficAmount>& sums);

    QPointer<HistoryStore> m_store;
    std::optional<TrafficScope> m_scope;
    QString m_title;
    Range m_range = Range::Live;
    QStackedWidget* m_stack = nullptr;
    TrafficChart* m_live = nullptr;

    quint64 m_summary_request = 0;
    quint64 m_chart_request = 0;
    quint64 m_export_request = 0;
    TrafficQuery m_chart_query;
    TrafficQuery m_export_query;
    QString m_export_path;
};
