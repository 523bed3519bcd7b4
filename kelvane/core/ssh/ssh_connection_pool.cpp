/*
 * Keeps connections under unique names, in the order they were added, and runs connect or
 * disconnect over all of them in that order. What is set on the pool (keepalive interval, host key
 * and passphrase handlers) is handed to a connection in add_server, so it has to be set before.
 */
#include "core/ssh/ssh_manager.h"

#include <algorithm>

std::shared_ptr<SSHManager> SSHConnectionPool::add_server(const QString& name,
                                                          const SSHConfig& config) {
    SSHConfig settings = config;
    if (keepalive_interval)
        settings.keepalive_interval = *keepalive_interval;
    auto connection = std::make_shared<SSHManager>(settings);
    connection->confirm_host_key = confirm_host_key;
    // The name is bound in, as one pool handler serves all servers. An unset handler gets no
    // wrapper, which would look set and fail when called.
    if (stored_passphrase)
        connection->stored_passphrase = [stored = stored_passphrase, name] {
            return stored(name);
        };
    if (ask_passphrase) {
        connection->ask_passphrase = [ask = ask_passphrase, name](const PassphraseRequest& r) {
            return ask(name, r);
        };
    }
    // A known name keeps its place in the order and gets the new connection.
    for (auto& entry : _connections) {
        if (entry.first == name) {
            entry.second = connection;
            return connection;
        }
    }
    _connections.emplace_back(name, connection);
    return connection;
}

std::shared_ptr<SSHManager> SSHConnectionPool::get_connection(const QString& name) const {
    for (const auto& entry : _connections) {
        if (entry.first == name)
            return entry.second;
    }
    return nullptr;
}

std::vector<std::pair<QString, bool>> SSHConnectionPool::connect_all() {
    std::vector<std::pair<QString, bool>> results;
    results.reserve(_connections.size());
    for (const auto& [name, connection] : _connections) {
        bool ok = false;
        // An exception counts as a failed connection, so the remaining servers are still tried.
        try {
            ok = connection->connect();
        } catch (...) {
            ok = false;
        }
        results.emplace_back(name, ok);
    }
    return results;
}

void SSHConnectionPool::disconnect_all() {
    for (const auto& entry : _connections)
        entry.second->disconnect();
}

void SSHConnectionPool::remove_server(const QString& name) {
    auto it = std::find_if(_connections.begin(), _connections.end(),
                           [&](const auto& entry) { return entry.first == name; });
    if (it == _connections.end())
        return;
    // Explicit, because others may still hold the shared pointer and erasing would then not end
    // the connection.
    it->second->disconnect();
    _connections.erase(it);
}

QStringList SSHConnectionPool::servers() const {
    QStringList names;
    for (const auto& entry : _connections)
        names.append(entry.first);
    return names;
}
