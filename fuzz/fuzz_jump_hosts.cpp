// Jump host chains as ProxyJump writes them (from ~/.ssh/config or typed
// in): what is read is written back in a form that reads the same again.
#include "core/ssh/jump_host.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString chain =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto hops = parse_jump_hosts(chain, QStringLiteral("me"), &error);
    if (!hops) {
        if (error.isEmpty())
            __builtin_trap(); // a refusal always says why
        return 0;
    }
    QStringList written;
    for (const JumpHop& hop : *hops)
        written << jump_hop_text(hop.user, hop.host, hop.port);
    const auto again =
        parse_jump_hosts(written.join(QLatin1Char(',')), QStringLiteral("other"), &error);
    if (!again || again->size() != hops->size())
        __builtin_trap();
    for (qsizetype i = 0; i < hops->size(); ++i) {
        const JumpHop& a = (*hops)[i];
        const JumpHop& b = (*again)[i];
        if (a.user != b.user || a.host != b.host || a.port != b.port)
            __builtin_trap();
    }
    return 0;
}
