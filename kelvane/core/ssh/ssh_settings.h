#pragma once

#include <QString>

#include <optional>

// How one connection is to be made: what a saved server turns into. Plain
// values, with no connection behind them.

enum class AuthMethod { AGENT, KEY_FILE, AUTO };

// "agent", "key_file", "auto"
QString auth_method_value(AuthMethod method);
std::optional<AuthMethod> auth_method_from_value(const QString& value);

// The parameters of one connection.
struct SSHConfig {
    explicit SSHConfig(QString host, int port = 22, QString username = QStringLiteral("root"),
                       std::optional<QString> key_path = std::nullopt,
                       std::optional<QString> key_passphrase = std::nullopt, int timeout = 30,
                       AuthMethod auth_method = AuthMethod::AUTO, bool use_agent = true);

    // ~/.ssh/id_rsa in native separators.
    static QString default_key_path();

    QString host;
    int port;
    QString username;
    std::optional<QString> key_path;
    std::optional<QString> key_passphrase; // held in memory only
    int timeout;                           // seconds to establish the connection
    AuthMethod auth_method;
    bool use_agent;
    // "[user@]host[:port]", a chain "a,b" dialled in that order; empty: the
    // server is dialled directly. Every hop's host key is checked, and the
    // hops log in the same way as the server itself.
    QString jump_host;
    // Seconds of silence after which the server is asked for a sign of life,
    // and how long its answer may take before the connection counts as lost.
    int keepalive_interval = 12;
};
