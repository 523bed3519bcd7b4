/*
 * Checks a server as entered and turns a saved one into SSH settings. The check stops at the first
 * problem and returns its text, so later checks can rely on earlier ones having passed. The
 * conversion does not repeat these checks.
 */
#include "config/server_input.h"

#include "core/ssh/host_name.h"
#include "core/ssh/jump_host.h"

#include <QCoreApplication>

QString server_input_problem(const ServerConfig& server, const QStringList& taken_names) {
    if (server.name.isEmpty())
        return QCoreApplication::translate("ServerInput", "Bitte einen Namen eingeben.");
    // The comparison is exact, so "Web" and "web" count as two names. The caller leaves out the
    // own name of a server being edited, or keeping it would be refused.
    if (taken_names.contains(server.name))
        return QCoreApplication::translate("ServerInput",
                                           "Ein Server mit diesem Namen existiert bereits.");
    if (server.host.isEmpty())
        return QCoreApplication::translate("ServerInput", "Bitte einen Host eingeben.");
    // A blank or a stray character would only show up later, when the name
    // does not resolve.
    if (const QString problem = host_name_problem(server.host); !problem.isEmpty())
        return QCoreApplication::translate("ServerInput", "Ungültiger Host: %1").arg(problem);
    if (server.port < 1 || server.port > 65535)
        return QCoreApplication::translate("ServerInput",
                                           "Bitte einen Port zwischen 1 und 65535 angeben.");
    // An absent key path and an empty one count the same here.
    if (!server.use_agent && server.key_path.value_or(QString()).isEmpty())
        return QCoreApplication::translate(
            "ServerInput", "Bitte SSH-Agent aktivieren oder einen SSH-Key angeben.");
    if (!server.jump_host.isEmpty()) {
        QString error;
        // Parsed only for its error text; the hops themselves are dropped.
        if (!parse_jump_hosts(server.jump_host, QString(), &error))
            return QCoreApplication::translate("ServerInput", "Ungültiger Jump-Host: %1")
                .arg(error);
    }
    return QString();
}

SSHConfig ssh_config_for(const ServerConfig& server) {
    // The agent alone gives AGENT and a key alone gives KEY_FILE. Both together stay at AUTO, and
    // so does neither, which server_input_problem refuses.
    const bool has_key = server.key_path && !server.key_path->isEmpty();
    AuthMethod method = AuthMethod::AUTO;
    if (server.use_agent && !has_key)
        method = AuthMethod::AGENT;
    else if (!server.use_agent && has_key)
        method = AuthMethod::KEY_FILE;
    SSHConfig config(server.host, server.port, server.username, server.key_path,
                     server.key_passphrase);
    config.auth_method = method;
    config.use_agent = server.use_agent;
    config.jump_host = server.jump_host;
    return config;
}
