#include "controllers/fleet/fleet_controller.h"

#include "core/connection_error.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

// When sudo last refused the login user, remembered with the connection.
const QString SUDO_REFUSED_AT = QStringLiteral("fleet.sudo_refused_at");

} // namespace

FleetSummary load_fleet_summary(SSHManager& ssh, int timeout_seconds) {
    FleetSummary unreachable;
    try {
        // Each refusal is a line in the server's auth log, and perhaps an
        // alert for its admins: a refused user is not asked again for a
        // while (nor on this connection's every refresh).
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const std::optional<QString> refused_at = ssh.remembered(SUDO_REFUSED_AT);
        const bool skip_sudo = refused_at && now - refused_at->toLongLong() >= 0 &&
                               now - refused_at->toLongLong() < FLEET_SUDO_RETRY_MS;
        // A hung tool is cut off by the server before the connection's own
        // time-out, so that what came before it counts.
        const CommandResult r =
            ssh.execute(fleet_summary_command(timeout_seconds * 2 / 3, skip_sudo), timeout_seconds);
        // The script itself always ends well; a shell that could not run it
        // (or a connection cut by the server) leaves the sections missing,
        // and the parts say so.
        FleetSummary summary = parse_fleet_summary(r.stdout);
        if (summary.sudo_refused && !skip_sudo)
            ssh.remember(SUDO_REFUSED_AT, QString::number(now));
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
