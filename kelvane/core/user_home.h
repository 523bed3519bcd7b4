#pragma once

#include <QString>

// The user's home folder: $HOME when it is set and not empty, else the home
// folder the password database names for the user running the program (a
// session started without HOME must not put files under "/").
QString user_home_dir();

// The name of the user running the program (ssh's %u and default login).
QString local_user_name();
