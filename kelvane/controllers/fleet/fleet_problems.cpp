/*
 * Turns one server's summary into the list of problems to show, each a column paired with a
 * translated text. An unreachable server yields a single entry; otherwise the parts are checked
 * one after another, and those without a value add nothing. It keeps no state and asks the server
 * nothing, so the result depends on the summary and the language in use.
 */
#include "controllers/fleet/fleet_problems.h"

#include <QCoreApplication>

namespace {

// Rounds down, so 899 of 1000 gives 89 and a limit of 90 would not be met yet. A total of zero or
// less counts as 0 percent, which avoids a division by zero.
int percent_of(qint64 part, qint64 whole) {
    return whole > 0 ? static_cast<int>(part * 100 / whole) : 0;
}

} // namespace

QList<FleetProblem> fleet_problems(const FleetSummary& summary) {
    QList<FleetProblem> problems;
    // The reason stands once here: a failed connection copies it into every part as its cause.
    if (!summary.reachable) {
        problems.append({FleetColumn::REACHABILITY, summary.unreachable});
        return problems;
    }
    if (const auto& system = summary.system.value) {
        // A load equal to the processor count is still fine: with 4 processors, 4.0 adds nothing
        // and 4.01 does. A count of 0 skips the check.
        if (system->cpus > 0 && system->load1 > system->cpus)
            problems.append({FleetColumn::LOAD, QCoreApplication::translate(
                                                    "FleetProblems", "Last %1 bei %2 Prozessoren")
                                                    .arg(system->load1, 0, 'f', 2)
                                                    .arg(system->cpus)});
        const int memory = percent_of(system->memory_used, system->memory_total);
        if (memory >= FLEET_FULL_PERCENT)
            problems.append({FleetColumn::MEMORY,
                             QCoreApplication::translate("FleetProblems", "Speicher zu %1 % belegt")
                                 .arg(memory)});
    }
    if (const auto& disk = summary.disk.value; disk && disk->use_percent >= FLEET_FULL_PERCENT)
        problems.append(
            {FleetColumn::DISK, QCoreApplication::translate("FleetProblems", "%1 zu %2 % voll")
                                    .arg(disk->mount_point, QString::number(disk->use_percent))});
    if (const auto& containers = summary.containers.value; containers && containers->warnings > 0) {
        const int count = containers->warnings;
        problems.append({FleetColumn::CONTAINERS,
                         QCoreApplication::translate("FleetProblems", "%n Container mit Problemen",
                                                     nullptr, count)});
    }
    // The condition keeps the difference above zero: 5 peers with 3 recent ones report 2.
    if (const auto& tunnels = summary.tunnels.value;
        tunnels && tunnels->peers > tunnels->peers_recent) {
        const int count = tunnels->peers - tunnels->peers_recent;
        // German says "Peer" for one and "Peers" for more.
        problems.append(
            {FleetColumn::TUNNELS,
             count == 1
                 ? QCoreApplication::translate("FleetProblems",
                                               "%n Peer ohne Handshake in den letzten 3 Minuten",
                                               nullptr, count)
                 : QCoreApplication::translate("FleetProblems",
                                               "%n Peers ohne Handshake in den letzten 3 Minuten",
                                               nullptr, count)});
    }
    // Checked apart from the handshakes, so the tunnels column can get two entries.
    if (const auto& tunnels = summary.tunnels.value; tunnels && tunnels->peers_expired > 0) {
        const int count = tunnels->peers_expired;
        problems.append({FleetColumn::TUNNELS,
                         count == 1
                             ? QCoreApplication::translate("FleetProblems", "%n abgelaufener Peer",
                                                           nullptr, count)
                             : QCoreApplication::translate("FleetProblems", "%n abgelaufene Peers",
                                                           nullptr, count)});
    }
    return problems;
}
