/*
 * Runs docker and compose commands on a host over an SSH connection and turns their text output
 * into containers, statistics, images and engine information. A controller method builds one
 * command line, quotes the caller's values for the remote shell and passes it to _execute_docker;
 * the functions in docker_output then read the output and never touch the connection. Lines that
 * are not JSON or have too few fields are dropped, but a decoded value of the wrong shape or an
 * unreadable percentage throws DockerOutputError. Compose commands go straight to the connection,
 * because they must change directory first, and ask _compose_command which spelling the host has.
 */
#include "docker_controller.h"

#include "core/command_failure.h"
#include "core/json_text.h"
#include "core/shell_quote.h"

#include <QStringList>

namespace {

// The single quotes keep the remote shell from touching the braces and the blank-separated
// template. Docker then prints one JSON object per line for ps, which is what parse_containers
// splits on.
const QString PS_FORMAT = QStringLiteral("--format '{{json .}}'");

// The text of a field Docker prints as text; other JSON values by their JSON
// spelling, null and a missing key as "".
QString text_field(const nlohmann::ordered_json& data, const char* key) {
    const auto it = data.find(key);
    if (it == data.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Stricter than text_field: the fallback stands in only for a missing key, while a present null,
// number or list throws. State and name are read this way, since a wrong value there would
// misidentify the container.
QString strict_text_field(const nlohmann::ordered_json& data, const char* key,
                          const char* fallback) {
    const auto it = data.find(key);
    if (it == data.end())
        return QString::fromLatin1(fallback);
    if (!it->is_string())
        throw DockerOutputError(std::string("Ungültige Docker-Ausgabe: \"") + key +
                                "\" ist kein Text: " + json_excerpt(*it));
    return QString::fromStdString(it->get<std::string>());
}

// Non-empty lines of the trimmed output.
QStringList content_lines(const QString& output) {
    QStringList lines;
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return lines;
    for (const QString& line : trimmed.split(QLatin1Char('\n'))) {
        // Blank lines go, but the others are kept untrimmed so that empty fields between TABs keep
        // their position.
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

// One line of the statistics template split at its TABs, at least 7 fields.
ContainerStats stats_from_fields(const QStringList& f) {
    // "12MiB / 1GiB" gives usage "12MiB" and limit "1GiB"; without the separator the whole text
    // becomes the usage and the limit stays empty. The caller must have checked for 7 fields,
    // because f[0] to f[6] are read directly; only the eighth, the process count, may be missing
    // and is then empty.
    const QStringList memory = f[3].split(QStringLiteral(" / "));
    return ContainerStats{f[0],
                          f[1],
                          docker_output::parse_percent(f[2]),
                          memory[0],
                          memory.size() >= 2 ? memory[1] : QString(),
                          docker_output::parse_percent(f[4]),
                          f[5],
                          f[6],
                          f.value(7)};
}

// Turns the parser's discarded value into nullopt, so that callers can tell text that is not JSON
// from a valid JSON null.
std::optional<nlohmann::ordered_json> decode(const QString& line) {
    auto value = parse_json(line.toStdString());
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace

// The only table of state names: container_state_from_value searches it too, so a new state needs
// just its case here to work in both directions.
QString container_state_value(ContainerState state) {
    switch (state) {
    case ContainerState::RUNNING: return QStringLiteral("running");
    case ContainerState::STOPPED: return QStringLiteral("stopped");
    case ContainerState::PAUSED: return QStringLiteral("paused");
    case ContainerState::RESTARTING: return QStringLiteral("restarting");
    case ContainerState::EXITED: return QStringLiteral("exited");
    case ContainerState::DEAD: return QStringLiteral("dead");
    case ContainerState::CREATED: return QStringLiteral("created");
    case ContainerState::UNKNOWN: break;
    }
    return QStringLiteral("unknown");
}

// Tries each enumerator from 0 up to UNKNOWN, so UNKNOWN must stay the last one and the values
// must have no gaps. The comparison is case-sensitive and expects lower case; a word outside the
// table, such as "removing", gives UNKNOWN.
ContainerState container_state_from_value(const QString& value) {
    for (int i = 0; i <= static_cast<int>(ContainerState::UNKNOWN); ++i) {
        const auto state = static_cast<ContainerState>(i);
        if (container_state_value(state) == value)
            return state;
    }
    return ContainerState::UNKNOWN;
}

// Wider than the RUNNING state: a paused or restarting container counts as well.
bool container_is_running(ContainerState state) {
    return state == ContainerState::RUNNING || state == ContainerState::PAUSED ||
           state == ContainerState::RESTARTING;
}

Container Container::from_dict(const nlohmann::ordered_json& data) {
    if (!data.is_object())
        throw DockerOutputError("Ungültige Docker-Ausgabe: kein JSON-Objekt: " +
                                json_excerpt(data));
    Container c;
    // Lower-cased first because the state table is matched exactly: "Running" becomes "running". A
    // missing key gives UNKNOWN through the fallback.
    c.state = container_state_from_value(strict_text_field(data, "State", "unknown").toLower());
    c.id = text_field(data, "ID");
    c.image = text_field(data, "Image");
    c.status = text_field(data, "Status");
    c.ports = text_field(data, "Ports");
    c.created = text_field(data, "CreatedAt");
    QString name = strict_text_field(data, "Names", "");
    qsizetype slashes = 0;
    // Only leading slashes are cut: "/web" becomes "web", while "/a/b" becomes "a/b". The size
    // check ends the loop for an empty name or one made of slashes alone.
    while (slashes < name.size() && name[slashes] == QLatin1Char('/'))
        ++slashes;
    c.name = name.mid(slashes);
    return c;
}

namespace docker_output {

// A line that is not JSON, such as a client message, is skipped. A line that is JSON but no usable
// container throws out of from_dict, and the containers read before it are lost with the list.
QList<Container> parse_containers(const QString& output) {
    QList<Container> containers;
    for (const QString& line : content_lines(output)) {
        if (auto value = decode(line))
            containers.append(Container::from_dict(*value));
    }
    return containers;
}

std::optional<Container> parse_first_container(const QString& output) {
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only the first line counts, even when several containers matched; if it is not JSON, later
    // lines are not tried.
    const auto value = decode(trimmed.section(QLatin1Char('\n'), 0, 0));
    if (!value)
        return std::nullopt;
    return Container::from_dict(*value);
}

// "12.5%" gives 12.5, and an empty field or a lone "%" gives 0. Anything else that is no number,
// including the "--" placeholder, throws with the original field in the message.
double parse_percent(const QString& field) {
    QString number = field;
    while (number.endsWith(QLatin1Char('%')))
        number.chop(1);
    if (number.isEmpty())
        return 0.0;
    bool ok = false;
    const double value = number.trimmed().toDouble(&ok);
    if (!ok)
        throw DockerOutputError("Ungültiger Prozentwert in der Docker-Ausgabe: \"" +
                                field.toStdString() + "\"");
    return value;
}

QString clean_log_text(const QString& text) {
    QString clean = text;
    // The pairs must go first: replacing single carriage returns before them would turn "a\r\nb"
    // into two line breaks instead of one.
    clean.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    clean.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return clean;
}

QList<ContainerStats> parse_stats(const QString& output) {
    QList<ContainerStats> stats;
    for (const QString& line : content_lines(output)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() >= 7)
            stats.append(stats_from_fields(f));
    }
    return stats;
}

// Has three outcomes: figures without an error text, neither of them for a container that has
// nothing to measure, or an error text when no line had enough fields. Only the first line with at
// least 7 fields is used.
ContainerFigures parse_container_figures(const QString& output) {
    for (const QString& line : content_lines(output)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 7)
            continue;
        // For a container without processes older clients print "--", newer
        // ones zero processes and no memory: no figures either way.
        const QString pids = f.value(7).trimmed();
        // Has to come before stats_from_fields, where parse_percent would throw on "--". A memory
        // field of "0B / 0B" with "0" processes also ends here; "0" processes with memory in use
        // does not.
        if (f[2].trimmed() == QLatin1String("--") || pids == QLatin1String("--") ||
            (pids == QLatin1String("0") && f[3].startsWith(QLatin1String("0B /"))))
            return {};
        return {stats_from_fields(f), QString()};
    }
    return {std::nullopt, QStringLiteral("docker stats lieferte keine Werte")};
}

QList<DockerImage> parse_images(const QString& output) {
    QList<DockerImage> images;
    for (const QString& line : content_lines(output)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() < 5)
            continue;
        images.append(DockerImage{f[0], f[1], f[2], f[3], f[4]});
    }
    return images;
}

// Decodes the output as one document rather than line by line. Text that is not JSON, or JSON that
// is no object, becomes an empty object, so callers can look up keys without checking the type
// first.
nlohmann::ordered_json parse_info(const QString& output) {
    auto value = decode(output);
    if (!value || !value->is_object())
        return nlohmann::ordered_json::object();
    return *value;
}

} // namespace docker_output

// The order is a contract with stats_from_fields and parse_container_figures, which read by
// position: 2 is CPU, 3 memory usage, 4 memory percentage, 7 the process count. The C++ escapes
// put real TAB characters into the command.
const QString DockerController::STATS_FORMAT =
    QStringLiteral("{{.ID}}\t{{.Name}}\t{{.CPUPerc}}\t{{.MemUsage}}\t{{.MemPerc}}\t"
                   "{{.NetIO}}\t{{.BlockIO}}\t{{.PIDs}}");
// The same contract with parse_images, which fills DockerImage from the five fields in this order.
const QString DockerController::IMAGE_FORMAT =
    QStringLiteral("{{.ID}}\t{{.Repository}}\t{{.Tag}}\t{{.Size}}\t{{.CreatedAt}}");

// The command is appended as it stands and read by the remote shell, so each caller must quote its
// variable parts beforehand.
CommandResult DockerController::_execute_docker(const QString& command, bool use_sudo) {
    const QString line = QStringLiteral("docker ") + command;
    return use_sudo ? ssh->execute_sudo(line) : ssh->execute(line);
}

// Success alone is not enough: a command called docker that prints something else does not count.
bool DockerController::is_docker_available() {
    const CommandResult r = _execute_docker(QStringLiteral("--version"));
    return r.success && r.stdout.contains(QLatin1String("Docker version"));
}

// A failed command and a host without containers both give an empty list; load_containers keeps
// the reason for callers that must tell them apart.
QList<Container> DockerController::list_containers(bool all_containers) {
    const CommandResult r = _execute_docker(all_containers ? QStringLiteral("ps -a ") + PS_FORMAT
                                                           : QStringLiteral("ps ") + PS_FORMAT);
    if (!r.success)
        return {};
    return docker_output::parse_containers(r.stdout);
}

ContainerListing DockerController::load_containers() {
    const CommandResult r = _execute_docker(QStringLiteral("ps -a ") + PS_FORMAT);
    if (!r.success)
        return {{}, command_failure_text(r)};
    return {docker_output::parse_containers(r.stdout), QString()};
}

// Asks with -a so that stopped containers are found too, and quotes the whole id= filter as one
// argument. A failed command looks the same as no match.
std::optional<Container> DockerController::get_container(const QString& container_id) {
    const CommandResult r = _execute_docker(QStringLiteral("ps -a --filter ") +
                                            shell_quote(QStringLiteral("id=") + container_id) +
                                            QLatin1Char(' ') + PS_FORMAT);
    if (!r.success)
        return std::nullopt;
    return docker_output::parse_first_container(r.stdout);
}

CommandResult DockerController::start_container(const QString& container_id) {
    return _execute_docker(QStringLiteral("start ") + shell_quote(container_id));
}

CommandResult DockerController::stop_container(const QString& container_id, int timeout) {
    // The two-argument arg() fills both places in one pass, so a "%1" inside the id is not
    // replaced again. The timeout is the number of seconds docker waits before it kills the
    // container.
    return _execute_docker(
        QStringLiteral("stop -t %1 %2")
            .arg(shell_quote(QString::number(timeout)), shell_quote(container_id)));
}

CommandResult DockerController::restart_container(const QString& container_id, int timeout) {
    return _execute_docker(
        QStringLiteral("restart -t %1 %2")
            .arg(shell_quote(QString::number(timeout)), shell_quote(container_id)));
}

CommandResult DockerController::pause_container(const QString& container_id) {
    return _execute_docker(QStringLiteral("pause ") + shell_quote(container_id));
}

CommandResult DockerController::unpause_container(const QString& container_id) {
    return _execute_docker(QStringLiteral("unpause ") + shell_quote(container_id));
}

CommandResult DockerController::remove_container(const QString& container_id, bool force) {
    return _execute_docker((force ? QStringLiteral("rm -f ") : QStringLiteral("rm ")) +
                           shell_quote(container_id));
}

// Here -t asks for timestamps, not a timeout as in stop_container. With merge_stderr the remote
// shell joins standard error to standard output. The text is returned as it came, without
// clean_log_text.
CommandResult DockerController::get_container_logs(const QString& container_id, int tail,
                                                   bool timestamps, bool merge_stderr) {
    // `docker logs` replays the container's standard error on its own.
    return _execute_docker(QStringLiteral("logs --tail ") + shell_quote(QString::number(tail)) +
                           (timestamps ? QStringLiteral(" -t ") : QStringLiteral(" ")) +
                           shell_quote(container_id) +
                           (merge_stderr ? QStringLiteral(" 2>&1") : QString()));
}

CommandResult DockerController::_execute_stats(const std::optional<QString>& container_id) {
    QString command =
        QStringLiteral("stats --no-stream --format '") + STATS_FORMAT + QLatin1Char('\'');
    // No id, or an empty one, leaves the argument out, and docker then reports every running
    // container.
    if (container_id && !container_id->isEmpty())
        command += QLatin1Char(' ') + shell_quote(*container_id);
    return _execute_docker(command);
}

QList<ContainerStats>
DockerController::get_container_stats(const std::optional<QString>& container_id) {
    const CommandResult r = _execute_stats(container_id);
    if (!r.success)
        return {};
    return docker_output::parse_stats(r.stdout);
}

// Unlike get_container_stats, keeps the reason for a failure. The id must not be empty:
// _execute_stats would ask for all containers, and the first one's figures would be returned as
// the answer.
ContainerFigures DockerController::load_container_stats(const QString& container_id) {
    const CommandResult r = _execute_stats(container_id);
    if (!r.success)
        return {std::nullopt, command_failure_text(r)};
    return docker_output::parse_container_figures(r.stdout);
}

QList<DockerImage> DockerController::list_images() {
    const CommandResult r =
        _execute_docker(QStringLiteral("images --format '") + IMAGE_FORMAT + QLatin1Char('\''));
    if (!r.success)
        return {};
    return docker_output::parse_images(r.stdout);
}

CommandResult DockerController::pull_image(const QString& image) {
    return _execute_docker(QStringLiteral("pull ") + shell_quote(image));
}

CommandResult DockerController::remove_image(const QString& image_id, bool force) {
    return _execute_docker((force ? QStringLiteral("rmi -f ") : QStringLiteral("rmi ")) +
                           shell_quote(image_id));
}

// The -f answers docker's confirmation question in advance.
CommandResult DockerController::prune_containers() {
    return _execute_docker(QStringLiteral("container prune -f"));
}

// With -a this removes every image that no container uses, not only the untagged ones.
CommandResult DockerController::prune_images() {
    return _execute_docker(QStringLiteral("image prune -af"));
}

nlohmann::ordered_json DockerController::get_docker_info() {
    const CommandResult r = _execute_docker(QStringLiteral("info ") + PS_FORMAT);
    if (!r.success)
        return nlohmann::ordered_json::object();
    return docker_output::parse_info(r.stdout);
}

// Finds out once per connection which compose the host has, trying the plugin before the
// standalone program, and keeps the answer with the connection. The first call can therefore cost
// two extra remote commands. The result carries no sudo; callers put it in front.
QString DockerController::_compose_command() {
    const QString key = QStringLiteral("docker.compose");
    if (const std::optional<QString> known = ssh->remembered(key))
        return *known;
    QString command;
    if (_execute_docker(QStringLiteral("compose version")).success)
        command = QStringLiteral("docker compose");
    else if (ssh->execute_sudo(QStringLiteral("docker-compose version")).success)
        command = QStringLiteral("docker-compose");
    else // neither: the usual command, so that its own error is shown
        return QStringLiteral("docker compose");
    ssh->remember(key, command);
    return command;
}

// Uses plain execute with sudo inside the line, because cd belongs to the shell: the login user
// changes directory and only compose runs as root. The && stops compose from running in the wrong
// directory when cd fails. Without detach the command stays attached to the containers' output.
CommandResult DockerController::docker_compose_up(const QString& path, bool detach) {
    return ssh->execute(QStringLiteral("cd ") + shell_quote(path) + QStringLiteral(" && sudo ") +
                        _compose_command() + QStringLiteral(" up") +
                        (detach ? QStringLiteral(" -d") : QString()));
}

CommandResult DockerController::docker_compose_down(const QString& path) {
    return ssh->execute(QStringLiteral("cd ") + shell_quote(path) + QStringLiteral(" && sudo ") +
                        _compose_command() + QStringLiteral(" down"));
}

CommandResult DockerController::docker_compose_logs(const QString& path, const QString& service,
                                                    int tail) {
    QString command = QStringLiteral("cd ") + shell_quote(path) + QStringLiteral(" && sudo ") +
                      _compose_command() + QStringLiteral(" logs --tail ") +
                      shell_quote(QString::number(tail));
    // An empty service asks for the logs of all services. Quoting makes the text one word, so only
    // a single service can be named.
    if (!service.isEmpty())
        command += QLatin1Char(' ') + shell_quote(service);
    return ssh->execute(command);
}
