#pragma once

#include "ssh_test_server.h"
#include "test_env.h"

#include "core/ssh/ssh_manager.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

// A real Docker engine (Debian's dockerd, containerd and runc) for tests, and
// an OpenSSH server in front of it. The engine runs in a network namespace of
// its own (its bridge and iptables rules never touch the machine) and a
// private mount namespace (its mounts vanish with it), with its data, socket
// and state in a temporary folder. There is no registry: the one image,
// IMAGE, is made from Debian's busybox-static.
//
// Sessions of the sshd find the engine through DOCKER_HOST; in the sshd's
// own mount namespace a sudoers folder keeps DOCKER_HOST and DOCKER_CONFIG
// under sudo and gives SUDO_TEST_USER passwordless sudo. Needs root.
class DockerTestHost {
public:
    static constexpr const char* IMAGE = "kelvane-busybox:latest";

    DockerTestHost();
    ~DockerTestHost();
    DockerTestHost(const DockerTestHost&) = delete;
    DockerTestHost& operator=(const DockerTestHost&) = delete;

    // False with a reason when this machine cannot run it (not root, Docker
    // not installed, no namespaces, the engine does not come up).
    bool start(QString* error);
    // Removes every container, stops the engine and the sshd, and deletes
    // the namespace: nothing of it is left running or mounted.
    void stop();
    // Stops only the engine (the sshd stays): the daemon is down. Its
    // containers are removed first unless `keep_containers`.
    void stop_engine(bool keep_containers = false);
    // Starts the engine again after stop_engine(), on the same data.
    bool restart_engine(QString* error);

    SshTestServer& server() { return m_server; }
    QString dir() const { return m_dir.path(); }
    QString socket_path() const { return m_dir.path() + QStringLiteral("/docker.sock"); }
    QString netns_name() const { return m_netns; }
    QString client_key() const { return m_key; }

    // A new connection for `user` (root or SUDO_TEST_USER), connected.
    std::shared_ptr<SSHManager> connect(const QString& user) const;
    // The docker client of this machine, as root, straight at the engine.
    ProcessOutput docker(const QStringList& args, int timeout_ms = 60000) const;
    // Runs docker and fails the test program when it fails.
    QByteArray docker_ok(const QStringList& args) const;
    // `docker inspect` of one object, decoded.
    nlohmann::ordered_json inspect(const QString& what) const;
    void remove_all_containers() const;

    // Makes `docker compose` work through a CLI plugin that hands its
    // arguments to Debian's docker-compose, or takes that plugin away again
    // (then the client has no compose command, as Debian's has none).
    void set_compose_plugin(bool present) const;

    QString engine_log() const;
    // Prints the engine's and the sshd's logs when the running test failed.
    void print_logs_if_failed() const;

private:
    bool start_engine(QString* error);
    bool launch_engine(QString* error);
    bool make_image(QString* error);
    bool start_sshd(QString* error);

    QTemporaryDir m_dir;
    QString m_netns;
    std::unique_ptr<ChildProcess> m_engine;
    SshTestServer m_server;
    QString m_key;
    bool m_netns_made = false;
};

// Removes what a test host or demo of an earlier run left behind: network
// namespaces named `prefix` followed by the process id of a process that is
// gone, with every process still inside them.
void remove_stale_namespaces(const QString& prefix);
