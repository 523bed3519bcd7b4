#pragma once

#include "controllers/fleet/fleet_summary.h"

#include <QList>
#include <QString>

// The columns of the overview a problem belongs to.
enum class FleetColumn { REACHABILITY, LOAD, MEMORY, DISK, CONTAINERS, TUNNELS };

struct FleetProblem {
    FleetColumn column;
    QString text; // for the user
};

// Memory or a file system at least this full (%) is a problem.
constexpr int FLEET_FULL_PERCENT = 90;

// What needs a look on a server, by column: unreachable; more load than
// processors; memory or the fullest file system FLEET_FULL_PERCENT full or
// more; containers in trouble; peers without a recent handshake. A part the
// server cannot show (no docker, sudo refused) is no problem of its own.
QList<FleetProblem> fleet_problems(const FleetSummary& summary);
