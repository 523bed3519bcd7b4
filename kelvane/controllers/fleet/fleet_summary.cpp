#include "controllers/fleet/fleet_summary.h"

#include "core/text/shell_quote.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

// The answer, line by line: "@@ fleet 1", then the sections "@@ NAME" ...
// "@@ end NAME" for system, disk, docker and wg, then "@@ done". Inside a
// section every line is "KEY VALUE..."; a section that could not look says
// "cause WHY" (docker-missing, wg-missing, sudo-refused, sudo-missing,
// no-filesystem, timeout) or
// "error FIRST-LINE-OF-THE-TOOL'S-MESSAGE" instead of its figures. Names
// come last on their line and are taken as they stand.

namespace {

// The pseudo file systems df lists beside the real ones, by type (from
// /proc/mounts) or, for a mount point /proc/mounts writes escaped, by the
// name df gives its source.
const char* PSEUDO_FS =
    "^(tmpfs|devtmpfs|overlay|overlayfs|squashfs|ramfs|rootfs|proc|sysfs|devpts|cgroup|cgroup2|"
    "efivarfs|securityfs|pstore|debugfs|tracefs|fusectl|configfs|mqueue|hugetlbfs|nsfs|autofs|"
    "bpf|binfmt_misc|rpc_pipefs|nfsd|selinuxfs|shm|udev|none|iso9660|"
    "fuse[.]lxcfs|fuse[.]snapfuse|fuse[.]gvfsd-fuse|fuse[.]portal)$";

// The fullest real file system of `df -P` (on standard input, after
// /proc/mounts), each counted once however often it is mounted (busybox's df
// lists bind mounts too). A mount point may hold blanks: the sixth field on.
// /proc/mounts writes a blank, tab, newline or backslash in a mount point as
// \040, \011, \012 or \134, df writes it as it is; runs of blanks and tabs
// count as one on both sides, as df's fields lose them.
const char* DISK_AWK = R"sh(function decoded(s,   out, i, c) {
  out = ""
  while ((i = index(s, "\\")) > 0) {
    c = substr(s, i + 1, 3); out = out substr(s, 1, i - 1)
    if (c == "040") out = out " "
    else if (c == "011") out = out "\t"
    else if (c == "012") out = out "\n"
    else if (c == "134") out = out "\\"
    else { out = out "\\"; s = substr(s, i + 1); continue }
    s = substr(s, i + 4)
  }
  return out s
}
NR == FNR { mp = decoded($2); gsub(/[ \t]+/, " ", mp); type[mp] = $3; next }
/^@@rc / { rc = $2; next }
FNR == 1 { next }
{
  mp = $6; for (i = 7; i <= NF; i++) mp = mp " " $i
  t = (mp in type) ? type[mp] : $1
  if (t ~ pseudo || $1 ~ pseudo || $2 + 0 == 0 || $1 in seen) next
  seen[$1] = 1
  u = $5; sub(/%$/, "", u); u += 0
  if (n++ == 0 || u > max) { max = u; at = mp }
}
END {
  if (rc == 124 || rc == 137 || rc == 143) { print "cause timeout"; exit }
  print "filesystems", n + 0; if (n) print "fullest", max, at; else print "cause no-filesystem"
})sh";

// Counts the containers and names those in trouble; a line without a tab is
// a message of the client, not a container.
const char* DOCKER_AWK = R"sh(index($0, "\t") == 0 { next }
{
  i = index($0, "\t"); st = substr($0, 1, i - 1); rest = substr($0, i + 1)
  j = index(rest, "\t"); if (j == 0) next
  status = substr(rest, 1, j - 1); name = substr(rest, j + 1)
  total++
  if (st == "running") running++
  kind = ""
  if (st == "restarting") kind = "restarting"
  else if (st == "running" && index(status, "(unhealthy)")) kind = "unhealthy"
  else if (st == "exited" && match(status, /\(-?[0-9]+\)/)) {
    code = substr(status, RSTART + 1, RLENGTH - 2)
    if (code + 0 != 0) kind = "exited"
  }
  if (kind == "") next
  warnings++
  if (named[kind]++ >= cap) next
  if (kind == "exited") print "trouble", kind, code + 0, substr(name, 1, len)
  else print "trouble", kind, substr(name, 1, len)
}
END { print "running", running + 0; print "total", total + 0; print "warnings", warnings + 0 })sh";

