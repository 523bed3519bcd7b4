#pragma once

#include <QMetaObject>

#include <memory>
#include <mutex>

// Where threads of a pool and the handlers of streams hand their results to
// a QObject on its own thread: through its event queue, as long as it is
// there. Shared (std::shared_ptr) with every job and handler; the owner
// closes it first thing in its destructor, and from then on nothing more is
// posted to it (what was posted before goes with the object's queue).
template <class Target>
class Mailbox {
public:
    explicit Mailbox(Target* target) : m_target(target) {}

    // `call` gets the target, on the target's thread.
    template <class F>
    void post(F call) {
        std::lock_guard guard(m_lock);
        if (!m_target)
            return;
        Target* target = m_target;
        QMetaObject::invokeMethod(
            target, [target, call = std::move(call)] { call(target); }, Qt::QueuedConnection);
    }

    void close() {
        std::lock_guard guard(m_lock);
        m_target = nullptr;
    }

private:
    std::mutex m_lock;
    Target* m_target;
};
