#include "ssh_config_import.h"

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
        s.jump_host = row.host.proxy_jump;
        row.exists = existing_names.contains(alias);
        if (row.host.port < 1 || row.host.port > 65535)
            row.problem = QStringLiteral("ungültiger Port");
        plan.rows.append(row);
    }
    return plan;
}
