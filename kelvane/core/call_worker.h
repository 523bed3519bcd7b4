#pragma once

#include "core/connection_error.h"

#include <QString>
#include <QThread>
#include <QVariant>

#include <exception>
#include <functional>
#include <tuple>
#include <utility>

// Calls one operation once on its own thread, then emits finished(result) or,
// when the operation raised, error(text). The starter connects both signals
// (they arrive queued on its thread), keeps the worker until its thread has
// ended and waits for it before going away.
//
// finished(QVariant) is told apart from QThread::finished() by its argument:
// connect to &BackgroundCallWorker::finished for the result and to
// &QThread::finished for the end of the thread.
class BackgroundCallWorker : public QThread {
    Q_OBJECT

public:
    template <class F, class... Args>
    explicit BackgroundCallWorker(F operation, Args... args)
        : m_call([op = std::move(operation), tuple = std::make_tuple(std::move(args)...)]() {
              return QVariant::fromValue(std::apply(op, tuple));
          }) {}

    // A number the starter may attach to tell its requests apart.
    quint64 request = 0;

signals:
    void finished(const QVariant& result);
    void error(const QString& message);

protected:
    void run() override {
        QVariant result;
        try {
            result = m_call();
        } catch (const ConnectionError& e) {
            emit error(e.message());
            return;
        } catch (const std::exception& e) {
            emit error(QString::fromUtf8(e.what()));
            return;
        } catch (...) {
            emit error(tr("Unbekannter Fehler"));
            return;
        }
        emit finished(result);
    }

private:
    std::function<QVariant()> m_call;
};
