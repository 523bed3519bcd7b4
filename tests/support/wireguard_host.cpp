/*
 * Builds a throwaway server environment on the test machine and takes it down again. start()
 * checks the machine, creates the network namespace, writes wrapper scripts into the server's
 * folder and launches sshd through a chain that ends in SETUP, which mounts those scripts over
 * /usr/local/sbin. From then on the scripts and the test process talk through files in
 * state_dir(): the scripts append logs that command_lines() and systemctl_calls() read, and
 * cut_connection() leaves a file that the wg and cat wrappers act on. connect() and run_as_root()
 * need a start() that succeeded.
 */
#include "wireguard_host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <unistd.h>

namespace {

// The mode set at the end is 0755, because the same scripts are run by root and by the login user.
// A path that cannot be opened ends the whole test process through qFatal, so callers get no
// result to check.
void write_script(const QString& path, const QByteArray& content) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(content);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// Set up inside the new mount namespace, as root, before sshd starts.
const char* SETUP = R"(set -e
ip link set lo up
mkdir -p /etc/wireguard /run/wireguard /etc/sudoers.d
mount -t tmpfs -o mode=0700 kelvane-wg /etc/wireguard
mount -t tmpfs -o mode=0755 kelvane-wgrun /run/wireguard
mount --bind "$KELVANE_SBIN" /usr/local/sbin
mount -t tmpfs -o mode=0755 kelvane-sudoers /etc/sudoers.d
printf '%s ALL=(ALL) NOPASSWD: ALL\n' "$KELVANE_USER" > /etc/sudoers.d/kelvane-test
chmod 0440 /etc/sudoers.d/kelvane-test
exec "$@"
)";

} // namespace

// The process id keeps test programs that run side by side apart: process 4711 gets
// kelvane-wg-4711. Two hosts within one process would share the name, so only one may be started
// at a time.
WireguardTestHost::WireguardTestHost()
    : m_netns(QStringLiteral("kelvane-wg-%1").arg(QCoreApplication::applicationPid())) {}

WireguardTestHost::~WireguardTestHost() { stop(); }

// Linux allows 15 characters for an interface name and one goes to the suffix, so `link` may have
// at most 14: "dev1" gives dev1a on the host and dev1b on the device. A failing step ends the call
// with the command and its output in `error`; what earlier steps made stays until the namespaces
// go.
bool WireguardTestHost::link_device(const QString& device_ns, const QString& link,
                                    const QString& host_address, const QString& device_address,
                                    QString* error) {
    const QString host_ns = m_netns;
    const QString a = link + QStringLiteral("a");
    const QString b = link + QStringLiteral("b");
    const QString host_net = host_address + QStringLiteral("/24");
    const QString device_net = device_address + QStringLiteral("/24");
    // The order matters: the first command creates the pair with each end already in its
    // namespace, and the later ones name those ends.
    for (const QStringList& step :
         QList<QStringList>{{"link", "add", a, "netns", host_ns, "type", "veth", "peer", "name", b,
                             "netns", device_ns},
                            {"-n", host_ns, "addr", "add", host_net, "dev", a},
                            {"-n", host_ns, "link", "set", a, "up"},
                            {"-n", device_ns, "addr", "add", device_net, "dev", b},
                            {"-n", device_ns, "link", "set", b, "up"},
                            {"-n", device_ns, "link", "set", "lo", "up"}}) {
        const ProcessOutput out = run_process(QStringLiteral("ip"), step);
        if (out.exit_code != 0) {
            *error = QStringLiteral("ip %1: %2")
                         .arg(step.join(QLatin1Char(' ')), QString::fromLocal8Bit(out.err));
            return false;
        }
    }
    return true;
}

