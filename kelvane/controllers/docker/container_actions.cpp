#include "controllers/docker/container_actions.h"

ContainerActions container_actions(ContainerState state) {
    ContainerActions a;
    switch (state) {
    case ContainerState::RUNNING: a.stop = a.restart = a.pause = true; break;
    // Docker counts a container between two runs of its restart policy as
    // running: stop ends the loop, restart tries again now; pausing is
    // refused until it runs.
    case ContainerState::RESTARTING: a.stop = a.restart = true; break;
    // A paused container is frozen: it is thawed first, nothing else.
    case ContainerState::PAUSED: a.unpause = true; break;
    case ContainerState::STOPPED:
    case ContainerState::EXITED:
    case ContainerState::CREATED: a.start = true; break;
    // A dead container (a removal that failed half-way) can only be removed;
    // an unknown state ("removing") offers nothing until the next refresh.
    case ContainerState::DEAD:
    case ContainerState::UNKNOWN: break;
    }
    return a;
}

bool container_has_figures(ContainerState state) {
    return state == ContainerState::RUNNING || state == ContainerState::PAUSED;
}

bool container_passes(const Container& container, ContainerFilter filter) {
    const QString status = container.status.toLower();
    switch (filter) {
    case ContainerFilter::RUNNING: return status.contains(QLatin1String("up"));
    case ContainerFilter::STOPPED: return status.contains(QLatin1String("exited"));
    case ContainerFilter::ALL: break;
    }
    return true;
}
