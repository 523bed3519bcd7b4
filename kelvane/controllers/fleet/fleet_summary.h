#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One server at a glance, from a single command that does its counting on
// the server: only these figures and a few names come back, never whole
// listings. Every part either holds its figures or says why it has none;
// one missing part (no docker, sudo refused, a cut answer) leaves the others.

// A part of the summary: the value, or the reason (a text for the user) why
// there is none. Exactly one of the two is set.
template <class T>
struct FleetPart {
    std::optional<T> value;
    QString cause;

    bool available() const { return value.has_value(); }
};

// Load, memory and uptime from the server's own /proc.
struct FleetSystem {
    double load1 = 0;          // load average over one minute
    int cpus = 0;              // processors online
    qint64 memory_total = 0;   // bytes, MemTotal
    qint64 memory_used = 0;    // bytes, MemTotal - MemAvailable
    qint64 uptime_seconds = 0; // since boot
};

// The fullest real file system (pseudo ones such as tmpfs left out).
struct FleetDisk {
    QString mount_point;
    int use_percent = 0;
    int file_systems = 0; // how many real ones were looked at
};

// A container that needs a look: its name exactly as the server gave it
// (for showing only), and why.
struct ContainerTrouble {
    enum class Kind { UNHEALTHY, RESTARTING, EXITED };
    Kind kind = Kind::EXITED;
    QString name;
    int exit_code = 0; // EXITED: the code it ended with (never 0)
};

struct FleetContainers {
    int running = 0;
    int total = 0;
    int warnings = 0; // containers in trouble, all of them
    // Their names, at most FLEET_NAMES_PER_KIND of each kind; `warnings`
    // counts the ones left out as well.
    QList<ContainerTrouble> trouble;
};

// A handshake older than this (seconds) counts as none: a peer that is there
// renews it every two minutes.
constexpr int FLEET_HANDSHAKE_SECONDS = 180;
// How many characters of a peer's public key the server sends (48 bits).
constexpr int FLEET_KEY_START = 8;

// A peer without a recent handshake: its interface and the start of its
// public key (FLEET_KEY_START characters), enough to tell peers apart.
struct PeerTrouble {
    QString interface;
    QString key_start;
    // Seconds since the last handshake; nullopt: there never was one.
    std::optional<qint64> handshake_age;
};

struct FleetTunnels {
    int interfaces_up = 0;
    // /etc/wireguard/*.conf; nullopt: not to be counted (a user whose sudo
    // allows wg but no listing of that root-only folder).
    std::optional<int> configured;
    int peers = 0;
    int peers_recent = 0; // with a handshake in the last `handshake_seconds`
    // At most FLEET_NAMES_PER_KIND; peers - peers_recent counts them all.
    QList<PeerTrouble> trouble;
    // The names of the interfaces up, at most FLEET_NAMES_PER_KIND (in wg's
    // order); interfaces_up counts them all. Defaulted, like what follows,
    // so that the figures before can be given alone.
    QStringList interface_names = {};
    // What counted as recent on the server: FLEET_HANDSHAKE_SECONDS unless
    // the command was given another time.
    int handshake_seconds = FLEET_HANDSHAKE_SECONDS;
    // Peers of the configuration files whose expiry date has come (by the
    // server's date) and that are not switched off.
    int peers_expired = 0;
};

// What sudo refused the login user: docker, wg, the listing of the tunnels'
// configuration files.
struct FleetSudoRefusals {
    bool docker = false;
    bool wg = false;
    bool listing = false;

    bool any() const { return docker || wg || listing; }
};

struct FleetSummary {
    // Whether the server answered the command at all; `unreachable` says
    // why not.
    bool reachable = false;
    QString unreachable;
    FleetPart<FleetSystem> system;
    FleetPart<FleetDisk> disk;
    FleetPart<FleetContainers> containers;
    FleetPart<FleetTunnels> tunnels;
    // What sudo refused (which the server's auth log records each time it
    // is asked).
    FleetSudoRefusals sudo_refused;
};

// How many names of each kind of trouble the server sends, and how many
// characters of each.
constexpr int FLEET_NAMES_PER_KIND = 20;
constexpr int FLEET_NAME_LENGTH = 128;
// ... and of the fullest file system's mount point.
constexpr int FLEET_PATH_LENGTH = 1024;

// The one command line that gathers the summary: `sh -c <script>`, run as
// the login user; docker and wg run each on its own under `sudo -n` unless
// that is root. A tool that does not end within `tool_seconds` is cut off
// (where the server has timeout): its part says so, the others still come.
// So the whole command ends within a few times that, however slowly the
// tools answer. What `refused` names is not asked of sudo: those parts say it
// was refused (the configuration files stay uncounted). A peer counts as
// recent with a handshake in the last `handshake_seconds` (the tunnel watch
// asks with its own threshold).
QString fleet_summary_command(int tool_seconds = 20, const FleetSudoRefusals& refused = {},
                              int handshake_seconds = FLEET_HANDSHAKE_SECONDS);

// The part of that command that picks the fullest real file system: reads
// the mount table from `mounts` and `df -P` from standard input, and prints
// the lines of the disk section.
QString fleet_disk_reader(const QString& mounts = QStringLiteral("/proc/mounts"));

// Reads what that command printed. A part whose section is missing or cut
// off is unavailable ("Antwort unvollständig"); the result is reachable.
FleetSummary parse_fleet_summary(const QString& output);
