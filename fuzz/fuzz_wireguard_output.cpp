// `wg show <interface>`, `wg show <interface> transfer` and the listing of
// configuration files.
#include "controllers/wireguard_controller.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString output =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        (void)WireguardController::_parse_wg_show(QStringLiteral("wg0"), output);
    } catch (const WireguardOutputError&) {
    }
    try {
        (void)WireguardController::_parse_transfer(output);
    } catch (const WireguardOutputError&) {
    }
    (void)WireguardController::_parse_config_listing(output);
    return 0;
}
