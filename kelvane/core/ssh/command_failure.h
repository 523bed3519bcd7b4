#pragma once

#include "core/ssh/ssh_manager.h"

#include <QCoreApplication>
#include <QString>

// What a failed command said, for the user: its own error text (standard
// error, else standard output) and its exit code.
inline QString command_failure_text(const CommandResult& result) {
    QString said = result.stderr.trimmed();
    if (said.isEmpty())
        said = result.stdout.trimmed();
    if (said.isEmpty())
        said = QCoreApplication::translate("CommandFailure", "keine Ausgabe");
    return QCoreApplication::translate("CommandFailure", "%1 (Exit-Code %2)")
        .arg(said)
        .arg(result.exit_code);
}
