#pragma once

#include "fake_tools.h"
#include "ssh_test_server.h"
#include "test_env.h"

#include "core/ssh_manager.h"

#include <memory>

// What connect() raised, or "" when it returned true.
QString connect_error(SSHManager& manager);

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
    // A new connection, connected (host key already trusted).
    std::shared_ptr<SSHManager> connect() const;
};
