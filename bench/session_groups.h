#pragma once

#include <QFile>
#include <QString>

#include <cstdio>

// The kernel puts each session in a scheduling group of its own, with an
// equal share of the CPU, and sshd starts a session per connection: the
// servers' SCHED_IDLE would then hold only inside their sessions, and 32
// busy ones would outweigh the window. Turned off while the bench runs (as
// root), back on at its end.
class SessionGroupsOff {
public:
    SessionGroupsOff() {
        QFile file(QString::fromLatin1(PATH));
        if (!file.open(QIODevice::ReadOnly) || file.readAll().trimmed() != "1")
            return;
        file.close();
        m_changed = write("0");
        if (!m_changed)
            std::fprintf(stderr,
                         "note: %s stays 1 (not root): stalls include the servers' "
                         "sessions\n",
                         PATH);
    }
    ~SessionGroupsOff() {
        if (m_changed)
            write("1");
    }
    SessionGroupsOff(const SessionGroupsOff&) = delete;
    SessionGroupsOff& operator=(const SessionGroupsOff&) = delete;

private:
    static constexpr const char* PATH = "/proc/sys/kernel/sched_autogroup_enabled";
    static bool write(const char* value) {
        QFile file(QString::fromLatin1(PATH));
        return file.open(QIODevice::WriteOnly) && file.write(value) == 1 && file.flush();
    }
    bool m_changed = false;
};
