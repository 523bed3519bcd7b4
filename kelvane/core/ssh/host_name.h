#pragma once

#include <QString>

// Why `host` is not something a connection can dial: neither a name of
// letters, digits, '-', '_' and '.' nor an IP address (an IPv6 address
// without brackets, with its zone, if any). Empty when it is.
QString host_name_problem(const QString& host);
