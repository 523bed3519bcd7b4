#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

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
struct ContainerListing {
    QList<Container> containers;
    QString error;
};

namespace docker_output {

QList<Container> parse_containers(const QString& output);
std::optional<Container> parse_first_container(const QString& output);
QList<ContainerStats> parse_stats(const QString& output);
// The first line of `docker stats` for one container. Throws
// DockerOutputError for a figure that cannot be read.
ContainerFigures parse_container_figures(const QString& output);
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
