/*
 * Builds docker command lines, runs them on the server through the shared SSH connection and hands
 * what they print to docker_output. Commands that act on containers or images return the raw
 * CommandResult, as do the logs. Queries return parsed values, and the load_ variants keep the
 * reason of a failure where the others return something empty. A DockerOutputError from the
 * parsers is not caught here and reaches the caller. Compose commands build their own line,
 * because they must change the directory first.
 */
#include "controllers/docker/docker_controller.h"

#include "core/ssh/command_failure.h"
#include "core/text/shell_quote.h"

#include <QStringList>

namespace {

// The single quotes keep the remote shell from splitting the template at its blank. Docker then
// prints one JSON object per container.
const QString PS_FORMAT = QStringLiteral("--format '{{json .}}'");

} // namespace

// The column order is a contract with docker_output, which reads the fields by position: memory
// usage is field 3 and the process count field 7. The separators are real TAB characters, so
// blanks inside a value do not split it.
const QString DockerController::STATS_FORMAT =
    QStringLiteral("{{.ID}}\t{{.Name}}\t{{.CPUPerc}}\t{{.MemUsage}}\t{{.MemPerc}}\t"
                   "{{.NetIO}}\t{{.BlockIO}}\t{{.PIDs}}");
// Five columns, read by position in parse_images; a change here needs the same change there.
const QString DockerController::IMAGE_FORMAT =
    QStringLiteral("{{.ID}}\t{{.Repository}}\t{{.Tag}}\t{{.Size}}\t{{.CreatedAt}}");

// The command goes to a shell as it stands, so callers must pass values such as ids, names and
// paths through shell_quote first.
CommandResult DockerController::_execute_docker(const QString& command, bool use_sudo) {
    const QString line = QStringLiteral("docker ") + command;
    return use_sudo ? ssh->execute_sudo(line) : ssh->execute(line);
}

// Asks the client for its version only, so true does not mean that the Docker daemon is running.
bool DockerController::is_docker_available() {
    const CommandResult r = _execute_docker(QStringLiteral("--version"));
    return r.success && r.stdout.contains(QLatin1String("Docker version"));
}

QList<Container> DockerController::list_containers(bool all_containers) {
    const CommandResult r = _execute_docker(all_containers ? QStringLiteral("ps -a ") + PS_FORMAT
                                                           : QStringLiteral("ps ") + PS_FORMAT);
    // A failed command looks like a server without containers here; load_containers tells the two
    // apart.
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

std::optional<Container> DockerController::get_container(const QString& container_id) {
    // With -a a stopped container is found too. Prefix and id are quoted as one word. Should the
    // filter let several containers through, the first line printed wins.
    const CommandResult r = _execute_docker(QStringLiteral("ps -a --filter ") +
                                            shell_quote(QStringLiteral("id=") + container_id) +
                                            QLatin1Char(' ') + PS_FORMAT);
    // No result can mean a failed command as well as no match.
    if (!r.success)
        return std::nullopt;
    return docker_output::parse_first_container(r.stdout);
}

CommandResult DockerController::start_container(const QString& container_id) {
    return _execute_docker(QStringLiteral("start ") + shell_quote(container_id));
}

CommandResult DockerController::stop_container(const QString& container_id, int timeout) {
    // The timeout is the number of seconds Docker waits before it kills the container. Both values
    // go into one arg() call, which replaces in a single pass, so a "%1" inside the id would not
    // be taken for a place marker.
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

CommandResult DockerController::get_container_logs(const QString& container_id, int tail,
                                                   bool timestamps, bool merge_stderr) {
    // `docker logs` replays the container's standard error on its own.
    return _execute_docker(QStringLiteral("logs --tail ") + shell_quote(QString::number(tail)) +
                           (timestamps ? QStringLiteral(" -t ") : QStringLiteral(" ")) +
                           shell_quote(container_id) +
                           (merge_stderr ? QStringLiteral(" 2>&1") : QString()));
}

CommandResult DockerController::_execute_stats(const std::optional<QString>& container_id) {
    // Without --no-stream the command would keep printing and not return.
    QString command =
        QStringLiteral("stats --no-stream --format '") + STATS_FORMAT + QLatin1Char('\'');
    // An absent or empty id adds no argument, and docker stats then reports on all running
    // containers.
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

// There are three outcomes: figures, neither figures nor error for a container without processes,
// or an error text. The error comes from the failed command or from output without a usable line.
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

CommandResult DockerController::prune_containers() {
    // The -f answers the confirmation that Docker would otherwise ask for.
    return _execute_docker(QStringLiteral("container prune -f"));
}

CommandResult DockerController::prune_images() {
    // The -a widens the removal from untagged images to all images that no container uses, so a
    // tagged image kept for later goes as well.
    return _execute_docker(QStringLiteral("image prune -af"));
}

nlohmann::ordered_json DockerController::get_docker_info() {
    // A failed command and output that is not a JSON object both end as an empty object, so
    // callers can look up keys without a null check.
    const CommandResult r = _execute_docker(QStringLiteral("info ") + PS_FORMAT);
    if (!r.success)
        return nlohmann::ordered_json::object();
    return docker_output::parse_info(r.stdout);
}

// Finds out which compose command the server has by running the version command of each, the
// plugin first. The first call on a connection can therefore cost two extra remote commands before
// the real one.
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
    // Only a probe that succeeded is remembered. The fallback above returns earlier, so a compose
    // installed later is found by the next call.
    ssh->remember(key, command);
    return command;
}

CommandResult DockerController::docker_compose_up(const QString& path, bool detach) {
    // The cd and compose share one shell line, because compose looks for its file in the current
    // directory. The && keeps compose from running elsewhere when the cd fails.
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
    // Without a service name compose prints the logs of all services of the project.
    if (!service.isEmpty())
        command += QLatin1Char(' ') + shell_quote(service);
    return ssh->execute(command);
}
