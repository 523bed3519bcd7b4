#include "controllers/fleet/fleet_controller.h"

#include "core/connection_error.h"

#include <QCoreApplication>

FleetSummary load_fleet_summary(SSHManager& ssh, int timeout_seconds) {
    FleetSummary unreachable;
    try {
        // A hung tool is cut off by the server before the connection's own
        // time-out, so that what came before it counts.
        const CommandResult r =
            ssh.execute(fleet_summary_command(timeout_seconds * 2 / 3), timeout_seconds);
        // The script itself always ends well; a shell that could not run it
        // (or a connection cut by the server) leaves the sections missing,
        // and the parts say so.
        return parse_fleet_summary(r.stdout);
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
