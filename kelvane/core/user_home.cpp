/*
 * Looks up the user's home folder and name from the environment and the password database. The
 * order differs: HOME wins over the database, but the database wins over USER.
 */
#include "core/user_home.h"

#include <QDir>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

#ifndef _WIN32
namespace {

// The password database's entry for the user running the program, handed
// to `use` while its buffer lives; false when there is none.
template <class F>
bool with_own_passwd_entry(F use) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry is no error: the call returns 0 and leaves found null. The entry's strings
    // lie in buffer, so `use` must copy what it keeps.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    return use(*found);
}

} // namespace
#endif

QString user_home_dir() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home);
#ifndef _WIN32
    QString from_passwd;
    if (with_own_passwd_entry([&](const passwd& p) {
            if (!p.pw_dir || !*p.pw_dir)
                return false;
            from_passwd = QDir::cleanPath(QFile::decodeName(p.pw_dir));
            return true;
        }))
        return from_passwd;
#endif
    return QDir::homePath();
}

QString local_user_name() {
#ifndef _WIN32
    QString name;
    if (with_own_passwd_entry([&](const passwd& p) {
            if (!p.pw_name)
                return false;
            name = QString::fromLocal8Bit(p.pw_name);
            return true;
        }))
        return name;
#endif
    return qEnvironmentVariable("USER");
}
