#include "core/ssh/connect_runner.h"

#include "core/logging.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <future>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

struct ConnectRunner::Job {
    QString name;
    std::shared_ptr<SSHManager> connection;
    std::atomic<bool> abandoned{false};
    // Ready once the job's thread is done with the connection, including
    // closing what an abandoned connect still opened.
    std::promise<void> done;
    std::shared_future<void> finished = done.get_future().share();
    // The connect of the same connection that was abandoned before this one
    // began and has not finished yet: this one waits for it.
    std::shared_future<void> previous;
};

namespace {
thread_local const std::atomic<bool>* current_abandoned = nullptr;
}

ConnectRunner::ConnectRunner(int max_parallel, QObject* parent) : QObject(parent) {
    m_threads.setMaxThreadCount(std::max(1, max_parallel));
}

ConnectRunner::~ConnectRunner() {
    abandon_all();
    m_threads.waitForDone();
}

bool ConnectRunner::current_connect_abandoned() {
    return current_abandoned && current_abandoned->load();
}

bool ConnectRunner::start(const QString& name, const std::shared_ptr<SSHManager>& connection) {
    if (!connection || m_jobs.contains(name))
        return false;
    auto job = std::make_shared<Job>();
    job->name = name;
    job->connection = connection;
    // One connect per connection at a time: two would share its abort flag
    // and its record of the login, and the abandoned one's closing would cut
    // the new connection.
    for (auto it = m_abandoned.begin(); it != m_abandoned.end();) {
        if (it->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            it = m_abandoned.erase(it);
        else
            ++it;
    }
    if (const auto it = m_abandoned.find(connection.get()); it != m_abandoned.end())
        job->previous = it->second;
    m_jobs.insert(name, job);
    m_threads.start([this, job] {
        struct Done {
            std::promise<void>& done;
            ~Done() { done.set_value(); }
        } done{job->done};
        if (job->previous.valid())
            job->previous.wait(); // ends quickly: that connect was cut
        if (job->abandoned.load())
            return; // abandoned before it began
#ifdef __linux__
        // Key exchanges take the CPU in bursts; with many at once the window's
        // own thread must still get its turn. (Linux: a thread's own nice value.)
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
#endif
        bool ok = false;
        QString error;
        current_abandoned = &job->abandoned;
        try {
            ok = job->connection->connect();
        } catch (const ConnectionError& e) {
            error = e.message();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        current_abandoned = nullptr;
        if (job->abandoned.load()) {
            if (ok)
                job->connection->disconnect();
            return;
        }
        // Delivered on the runner's thread; the runner outlives this task
        // (its destructor waits for every task).
        QMetaObject::invokeMethod(
            this, [this, job, ok, error] { _finish(job, ok, error); }, Qt::QueuedConnection);
    });
    return true;
}

void ConnectRunner::_finish(const std::shared_ptr<Job>& job, bool ok, const QString& error) {
    if (job->abandoned.load()) {
        // Abandoned after its thread was done. A newer connect of the same
        // connection replaces the client anyway, and must not be cut here.
        const bool newer = std::any_of(m_jobs.cbegin(), m_jobs.cend(), [&](const auto& other) {
            return other->connection == job->connection;
        });
        if (ok && !newer)
            job->connection->disconnect();
        return;
    }
    m_jobs.remove(job->name);
    if (ok)
        qCInfo(lc_connect) << "verbunden:" << job->name;
    else
        qCWarning(lc_connect).noquote() << job->name << "nicht verbunden:" << error;
    emit connect_finished(job->name, ok, error);
}

void ConnectRunner::abandon(const QString& name) {
    const std::shared_ptr<Job> job = m_jobs.take(name);
    if (!job)
        return;
    job->abandoned.store(true);
    m_abandoned[job->connection.get()] = job->finished;
    job->connection->abort_connect();
}

void ConnectRunner::abandon_all() {
    for (const QString& name : m_jobs.keys())
        abandon(name);
}

namespace {

// Waits for an answer from another thread; `otherwise` when the connect
// running here is abandoned meanwhile or the answer never comes (a broken
// promise).
template <class T>
T wait_for_answer(std::future<T>& result, T otherwise) {
    while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        if (ConnectRunner::current_connect_abandoned())
            return otherwise;
    }
    try {
        return result.get();
    } catch (const std::future_error&) {
        return otherwise;
    }
}

} // namespace

bool ask_on_thread_of(QObject* context, std::function<bool()> ask) {
    if (!context)
        return false;
    if (QThread::currentThread() == context->thread())
        return ask();
    auto promise = std::make_shared<std::promise<bool>>();
    std::future<bool> result = promise->get_future();
    // Only the call holds the promise: if `context` is destroyed before the
    // call is delivered, the call is destroyed unanswered, and the promise
    // with it (a broken promise: false).
    QMetaObject::invokeMethod(
        context,
        [answer = std::move(promise), ask = std::move(ask)] {
            try {
                answer->set_value(ask());
            } catch (...) {
                answer->set_value(false);
            }
        },
        Qt::QueuedConnection);
    return wait_for_answer(result, false);
}

std::optional<QString> fetch_on_thread_of(QObject* context,
                                          std::function<void(TextReply reply)> start) {
    if (!context || QThread::currentThread() == context->thread())
        return std::nullopt;
    using Promise = std::promise<std::optional<QString>>;
    auto promise = std::make_shared<Promise>();
    std::future<std::optional<QString>> result = promise->get_future();
    // Only the reply holds the promise; a reply dropped unanswered breaks it.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    TextReply reply = [promise = std::move(promise), answered](std::optional<QString> value) {
        if (!answered->exchange(true))
            promise->set_value(std::move(value));
    };
    QMetaObject::invokeMethod(
        context, [start = std::move(start), reply = std::move(reply)] { start(reply); },
        Qt::QueuedConnection);
    return wait_for_answer(result, std::optional<QString>());
}
