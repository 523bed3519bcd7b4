#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One message of a Qt Linguist .ts file.
struct TsMessage {
    QString context;
    QString source;
    bool numerus = false;
    // The translation's type attribute: "" (finished), "unfinished",
    // "vanished", "obsolete".
    QString type;
    // The translation; for a numerus message one entry per form.
    QStringList translations;
};

// The messages of the .ts file at `path`; false with the reason when it
// cannot be read or is no well-formed .ts.
bool read_ts_file(const QString& path, QList<TsMessage>* messages, QString* error);
