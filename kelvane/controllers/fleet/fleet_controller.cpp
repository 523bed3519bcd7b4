#include "controllers/fleet/fleet_controller.h"

#include "core/connection_error.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

// When sudo last refused the login user what a part asked for, remembered
// with the connection: "fleet.sudo_refused_at.docker", ".wg", ".listing".
QString refused_key(const char* what) {
    return QStringLiteral("fleet.sudo_refused_at.") + QLatin1String(what);
}

// Whether sudo refused `what` on this connection less than the retry time ago.
bool refused_lately(const SSHManager& ssh, const char* what, qint64 now) {
    const std::optional<QString> at = ssh.remembered(refused_key(what));
    if (!at)
        return false;
    const qint64 age = now - at->toLongLong();
    return age >= 0 && age < FLEET_SUDO_RETRY_MS;
}

} // namespace

FleetSummary load_fleet_summary(SSHManager& ssh, int timeout_seconds, int handshake_seconds) {
    FleetSummary unreachable;
    try {
        // Each refusal is a line in the server's auth log, and perhaps an
        // alert for its admins: what sudo refused is not asked again for a
        // while (nor on this connection's every refresh). Each tool on its
        // own: sudo rules may allow one and not the other.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        FleetSudoRefusals skip;
        skip.docker = refused_lately(ssh, "docker", now);
        skip.wg = refused_lately(ssh, "wg", now);
        skip.listing = refused_lately(ssh, "listing", now);
        // A hung tool is cut off by the server before the connection's own
        // time-out, so that what came before it counts.
        const CommandResult r = ssh.execute_limited(
            fleet_summary_command(timeout_seconds * 2 / 3, skip, handshake_seconds),
            FLEET_MAX_ANSWER_BYTES, timeout_seconds);
        // The script itself always ends well; a shell that could not run it
        // (or a connection cut by the server) leaves the sections missing,
        // and the parts say so.
        FleetSummary summary = parse_fleet_summary(r.stdout);
        struct Asked {
            const char* what;
            bool refused;
            bool skipped;
        };
        for (const Asked& a : {Asked{"docker", summary.sudo_refused.docker, skip.docker},
                               Asked{"wg", summary.sudo_refused.wg, skip.wg},
                               Asked{"listing", summary.sudo_refused.listing, skip.listing}})
            if (a.refused && !a.skipped)
                ssh.remember(refused_key(a.what), QString::number(now));
        return summary;
    } catch (const ConnectionError& e) {
        unreachable.unreachable = e.message();
    } catch (const std::exception& e) {
        unreachable.unreachable =
            QCoreApplication::translate("FleetSummary", "nicht erreichbar: %1")
                .arg(QString::fromLocal8Bit(e.what()));
    }
    const QString cause = unreachable.unreachable;
    for (QString* part : {&unreachable.system.cause, &unreachable.disk.cause,
                          &unreachable.containers.cause, &unreachable.tunnels.cause})
        *part = cause;
    return unreachable;
}
