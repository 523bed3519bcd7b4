// WireGuard status benchmark: get_all_interfaces_status for a server with 50
// interfaces of 20 peers each, over the loopback test server.
#include "controllers/wireguard_controller.h"
#include "support/server_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int INTERFACES = 50;
constexpr int PEERS = 20;

QByteArray status_text(int n) {
    QByteArray out = "interface: wg" + QByteArray::number(n) +
                     "\n  public key: BA3u03Opn7EyVmWZLO9F4Oq6/RaDOmPnqRA0Mrfp2HM=\n"
                     "  private key: (hidden)\n  listening port: " +
                     QByteArray::number(51820 + n) + "\n";
    for (int p = 0; p < PEERS; ++p) {
        out +=
            "\npeer: XUP7b76aD34DoJZZkfApgIOOoEbrqn9gk0aBd" + QByteArray::number(10000 + p) +
            "=\n  preshared key: (hidden)\n  endpoint: 192.0.2." + QByteArray::number(p + 1) +
            ":51820\n  allowed ips: 10.8." + QByteArray::number(n) + "." +
            QByteArray::number(p + 2) + "/32, fd00:8::" + QByteArray::number(p + 2) +
            "/128\n  latest handshake: 1 minute, 4 seconds ago\n"
            "  transfer: 2.15 MiB received, 3.02 MiB sent\n  persistent keepalive: every 25 seconds\n";
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ServerFixture fixture;
    const QString data = fixture.server.dir() + QStringLiteral("/wg-status");
    QDir().mkpath(data);
    QByteArray names;
    for (int n = 0; n < INTERFACES; ++n) {
        names += (n ? " " : "") + QByteArray("wg") + QByteArray::number(n);
        QFile f(data + QStringLiteral("/wg%1").arg(n));
        f.open(QIODevice::WriteOnly);
        f.write(status_text(n));
    }
    QFile list(data + QStringLiteral("/interfaces"));
    list.open(QIODevice::WriteOnly);
    list.write(names + '\n');
    list.close();
    // A stand-in wg that only prints: `wg show interfaces` and `wg show IF`.
    fixture.server.install_tool(QStringLiteral("wg"),
                                "#!/bin/sh\nexec /bin/cat '" + data.toUtf8() + "'/\"$2\"\n");

    WireguardController controller(fixture.connect());
    double best = 1e18;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        const QList<WireguardInterface> all = controller.get_all_interfaces_status();
        best = std::min(best, t.nsecsElapsed() / 1e6);
        if (all.size() != INTERFACES || all.last().peers.size() != PEERS) {
            std::fprintf(stderr, "unexpected result: %lld interfaces\n",
                         static_cast<long long>(all.size()));
            return 1;
        }
    }
    std::printf(
        "get_all_interfaces_status, %d interfaces x %d peers: %8.1f ms (target < 2000 ms)\n",
        INTERFACES, PEERS, best);
    return 0;
}