// Why a tool failed, from its exit status (rc) and its messages: cut off by
// timeout (124 from coreutils', 143 from busybox's, 137 when it had to be
// killed), refused by sudo itself
// (its own words, in the C locale), or the tool's first line.
const char* FAILED_AWK = R"sh(first == "" { first = $0 }
/^sudo: a (password|terminal) is required/ || /^Sorry, user .* is not allowed to/ ||
  / is not in the sudoers file/ || /^sudo: sorry, you must have a tty/ { refused = 1 }
END {
  if (rc == 124 || rc == 137 || rc == 143) print "cause timeout"
  else if (rc == 1 && refused) print "cause sudo-refused"
  else print "error", substr(first, 1, 200)
})sh";

// Each tool runs on its own under $t (timeout, where there is one) and $s
// (sudo -n, unless this is root): sudo rules that allow the tools and nothing
// else are enough. Under sudo, $g (setsid) puts it in a process group of its
// own: sudo passes on a signal only from outside its command's group, so
// that timeout's reaches the tool running as root. $no_docker, $no_wg,
// $no_list: sudo refused that lately, not asked again.
const char* DOCKER_PART = R"sh(docker_part() {
  command -v docker >/dev/null 2>&1 || { echo cause docker-missing; return; }
  [ "$s" = missing ] && { echo cause sudo-missing; return; }
  [ -n "$s" ] && [ "$no_docker" = 1 ] && { echo cause sudo-refused; return; }
  o=$($t $g $s docker ps -a --format '{{.State}}\t{{.Status}}\t{{.Names}}' 2>&1 </dev/null) ||
    { rc=$?; printf '%s\n' "$o" | failed $rc; return; }
  printf '%s\n' "$o" | awk -v cap=@CAP@ -v len=@LEN@ @AWK@
})sh";

// Peers from `wg show all latest-handshakes` (interface, key, time). What
// counted as recent goes with them: the watch reads the peers left out as
// recent only under the threshold they were left out by.
const char* PEERS_AWK = R"sh(NF != 3 { next }
{
  peers++; age = now - $3
  if ($3 > 0 && age <= fresh) { recent++; next }
  if (named++ < cap) print "stale", $1, substr($2, 1, key), ($3 > 0 ? age : "never")
}
END { print "peers", peers + 0; print "recent", recent + 0; print "fresh", fresh })sh";

// The interfaces of `wg show interfaces`, counted and the first ones named:
// the watch tells an interface that went down only from a whole list.
const char* INTERFACES_AWK = R"sh(!/^sudo: / {
  for (k = 1; k <= NF; k++) if (n++ < cap) print "interface", substr($k, 1, len)
}
END { print "up", n + 0 })sh";

// /etc/wireguard is root's alone as a rule: another user counts its files
// through the same listing as the WireGuard view, where sudo allows that
// ("configured ?" where it does not; the tunnels are counted all the same).
// Peers whose expiry date ("# Expires = 2027-03-31" among the comments of
// their section) is today or before, counted in the configuration files;
// the lines of a peer switched off start with another mark and are not.
const char* EXPIRED_AWK = R"sh(expired_awk='{ t = tolower($0) }
t ~ /^[ \t]*#[ \t]*expires[ \t]*=/ {
  d = t; sub(/^[^=]*=[ \t]*/, "", d); sub(/[ \t\r]*$/, "", d)
  if (d ~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/ && d <= today) n++
}
END { print "expired", n + 0 }')sh";

