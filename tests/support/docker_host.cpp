/*
 * Starts a private dockerd, fills it with one image made from busybox, and puts an sshd in front
 * whose sessions are pointed at that engine. start() checks the machine first, then runs the
 * stages in order: the image import needs an answering engine, and the sshd comes last. Tests
 * reach the engine directly through docker() and the helpers built on it, or over SSH through
 * connect(), which needs the key that start_sshd() stores. Socket, data, log and client
 * configuration lie in one temporary folder, so an engine stopped with stop_engine() and started
 * with restart_engine() finds its earlier state.
 */
#include "docker_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The absolute path keeps docker() independent of PATH.
const QString DOCKER = QStringLiteral("/usr/bin/docker");

// Set up inside the sshd's new mount namespace, as root, before sshd starts.
// A docker client in /usr/local/bin would come first in PATH; sessions get
// Debian's, the client the engine was built with, on every machine alike.
const char* SSHD_SETUP = R"(set -e
mkdir -p /etc/sudoers.d
mount -t tmpfs -o mode=0755 kelvane-sudoers /etc/sudoers.d
{
  printf 'Defaults env_keep += "DOCKER_HOST DOCKER_CONFIG"\n'
  printf '%s ALL=(ALL) NOPASSWD: ALL\n' "$KELVANE_USER"
} > /etc/sudoers.d/kelvane-test
chmod 0440 /etc/sudoers.d/kelvane-test
if [ -e /usr/local/bin/docker ]; then mount --bind /usr/bin/docker /usr/local/bin/docker; fi
exec "$@"
)";

// The engine's start, inside its namespaces.
const char* ENGINE_START = R"(ip link set lo up
exec dockerd --host "unix://$1/docker.sock" --data-root "$1/data" --exec-root "$1/exec" \
  --pidfile "$1/dockerd.pid" >> "$1/dockerd.log" 2>&1
)";

// A docker CLI plugin: the client runs it as "docker-compose compose ARGS".
const QByteArray COMPOSE_PLUGIN =
    "#!/bin/sh\n"
    "if [ \"$1\" = docker-cli-plugin-metadata ]; then\n"
    "  echo '{\"SchemaVersion\":\"0.1.0\",\"Vendor\":\"Kelvane tests\",\"Version\":\"1.29.2\","
    "\"ShortDescription\":\"Docker Compose\"}'\n"
    "  exit 0\n"
    "fi\n"
    "shift\n"
    "exec /usr/bin/docker-compose \"$@\"\n";

} // namespace

void remove_stale_namespaces(const QString& prefix) {
    const QDir netns(QStringLiteral("/run/netns"));
    for (const QString& name : netns.entryList(QDir::Files | QDir::System)) {
        if (!name.startsWith(prefix))
            continue;
        // With the prefix "kelvane-docker-", the name "kelvane-docker-4711" gives 4711 and is
        // deleted only when /proc/4711 does not exist. A rest that is no number, such as
        // "kelvane-docker-old", is left alone.
        bool number = false;
        const qint64 owner = name.mid(prefix.size()).toLongLong(&number);
        if (!number || QFileInfo::exists(QStringLiteral("/proc/%1").arg(owner)))
            continue;
        delete_netns(name);
    }
}

// The process id in the name is what lets remove_stale_namespaces() tell a dead run from a live
// one. It also means that two hosts in one process would ask for the same namespace.
DockerTestHost::DockerTestHost()
    : m_dir(QDir::tempPath() + QStringLiteral("/kelvane-docker-XXXXXX")),
      m_netns(QStringLiteral("kelvane-docker-%1").arg(QCoreApplication::applicationPid())) {}

// m_dir is the first member and so is destroyed last: the folder outlives the engine and the sshd
// that use it.
DockerTestHost::~DockerTestHost() { stop(); }

bool DockerTestHost::start(QString* error) {
    if (::getuid() != 0) {
        *error = QStringLiteral("the Docker test host needs root (namespaces, dockerd)");
        return false;
    }
    // The tools are checked before anything is created, so a machine without Docker gets a plain
    // reason and needs no cleaning up.
    for (const char* tool :
         {"/usr/sbin/dockerd", "/usr/bin/docker", "/usr/bin/containerd", "/usr/bin/runc",
          "/bin/busybox", "/usr/bin/sudo", "/usr/bin/nsenter"}) {
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable()) {
            *error = QStringLiteral("%1 is missing (scripts/install-deps installs it)").arg(tool);
            return false;
        }
    }
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // The sudo user's sessions may enter folders made here (compose projects).
    QFile::setPermissions(dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ExeGroup | QFile::ExeOther);
    if (!ensure_sudo_test_user(error))
        return false;
    // Namespaces of test programs running in parallel survive this, because their process ids are
    // alive.
    remove_stale_namespaces(QStringLiteral("kelvane-docker-"));
    // The first stage that fails ends the chain with its reason in *error. What earlier stages
    // started stays up until stop() or the destructor.
    return start_engine(error) && make_image(error) && start_sshd(error);
}

