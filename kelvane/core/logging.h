#pragma once

#include <QLoggingCategory>
#include <QString>

// The application's diagnostic log: Qt logging categories below "kelvane",
// written to standard error and to kelvane.log in the user's state folder
// ($XDG_STATE_HOME/kelvane, else ~/.local/state/kelvane).
Q_DECLARE_LOGGING_CATEGORY(lc_connect)
Q_DECLARE_LOGGING_CATEGORY(lc_ssh)
Q_DECLARE_LOGGING_CATEGORY(lc_config)
Q_DECLARE_LOGGING_CATEGORY(lc_update)
Q_DECLARE_LOGGING_CATEGORY(lc_views)
Q_DECLARE_LOGGING_CATEGORY(lc_notify)
Q_DECLARE_LOGGING_CATEGORY(lc_history)
Q_DECLARE_LOGGING_CATEGORY(lc_watch)

// The levels a user can choose, lowest first: DEBUG, INFO, WARNING, ERROR.
QStringList log_levels();

// Sends every message to standard error and to the log file (once, at
// start-up). Returns the file's path, or an empty text when it cannot be
// opened (standard error still gets everything).
QString install_log_file();

// Lets messages of `level` and above through; an unknown level counts as INFO.
void set_log_level(const QString& level);

QString log_file_path();
