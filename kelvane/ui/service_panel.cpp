/*
 * Runs the slow work of a service view off the GUI thread and brings its results back to it. Loads
 * go through _track, which numbers them from one counter shared by every series, so a late or
 * forgotten result is recognised by its number alone. Actions go through _start_thread, which
 * compares owners instead of numbers and keeps the buttons and the state line in step with
 * m_actions. Both lists change on the GUI thread: a thread is entered before it starts and removed
 * by its queued finished signal.
 */
#include "ui/service_panel.h"

#include "core/logging.h"
#include "ui/message_box.h"

#include <QLabel>

#include <cstdio>

ServicePanel::~ServicePanel() {
    // Destroying a QThread that still runs aborts the program, hence the wait. Waiting processes
    // no events, so no result handler runs into the half-destroyed view.
    for (BackgroundCallWorker* worker : std::as_const(_workers)) {
        worker->wait();
        delete worker;
    }
    for (QThread* action : std::as_const(m_actions)) {
        action->wait();
        delete action;
    }
}

// While an action runs, the state line says so and the buttons wait.
void ServicePanel::_set_busy(bool busy) {
    const QString BUSY = tr("⏳ Befehl läuft…");
    // The buttons depend on m_actions through _busy(), so callers change that list first.
    _update_action_buttons();
    // A second action finds BUSY shown already and leaves the saved text alone. At the end the
    // saved text returns only if BUSY still stands; a state written meanwhile by a load is kept.
    if (busy && status_label->text() != BUSY) {
        m_idle_status = status_label->text();
        _show_status(status_label, BUSY);
    } else if (!busy && status_label->text() == BUSY) {
        _show_status(status_label, m_idle_status);
    }
}

void ServicePanel::show_connection_lost() {
    _show_status(status_label, tr("Verbindung verloren"), true);
}

QString ServicePanel::_error_text(const std::exception& error) {
    const auto* connection = dynamic_cast<const ConnectionError*>(&error);
    return connection ? connection->message() : QString::fromUtf8(error.what());
}

void ServicePanel::_start_thread(std::shared_ptr<const void> owner, bool always,
                                 std::function<void()> work, std::function<void()> deliver) {
    QThread* thread = QThread::create(std::move(work));
    // The result is handed over once the thread has ended, on the GUI thread.
    connect(thread, &QThread::finished, this,
            [this, thread, owner = std::move(owner), always, deliver = std::move(deliver)] {
                // The action leaves the list before deliver() runs, because deliver() may reload,
                // open a box or start the next action and must find the view idle. The captured
                // owner keeps the old controller alive, so a new one cannot get its address and
                // pass for it.
                m_actions.removeOne(thread);
                thread->deleteLater();
                if (m_actions.isEmpty())
                    _set_busy(false);
                if (always || owner == _current_owner())
                    deliver();
            });
    m_actions.append(thread);
    _set_busy(true);
    thread->start();
}

bool ServicePanel::_still_valid(const BackgroundCallWorker* worker,
                                const LoadSeries& series) const {
    // With three loads started, forgetting sets the limit to 4: load 3 is dropped, load 4 counts.
    return worker->request >= m_first_valid && worker->request >= series.first_valid;
}

void ServicePanel::_track(BackgroundCallWorker* worker, LoadSeries& series,
                          std::function<void(const QVariant&)> on_loaded,
                          std::function<void(const QString&)> on_error) {
    worker->request = ++m_last_request;
    connect(worker, &BackgroundCallWorker::finished, this,
            [this, worker, &series, on_loaded = std::move(on_loaded)](const QVariant& result) {
                // If load 5 arrives before load 4, last_applied is 5 and load 4 is dropped. The
                // series is held by reference and must outlive these connections.
                if (!_still_valid(worker, series) || worker->request < series.last_applied)
                    return;
                series.last_applied = worker->request;
                m_connection_worked = true;
                on_loaded(result);
            });
    connect(worker, &BackgroundCallWorker::error, this,
            [this, worker, &series, on_error = std::move(on_error)](const QString& message) {
                // An error leaves last_applied as it is, so an older load still under way can show
                // its result.
                if (!_still_valid(worker, series))
                    return;
                on_error(message);
            });
    // A worker is let go once its thread has ended; its result signals were
    // queued before that and have been delivered by then.
    connect(worker, &QThread::finished, this, [this, worker] {
        _workers.removeOne(worker);
        worker->deleteLater();
    });
    _workers.append(worker);
    worker->start();
}

void ServicePanel::_show_status(QLabel* label, const QString& text, bool failure) {
    // What a server said goes in here: never as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(failure ? QStringLiteral("color: #e74c3c;")
                                 : QStringLiteral("color: gray;"));
}

void ServicePanel::_log_error(const QString& text) { qCWarning(lc_views).noquote() << text; }

void ServicePanel::_report_error(const std::exception& error) {
    qCWarning(lc_views).noquote() << _error_text(error);
}

void ServicePanel::_run_action(const QString& failure_text, std::shared_ptr<const void> owner,
                               std::function<CommandResult()> action) {
    // A command that ran but failed gets the box; an exception from the action is only logged,
    // since _start_action passes no failure handler.
    _start_action<CommandResult>(
        std::move(owner), std::move(action), [this, failure_text](const CommandResult& result) {
            if (result.success)
                refresh();
            else
                message_box::critical(this, tr("Fehler"),
                                      failure_text + QLatin1Char('\n') + result.stderr);
        });
}

void ServicePanel::_report_load_error(const QString& box_title, const QString& error,
                                      const std::shared_ptr<SSHManager>& connection) {
    _show_status(status_label, tr("Fehler: %1").arg(error), true);
    // The first load on a connection still gets its box, as m_connection_worked is set by a
    // successful load and cleared by _forget_pending_loads().
    if (m_connection_worked && connection && !connection->is_connected())
        return;
    message_box::critical(this, box_title, error);
}
