#pragma once

#include <QList>
#include <QString>

#include <optional>

// One hop of a jump host chain, as OpenSSH's ProxyJump writes it:
// "[user@]host[:port]", "[user@][v6-address][:port]" or
// "ssh://[user@]host[:port]".
struct JumpHop {
    QString text; // as written, to name the hop in messages
    QString user; // the default user when the hop names none
    QString host;
    int port = 22;
    bool port_given = false; // written in the hop, not the default
};

// A hop in the form parse_jump_hosts reads: "user@host[:port]", IPv6
// addresses in brackets; the port only when it is not 22.
QString jump_hop_text(const QString& user, const QString& host, int port);

// The hops of "a,b,..." in the order they are dialled. A hop without a user
// logs in as `default_user`. nullopt with the reason in *error for a chain
// that cannot be dialled (empty hop, bad port, blanks in a name).
std::optional<QList<JumpHop>> parse_jump_hosts(const QString& chain, const QString& default_user,
                                               QString* error);
