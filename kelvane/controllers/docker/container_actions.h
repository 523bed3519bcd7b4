#pragma once

#include "controllers/docker/docker_output.h"

// The actions on one container that make sense in its state. The view
// offers exactly these, so that a button never promises what Docker would
// refuse or do nothing for (starting a running container, pausing a stopped
// one).
struct ContainerActions {
    bool start = false;
    bool stop = false;
    bool restart = false;
    bool pause = false;
    bool unpause = false;
};

ContainerActions container_actions(ContainerState state);

// Whether a container in `state` has processes that `docker stats` can
// measure. Docker answers for any container, with zeros (or "--") for one
// that does not run, which would read as figures.
bool container_has_figures(ContainerState state);

// Which containers the view lists.
enum class ContainerFilter { ALL, RUNNING, STOPPED };

// Whether `container` is listed under `filter`, by Docker's status text:
// "Up …" runs (paused ones too), "Exited …" is stopped.
bool container_passes(const Container& container, ContainerFilter filter);
