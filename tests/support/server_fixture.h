#pragma once

#include "fake_tools.h"
#include "ssh_test_server.h"
#include "test_env.h"

#include "config/config_manager.h"
#include "core/ssh/ssh_manager.h"
#include "core/update/update_manager.h"

#include <memory>

// What connect() raised, or "" when it returned true.
QString connect_error(SSHManager& manager);

// An update manager that never reaches out (nothing listens where it asks).
std::shared_ptr<UpdateManager> offline_updates();

// Writes the user's config.json (under the test HOME) with the start-up
// update check turned off, as every window test wants it.
void turn_off_startup_update_check();

// A temporary HOME, a running test server with recording stand-in tools, and
// a key that logs in: what controller and view tests start from.
class ServerFixture {
public:
    // Starts everything; fails the process with the reason when it cannot.
    ServerFixture();

    TestHome home;
    SshTestServer server;
    std::unique_ptr<FakeTools> tools;
    QString key_path;

    SSHConfig config() const;
    // A saved server for this test server, logging in with `key_path` (port
    // 0: the test server's).
    ServerConfig server_config(const QString& name, int port = 0) const;
    // A new connection, connected (host key already trusted).
    std::shared_ptr<SSHManager> connect() const;
};