const char* WG_PART = R"sh(wg_part() {
  command -v wg >/dev/null 2>&1 || { echo cause wg-missing; return; }
  [ "$s" = missing ] && { echo cause sudo-missing; return; }
  [ -n "$s" ] && [ "$no_wg" = 1 ] && { echo cause sudo-refused; return; }
  i=$($t $g $s wg show interfaces 2>&1 </dev/null) || { rc=$?; printf '%s\n' "$i" | failed $rc; return; }
  if [ -z "$s" ] || { [ -r /etc/wireguard ] && [ -x /etc/wireguard ]; }; then
    c=0; for f in /etc/wireguard/*.conf; do [ -f "$f" ] && c=$((c + 1)); done
    echo "configured $c"
    awk -v today="$(date +%F)" "$expired_awk" /etc/wireguard/*.conf 2>/dev/null </dev/null
  elif [ "$no_list" = 1 ]; then
    echo 'configured ?'
  else
    l=$($t $g $s sh -c 'ls -1 /etc/wireguard/*.conf 2>/dev/null' 2>&1 </dev/null)
    rc=$?
    case $rc in
    0|2) printf '%s\n' "$l" | awk '/[.]conf$/ { n++ } END { print "configured", n + 0 }'
       $t $g $s sh -c 'awk -v today="$1" "$2" /etc/wireguard/*.conf' sh "$(date +%F)" "$expired_awk" 2>/dev/null </dev/null ;;
    *) echo 'configured ?'
       case $(printf '%s\n' "$l" | failed $rc) in 'cause sudo-refused') echo 'listing sudo-refused' ;; esac ;;
    esac
  fi
  printf '%s\n' "$i" | awk -v cap=@CAP@ -v len=@LEN@ @INTERFACES@
  now=$(date +%s)
  h=$($t $s wg show all latest-handshakes 2>&1 </dev/null) ||
    { rc=$?; printf '%s\n' "$h" | failed $rc; return; }
  printf '%s\n' "$h" | awk -F '\t' -v now="$now" -v fresh=@FRESH@ -v cap=@CAP@ -v key=@KEY@ @AWK@
})sh";

// The script as the login user: /proc and df need no privileges, and all
// counting is done here. docker and wg run under sudo -n (which fails at
// once where it would ask), or as they are for root. Without sudo a missing
// tool is still told apart. Each tool that may hang (df on a stale network
// mount, docker on a stuck engine) is cut off after @SECS@ s, so that its own
// part says so and the others still come.
const char* SCRIPT = R"sh(LC_ALL=C; export LC_ALL
t=; timeout -k 1 5 true >/dev/null 2>&1 && t='timeout -k 1 @SECS@'
if [ "$(id -u)" = 0 ]; then s=
elif command -v sudo >/dev/null 2>&1; then s='sudo -n'
else s=missing
fi
g=; [ "$s" = 'sudo -n' ] && command -v setsid >/dev/null 2>&1 && g=setsid
@SUDO_REFUSED@
failed() { awk -v rc="$1" @FAILED@; }
@DOCKER@
@WG@
echo '@@ fleet 1'
echo '@@ system'
awk '{ print "load", $1 }' /proc/loadavg
echo "cpus $(getconf _NPROCESSORS_ONLN 2>/dev/null || nproc 2>/dev/null || grep -c '^processor' /proc/cpuinfo)"
awk '$1 == "MemTotal:" { print "mem_total", $2 } $1 == "MemAvailable:" { print "mem_available", $2 }' /proc/meminfo
awk '{ print "uptime", $1 }' /proc/uptime
echo '@@ end system'
echo '@@ disk'
{ $t df -P 2>/dev/null; echo "@@rc $?"; } | @DISK@
echo '@@ end disk'
echo '@@ docker'
docker_part
echo '@@ end docker'
echo '@@ wg'
wg_part
echo '@@ end wg'
echo '@@ done')sh";

// The text with each placeholder replaced, in the order given.
QString fill(const char* text, std::initializer_list<std::pair<const char*, QString>> values) {
    QString out = QString::fromUtf8(text);
    for (const auto& [placeholder, value] : values)
        out.replace(QLatin1String(placeholder), value);
    return out;
}

// ---- reading -------------------------------------------------------------

// The lines of one section, and whether its end came.
struct Section {
    QStringList lines;
    bool ended = false;
};

QHash<QString, Section> split_sections(const QString& output) {
    QHash<QString, Section> sections;
    QString open;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("@@ end "))) {
            if (line.mid(7) == open)
                sections[open].ended = true;
            open.clear();
        } else if (line.startsWith(QLatin1String("@@ "))) {
            open = line.mid(3);
            sections[open] = Section();
        } else if (!open.isEmpty()) {
            sections[open].lines.append(line);
        }
    }
    return sections;
}

// A section's "KEY VALUE" lines as key -> value (the first of each key).
QHash<QString, QString> values_of(const Section& section) {
    QHash<QString, QString> values;
    for (const QString& line : section.lines) {
        const qsizetype gap = line.indexOf(QLatin1Char(' '));
        const QString key = gap < 0 ? line : line.left(gap);
        if (!values.contains(key))
            values.insert(key, gap < 0 ? QString() : line.mid(gap + 1));
    }
    return values;
}

std::optional<qint64> whole(const QString& text) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok && n >= 0 ? std::optional<qint64>(n) : std::nullopt;
}

// A figure the server measured, small enough to be counted in whole units
// (2^53: beyond it a double skips whole numbers, long before a qint64 ends).
std::optional<double> decimal(const QString& text) {
    bool ok = false;
    const double d = text.toDouble(&ok);
    return ok && std::isfinite(d) && d >= 0 && d < 9007199254740992.0 ? std::optional<double>(d)
                                                                      : std::nullopt;
}

// A number the server counted, within what fits into an int.
std::optional<int> count(const QHash<QString, QString>& values, const char* key) {
    const auto n = whole(values.value(QLatin1String(key)));
    return n && *n <= 1'000'000'000 ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

QString capped_name(const QString& name) { return name.left(FLEET_NAME_LENGTH); }

// Why a section holds no figures, or "" when it should hold them.
QString cause_of(const QHash<QString, Section>& sections, const QString& name) {
    const auto found = sections.constFind(name);
    if (found == sections.constEnd() || !found->ended)
        return QCoreApplication::translate("FleetSummary", "Antwort unvollständig");
    const QHash<QString, QString> values = values_of(*found);
    if (values.contains(QStringLiteral("error")))
        return QCoreApplication::translate("FleetSummary", "Fehler: %1")
            .arg(values.value(QStringLiteral("error")).left(200));
    if (!values.contains(QStringLiteral("cause")))
        return {};
    // What the script says, and what the user reads.
    static const std::pair<const char*, const char*> CAUSES[] = {
        {"docker-missing", QT_TRANSLATE_NOOP("FleetSummary", "docker fehlt")},
        {"wg-missing", QT_TRANSLATE_NOOP("FleetSummary", "wg fehlt")},
        {"sudo-refused", QT_TRANSLATE_NOOP("FleetSummary", "sudo verweigert")},
        {"sudo-missing", QT_TRANSLATE_NOOP("FleetSummary", "sudo fehlt")},
        {"no-filesystem", QT_TRANSLATE_NOOP("FleetSummary", "kein Dateisystem gefunden")},
        {"timeout", QT_TRANSLATE_NOOP("FleetSummary", "Zeitüberschreitung")}};
    const QString cause = values.value(QStringLiteral("cause"));
    for (const auto& [said, text] : CAUSES) {
        if (cause == QLatin1String(said))
            return QCoreApplication::translate("FleetSummary", text);
    }
    return QCoreApplication::translate("FleetSummary", "nicht verfügbar: %1").arg(cause.left(200));
}

template <class T>
FleetPart<T> part_of(const QHash<QString, Section>& sections, const QString& name,
                     std::optional<T> (*read)(const Section&)) {
    FleetPart<T> part;
    part.cause = cause_of(sections, name);
    if (!part.cause.isEmpty())
        return part;
    part.value = read(sections.value(name));
    if (!part.value)
        part.cause = QCoreApplication::translate("FleetSummary", "Antwort unlesbar");
    return part;
}

std::optional<FleetSystem> read_system(const Section& section) {
    const QHash<QString, QString> v = values_of(section);
    const auto load = decimal(v.value(QStringLiteral("load")));
    const auto cpus = count(v, "cpus");
    const auto total = whole(v.value(QStringLiteral("mem_total")));
    const auto available = whole(v.value(QStringLiteral("mem_available")));
    const auto uptime = decimal(v.value(QStringLiteral("uptime")));
    // Up to 2^40 KiB (a PiB): the percentages of it still fit into a qint64.
    if (!load || !cpus || !total || !available || !uptime || *available > *total ||
        *total > (qint64(1) << 40))
        return std::nullopt;
    FleetSystem s;
    s.load1 = *load;
    s.cpus = *cpus;
    s.memory_total = *total * 1024;
    s.memory_used = (*total - *available) * 1024;
    s.uptime_seconds = static_cast<qint64>(*uptime);
    return s;
}

std::optional<FleetDisk> read_disk(const Section& section) {
    const QHash<QString, QString> v = values_of(section);
    const auto systems = count(v, "filesystems");
    if (!systems || *systems == 0)
        return std::nullopt;
    const QString fullest = v.value(QStringLiteral("fullest"));
    const qsizetype gap = fullest.indexOf(QLatin1Char(' '));
    const auto percent = whole(fullest.left(gap));
    if (gap < 0 || !percent || *percent > 100)
        return std::nullopt;
    FleetDisk d;
    d.mount_point = fullest.mid(gap + 1, FLEET_PATH_LENGTH);
    d.use_percent = static_cast<int>(*percent);
    d.file_systems = *systems;
    return d;
}

// "trouble unhealthy NAME", "trouble restarting NAME", "trouble exited CODE NAME"
std::optional<ContainerTrouble> read_trouble(const QString& line) {
    static const QHash<QString, ContainerTrouble::Kind> kinds{
        {QStringLiteral("unhealthy"), ContainerTrouble::Kind::UNHEALTHY},
        {QStringLiteral("restarting"), ContainerTrouble::Kind::RESTARTING},
        {QStringLiteral("exited"), ContainerTrouble::Kind::EXITED}};
    const QStringList words = line.split(QLatin1Char(' '));
    if (words.size() < 3 || !kinds.contains(words[1]))
        return std::nullopt;
    ContainerTrouble t;
    t.kind = kinds.value(words[1]);
    qsizetype name_at = words[0].size() + words[1].size() + 2;
    if (t.kind == ContainerTrouble::Kind::EXITED) {
        bool ok = false;
        t.exit_code = words[2].toInt(&ok);
        if (!ok || words.size() < 4)
            return std::nullopt;
        name_at += words[2].size() + 1;
    }
    t.name = capped_name(line.mid(name_at));
    return t;
}

std::optional<FleetContainers> read_containers(const Section& section) {
    const QHash<QString, QString> v = values_of(section);
    const auto running = count(v, "running");
    const auto total = count(v, "total");
    const auto warnings = count(v, "warnings");
    if (!running || !total || !warnings || *running > *total || *warnings > *total)
        return std::nullopt;
    FleetContainers c{*running, *total, *warnings, {}};
    int per_kind[3] = {0, 0, 0};
    for (const QString& line : section.lines) {
        if (!line.startsWith(QLatin1String("trouble ")))
            continue;
        const auto t = read_trouble(line);
        if (t && c.trouble.size() < c.warnings && per_kind[int(t->kind)]++ < FLEET_NAMES_PER_KIND)
            c.trouble.append(*t);
    }
    return c;
}

// "stale INTERFACE KEY-START AGE|never"
std::optional<PeerTrouble> read_stale(const QString& line) {
    const QStringList words = line.split(QLatin1Char(' '));
    if (words.size() != 4)
        return std::nullopt;
    PeerTrouble p{capped_name(words[1]), words[2].left(FLEET_KEY_START), std::nullopt};
    if (words[3] != QLatin1String("never")) {
        const auto age = whole(words[3]);
        if (!age)
            return std::nullopt;
        p.handshake_age = *age;
    }
    return p;
}

std::optional<FleetTunnels> read_tunnels(const Section& section) {
    const QHash<QString, QString> v = values_of(section);
    const auto up = count(v, "up");
    // "?": the configuration files could not be counted (sudo refused).
    const bool unknown = v.value(QStringLiteral("configured")) == QLatin1String("?");
    const auto configured = count(v, "configured");
    const auto peers = count(v, "peers");
    const auto recent = count(v, "recent");
    // Answers from before the threshold could be chosen say nothing of it.
    const bool said_fresh = v.contains(QStringLiteral("fresh"));
    const auto fresh = count(v, "fresh");
    if (!up || (!configured && !unknown) || !peers || !recent || *recent > *peers ||
        (said_fresh && (!fresh || *fresh == 0)))
        return std::nullopt;
    FleetTunnels t{
        *up, configured, *peers, *recent, {}, {}, fresh.value_or(FLEET_HANDSHAKE_SECONDS)};
    // Answers from before expiry dates were counted have none.
    t.peers_expired = count(v, "expired").value_or(0);
    for (const QString& line : section.lines) {
        if (line.startsWith(QLatin1String("interface "))) {
            const QString name = capped_name(line.mid(10));
            if (!name.isEmpty() &&
                t.interface_names.size() < std::min(t.interfaces_up, FLEET_NAMES_PER_KIND))
                t.interface_names.append(name);
        }
        if (!line.startsWith(QLatin1String("stale ")))
            continue;
        const auto p = read_stale(line);
        if (p && t.trouble.size() < std::min(t.peers - t.peers_recent, FLEET_NAMES_PER_KIND))
            t.trouble.append(*p);
    }
    return t;
}

} // namespace

QString fleet_disk_reader(const QString& mounts) {
    return QStringLiteral("awk -v pseudo=") + shell_quote(QString::fromUtf8(PSEUDO_FS)) +
           QLatin1Char(' ') + shell_quote(QString::fromUtf8(DISK_AWK)) + QLatin1Char(' ') +
           shell_quote(mounts) + QStringLiteral(" -");
}

QString fleet_summary_command(int tool_seconds, const FleetSudoRefusals& refused,
                              int handshake_seconds) {
    const QString cap = QString::number(FLEET_NAMES_PER_KIND);
    const QString docker =
        fill(DOCKER_PART, {{"@CAP@", cap},
                           {"@LEN@", QString::number(FLEET_NAME_LENGTH)},
                           {"@AWK@", shell_quote(QString::fromUtf8(DOCKER_AWK))}});
    const QString wg =
        QString::fromUtf8(EXPIRED_AWK) + QLatin1Char('\n') +
        fill(WG_PART, {{"@CAP@", cap},
                       {"@LEN@", QString::number(FLEET_NAME_LENGTH)},
                       {"@KEY@", QString::number(FLEET_KEY_START)},
                       {"@FRESH@", QString::number(std::max(1, handshake_seconds))},
                       {"@INTERFACES@", shell_quote(QString::fromUtf8(INTERFACES_AWK))},
                       {"@AWK@", shell_quote(QString::fromUtf8(PEERS_AWK))}});
    const QString script =
        fill(SCRIPT, {{"@SECS@", QString::number(std::max(1, tool_seconds))},
                      {"@FAILED@", shell_quote(QString::fromUtf8(FAILED_AWK))},
                      {"@DISK@", fleet_disk_reader()},
                      {"@DOCKER@", docker},
                      {"@WG@", wg},
                      {"@SUDO_REFUSED@", QStringLiteral("no_docker=%1 no_wg=%2 no_list=%3")
                                             .arg(int(refused.docker))
                                             .arg(int(refused.wg))
                                             .arg(int(refused.listing))}});
    return QStringLiteral("sh -c ") + shell_quote(script);
}

FleetSummary parse_fleet_summary(const QString& output) {
    FleetSummary summary;
    summary.reachable = true;
    const QHash<QString, Section> sections = split_sections(output);
    summary.system = part_of<FleetSystem>(sections, QStringLiteral("system"), read_system);
    summary.disk = part_of<FleetDisk>(sections, QStringLiteral("disk"), read_disk);
    summary.containers =
        part_of<FleetContainers>(sections, QStringLiteral("docker"), read_containers);
    summary.tunnels = part_of<FleetTunnels>(sections, QStringLiteral("wg"), read_tunnels);
    // The script says why in the section's own words; the part's cause is
    // the user's text.
    const auto said = [&](const QString& name, const QString& key) {
        const auto found = sections.constFind(name);
        return found != sections.constEnd() &&
               values_of(*found).value(key) == QLatin1String("sudo-refused");
    };
    summary.sudo_refused.docker = said(QStringLiteral("docker"), QStringLiteral("cause"));
    summary.sudo_refused.wg = said(QStringLiteral("wg"), QStringLiteral("cause"));
    summary.sudo_refused.listing = said(QStringLiteral("wg"), QStringLiteral("listing"));
    if (output.trimmed().isEmpty()) {
        for (QString* cause : {&summary.system.cause, &summary.disk.cause,
                               &summary.containers.cause, &summary.tunnels.cause})
            *cause = QCoreApplication::translate("FleetSummary", "keine Antwort");
    }
    return summary;
}
