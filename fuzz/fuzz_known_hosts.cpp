// known_hosts files, judged for a few host names and one key.
#include "core/ssh/known_hosts.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QByteArray key_type = "ssh-ed25519";
    static const QByteArray blob = QByteArray::fromBase64(
        "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl");
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    (void)known_hosts::parse(content);
    for (const char* name : {"example.org", "[127.0.0.1]:2222", "[::1]:22"}) {
        const QString host = QString::fromLatin1(name);
        const known_hosts::Verdict verdict = known_hosts::check(content, host, key_type, blob);
        const QStringList types = known_hosts::known_types(content, host);
        // Types are listed exactly when the verdict is not "unknown" (or the
        // key is revoked, which is decided before all lines are seen).
        if (verdict.kind != known_hosts::Verdict::Revoked &&
            (verdict.kind == known_hosts::Verdict::Unknown) != types.isEmpty())
            __builtin_trap();
        (void)known_hosts::preferred_algorithms(types);
    }
    return 0;
}
