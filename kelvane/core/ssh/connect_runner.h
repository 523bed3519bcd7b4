#pragma once

#include "core/ssh/ssh_manager.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>

// Connects servers off the GUI thread, at most `max_parallel` at once. Each
// result comes back as connect_finished() on the runner's own thread. A
// connect is started at most once per server name at a time.
//
// An abandoned connect (its server disconnected or removed, the window
// closing) is cut at once (SSHManager::abort_connect); its result is
// dropped, and a connection that it still managed to open is closed again.
// A new connect of the same connection waits until that is done.
class ConnectRunner : public QObject {
    Q_OBJECT

public:
    explicit ConnectRunner(int max_parallel = 16, QObject* parent = nullptr);
    // Abandons every running connect and waits for their threads to end.
    ~ConnectRunner() override;

    // Starts connecting `connection` under `name`; false when a connect for
    // that name is running already.
    bool start(const QString& name, const std::shared_ptr<SSHManager>& connection);
    bool is_connecting(const QString& name) const { return m_jobs.contains(name); }
    int running() const { return static_cast<int>(m_jobs.size()); }
    void abandon(const QString& name);
    void abandon_all();

    // Whether the connect running on the calling thread was abandoned (false
    // on threads that run no connect).
    static bool current_connect_abandoned();

signals:
    // `error` is the ConnectionError's text when `ok` is false.
    void connect_finished(const QString& name, bool ok, const QString& error);

private:
    struct Job;
    void _finish(const std::shared_ptr<Job>& job, bool ok, const QString& error);

    QThreadPool m_threads;
    QHash<QString, std::shared_ptr<Job>> m_jobs; // running, by server name
    // Abandoned connects whose threads may still be at work, by connection.
    std::map<const SSHManager*, std::shared_future<void>> m_abandoned;
};

// Runs `ask` on the thread of `context` and returns its answer. Called on
// that thread it runs at once. From another thread it waits for the answer,
// and gives up with false when `context` goes away first or the connect
// running on the calling thread is abandoned meanwhile.
bool ask_on_thread_of(QObject* context, std::function<bool()> ask);

// Like ask_on_thread_of, for an answer that comes later: `start` runs on the
// thread of `context` and hands the answer to `reply` whenever it has it
// (an asynchronous job's end, say). nullopt when `context` goes away, the
// reply is dropped unanswered, or the connect on the calling thread is
// abandoned. Must not be called on the thread of `context`.
using TextReply = std::function<void(std::optional<QString>)>;
std::optional<QString> fetch_on_thread_of(QObject* context,
                                          std::function<void(TextReply reply)> start);
