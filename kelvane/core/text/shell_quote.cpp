/*
 * Encloses a value in single quotes: it's becomes 'it'\''s', and an empty value becomes '', still
 * one word.
 */
#include "core/text/shell_quote.h"

QString shell_quote(const QString& value) {
    QString quoted;
    quoted.reserve(value.size() + 2);
    quoted += QLatin1Char('\'');
    for (const QChar c : value) {
        if (c == QLatin1Char('\''))
            quoted += QLatin1String("'\\''");
        else
            quoted += c;
    }
    quoted += QLatin1Char('\'');
    return quoted;
}
