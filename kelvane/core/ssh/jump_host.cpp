/*
 * Turns a written jump host chain into hops and a single hop back into text. parse_jump_hosts
 * splits the chain at its commas and gives each trimmed part to parse_hop, which takes off the
 * scheme, then the user, then the port, and checks what is left. The first bad part ends the parse
 * with a message in *error, so a caller gets the whole chain or nothing. jump_hop_text writes the
 * form that the parser reads back.
 */
#include "core/ssh/jump_host.h"

#include "core/ssh/host_name.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

bool has_blank_or_control(const QString& text) {
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

std::optional<JumpHop> parse_hop(const QString& written, const QString& default_user,
                                 QString* error) {
    JumpHop hop;
    hop.text = written;
    QString rest = written;
    if (rest.startsWith(QLatin1String("ssh://")))
        rest = rest.mid(6);
    // The last '@' divides, so a user may hold one itself: "a@b@host" gives the user "a@b" and the
    // host "host".
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        hop.user = rest.left(at);
        rest = rest.mid(at + 1);
        if (hop.user.isEmpty()) {
            *error =
                QCoreApplication::translate("JumpHost", "leerer Benutzername in „%1“").arg(written);
            return std::nullopt;
        }
    } else {
        hop.user = default_user;
    }

    QString port_text;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) {
            *error = QCoreApplication::translate("JumpHost", "fehlende „]“ in „%1“").arg(written);
            return std::nullopt;
        }
        // For "[::1]:2222" the bracket closes at index 4, so the three characters "::1" are the
        // host and ":2222" is left over for the port.
        hop.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':'))) {
                *error =
                    QCoreApplication::translate("JumpHost", "unerwartete Zeichen nach „]“ in „%1“")
                        .arg(written);
                return std::nullopt;
            }
            port_text = after.mid(1);
            if (port_text.isEmpty()) {
                *error =
                    QCoreApplication::translate("JumpHost", "fehlender Port in „%1“").arg(written);
                return std::nullopt;
            }
        }
    } else if (rest.count(QLatin1Char(':')) == 1) {
        // Exactly one colon can only be "host:port"; an address such as "fe80::1" has more and
        // falls through to the branch without a port.
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        hop.host = rest.left(colon);
        port_text = rest.mid(colon + 1);
        if (port_text.isEmpty()) {
            *error = QCoreApplication::translate("JumpHost", "fehlender Port in „%1“").arg(written);
            return std::nullopt;
        }
    } else {
        hop.host = rest; // a name, or an IPv6 address without a port
    }

    // host_name_problem finds nothing wrong with an empty string, so "user@" or ":22" has to be
    // caught before it.
    if (hop.host.isEmpty()) {
        *error = QCoreApplication::translate("JumpHost", "fehlender Host in „%1“").arg(written);
        return std::nullopt;
    }
    if (has_blank_or_control(hop.host) || has_blank_or_control(hop.user)) {
        *error = QCoreApplication::translate("JumpHost", "Leer- oder Steuerzeichen in „%1“")
                     .arg(written);
        return std::nullopt;
    }
    // No login name holds ':' or '/', and one that did would read back as a
    // port or as another "ssh://" once written out again.
    if (hop.user.contains(QLatin1Char(':')) || hop.user.contains(QLatin1Char('/'))) {
        *error =
            QCoreApplication::translate("JumpHost", "ungültiger Benutzername in „%1“").arg(written);
        return std::nullopt;
    }
    if (const QString problem = host_name_problem(hop.host); !problem.isEmpty()) {
        *error = problem;
        return std::nullopt;
    }
    // An empty port_text means here that no port was written, since a bare colon has already
    // returned; the hop then keeps 22 and port_given stays false.
    if (!port_text.isEmpty()) {
        bool ok = false;
        const int port = port_text.toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            *error =
                QCoreApplication::translate("JumpHost", "ungültiger Port in „%1“").arg(written);
            return std::nullopt;
        }
        hop.port = port;
        hop.port_given = true;
    }
    return hop;
}

} // namespace

std::optional<QList<JumpHop>> parse_jump_hosts(const QString& chain, const QString& default_user,
                                               QString* error) {
    QList<JumpHop> hops;
    // Splitting keeps empty parts, so "a,,b", a trailing comma and an empty chain all end in the
    // error below, not in a shorter list.
    const QStringList parts = chain.split(QLatin1Char(','));
    for (const QString& part : parts) {
        const QString written = part.trimmed();
        if (written.isEmpty()) {
            *error = QCoreApplication::translate("JumpHost", "leerer Eintrag in „%1“")
                         .arg(chain.trimmed());
            return std::nullopt;
        }
        auto hop = parse_hop(written, default_user, error);
        if (!hop)
            return std::nullopt;
        hops.append(*hop);
    }
    return hops;
}

QString jump_hop_text(const QString& user, const QString& host, int port) {
    // Without brackets, the port of "::1" would read back as part of the address; with them, port
    // 2222 and user "me" give "me@[::1]:2222".
    const QString name = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    QString text = user.isEmpty() ? name : user + QLatin1Char('@') + name;
    if (port != 22)
        text += QLatin1Char(':') + QString::number(port);
    return text;
}
