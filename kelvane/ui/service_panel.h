#pragma once

#include "core/call_worker.h"
#include "core/ssh_manager.h"

#include <QList>
#include <QWidget>

class QLabel;

#include <exception>
#include <functional>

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

protected:
    // Starts `operation(args...)` on a new worker; `on_loaded` gets its result
    // (of type Result), `on_error` the text of its failure.
    template <class Result, class Operation, class... Args>
    void _start_load(std::function<void(const Result&)> on_loaded,
                     std::function<void(const QString&)> on_error, Operation operation,
                     Args... args) {
        auto* worker = new BackgroundCallWorker(std::move(operation), std::move(args)...);
        _track(
            worker,
            [on_loaded = std::move(on_loaded)](const QVariant& v) { on_loaded(v.value<Result>()); },
            std::move(on_error));
    }

    // Runs one blocking action on the GUI thread under the busy cursor. On
    // success the view reloads; on failure a critical box shows
    // `failure_text` and the tool's message. A connection error ends the
    // action quietly (see _report_error).
    void _run_action(const QString& failure_text, const std::function<CommandResult()>& action);

    // An error that ends an action on the GUI thread: its text goes to
    // standard error, and the window carries on.
    static void _report_error(const std::exception& error);

    // Shows a view's state line; a failure in red, everything else in grey.
    static void _show_status(QLabel* label, const QString& text, bool failure = false);

    // Results of every load started so far will be dropped.
    void _forget_pending_loads() { m_first_valid = m_last_request + 1; }

private:
    void _track(BackgroundCallWorker* worker, std::function<void(const QVariant&)> on_loaded,
                std::function<void(const QString&)> on_error);

    quint64 m_last_request = 0; // number of the newest load started
    quint64 m_first_valid = 1;  // loads numbered below were for an earlier connection
    quint64 m_last_applied = 0; // newest load whose result is shown
};
