#pragma once

#include "core/call_worker.h"
#include "core/ssh/ssh_manager.h"

#include <QList>
#include <QWidget>

class QLabel;

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// What both service views share: loading their list on background call
// workers. A result is handed on only when it belongs to the current
// connection and is newer than the one on screen; a list that arrives for an
// earlier connection (after clear_connection or a newer set_connection) is
// dropped. The view waits for its workers before it goes away.
class ServicePanel : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
    ~ServicePanel() override;

    QList<BackgroundCallWorker*> _workers; // loads still running

    // Reloads the view's list in the background; without a connection it does nothing.
    virtual void refresh() = 0;
    // Lets go of the connection and empties the view.
    virtual void clear_connection() = 0;
    // After clear_connection: the server's connection was lost (and is being
    // connected again), rather than never made.
    void show_connection_lost();
    // Whether a load (of the list, or of other figures) is still running.
    bool loading() const { return !_workers.isEmpty(); }
    // Whether an action (start, stop, logs, ...) is still running.
    bool action_running() const { return !m_actions.isEmpty(); }

    QLabel* status_label = nullptr; // the view's state line, made by the view

protected:
    // Loads of one kind (the view's list, the figures of its selection).
    // Each kind shows only results newer than the last one of its kind, so
    // that loads of another kind neither hold it back nor are held back by it.
    struct LoadSeries {
        quint64 first_valid = 1;  // loads numbered below were forgotten
        quint64 last_applied = 0; // newest load whose result is shown
    };

    // Starts `operation(args...)` on a new worker to load the view's list;
    // `on_loaded` gets its result (of type Result), `on_error` the text of
    // its failure.
    template <class Result, class Operation, class... Args>
    void _start_load(std::function<void(const Result&)> on_loaded,
                     std::function<void(const QString&)> on_error, Operation operation,
                     Args... args) {
        _start_load_in<Result>(m_list_loads, std::move(on_loaded), std::move(on_error),
                               std::move(operation), std::move(args)...);
    }

    // The same for a load of the kind `series` (a member of the view).
    template <class Result, class Operation, class... Args>
    void _start_load_in(LoadSeries& series, std::function<void(const Result&)> on_loaded,
                        std::function<void(const QString&)> on_error, Operation operation,
                        Args... args) {
        auto* worker = new BackgroundCallWorker(std::move(operation), std::move(args)...);
        _track(
            worker, series,
            [on_loaded = std::move(on_loaded)](const QVariant& v) { on_loaded(v.value<Result>()); },
            std::move(on_error));
    }

    // Runs `work` on a thread of its own while the view shows that it is
    // busy; `done` gets the result on the GUI thread, unless `owner` (the
    // controller the work was started on) is no longer the view's (another
    // server was selected meanwhile). A failure of the connection ends the
    // work quietly (see _report_error).
    template <class Result>
    void _start_action(std::shared_ptr<const void> owner, std::function<Result()> work,
                       std::function<void(const Result&)> done) {
        _start_work<Result>(std::move(owner), std::move(work), std::move(done), nullptr);
    }

    // Like _start_action, for work whose end the user must learn of in any
    // case: the result goes to `done` and a raised failure's text to
    // `failed`, also when another server was selected meanwhile (the
    // handlers tell that case apart themselves). For a result that holds the
    // only copy of a secret, or a change half made on a server.
    template <class Result>
    void _start_reported_action(std::function<Result()> work,
                                std::function<void(const Result&)> done,
                                std::function<void(const QString&)> failed) {
        _start_work<Result>(nullptr, std::move(work), std::move(done), std::move(failed));
    }

    // An action on the selected item: on success the view reloads; on
    // failure a critical box shows `failure_text` and the tool's message.
    void _run_action(const QString& failure_text, std::shared_ptr<const void> owner,
                     std::function<CommandResult()> action);

    // The controller the view works with now (for _start_action's `owner`).
    virtual std::shared_ptr<const void> _current_owner() const = 0;
    // Enables the view's action buttons as the selection and a running
    // action allow.
    virtual void _update_action_buttons() = 0;
    bool _busy() const { return action_running(); }

    // An error that ends an action on the GUI thread: its text goes to
    // standard error, and the window carries on.
    static void _report_error(const std::exception& error);

    // A failed load of the view's list: in the state line, and in a box
    // unless a connection that worked is gone since (that is told once, by
    // the server's mark and the views' state lines, not in a box for every
    // load).
    void _report_load_error(const QString& box_title, const QString& error,
                            const std::shared_ptr<SSHManager>& connection);

    // Shows a view's state line; a failure in red, everything else in grey.
    static void _show_status(QLabel* label, const QString& text, bool failure = false);

    // Results of every load started so far will be dropped.
    void _forget_pending_loads() {
        m_first_valid = m_last_request + 1;
        m_connection_worked = false;
    }
    // Results of the loads of `series` started so far will be dropped.
    void _forget_pending_loads(LoadSeries& series) { series.first_valid = m_last_request + 1; }

private:
    // `failed` unset: the result of a view's earlier owner is dropped, and a
    // raised failure is logged.
    template <class Result>
    void _start_work(std::shared_ptr<const void> owner, std::function<Result()> work,
                     std::function<void(const Result&)> done,
                     std::function<void(const QString&)> failed) {
        auto result = std::make_shared<std::optional<Result>>();
        auto error = std::make_shared<std::optional<QString>>();
        const bool always = static_cast<bool>(failed);
        _start_thread(
            std::move(owner), always,
            [work = std::move(work), result, error] {
                try {
                    *result = work();
                } catch (const std::exception& e) {
                    *error = _error_text(e);
                }
            },
            [result, error, done = std::move(done), failed = std::move(failed)] {
                if (*error && failed)
                    failed(**error);
                else if (*error)
                    _log_error(**error);
                else if (*result)
                    done(**result);
            });
    }

    static QString _error_text(const std::exception& error);
    static void _log_error(const QString& text);
    // `deliver` runs on the GUI thread once `work` has ended: always, or
    // only while `owner` is the view's current one.
    void _start_thread(std::shared_ptr<const void> owner, bool always, std::function<void()> work,
                       std::function<void()> deliver);
    void _set_busy(bool busy);
    QList<QThread*> m_actions; // actions still running
    QString m_idle_status;     // the state line before an action began

    void _track(BackgroundCallWorker* worker, LoadSeries& series,
                std::function<void(const QVariant&)> on_loaded,
                std::function<void(const QString&)> on_error);
    // Whether a load's result is still wanted.
    bool _still_valid(const BackgroundCallWorker* worker, const LoadSeries& series) const;

    quint64 m_last_request = 0; // number of the newest load started, of any kind
    quint64 m_first_valid = 1;  // loads numbered below were for an earlier connection
    LoadSeries m_list_loads;
    bool m_connection_worked = false; // a load on the current connection succeeded
};
