#include "config/ssh_config_import.h"

#include "core/ssh/jump_host.h"

#include <QCoreApplication>

namespace {

// ssh looks every ProxyJump hop up in the configuration as well (its
// HostName, User and Port, unless the hop writes them). Kelvane connects
// without ssh_config, so the hops are stored the way ssh dials them.
// A hop that has a ProxyJump of its own is reached through that first.
QString resolve_jump_hosts(const SshConfigFile& config, const QString& chain,
                           const QString& local_user, int depth = 0) {
    QString error;
    const auto hops = parse_jump_hosts(chain, QString(), &error);
    if (!hops || depth > 8)
        return chain; // kept as written; connecting says what is wrong with it
    QStringList resolved;
    for (const JumpHop& hop : *hops) {
        const SshConfigHost host = ssh_config::resolve(config, hop.host, local_user);
        if (!host.proxy_jump.isEmpty())
            resolved << resolve_jump_hosts(config, host.proxy_jump, local_user, depth + 1);
        resolved << jump_hop_text(hop.user.isEmpty() ? host.user : hop.user, host.hostname,
                                  hop.port_given ? hop.port : host.port);
    }
    return resolved.join(QLatin1Char(','));
}

} // namespace

SshImportPlan plan_ssh_config_import(const QString& config_path, const QString& home,
                                     const QString& local_user, const QStringList& existing_names) {
    const SshConfigFile config = ssh_config::read(config_path, home);
    SshImportPlan plan;
    plan.notes = config.notes;
    for (const QString& alias : ssh_config::aliases(config)) {
        SshImportRow row;
        row.host = ssh_config::resolve(config, alias, local_user);
        ServerConfig& s = row.server;
        s.name = alias;
        s.host = row.host.hostname;
        s.port = row.host.port;
        s.username = row.host.user;
        if (!row.host.identity_files.isEmpty())
            s.key_path = ssh_config::expand_identity_file(row.host.identity_files.first(), row.host,
                                                          home, local_user);
        s.use_agent = true;
        if (!row.host.proxy_jump.isEmpty())
            s.jump_host = resolve_jump_hosts(config, row.host.proxy_jump, local_user);
        row.exists = existing_names.contains(alias);
        if (row.host.port < 1 || row.host.port > 65535)
            row.problem = QCoreApplication::translate("SshConfigImport", "ungültiger Port");
        plan.rows.append(row);
    }
    return plan;
}
