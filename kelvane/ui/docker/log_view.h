#pragma once

#include "controllers/docker/log_loader.h"
#include "ui/docker/log_search.h"

#include <QTimer>
#include <QWidget>

#include <memory>

class LogFilterModel;
class LogLineDelegate;
class LogModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QToolButton;

// The Logs tab: one container's log, its newest lines first, older blocks
// or all of it on request, and followed live; searched, filtered, saved.
// What it shows is bounded (set_limits). The lines come from a LogLoader
// and sit in a LogModel; this only shows and forwards.
//
// Following ends whenever the view is hidden (another tab, another view)
// or another container is set, on the server too. A view that is shown
// with a container whose lines it has not loaded loads them.
class LogView : public QWidget {
    Q_OBJECT

public:
    static constexpr int DEFAULT_NEWEST_LINES = 1000;

    explicit LogView(QWidget* parent = nullptr);
    ~LogView() override;

    // How many lines a load shows first, and how many the view holds at
    // most (the oldest go past that).
    void set_limits(int newest_lines, int max_lines);
    int newest_lines() const { return m_newest_lines; }

    // The container whose log is shown, by its id and name; an empty id
    // shows none. The same container on the same connection changes
    // nothing; another one forgets what was shown.
    void set_container(std::shared_ptr<SSHManager> connection, const QString& id,
                       const QString& name = QString());
    QString container_id() const { return m_loader->container_id(); }
    // Loads the newest lines anew (what is shown goes, following stops).
    void load_newest();

    LogLoader* loader() const { return m_loader; }
    LogModel* model() const { return m_model; }
    LogFilterModel* filter_model() const { return m_filter; }
    // Whether the list shows only the lines that match.
    bool filtering() const;
    // The log's row of the current match, -1 when none.
    int current_match() const { return m_current_match; }
    // The selected lines, whole, as the clipboard gets them.
    QString selected_text() const;

    QListView* list = nullptr;
    QPushButton* older_btn = nullptr;
    QPushButton* all_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* live_btn = nullptr;
    QPushButton* save_btn = nullptr;
    QCheckBox* timestamps_box = nullptr;
    QLineEdit* search_edit = nullptr;
    QToolButton* previous_btn = nullptr;
    QToolButton* next_btn = nullptr;
    QCheckBox* filter_box = nullptr;
    QCheckBox* regex_box = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* info_label = nullptr;

    // Steps to the next (or previous) line that matches the search, from
    // the current match or the top of what is in view.
    void find_next(bool forward = true);
    // Applies the search field's text now (typing applies it after a pause).
    void apply_search();
    void save_as();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void _on_newest(quint64 request, const QList<LogLine>& lines, bool reached_start,
                    const QString& error);
    void _on_older(quint64 request, const QList<LogLine>& lines, bool reached_start,
                   const QString& error);
    void _on_progress(quint64 request, qint64 bytes);
    void _on_live_lines(const QList<LogLine>& lines);
    void _on_live_changed(bool live, const QString& error);
    void _load_older();
    void _load_all();
    void _cancel();
    void _set_live(bool on);
    void _set_filtering(bool on);
    void _show_timestamps(bool on);
    void _copy();
    void _update_controls();
    void _update_info();
    void _show_error(const QString& text);
    // Widens the rows for the longest line among rows first..last.
    void _fit_columns(int first, int last);
    bool _at_bottom() const;
    void _scroll_to_bottom();
    // The log's row of the line at the top of the list, -1 when empty.
    int _top_source_row() const;
    void _show_source_row(int source_row, bool at_top);

    LogLoader* m_loader = nullptr;
    LogModel* m_model = nullptr;
    LogFilterModel* m_filter = nullptr;
    LogLineDelegate* m_delegate = nullptr;
    std::shared_ptr<SSHManager> m_connection;
    QString m_name;
    int m_newest_lines = DEFAULT_NEWEST_LINES;
    quint64 m_newest_request = 0;
    quint64 m_older_request = 0;
    bool m_loaded = false;        // the newest lines of this container were shown
    bool m_reached_start = false; // what is shown begins with the log's first line
    QString m_error;              // why the last load or following failed
    LogSearch m_search;
    int m_current_match = -1;
    bool m_not_found = false; // the last step found no match
    bool m_stopping = false;  // following is being ended by the person
    QString m_note;           // how following last ended, when by itself
    int m_widest = 0;         // characters of the longest line shown
    QTimer m_search_timer;    // applies what is typed after a pause
};
