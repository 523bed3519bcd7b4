#pragma once

#include "controllers/fleet/fleet_summary.h"
#include "core/ssh/ssh_manager.h"

// How long a connection whose login user sudo refused does not ask sudo
// again (its docker and wg parts say "sudo verweigert" meanwhile).
constexpr qint64 FLEET_SUDO_RETRY_MS = 15 * 60 * 1000;

// A summary is a few KiB at most (the names are capped): a server that sends
// more than this is not read further.
constexpr qsizetype FLEET_MAX_ANSWER_BYTES = 256 * 1024;

// The summary of one server, in one command on its existing connection,
// peers counting as recent with a handshake in the last `handshake_seconds`.
// A connection that fails or is gone makes the summary unreachable, with the
// reason. Waits for the server: not for the GUI thread.
FleetSummary load_fleet_summary(SSHManager& ssh, int timeout_seconds = 30,
                                int handshake_seconds = FLEET_HANDSHAKE_SECONDS);
