#pragma once

#include <QString>

// Pieces of the shell scripts that run the server's docker client for the
// watcher and the logs.
namespace docker_command {

// Shell lines that set `$s` to how docker is run: directly as root, else
// through `sudo -n`, which fails at once where sudo wants a password; with
// `may_ask` (in a terminal, where the person can answer) through `sudo`.
QString choose_sudo(bool may_ask = false);

// `sh -c <script>` that runs the lines `before`, then `$s docker <args>`,
// and ends with docker's exit code. It also ends docker when the channel's
// input ends, so that closing the channel ends a command that streams for as
// long as it likes (`docker events`, `docker logs --follow`) even where sshd
// takes no signals over the channel (as for a root login). `args` is shell
// text whose values went through shell_quote().
QString streaming(const QString& before, const QString& args);

// A point in time as --since and --until take it: "seconds.nanoseconds".
QString unix_time(qint64 nano);

} // namespace docker_command
