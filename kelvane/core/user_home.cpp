#include "user_home.h"

#include <QDir>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

QString user_home_dir() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home);
#ifndef _WIN32
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return QDir::cleanPath(QFile::decodeName(found->pw_dir));
#endif
    return QDir::homePath();
}
