/*
 * Lets a host through by its characters alone, or as an IPv6 address once it holds a colon, and
 * words the message for one that fails.
 */
#include "core/ssh/host_name.h"

#include <QCoreApplication>
#include <QHostAddress>

namespace {

bool valid_host(const QString& host) {
    const bool address = host.contains(QLatin1Char(':'));
    for (const QChar c : host) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ||
            c == QLatin1Char('.'))
            continue;
        if (address && (c == QLatin1Char(':') || c == QLatin1Char('%')))
            continue;
        return false;
    }
    // A colon makes the text a candidate only: "a:b" passes the loop but fails here.
    return !address || QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

QString host_name_problem(const QString& host) {
    if (valid_host(host))
        return QString();
    return QCoreApplication::translate("HostName", "„%1“ ist kein Rechnername und keine IP-Adresse")
        .arg(host);
}
