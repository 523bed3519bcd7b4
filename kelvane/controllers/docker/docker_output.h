#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stdexcept>

enum class ContainerState { RUNNING, STOPPED, PAUSED, RESTARTING, EXITED, DEAD, CREATED, UNKNOWN };

// "running", "stopped", ...
QString container_state_value(ContainerState state);
// The member whose value is `value` (already lower case), UNKNOWN otherwise.
ContainerState container_state_from_value(const QString& value);
// Whether the container's processes are there: running, paused (frozen) or
// being restarted. `docker rm` refuses such a container unless forced, and
// forced it kills them.
bool container_is_running(ContainerState state);

// What a container's health check said last; NONE for one without a check.
enum class ContainerHealth { NONE, STARTING, HEALTHY, UNHEALTHY };

// "starting", "healthy", "unhealthy" (as Docker spells them); NONE otherwise.
ContainerHealth container_health_from_value(const QString& value);

// The compose project a container belongs to, as compose labelled it.
struct ComposeProject {
    QString name;        // com.docker.compose.project; empty: the container is in none
    QString working_dir; // com.docker.compose.project.working_dir
    // com.docker.compose.project.config_files split at its commas: absolute
    // paths (the compose plugin) or as they were given on the command line
    // (docker-compose 1.x, relative to the folder it ran in).
    QStringList config_files;

    bool operator==(const ComposeProject&) const = default;
};

// Output of a Docker command that cannot be read.
class DockerOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Container {
    QString id;
    QString name;
    QString image;
    ContainerState state = ContainerState::UNKNOWN;
    QString status;
    QString ports;
    QString created;
    // Known once `docker inspect` told them (docker_output::with_details).
    ContainerHealth health = ContainerHealth::NONE;
    std::optional<int> restarts = std::nullopt;
    ComposeProject compose = {};

    // From one decoded `docker ps --format '{{json .}}'` object. Throws
    // DockerOutputError for a value that is not an object, or a "State" or
    // "Names" that is not text.
    static Container from_dict(const nlohmann::ordered_json& data);
};

struct ContainerStats {
    QString container_id;
    QString name;
    double cpu_percent = 0.0;
    QString memory_usage;
    QString memory_limit;
    double memory_percent = 0.0;
    QString net_io;
    QString block_io;
    QString pids; // number of processes as Docker prints it; empty when not printed
};

// What `docker stats` says of one container, as the view shows it.
struct ContainerFigures {
    std::optional<ContainerStats> stats; // absent: the container runs no processes
    QString error; // why there are no figures (the command failed); empty otherwise
};

// What `docker inspect` adds to a listed container.
struct ContainerDetails {
    QString id; // the full id
    ContainerHealth health = ContainerHealth::NONE;
    int restarts = 0;
    ComposeProject compose;
};

// `docker inspect` over the listed containers: what it told of those it
// knew, and the names or ids it did not know (removed since the listing).
struct ContainerInspection {
    QList<ContainerDetails> details;
    QStringList unknown;
};

// The figures of all running containers, or why there are none.
struct ContainerUsage {
    QList<ContainerStats> figures; // only containers that run processes
    QString error;                 // the command failed; empty otherwise
};

struct DockerImage {
    QString id;
    QString repository;
    QString tag;
    QString size;
    QString created;
};

// Reading what the docker client prints; pure functions of the output text.
// The container list as the view loads it: `error` says why `docker ps`
// failed (daemon down, permission, sudo, docker missing); empty when it ran.
// `details_error` says why `docker inspect` told nothing: the containers
// are listed, but without health, restarts and projects.
struct ContainerListing {
    QList<Container> containers;
    QString error;
    QString details_error = {};
};

namespace docker_output {

QList<Container> parse_containers(const QString& output);
std::optional<Container> parse_first_container(const QString& output);
QList<ContainerStats> parse_stats(const QString& output);
// The first line of `docker stats` for one container. Throws
// DockerOutputError for a figure that cannot be read.
ContainerFigures parse_container_figures(const QString& output);
// `docker inspect --format` with DockerController::INSPECT_FORMAT: one JSON
// object a line on standard output, and on standard error a line for each
// container it no longer knows. Lines of neither kind are skipped.
ContainerInspection parse_inspection(const QString& output, const QString& errors);
// `containers` with what `inspection` told of them; those it did not know
// are gone since the listing and are left out.
QList<Container> with_details(const QList<Container>& containers,
                              const ContainerInspection& inspection);
// `docker stats` of all running containers: the lines with figures (a
// container between two runs of its restart policy has none). Throws
// DockerOutputError for a figure that cannot be read.
QList<ContainerStats> parse_usage(const QString& output);
QList<DockerImage> parse_images(const QString& output);
nlohmann::ordered_json parse_info(const QString& output);
// "12.5%" -> 12.5, "" -> 0; throws DockerOutputError for anything else.
double parse_percent(const QString& field);
// Log text for display: the CR LF of containers with a terminal become plain
// line ends, and a carriage return that redraws a line (progress output)
// starts a new one instead of showing as a control character.
QString clean_log_text(const QString& text);

} // namespace docker_output

Q_DECLARE_METATYPE(Container)
Q_DECLARE_METATYPE(QList<Container>)
Q_DECLARE_METATYPE(ContainerListing)
Q_DECLARE_METATYPE(ContainerFigures)
Q_DECLARE_METATYPE(ContainerUsage)