bool DockerTestHost::start_engine(QString* error) {
    if (!create_netns(m_netns, error))
        return false;
    // Set before the launch, so that stop() deletes the namespace even when the engine fails to
    // come up.
    m_netns_made = true;
    return launch_engine(error);
}

bool DockerTestHost::restart_engine(QString* error) {
    // Any engine not yet cleared by stop_engine() counts as running here, even one that has exited
    // by itself or timed out in launch_engine().
    if (m_engine) {
        *error = QStringLiteral("the engine is still running");
        return false;
    }
    return launch_engine(error);
}

bool DockerTestHost::launch_engine(QString* error) {
    // nsenter, not "ip netns exec": that one mounts a /sys of its own, which
    // hides the cgroup folders dockerd needs.
    m_engine = std::make_unique<ChildProcess>();
    // nsenter, unshare and the shell each replace themselves by exec, so the pid of this child
    // ends up being dockerd's, which stop_engine() signals. "sh" fills $0 of the script and dir()
    // becomes its $1. Private propagation keeps the engine's mounts from reaching the machine.
    if (!m_engine->start(QStringLiteral("nsenter"),
                         {QStringLiteral("--net=/run/netns/") + m_netns, QStringLiteral("unshare"),
                          QStringLiteral("--mount"), QStringLiteral("--propagation"),
                          QStringLiteral("private"), QStringLiteral("--"),
                          QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                          QString::fromLatin1(ENGINE_START), QStringLiteral("sh"), dir()},
                         error)) {
        m_engine.reset();
        return false;
    }
    // Measured: ready in 0.3 to 2 s.
    for (int i = 0; i < 300; ++i) {
        if (!m_engine->running()) {
            *error = QStringLiteral("dockerd ended at once:\n") + engine_log().right(3000);
            return false;
        }
        // "docker version" exits with 0 only once the server has answered too, so this tests the
        // engine and not just the client. 300 rounds with 100 ms of sleep make 30 s, plus the time
        // the client calls take.
        if (docker({QStringLiteral("version")}, 5000).exit_code == 0)
            return true;
        QThread::msleep(100);
    }
    *error = QStringLiteral("dockerd did not answer within 30 s:\n") + engine_log().right(3000);
    // m_engine stays set here, so stop_engine() can still end a dockerd that is slow or stuck.
    return false;
}

// Builds a root file system by hand, packs it and imports it, which needs no registry and no base
// image.
bool DockerTestHost::make_image(QString* error) {
    const QString root = dir() + QStringLiteral("/rootfs");
    QDir().mkpath(root + QStringLiteral("/bin"));
    QDir().mkpath(root + QStringLiteral("/tmp"));
    QDir().mkpath(root + QStringLiteral("/etc"));
    if (!QFile::copy(QStringLiteral("/bin/busybox"), root + QStringLiteral("/bin/busybox"))) {
        *error = QStringLiteral("cannot copy /bin/busybox");
        return false;
    }
    write_file_bytes(root + QStringLiteral("/etc/passwd"),
                     "root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534:nobody:/:/bin/sh\n");
    write_file_bytes(root + QStringLiteral("/etc/group"), "root:x:0:\nnogroup:x:65534:\n");
    const ProcessOutput applets =
        run_process(QStringLiteral("/bin/busybox"), {QStringLiteral("--list")});
    // Each applet becomes a link in /bin to the one binary. The target is the relative name
    // "busybox", so it resolves inside a container as well. The binary's own name is skipped,
    // since a file already has it, and so is the empty piece after the last line break.
    for (const QByteArray& applet : applets.out.split('\n')) {
        const QString name = QString::fromLatin1(applet.trimmed());
        if (!name.isEmpty() && name != QLatin1String("busybox"))
            QFile::link(QStringLiteral("busybox"), root + QStringLiteral("/bin/") + name);
    }
    // The archive lies beside the rootfs folder, not in it, so tar does not pack its own output.
    // With -C and "." the paths in it start at the image's root.
    const QString tar = dir() + QStringLiteral("/rootfs.tar");
    const ProcessOutput packed =
        run_process(QStringLiteral("tar"),
                    {QStringLiteral("-C"), root, QStringLiteral("-cf"), tar, QStringLiteral(".")});
    if (packed.exit_code != 0) {
        *error = QStringLiteral("tar failed: ") + QString::fromLocal8Bit(packed.err);
        return false;
    }
    // An imported file system carries no default command; the CMD change lets a container start
    // without one being named.
    const ProcessOutput imported =
        docker({QStringLiteral("import"), QStringLiteral("--change"),
                QStringLiteral("CMD [\"sh\"]"), tar, QString::fromLatin1(IMAGE)});
    if (imported.exit_code != 0) {
        *error = QStringLiteral("docker import failed: ") + QString::fromLocal8Bit(imported.err);
        return false;
    }
    return true;
}

