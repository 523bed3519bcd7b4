#pragma once

#include "controllers/fleet/fleet_summary.h"
#include "core/ssh/ssh_manager.h"

// The summary of one server, in one command on its existing connection.
// A connection that fails or is gone makes the summary unreachable, with the
// reason. Waits for the server: not for the GUI thread.
FleetSummary load_fleet_summary(SSHManager& ssh, int timeout_seconds = 30);
