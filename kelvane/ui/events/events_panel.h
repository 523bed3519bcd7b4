#pragma once

#include "core/history/history_query.h"
#include "ui/events/events_model.h"

#include <QHash>
#include <QStringList>
#include <QWidget>

class HistoryStore;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

// The events the watcher saw, from the history: filtered by server, kind and
// text, newest first, unseen ones marked. Shows and forwards only: what
// passes a filter is the history's rule, and the window opens what a row
// asks for.
class EventsPanel : public QWidget {
    Q_OBJECT

public:
    explicit EventsPanel(HistoryStore& history, QWidget* parent = nullptr);

    EventsModel* model() const { return m_model; }
    // The servers the server filter offers, in this order; a filter on a
    // server that is gone falls back to every server.
    void set_servers(const QStringList& names);
    // Shows the events of `name` (empty: of every server).
    void show_server(const QString& name);
    // What the history is asked for with the filters as they are.
    HistoryQuery query() const;
    // Asks the history again; an answer to an earlier question is dropped.
    void reload();
    // Whether the rows still wait for the filters as they are: typing not
    // yet asked for, or the history's answer not yet come.
    bool loading() const;

    QComboBox* server_combo = nullptr;
    QComboBox* kind_combo = nullptr;
    QLineEdit* filter_edit = nullptr;
    QLabel* problem_label = nullptr;
    QTableView* table = nullptr;
    QPushButton* mark_all_btn = nullptr;
    QLabel* status_label = nullptr;

signals:
    // A row was opened (double-click, Enter); it has been marked seen.
    void open_requested(const WatchEvent& event);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _fit_columns();
    bool m_fitted = false; // once shown, with the window's font
    void _loaded(quint64 request, const QList<WatchEvent>& events);
    void _recorded(const QList<WatchEvent>& events);
    void _counts_changed(const QHash<QString, int>& counts);
    void _show_problem(const QString& message);
    void _clear_problem();
    void _activate(const QModelIndex& index);
    void _mark_all_seen();
    void _update_footer();

    // Typing waits this long (ms) before the history is asked, so that a
    // word is one question rather than one per letter.
    static constexpr int TYPING_PAUSE_MS = 250;

    HistoryStore& m_history;
    EventsModel* m_model = nullptr;
    QTimer* m_typing = nullptr;
    // The question whose answer the rows wait for, and the filter it asked
    // with (new events are added when they pass it).
    quint64 m_request = 0;
    quint64 m_answered = 0;
    HistoryQuery m_query;
    QHash<QString, int> m_unseen_by_server;
};
