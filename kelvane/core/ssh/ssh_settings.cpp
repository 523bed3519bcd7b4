/*
 * Converts login methods to and from their text form and supplies the key path a connection falls
 * back on.
 */
#include "core/ssh/ssh_settings.h"

#include "core/user_home.h"

#include <QDir>

QString auth_method_value(AuthMethod method) {
    switch (method) {
    case AuthMethod::AGENT: return QStringLiteral("agent");
    case AuthMethod::KEY_FILE: return QStringLiteral("key_file");
    case AuthMethod::AUTO: break;
    }
    return QStringLiteral("auto");
}

// Searches by way of auth_method_value(), so both directions share one spelling; the match is
// exact, so "Agent" yields nullopt.
std::optional<AuthMethod> auth_method_from_value(const QString& value) {
    for (AuthMethod m : {AuthMethod::AGENT, AuthMethod::KEY_FILE, AuthMethod::AUTO}) {
        if (auth_method_value(m) == value)
            return m;
    }
    return std::nullopt;
}

// Only an absent key_path gets the default: an empty string is kept as given, and loading the key
// file then fails as not found.
SSHConfig::SSHConfig(QString host, int port, QString username, std::optional<QString> key_path,
                     std::optional<QString> key_passphrase, int timeout, AuthMethod auth_method,
                     bool use_agent)
    : host(std::move(host)), port(port), username(std::move(username)),
      key_path(key_path ? std::move(key_path) : std::optional<QString>(default_key_path())),
      key_passphrase(std::move(key_passphrase)), timeout(timeout), auth_method(auth_method),
      use_agent(use_agent) {}

QString SSHConfig::default_key_path() {
    return QDir::toNativeSeparators(user_home_dir() + QStringLiteral("/.ssh/id_rsa"));
}
