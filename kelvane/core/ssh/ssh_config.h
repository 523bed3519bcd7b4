#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reading an OpenSSH client configuration (~/.ssh/config) the way ssh does,
// for the hosts it names: per keyword the first value obtained wins (the
// identity files add up), "Host" patterns with * ? and ! select the lines
// that apply, "Include" reads further files (globs; a relative path lies in
// ~/.ssh), and both "Keyword value" and "Keyword=value" are read. "Match"
// blocks are not evaluated: their lines are skipped, and a note says so.

// What ssh would use for one alias, for the keywords Kelvane takes over.
struct SshConfigHost {
    QString alias;
    QString hostname;           // HostName with %h expanded, lower case; else the alias
    QString user;               // User; else the local user
    int port = 22;              // Port; else 22
    QStringList identity_files; // as written, in order (see expand_identity_file)
    QString proxy_jump;         // ProxyJump; empty for none
};

struct SshConfigFile {
    // The lines of every file read, in reading order, tokens split.
    struct Line {
        QString file;
        int number = 0;
        QString keyword; // lower case
        QStringList args;
    };
    QList<Line> lines;
    QStringList notes; // what was skipped or could not be read, for the user
};

namespace ssh_config {

// Reads `path` and every file it includes. `home` anchors "~" and relative
// Include paths. A file that cannot be read is a note, not an error.
SshConfigFile read(const QString& path, const QString& home);

// The concrete aliases of all "Host" lines (no wildcards, no negation), each
// once, in the order they appear.
QStringList aliases(const SshConfigFile& config);

// What ssh resolves for `alias`.
SshConfigHost resolve(const SshConfigFile& config, const QString& alias, const QString& local_user);

// An IdentityFile value with ssh's expansions: a leading "~" and %d (home),
// %u (local user), %h (host name), %p (port), %r (remote user), %n (the
// alias), %%. Other tokens stay as written.
QString expand_identity_file(const QString& value, const SshConfigHost& host, const QString& home,
                             const QString& local_user);

// Whether `name` matches an ssh pattern list ("a*,!b?" or separate args).
bool host_matches(const QStringList& patterns, const QString& name);

} // namespace ssh_config
