#pragma once

#include "config/config_manager.h"
#include "core/ssh/ssh_config.h"

#include <QList>
#include <QString>
#include <QStringList>

// Servers taken over from an OpenSSH client configuration: one row per
// concrete Host alias, with the server it becomes.
struct SshImportRow {
    SshConfigHost host;
    ServerConfig server;
    bool exists = false; // a server of that name is listed already: skipped
    QString problem;     // why it cannot be taken over; empty when it can
};

struct SshImportPlan {
    QList<SshImportRow> rows;
    QStringList notes; // Match blocks skipped, files that could not be read
};

// Reads `config_path` as ssh would for each alias. The first IdentityFile
// (expanded) becomes the key file; the agent is used too.
SshImportPlan plan_ssh_config_import(const QString& config_path, const QString& home,
                                     const QString& local_user, const QStringList& existing_names);
