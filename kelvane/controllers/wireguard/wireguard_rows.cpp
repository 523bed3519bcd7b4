/*
 * Merges the running interfaces and the configured names into one sorted list for display. Running
 * ones are copied with their peers rearranged, configured names not among them become
 * placeholders, and the whole is then sorted by name. Sorting looks at names, file positions and
 * public keys, not at state or handshakes.
 */
#include "controllers/wireguard/wireguard_rows.h"

#include <algorithm>

// Walks both names together, comparing runs of digits as numbers and the rest character by
// character. For "wg2" and "wg10" the runs are "2" and "10", and the shorter is smaller. Nothing
// is converted to an integer, so long runs cannot overflow.
bool tunnel_name_less(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype i_end = i;
            qsizetype j_end = j;
            while (i_end < a.size() && a[i_end].isDigit())
                ++i_end;
            while (j_end < b.size() && b[j_end].isDigit())
                ++j_end;
            // Without leading zeros the longer number is the larger one.
            QStringView x = QStringView(a).sliced(i, i_end - i);
            QStringView y = QStringView(b).sliced(j, j_end - j);
            // One digit is always left, so "0" and "00" are equal here.
            while (x.size() > 1 && x.front() == QLatin1Char('0'))
                x = x.sliced(1);
            while (y.size() > 1 && y.front() == QLatin1Char('0'))
                y = y.sliced(1);
            if (x.size() != y.size())
                return x.size() < y.size();
            if (const int c = x.compare(y); c != 0)
                return c < 0;
            i = i_end;
            j = j_end;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // At least one name is used up by now, and the one with less left goes first: "wg" before
    // "wg0".
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    return a < b; // "wg01" and "wg1": still one order
}

QList<WireguardPeer> peers_in_file_order(const QList<WireguardPeer>& running,
                                         const QList<wg_config::FilePeer>& file) {
    QHash<QString, qsizetype> place;
    // A key that occurs again keeps its first place, and places have no gaps: A, B, A, C gives 0,
    // 1, 2 for A, B, C.
    for (const wg_config::FilePeer& peer : file)
        place.insert(peer.public_key, place.value(peer.public_key, place.size()));
    QList<WireguardPeer> out = running;
    std::stable_sort(out.begin(), out.end(),
                     [&place](const WireguardPeer& x, const WireguardPeer& y) {
                         // -1 marks a peer that the file does not have.
                         const qsizetype px = place.value(x.public_key, -1);
                         const qsizetype py = place.value(y.public_key, -1);
                         if ((px < 0) != (py < 0))
                             return px >= 0; // the file's peers first
                         if (px >= 0)
                             return px < py;
                         return x.public_key < y.public_key;
                     });
    return out;
}

QList<WireguardInterface>
tunnel_rows(const QList<WireguardInterface>& running, const QStringList& configured,
            const QHash<QString, QList<wg_config::FilePeer>>& file_peers) {
    QList<WireguardInterface> rows;
    QStringList active;
    for (const WireguardInterface& interface : running) {
        active << interface.name;
        WireguardInterface row = interface;
        // Without an entry for the interface the list is empty, and its peers are sorted by public
        // key.
        row.peers = peers_in_file_order(interface.peers, file_peers.value(interface.name));
        rows << row;
    }
    for (const QString& name : configured) {
        if (active.contains(name))
            continue;
        // Noted as well, so that a name configured twice gets one placeholder.
        active << name;
        WireguardInterface placeholder;
        placeholder.name = name;
        placeholder.state = TunnelState::INACTIVE;
        rows << placeholder;
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const WireguardInterface& x, const WireguardInterface& y) {
                         return tunnel_name_less(x.name, y.name);
                     });
    return rows;
}