bool DockerTestHost::start_sshd(QString* error) {
    QDir().mkpath(dir() + QStringLiteral("/config"));
    // SSHD_SETUP reads KELVANE_USER when it writes the sudoers line, so it must be set before the
    // server starts. The same goes for the environment and the launcher below.
    qputenv("KELVANE_USER", SUDO_TEST_USER);
    m_server.add_environment(QStringLiteral("DOCKER_HOST=unix://") + socket_path());
    m_server.add_environment(QStringLiteral("DOCKER_CONFIG=") + dir() + QStringLiteral("/config"));
    m_server.set_launcher(private_mount_launcher(SSHD_SETUP), QString());
    if (!m_server.start(error))
        return false;
    m_key = m_server.make_client_key();
    return true;
}

// Does nothing without an engine, so it can be called repeatedly. SIGTERM gives dockerd 20 s to
// shut down in order; after that its whole process tree is killed.
void DockerTestHost::stop_engine(bool keep_containers) {
    if (!m_engine)
        return;
    // A `sleep` as a container's first process ignores SIGTERM and would
    // cost the whole stop time-out; removing the containers first is quick.
    if (m_engine->running()) {
        if (!keep_containers)
            remove_all_containers();
        ::kill(static_cast<pid_t>(m_engine->pid()), SIGTERM);
        if (!m_engine->wait(20000))
            kill_process_tree(m_engine->pid());
    }
    // Gives an engine that had to be killed up to 5 s to end. The reset then is what allows
    // restart_engine().
    m_engine->wait(5000);
    m_engine.reset();
}

// The namespace goes after the engine, so dockerd can shut down in order first. Without a
// namespace made by this host there is nothing to delete.
void DockerTestHost::stop() {
    m_server.stop();
    stop_engine();
    if (!m_netns_made)
        return;
    delete_netns(m_netns); // container shims and anything else still inside
    m_netns_made = false;
}

std::shared_ptr<SSHManager> DockerTestHost::connect(const QString& user) const {
    auto manager = std::make_shared<SSHManager>(SSHConfig(
        m_server.host(), m_server.port(), user, m_key, std::nullopt, 10, AuthMethod::KEY_FILE));
    // A failed login ends the test program, so callers need not check the result.
    if (!manager->connect())
        qFatal("cannot log in to the Docker test host as %s", qPrintable(user));
    return manager;
}

// Both variables replace whatever the machine's environment holds, so the call cannot land on
// another engine. Failure shows only in the returned exit code; docker_ok() is the strict form.
ProcessOutput DockerTestHost::docker(const QStringList& args, int timeout_ms) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DOCKER_HOST"), QStringLiteral("unix://") + socket_path());
    env.insert(QStringLiteral("DOCKER_CONFIG"), dir() + QStringLiteral("/config"));
    return run_process(DOCKER, args, env, timeout_ms);
}

QByteArray DockerTestHost::docker_ok(const QStringList& args) const {
    const ProcessOutput out = docker(args);
    if (out.exit_code != 0)
        qFatal("docker %s failed: %s", qPrintable(args.join(QLatin1Char(' '))),
               out.err.constData());
    return out.out;
}

nlohmann::ordered_json DockerTestHost::inspect(const QString& what) const {
    const nlohmann::ordered_json all =
        nlohmann::ordered_json::parse(docker_ok({QStringLiteral("inspect"), what}).toStdString());
    // "docker inspect" prints an array even for a single object.
    return all.at(0);
}

void DockerTestHost::remove_all_containers() const {
    const QByteArray ids = docker({QStringLiteral("ps"), QStringLiteral("-aq")}).out;
    QStringList args{QStringLiteral("rm"), QStringLiteral("-f")};
    for (const QByteArray& id : ids.split('\n')) {
        if (!id.trimmed().isEmpty())
            args << QString::fromLatin1(id.trimmed());
    }
    // "rm" and "-f" are already two entries, so a size above 2 means at least one id was found.
    // "docker rm" without an id would be a usage error.
    if (args.size() > 2)
        docker(args);
}

void DockerTestHost::set_compose_plugin(bool present) const {
    // This lies under DOCKER_CONFIG, which docker() and the sshd's sessions share, so a change
    // applies to both.
    const QString plugin = dir() + QStringLiteral("/config/cli-plugins/docker-compose");
    if (!present) {
        QFile::remove(plugin);
        return;
    }
    write_file_bytes(plugin, COMPOSE_PLUGIN);
    // The client ignores a plugin file that is not executable.
    QFile::setPermissions(plugin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The log is opened for appending at each launch, so after a restart it still holds the earlier
// run's lines.
QString DockerTestHost::engine_log() const {
    return QString::fromUtf8(read_file_bytes(dir() + QStringLiteral("/dockerd.log")));
}

// Must be called while the test is still current, for example from cleanup(); later the failure
// flag no longer refers to it.
void DockerTestHost::print_logs_if_failed() const {
    if (!QTest::currentTestFailed())
        return;
    std::fprintf(stderr, "---- dockerd log (last lines) ----\n%s\n---- end ----\n",
                 qPrintable(engine_log().right(4000)));
    m_server.print_log_if_failed();
}
