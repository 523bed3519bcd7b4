#pragma once

#include "config/config_manager.h"
#include "core/ssh/ssh_settings.h"

#include <QString>
#include <QStringList>

// Why a server as entered cannot be saved, in the words shown to the user;
// empty when it can. The first problem only, in the order of the fields.
// `server` is read as entered: its texts trimmed, an empty key path absent.
// `taken_names` are the names of the other saved servers: a record stored
// under one of them would replace that server, its connection and its
// passphrase.
QString server_input_problem(const ServerConfig& server, const QStringList& taken_names);

// The SSH settings of a saved server: the authentication method follows
// from use_agent and whether a key path is given.
SSHConfig ssh_config_for(const ServerConfig& server);