bool WireguardTestHost::start(QString* error) {
    if (::getuid() != 0) {
        *error =
            QStringLiteral("the WireGuard test host needs root (network and mount namespaces)");
        return false;
    }
    // Absolute paths, as the wrappers below call the real wg and wg-quick by the same ones.
    for (const char* tool :
         {"/usr/bin/wg", "/usr/bin/wg-quick", "/usr/bin/wireguard-go", "/usr/bin/sudo"}) {
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable()) {
            *error = QStringLiteral("%1 is missing (scripts/install-deps installs it)").arg(tool);
            return false;
        }
    }
    // wireguard-go creates its interface through this device, so without it no tunnel could come
    // up.
    if (!QFileInfo::exists(QStringLiteral("/dev/net/tun"))) {
        *error = QStringLiteral("/dev/net/tun is missing");
        return false;
    }
    if (!ensure_sudo_test_user(error))
        return false;

    if (!create_netns(m_netns, error))
        return false;
    // Set as soon as the namespace exists, so that stop() removes it even when the server fails to
    // start further down.
    m_started = true;

    const QString sbin = m_server.dir() + QStringLiteral("/sbin");
    QDir().mkpath(sbin);
    QDir().mkpath(state_dir());
    // The wrapper sets the two variables itself, so they reach wg-quick whatever environment the
    // SSH session or sudo passes on. The absolute path in exec keeps it from finding itself again.
    write_script(sbin + QStringLiteral("/wg-quick"),
                 "#!/bin/sh\n"
                 "export WG_QUICK_USERSPACE_IMPLEMENTATION=wireguard-go\n"
                 "export WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD=1\n"
                 "exec /usr/bin/wg-quick \"$@\"\n");
    // Each unit's state is a marker file: "enable wg-quick@wg0" creates enabled.wg-quick@wg0,
    // "disable" removes it, and "is-enabled" answers with enabled and 0 or disabled and 1. The
    // call is logged before the case, so unsupported ones are recorded too before they fail. The
    // state folder's path lands between single quotes and must not contain one.
    write_script(
        sbin + QStringLiteral("/systemctl"),
        QByteArrayLiteral(
            "#!/bin/sh\n"
            "state='@STATE@'\n"
            "printf '%s\\n' \"$*\" >> \"$state/systemctl.log\"\n"
            "case \"$1\" in\n"
            "  enable) : > \"$state/enabled.$2\"; echo \"Created symlink for $2.\" >&2; exit 0 ;;\n"
            "  disable) rm -f \"$state/enabled.$2\"; echo \"Removed symlink for $2.\" >&2; exit 0 ;;\n"
            "  is-enabled) if [ -f \"$state/enabled.$2\" ]; then echo enabled; exit 0; fi; echo disabled; exit 1 ;;\n"
            "esac\n"
            "echo \"systemctl stand-in: $1 not supported\" >&2; exit 1\n")
            .replace("@STATE@", state_dir().toUtf8()));

    // wg and cat record the command lines of the processes they run under,
    // up to sshd, before they run: whatever a command line holds, every user
    // of the server can read in its process list while the command runs.
    QFile::setPermissions(state_dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                           QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    // The parent of a process comes from its /proc stat line: sed cuts up to the last ") ", since
    // a process name may itself hold spaces or brackets, and the second field left is the parent's
    // id. "812 (sh) S 640 ..." becomes "S 640 ...", so 640 is next. The recording runs in a
    // subshell, which keeps its umask and its discarded errors away from the real tool. For a cut,
    // awk drops the last id collected: of "640 610 12" the listening sshd 12 survives.
    const QByteArray recorder =
        QByteArrayLiteral("#!/bin/sh\n"
                          "(\n"
                          "  umask 000\n" // the log is written by root and by the login user
                          "  {\n"
                          "  printf '== %s %s\\n' '@TOOL@' \"$1\"\n"
                          "  p=$PPID\n"
                          "  while [ \"$p\" -gt 1 ]; do\n"
                          "    read -r comm < \"/proc/$p/comm\"\n"
                          "    [ \"$comm\" = sshd ] && break\n"
                          "    tr '\\000' ' ' < \"/proc/$p/cmdline\"; echo\n"
                          "    p=$(sed 's/.*) //' \"/proc/$p/stat\" | cut -d' ' -f2)\n"
                          "  done\n"
                          "  } >> '@LOG@'\n"
                          ") 2>/dev/null\n"
                          // cut_connection(): the session's sshd processes end
                          // (all sshd above but the listening one, the last).
                          "trap_file='@CUT@'\n"
                          "if [ -f \"$trap_file\" ] && read -r when word < \"$trap_file\"; then\n"
                          "  case \" $* \" in *\" $word \"*)\n"
                          "    rm -f \"$trap_file\"\n"
                          "    [ \"$when\" = after ] && @REAL@ \"$@\"\n"
                          "    p=$PPID; sessions=\n"
                          "    while [ \"$p\" -gt 1 ]; do\n"
                          "      read -r comm < \"/proc/$p/comm\"\n"
                          "      [ \"$comm\" = sshd ] && sessions=\"$sessions $p\"\n"
                          "      p=$(sed 's/.*) //' \"/proc/$p/stat\" | cut -d' ' -f2)\n"
                          "    done\n"
                          "    kill -KILL $(echo $sessions | awk '{ $NF = \"\"; print }')\n"
                          "    exit 1 ;;\n"
                          "  esac\n"
                          "fi\n"
                          "exec @REAL@ \"$@\"\n")
            .replace("@LOG@", (state_dir() + QStringLiteral("/command-lines.log")).toUtf8())
            .replace("@CUT@", (state_dir() + QStringLiteral("/cut-connection")).toUtf8());
    // The log and the cut file are shared by both wrappers, so their calls stand in one log in
    // order and whichever matches first uses up the cut. Each round works on a copy of `recorder`,
    // because replace() changes the array in place.
    for (const auto& [tool, real] :
         {std::pair{"wg", "/usr/bin/wg"}, std::pair{"cat", "/bin/cat"}}) {
        const QByteArray script =
            QByteArray(recorder).replace("@TOOL@", tool).replace("@REAL@", real);
        write_script(sbin + QLatin1Char('/') + QLatin1String(tool), script); // under sudo
        m_server.install_tool(QLatin1String(tool), script);                  // for the login user
    }

    // SETUP reads both variables, so they have to be set before the server is launched below.
    qputenv("KELVANE_SBIN", QFile::encodeName(sbin));
    qputenv("KELVANE_USER", TEST_USER);
    // The network namespace is entered first, so that SETUP's "ip link set lo up" acts on the
    // loopback in there and not on the machine's own.
    m_server.set_launcher(QStringList{QStringLiteral("ip"), QStringLiteral("netns"),
                                      QStringLiteral("exec"), m_netns} +
                              private_mount_launcher(SETUP),
                          netns_path());
    if (!m_server.start(error))
        return false;
    m_key = m_server.make_client_key();
    return true;
}

