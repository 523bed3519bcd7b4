#include "controllers/docker/docker_command.h"
#include "core/text/shell_quote.h"

namespace docker_command {

QString choose_sudo(bool may_ask) {
    // Whether the effective user owns the root folder is whether it is root,
    // and the shell answers that itself: no process is started for it.
    if (may_ask)
        return QStringLiteral("if [ -O / ]; then s=; else s=sudo; fi\n");
    return QStringLiteral("if [ -O / ]; then s=; else s='sudo -n'; fi\n");
}

QString streaming(const QString& before, const QString& args) {
    const QString script = before + choose_sudo() + QStringLiteral("exec 3<&0\n$s docker ") + args +
                           QStringLiteral(" &\n"
                                          "p=$!\n"
                                          "(cat <&3 >/dev/null; kill $p) >/dev/null 2>&1 &\n"
                                          "exec 3<&-\n"
                                          "wait $p; r=$?\n"
                                          "kill $! 2>/dev/null\n"
                                          "exit $r\n");
    return QStringLiteral("sh -c ") + shell_quote(script);
}

QString unix_time(qint64 nano) {
    constexpr qint64 NANOS_PER_S = 1'000'000'000;
    return QStringLiteral("%1.%2")
        .arg(nano / NANOS_PER_S)
        .arg(nano % NANOS_PER_S, 9, 10, QLatin1Char('0'));
}

} // namespace docker_command
