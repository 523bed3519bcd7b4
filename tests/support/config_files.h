#pragma once

// What the tests of the configuration store share.
#include "config/config_manager.h"

#include <QFile>
#include <QString>

// A file's bytes, or "<missing>" when it cannot be read.
inline QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The message of the ConfigError that f throws; empty when it throws none.
template <class F>
QString error_of(F f) {
    try {
        f();
    } catch (const ConfigError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
