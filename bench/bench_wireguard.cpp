// WireGuard status benchmark: the status of a server with 50 interfaces of 20
// peers each, over the loopback test server: one `wg show IF` per interface,
// and get_all_interfaces_status's single `wg show all dump`.
#include "controllers/wireguard/wireguard_controller.h"
#include "support/server_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

// The index also becomes an address octet and is added to port 51820, so 50 interfaces use
// 10.8.0.x to 10.8.49.x and ports up to 51869.
constexpr int INTERFACES = 50;
constexpr int PEERS = 20;

// The readable form that `wg show IF` prints. Adding 10000 to the peer index keeps its part of the
// key at five digits, so all peer keys have the same length and differ within an interface.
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

// The same interface and peers as status_text, in the tab-separated form of `wg show all dump`:
// five fields for the interface, nine for a peer, each line led by the interface name. Sizes are
// plain bytes here: 2254438 / 1048576 is the 2.15 MiB of the other text.
QByteArray dump_text(int n) {
    const QByteArray name = "wg" + QByteArray::number(n);
    QByteArray out = name + "\t(hidden)\tBA3u03Opn7EyVmWZLO9F4Oq6/RaDOmPnqRA0Mrfp2HM=\t" +
                     QByteArray::number(51820 + n) + "\toff\n";
    for (int p = 0; p < PEERS; ++p) {
        out += name + "\tXUP7b76aD34DoJZZkfApgIOOoEbrqn9gk0aBd" + QByteArray::number(10000 + p) +
               "=\t(hidden)\t192.0.2." + QByteArray::number(p + 1) + ":51820\t10.8." +
               QByteArray::number(n) + "." + QByteArray::number(p + 2) +
               "/32,fd00:8::" + QByteArray::number(p + 2) +
               "/128\t1797359704\t2254438\t3166699\t25\n";
    }
    return out;
}

// Times only the call itself: the clock is read before the result is checked and freed. A wrong
// number of interfaces, or of peers in the last one, ends the process, so a parse that lost data
// cannot pass as a fast one.
template <class F>
double best_of_three(F run) {
    double best = 1e18;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        const QList<WireguardInterface> all = run();
        best = std::min(best, t.nsecsElapsed() / 1e6);
        if (all.size() != INTERFACES || all.last().peers.size() != PEERS) {
            std::fprintf(stderr, "unexpected result: %lld interfaces\n",
                         static_cast<long long>(all.size()));
            std::exit(1);
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ServerFixture fixture;
    const QString data = fixture.server.dir() + QStringLiteral("/wg-status");
    QDir().mkpath(data);
    QByteArray names;
    QByteArray dump;
    for (int n = 0; n < INTERFACES; ++n) {
        // Joined by single spaces with none in front: "wg0 wg1 ... wg49".
        names += (n ? " " : "") + QByteArray("wg") + QByteArray::number(n);
        dump += dump_text(n);
        QFile f(data + QStringLiteral("/wg%1").arg(n));
        f.open(QIODevice::WriteOnly);
        f.write(status_text(n));
    }
    QFile all(data + QStringLiteral("/all"));
    all.open(QIODevice::WriteOnly);
    all.write(dump);
    // Closing writes out what is still buffered; the script reads the file from another process.
    all.close();
    QFile list(data + QStringLiteral("/interfaces"));
    list.open(QIODevice::WriteOnly);
    list.write(names + '\n');
    list.close();
    // A stand-in wg that only prints: `wg show interfaces`, `wg show IF` and
    // `wg show all dump`.
    fixture.server.install_tool(QStringLiteral("wg"),
                                "#!/bin/sh\nexec /bin/cat '" + data.toUtf8() + "'/\"$2\"\n");

    // Both measurements share this one connection, made before either starts, so logging in counts
    // for neither.
    WireguardController controller(fixture.connect());
    // Each run asks for the list and then for every interface in turn, 51 calls to the controller
    // against the single one measured next.
    const double per_interface = best_of_three([&] {
        QList<WireguardInterface> out;
        for (const QString& name : controller.list_interfaces())
            out.append(*controller.get_interface_status(name));
        return out;
    });
    const double dumped = best_of_three([&] { return controller.get_all_interfaces_status(); });
    std::printf("WireGuard status, %d interfaces x %d peers:\n", INTERFACES, PEERS);
    std::printf("  one wg show per interface:                    %8.1f ms\n", per_interface);
    std::printf("  get_all_interfaces_status (wg show all dump): %8.1f ms (target < 150 ms)\n",
                dumped);
    return 0;
}
