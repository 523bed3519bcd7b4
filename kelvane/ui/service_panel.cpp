#include "service_panel.h"

#include "busy_cursor.h"
#include "message_box.h"

#include <QLabel>

#include <cstdio>

ServicePanel::~ServicePanel() {
    for (BackgroundCallWorker* worker : std::as_const(_workers)) {
        worker->wait();
        delete worker;
    }
}

void ServicePanel::_track(BackgroundCallWorker* worker,
                          std::function<void(const QVariant&)> on_loaded,
                          std::function<void(const QString&)> on_error) {
    worker->request = ++m_last_request;
    connect(worker, &BackgroundCallWorker::finished, this,
            [this, worker, on_loaded = std::move(on_loaded)](const QVariant& result) {
                if (worker->request < m_first_valid || worker->request < m_last_applied)
                    return;
                m_last_applied = worker->request;
                on_loaded(result);
            });
    connect(worker, &BackgroundCallWorker::error, this,
            [this, worker, on_error = std::move(on_error)](const QString& message) {
                if (worker->request < m_first_valid)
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
    label->setText(text);
    label->setStyleSheet(failure ? QStringLiteral("color: #e74c3c;")
                                 : QStringLiteral("color: gray;"));
}

void ServicePanel::_report_error(const std::exception& error) {
    const auto* connection = dynamic_cast<const ConnectionError*>(&error);
    const QString text = connection ? connection->message() : QString::fromUtf8(error.what());
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

void ServicePanel::_run_action(const QString& failure_text,
                               const std::function<CommandResult()>& action) {
    std::optional<CommandResult> result;
    try {
        BusyCursor busy;
        result = action();
    } catch (const std::exception& e) {
        _report_error(e);
        return;
    }
    if (result->success)
        refresh();
    else
        message_box::critical(this, QStringLiteral("Fehler"),
                              failure_text + QLatin1Char('\n') + result->stderr);
}
