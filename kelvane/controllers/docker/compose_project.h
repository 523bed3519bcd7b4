#pragma once

#include "controllers/docker/docker_output.h"

#include <QList>
#include <QString>
#include <QStringList>

// One entry of the container list: a compose project with its containers,
// or one container outside any project.
struct ContainerGroup {
    ComposeProject project; // name empty: `containers` holds the one container
    QList<Container> containers;
};

// The containers in their listed order, each project's gathered at the
// place of its first one.
QList<ContainerGroup> group_by_project(const QList<Container>& containers);

// Where and with which files compose runs for a project, so that it finds
// the project it brought up.
struct ComposeInvocation {
    QString directory;
    QStringList files; // each given with -f; empty where compose finds them itself
};

ComposeInvocation compose_invocation(const ComposeProject& project);
