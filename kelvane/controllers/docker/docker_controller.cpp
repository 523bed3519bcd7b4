/*
 * Turns calls into docker and compose command lines, runs them on the server over `ssh` and passes
 * the output text to the docker_output parsers. Most commands go through _execute_docker and share
 * the connection; the figures go through _execute_docker_apart, which waits on a stream of its
 * own. Compose calls end in _execute_compose, which gets the client to use from _compose_command.
 * A shell reads each line, so ids, paths and names are quoted before they are joined in. A failed
 * command gives an empty result in the plain getters and an error text in the load_ methods.
 */
#include "controllers/docker/docker_controller.h"

#include "core/ssh/command_failure.h"
#include "core/ssh/command_stream.h"
#include "core/text/shell_quote.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Brings its own single quotes and is appended as it stands; INSPECT_FORMAT and STATS_FORMAT are
// bare and need shell_quote().
const QString PS_FORMAT = QStringLiteral("--format '{{json .}}'");

// How long a command on a channel of its own may take; `docker stats
// --no-stream` takes about two seconds.
constexpr std::chrono::seconds APART_TIMEOUT(60);

} // namespace

// C++ resolves the escapes, so real tabs reach docker. Whatever reads the output depends on this
// column order.
const QString DockerController::STATS_FORMAT =
    QStringLiteral("{{.ID}}\t{{.Name}}\t{{.CPUPerc}}\t{{.MemUsage}}\t{{.MemPerc}}\t"
                   "{{.NetIO}}\t{{.BlockIO}}\t{{.PIDs}}");
// `index` is needed because the label names contain dots, which a template would read as a path of
// fields. A label that is not set comes out as an empty string, so the line stays valid JSON.
const QString DockerController::INSPECT_FORMAT = QStringLiteral(
    R"({"id":{{json .ID}},"restarts":{{json .RestartCount}},)"
    R"("health":{{if .State.Health}}{{json .State.Health.Status}}{{else}}""{{end}},)"
    R"("project":{{json (index .Config.Labels "com.docker.compose.project")}},)"
    R"("dir":{{json (index .Config.Labels "com.docker.compose.project.working_dir")}},)"
    R"("files":{{json (index .Config.Labels "com.docker.compose.project.config_files")}}})");
const QString DockerController::IMAGE_FORMAT =
    QStringLiteral("{{.ID}}\t{{.Repository}}\t{{.Tag}}\t{{.Size}}\t{{.CreatedAt}}");

// `command` is pasted in as shell text, which lets get_container_logs add a redirection; each
// caller therefore quotes its own values.
CommandResult DockerController::_execute_docker(const QString& command, bool use_sudo) {
    const QString line = QStringLiteral("docker ") + command;
    return use_sudo ? ssh->execute_sudo(line) : ssh->execute(line);
}

// Makes a blocking call out of an asynchronous stream: the callbacks fill `output` while the
// calling thread sleeps until `end` is set or APART_TIMEOUT has passed. A timeout or a broken
// stream is thrown; a docker command that merely fails is returned with its exit code.
CommandResult DockerController::_execute_docker_apart(const QString& command) {
    struct Output {
        std::mutex lock;
        std::condition_variable ended;
        QByteArray out, err;
        std::optional<StreamEnd> end;
    };
    // Shared with both callbacks, so that one arriving after this function has thrown still finds
    // the buffers alive.
    auto output = std::make_shared<Output>();
    const QString line = QStringLiteral("sudo docker ") + command;
    const std::unique_ptr<CommandStream> stream = CommandStream::start(
        ssh, line,
        [output](const QByteArray& data, bool is_stderr) {
            const std::lock_guard guard(output->lock);
            (is_stderr ? output->err : output->out) += data;
        },
        [output](const StreamEnd& end) {
            {
                // The lock is released before the notification, so the woken thread need not wait
                // for it at once.
                const std::lock_guard guard(output->lock);
                output->end = end;
            }
            output->ended.notify_all();
        });
    std::unique_lock guard(output->lock);
    // The predicate is checked before sleeping too, so an end reported before the wait began is
    // not missed, and a spurious wake-up does not count as one.
    if (!output->ended.wait_for(guard, APART_TIMEOUT, [&] { return output->end.has_value(); })) {
        // Closed without the lock: a callback that runs during close() takes the same lock, and
        // the two could wait for each other.
        guard.unlock();
        stream->close();
        const int seconds = static_cast<int>(APART_TIMEOUT.count());
        // The message names just the first word of the command, "stats" for a stats call, not the
        // whole format string; `seconds` fills %n.
        throw CommandTimeoutError(
            QCoreApplication::translate("DockerController",
                                        "Zeitüberschreitung: docker %1 endete nicht in %n s",
                                        nullptr, seconds)
                .arg(command.section(QLatin1Char(' '), 0, 0)));
    }
    // An error here means the stream itself broke, so there is no docker result to hand back.
    if (!output->end->error.isEmpty())
        throw ConnectionError(output->end->error);
    // The bytes are decoded once they are complete, as a UTF-8 character may be split between two
    // chunks. An end without an exit code becomes -1, so it cannot pass for exit code 0.
    return CommandResult(line, QString::fromUtf8(output->out), QString::fromUtf8(output->err),
                         output->end->exit_code.value_or(-1));
}

