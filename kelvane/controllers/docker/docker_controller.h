#pragma once

#include "controllers/docker/compose_project.h"
#include "controllers/docker/docker_output.h"
#include "core/ssh/ssh_manager.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>

// Docker on one server, through the server's own docker client with sudo.
class DockerController {
public:
    static const QString STATS_FORMAT;
    static const QString IMAGE_FORMAT;
    // One JSON object a line: a container's full id, restart count, health
    // and the compose labels the list groups by (docker ps joins all labels
    // with commas, which their values may hold too).
    static const QString INSPECT_FORMAT;

    explicit DockerController(std::shared_ptr<SSHManager> ssh_manager)
        : ssh(std::move(ssh_manager)) {}

    const std::shared_ptr<SSHManager> ssh;

    bool is_docker_available();
    QList<Container> list_containers(bool all_containers = true);
    // Like list_containers(true), but a failed `docker ps` is reported
    // instead of looking like an empty list; with what one `docker inspect`
    // of the listed containers tells of them (a container removed between
    // the two is left out).
    ContainerListing load_containers();
    std::optional<Container> get_container(const QString& container_id);
    CommandResult start_container(const QString& container_id);
    CommandResult stop_container(const QString& container_id, int timeout = 10);
    CommandResult restart_container(const QString& container_id, int timeout = 10);
    CommandResult pause_container(const QString& container_id);
    CommandResult unpause_container(const QString& container_id);
    CommandResult remove_container(const QString& container_id, bool force = false);
    // With `merge_stderr`, what the container wrote to its standard error
    // comes in standard output too, in the order it was written.
    CommandResult get_container_logs(const QString& container_id, int tail = 100,
                                     bool timestamps = false, bool merge_stderr = false);
    QList<ContainerStats>
    get_container_stats(const std::optional<QString>& container_id = std::nullopt);
    // The figures of one container, or why there are none: a failed command
    // is reported rather than looking like a container without figures.
    ContainerFigures load_container_stats(const QString& container_id);
    // The figures of every running container, from one `docker stats`.
    ContainerUsage load_usage();
    QList<DockerImage> list_images();
    CommandResult pull_image(const QString& image);
    CommandResult remove_image(const QString& image_id, bool force = false);
    CommandResult prune_containers();
    CommandResult prune_images();
    nlohmann::ordered_json get_docker_info();
    // Compose runs as "docker compose" where the client has that command,
    // else as the separate "docker-compose" where that is installed (Debian
    // 12's docker.io has only the latter); the choice is asked once per
    // connection.
    CommandResult docker_compose_up(const QString& path, bool detach = true);
    CommandResult docker_compose_down(const QString& path);
    CommandResult docker_compose_restart(const QString& path);
    CommandResult docker_compose_logs(const QString& path, const QString& service = QString(),
                                      int tail = 100);
    // The same for a project as its containers' labels tell it: by its name,
    // in its folder, with the files it was brought up with.
    CommandResult docker_compose_up(const ComposeProject& project);
    CommandResult docker_compose_down(const ComposeProject& project);
    CommandResult docker_compose_restart(const ComposeProject& project);

private:
    CommandResult _execute_docker(const QString& command, bool use_sudo = true);
    // `sudo docker <command>` on a channel of its own: commands on a
    // connection wait for each other, and `docker stats` takes seconds,
    // which the list and the actions must not wait for.
    CommandResult _execute_docker_apart(const QString& command);
    static QString _stats_command(const std::optional<QString>& container_id);
    QString _compose_command();
    // `cd <folder> && sudo <compose> <options> <arguments>`; `arguments`
    // is shell text whose values went through shell_quote().
    CommandResult _execute_compose(const QString& folder, const QString& options,
                                   const QString& arguments);
    CommandResult _execute_compose(const ComposeProject& project, const QString& arguments);
};