// Without a started host this does nothing, so an explicit call followed by the destructor is
// fine.
void WireguardTestHost::stop() {
    if (!m_started)
        return;
    m_server.stop();
    delete_netns(m_netns); // wireguard-go daemons and anything else still inside
    m_started = false;
}

// Only the connecting happens inside the namespace; a socket stays in the one it was created in.
// The outcome of connect() is not passed on: the manager comes back either way, and the caller has
// to ask it.
std::shared_ptr<SSHManager> WireguardTestHost::connect(const QString& user) {
    auto manager = std::make_shared<SSHManager>(SSHConfig(
        m_server.host(), m_server.port(), user, m_key, std::nullopt, 10, AuthMethod::KEY_FILE));
    in_netns(netns_path(), [&] { return manager->connect(); });
    return manager;
}

// Entering the mount namespace too is what makes the command see the host's own /etc/wireguard
// instead of the machine's. It goes through sh -c, so pipes and redirections work.
ProcessOutput WireguardTestHost::run_as_root(const QString& shell_command) {
    // sshd itself (every launcher step execs) is inside both namespaces.
    const QString sshd_pid = QString::number(m_server.pid());
    return run_process(QStringLiteral("nsenter"),
                       {QStringLiteral("-t"), sshd_pid, QStringLiteral("-n"), QStringLiteral("-m"),
                        QStringLiteral("sh"), QStringLiteral("-c"), shell_command});
}

// Empty when there is no log yet, which is also the state after forget_command_lines().
QString WireguardTestHost::command_lines() const {
    QFile log(state_dir() + QStringLiteral("/command-lines.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll());
}

// The next wg or cat call creates the log anew, writable for both users through the wrapper's
// umask.
void WireguardTestHost::forget_command_lines() {
    QFile::remove(state_dir() + QStringLiteral("/command-lines.log"));
}

// The file holds one line such as "after wg0", which the wrapper splits at the first space, so
// `when` must not contain one. `word` has to equal a whole argument: wg0 does not match wg01. The
// wrapper removes the file before it kills the session, which is why it works once; a second call
// before that replaces the first.
void WireguardTestHost::cut_connection(const QString& when, const QString& word) {
    QFile trap(state_dir() + QStringLiteral("/cut-connection"));
    if (!trap.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        trap.write((when + QLatin1Char(' ') + word + QLatin1Char('\n')).toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(trap.fileName()));
}

// One entry per call, in order, with the arguments joined by spaces, such as "enable
// wg-quick@wg0".
QStringList WireguardTestHost::systemctl_calls() const {
    QFile log(state_dir() + QStringLiteral("/systemctl.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
