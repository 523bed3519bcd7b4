// What a server's one-command summary prints, and the problems read from it.
#include "controllers/fleet/fleet_problems.h"
#include "controllers/fleet/fleet_summary.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString output =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const FleetSummary summary = parse_fleet_summary(output);
    // A part holds figures or says why it has none, never both.
    if ((summary.system.available() && !summary.system.cause.isEmpty()) ||
        (summary.disk.available() && !summary.disk.cause.isEmpty()) ||
        (summary.containers.available() && !summary.containers.cause.isEmpty()) ||
        (summary.tunnels.available() && !summary.tunnels.cause.isEmpty()))
        __builtin_trap();
    if (const auto& c = summary.containers.value;
        c && (c->trouble.size() > 3 * FLEET_NAMES_PER_KIND || c->warnings < 0))
        __builtin_trap();
    (void)fleet_problems(summary);
    return 0;
}