bool DockerController::is_docker_available() {
    const CommandResult r = _execute_docker(QStringLiteral("--version"));
    // The client answers --version by itself, so true says that docker is installed, not that its
    // daemon is running.
    return r.success && r.stdout.contains(QLatin1String("Docker version"));
}

QList<Container> DockerController::list_containers(bool all_containers) {
    const CommandResult r = _execute_docker(all_containers ? QStringLiteral("ps -a ") + PS_FORMAT
                                                           : QStringLiteral("ps ") + PS_FORMAT);
    if (!r.success)
        return {};
    return docker_output::parse_containers(r.stdout);
}

// Runs `ps` first, then one `inspect` for all ids found, which keeps it at two commands however
// long the list is. If only the second fails, the containers are still returned, with the error in
// the third field.
ContainerListing DockerController::load_containers() {
    const CommandResult r = _execute_docker(QStringLiteral("ps -a ") + PS_FORMAT);
    if (!r.success)
        return {{}, command_failure_text(r)};
    const QList<Container> containers = docker_output::parse_containers(r.stdout);
    // The template is run on the client's typed view of a container: `.ID`
    // (not the JSON's "Id") and a check of .State.Health, which is absent
    // for a container without a health check.
    QString command =
        QStringLiteral("inspect --type container --format ") + shell_quote(INSPECT_FORMAT);
    // Counts the ids really put on the command line, which can be fewer than the containers; the
    // check after the inspection compares against it.
    qsizetype asked = 0;
    for (const Container& c : containers) {
        if (c.id.isEmpty())
            continue;
        command += QLatin1Char(' ') + shell_quote(c.id);
        ++asked;
    }
    // `docker inspect` without an id is a usage error, so an empty list ends here.
    if (asked == 0)
        return {containers, QString()};
    const CommandResult details = _execute_docker(command);
    // Say three ids were asked for. One removed meanwhile leaves two details, and the failure is
    // ignored. All three unknown is an answer as well, as 3 < 3 is false. No details and no
    // unknown ids means the command itself failed, and its text is reported.
    const ContainerInspection inspection =
        docker_output::parse_inspection(details.stdout, details.stderr);
    // It fails for a container removed meanwhile and still prints the
    // others; it told nothing at all only when it failed for another reason.
    if (!details.success && inspection.details.isEmpty() && inspection.unknown.size() < asked)
        return {containers, QString(), command_failure_text(details)};
    return {docker_output::with_details(containers, inspection), QString()};
}

