#pragma once

#include <QString>

// One value as exactly one word for a POSIX shell: enclosed in single quotes,
// every single quote inside written as '\''. Every value that goes into a
// remote command line passes through here.
QString shell_quote(const QString& value);
