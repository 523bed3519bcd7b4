/*
 * Reads a .ts file in one pass over its XML and turns each message element into a TsMessage. The
 * context name met last is carried into the messages after it, and a message is added to the list
 * only at its end tag. After an XML error the list may hold the messages read before it.
 */
#include "ts_catalogue.h"

#include <QFile>
#include <QXmlStreamReader>

bool read_ts_file(const QString& path, QList<TsMessage>* messages, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    messages->clear();
    QXmlStreamReader xml(&file);
    QString context;
    TsMessage message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            messages->append(message);
            continue;
        }
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            // Starts afresh, so nothing of the previous message carries over.
            message = TsMessage();
            message.context = context;
            message.numerus =
                xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (xml.name() == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            // A numerus translation holds numerusform elements, and readElementText() reports an
            // error on child elements. It is therefore left unread here, and the loop meets each
            // form itself, in order.
            if (!message.numerus)
                message.translations.append(xml.readElementText());
        } else if (xml.name() == QLatin1String("numerusform")) {
            message.translations.append(xml.readElementText());
        }
    }
    if (xml.hasError()) {
        *error = QStringLiteral("%1:%2: %3").arg(path).arg(xml.lineNumber()).arg(xml.errorString());
        return false;
    }
    return true;
}