std::optional<Container> DockerController::get_container(const QString& container_id) {
    // A filter that matches nothing still succeeds, with empty output, so a missing container is
    // told by the parser and not by the exit code. With -a, stopped containers are found too.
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

// `timeout` is the number of seconds docker waits for the container to end before it kills it, so
// the call can block that long.
CommandResult DockerController::stop_container(const QString& container_id, int timeout) {
    // The two-argument arg() replaces both places in one pass, so a "%1" inside an id would not be
    // filled in again.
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

// Without `force` docker refuses to remove a running container; with it the container is killed
// first.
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

// Without an id docker measures all running containers. An empty id is treated the same way, since
// a quoted empty argument would be taken for a container name.
QString DockerController::_stats_command(const std::optional<QString>& container_id) {
    QString command = QStringLiteral("stats --no-stream --format ") + shell_quote(STATS_FORMAT);
    if (container_id && !container_id->isEmpty())
        command += QLatin1Char(' ') + shell_quote(*container_id);
    return command;
}

QList<ContainerStats>
DockerController::get_container_stats(const std::optional<QString>& container_id) {
    const CommandResult r = _execute_docker(_stats_command(container_id));
    if (!r.success)
        return {};
    return docker_output::parse_stats(r.stdout);
}

// A failed command comes back as text, but a timeout or a lost connection still arrives as an
// exception from _execute_docker_apart.
ContainerFigures DockerController::load_container_stats(const QString& container_id) {
    const CommandResult r = _execute_docker_apart(_stats_command(container_id));
    if (!r.success)
        return {std::nullopt, command_failure_text(r)};
    return docker_output::parse_container_figures(r.stdout);
}

ContainerUsage DockerController::load_usage() {
    const CommandResult r = _execute_docker_apart(_stats_command(std::nullopt));
    if (!r.success)
        return {{}, command_failure_text(r)};
    return {docker_output::parse_usage(r.stdout), QString()};
}

QList<DockerImage> DockerController::list_images() {
    // IMAGE_FORMAT is put in single quotes by hand, so it must not contain one itself.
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
    // With -f docker does not ask for confirmation, which would wait for an answer on its input.
    return _execute_docker(QStringLiteral("container prune -f"));
}

CommandResult DockerController::prune_images() {
    // The added -a removes every image no container uses, not just the untagged ones.
    return _execute_docker(QStringLiteral("image prune -af"));
}

nlohmann::ordered_json DockerController::get_docker_info() {
    const CommandResult r = _execute_docker(QStringLiteral("info ") + PS_FORMAT);
    // An object even on failure, so callers can look up keys in the same way.
    if (!r.success)
        return nlohmann::ordered_json::object();
    return docker_output::parse_info(r.stdout);
}

// Tries the plugin first, then the separate program, by asking each for its version. That costs up
// to two commands, so a hit is kept on `ssh`, where other holders of the same SSHManager find it
// too.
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
    // Reached only when one of the two answered. The fallback above returns without being
    // remembered, so a compose installed later is found on the next call.
    ssh->remember(key, command);
    return command;
}

CommandResult DockerController::_execute_compose(const QString& folder, const QString& options,
                                                 const QString& arguments) {
    // `&&` keeps compose from running in the wrong folder when `cd` fails. sudo covers compose
    // alone, so the login user must be able to enter the folder. `options` is empty or starts with
    // its own space.
    return ssh->execute(QStringLiteral("cd ") + shell_quote(folder) + QStringLiteral(" && sudo ") +
                        _compose_command() + options + QLatin1Char(' ') + arguments);
}

// By name, as the project may have been brought up under another than its
// folder's; with its files where they are not the ones compose finds itself.
CommandResult DockerController::_execute_compose(const ComposeProject& project,
                                                 const QString& arguments) {
    const ComposeInvocation how = compose_invocation(project);
    QString options = QStringLiteral(" -p ") + shell_quote(project.name);
    // Files a.yml and b.yml give two -f options in that order, which must be kept: compose lets
    // later files override earlier ones.
    for (const QString& file : how.files)
        options += QStringLiteral(" -f ") + shell_quote(file);
    return _execute_compose(how.directory, options, arguments);
}

CommandResult DockerController::docker_compose_up(const QString& path, bool detach) {
    // Without -d, `up` stays attached to the containers, and the call returns only when they end.
    return _execute_compose(path, QString(),
                            detach ? QStringLiteral("up -d") : QStringLiteral("up"));
}

CommandResult DockerController::docker_compose_down(const QString& path) {
    return _execute_compose(path, QString(), QStringLiteral("down"));
}

CommandResult DockerController::docker_compose_restart(const QString& path) {
    return _execute_compose(path, QString(), QStringLiteral("restart"));
}

CommandResult DockerController::docker_compose_logs(const QString& path, const QString& service,
                                                    int tail) {
    QString arguments = QStringLiteral("logs --tail ") + shell_quote(QString::number(tail));
    if (!service.isEmpty())
        arguments += QLatin1Char(' ') + shell_quote(service);
    return _execute_compose(path, QString(), arguments);
}

// Always detached, as an attached `up` would hold the connection's other commands back.
CommandResult DockerController::docker_compose_up(const ComposeProject& project) {
    return _execute_compose(project, QStringLiteral("up -d"));
}

CommandResult DockerController::docker_compose_down(const ComposeProject& project) {
    return _execute_compose(project, QStringLiteral("down"));
}

CommandResult DockerController::docker_compose_restart(const ComposeProject& project) {
    return _execute_compose(project, QStringLiteral("restart"));
}
