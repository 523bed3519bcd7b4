#include "controllers/docker/compose_project.h"

#include <QDir>
#include <QHash>

namespace {

// The files compose reads in a folder when it is given none.
bool is_default_file(const QString& name) {
    for (const char* base : {"compose", "docker-compose"}) {
        for (const char* middle : {"", ".override"}) {
            for (const char* extension : {".yaml", ".yml"}) {
                if (name == QLatin1String(base) + QLatin1String(middle) + QLatin1String(extension))
                    return true;
            }
        }
    }
    return false;
}

bool is_override(const QString& name) { return name.contains(QLatin1String(".override.")); }

// `path` as compose reads it when run in `directory`.
QString resolved(const QString& directory, const QString& path) {
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : directory + QLatin1Char('/') + path);
}

// docker-compose 1.x labels the files as it was given them, relative to
// the folder it ran in, and the working folder as the first file's: that
// folder is the working folder less the first file's own folder. Where that
// cannot be told (a file given as "../x.yml"), the working folder.
QString folder_it_ran_in(const ComposeProject& project) {
    if (project.config_files.isEmpty() || QDir::isAbsolutePath(project.config_files.first()))
        return project.working_dir;
    const QString first = QDir::cleanPath(project.config_files.first());
    const qsizetype slash = first.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return project.working_dir;
    const QString below = first.left(slash);
    if (below == QLatin1String("..") || below.startsWith(QLatin1String("../")))
        return project.working_dir;
    const QString working = QDir::cleanPath(project.working_dir);
    if (!working.endsWith(QLatin1Char('/') + below))
        return project.working_dir;
    const QString folder = working.left(working.size() - below.size() - 1);
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

// The project's folder and files as its containers label them: those of
// the first that names a folder (a container labelled by hand may not).
ComposeProject project_of(const ContainerGroup& group) {
    for (const Container& c : group.containers) {
        if (!c.compose.working_dir.isEmpty())
            return c.compose;
    }
    return group.containers.first().compose;
}

} // namespace

QList<ContainerGroup> group_by_project(const QList<Container>& containers) {
    QList<ContainerGroup> groups;
    QHash<QString, qsizetype> projects; // position in `groups` by name
    for (const Container& c : containers) {
        const QString& name = c.compose.name;
        const auto known = name.isEmpty() ? projects.constEnd() : projects.constFind(name);
        if (known != projects.constEnd()) {
            groups[*known].containers.append(c);
            continue;
        }
        if (!name.isEmpty())
            projects.insert(name, groups.size());
        ContainerGroup group;
        group.project.name = name;
        group.containers.append(c);
        groups.append(group);
    }
    for (ContainerGroup& g : groups) {
        if (!g.project.name.isEmpty())
            g.project = project_of(g);
    }
    return groups;
}

ComposeInvocation compose_invocation(const ComposeProject& project) {
    const QString directory = folder_it_ran_in(project);
    const QString working = QDir::cleanPath(project.working_dir);
    // One file of the default names in the working folder, perhaps with its
    // override, is what compose reads there by itself.
    const QStringList& files = project.config_files;
    bool found_by_itself = !files.isEmpty() && files.size() <= 2;
    for (qsizetype i = 0; found_by_itself && i < files.size(); ++i) {
        const QString path = resolved(directory, files[i]);
        const QString name = path.section(QLatin1Char('/'), -1);
        found_by_itself = path == working + QLatin1Char('/') + name && is_default_file(name) &&
                          is_override(name) == (i == 1);
    }
    if (found_by_itself || files.isEmpty())
        return {project.working_dir, {}};
    return {directory, files};
}
