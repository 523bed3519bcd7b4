#include "controllers/wireguard/wireguard_config_file.h"

#include "controllers/wireguard/wireguard_addresses.h"

#include <QCoreApplication>
#include <QPair>
#include <QRegularExpression>

namespace {

// One "Key = value" line, or nothing for headers, comments and blanks.
std::optional<QPair<QString, QString>> key_value(const QString& line) {
    const QString text = line.trimmed();
    if (text.isEmpty() || text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return std::nullopt;
    QString value = text.mid(equals + 1);
    if (const qsizetype hash = value.indexOf(QLatin1Char('#')); hash >= 0)
        value.truncate(hash);
    return QPair<QString, QString>(text.left(equals).trimmed().toLower(), value.trimmed());
}

bool is_header(const QString& line) { return line.trimmed().startsWith(QLatin1Char('[')); }
bool is_comment(const QString& line) { return line.trimmed().startsWith(QLatin1Char('#')); }
bool is_blank(const QString& line) { return line.trimmed().isEmpty(); }
bool is_peer_header(const QString& line) {
    return line.trimmed().compare(QLatin1String("[Peer]"), Qt::CaseInsensitive) == 0;
}

// "# Name = laptop": the name this program writes, and some tools too.
std::optional<QString> name_setting(const QString& line) {
    static const QRegularExpression name_line(QStringLiteral("^\\s*#\\s*Name\\s*=\\s*(.*?)\\s*$"));
    const QRegularExpressionMatch m = name_line.match(line);
    return m.hasMatch() ? std::optional(m.captured(1)) : std::nullopt;
}

// "### Client laptop", as widespread install scripts write it above a peer.
std::optional<QString> client_form(const QString& line) {
    static const QRegularExpression client_line(
        QStringLiteral("^\\s*###\\s*Client\\s+(\\S.*?)\\s*$"));
    const QRegularExpressionMatch m = client_line.match(line);
    return m.hasMatch() ? std::optional(m.captured(1)) : std::nullopt;
}

// What a plain comment line says as a name: "# laptop" gives "laptop". A
// setting put out of use ("# PublicKey = …", "#AllowedIPs = …") names
// nothing, nor does a line of only '#'.
std::optional<QString> comment_name(const QString& line) {
    if (const auto client = client_form(line))
        return client;
    static const QRegularExpression setting(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*\\s*="));
    QString text = line.trimmed();
    while (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    text = text.trimmed();
    if (text.isEmpty() || setting.match(text).hasMatch())
        return std::nullopt;
    return text;
}

struct PeerName {
    QString name;
    qsizetype line = -1; // the line that gives it, or -1
};

// The name of the [Peer] section whose header is `lines[header]`, by the
// conventions in use: a "# Name = …" line in the section, right below its
// header before its settings, wins (one further down, between settings,
// is taken for a note); then one in
// the comments above the header; then a plain comment on the line right
// below the header; then the nearest plain comment directly above it; then a "### Client …" line
// above it, also across blank lines (those scripts put one between). Only comments and blank lines
// count as "above": a setting or a header ends them, so that what belongs to the section before
// never names this one.
PeerName peer_name(const QStringList& lines, qsizetype header) {
    // The section's own lines: the comments right above the next header are
    // that one's.
    qsizetype end = header + 1;
    while (end < lines.size() && !is_header(lines[end]))
        ++end;
    if (end < lines.size()) {
        while (end > header + 1 && (is_comment(lines[end - 1]) || is_blank(lines[end - 1])))
            --end;
    }
    for (qsizetype i = header + 1; i < end && (is_comment(lines[i]) || is_blank(lines[i])); ++i) {
        if (const auto name = name_setting(lines[i]))
            return {*name, i};
    }
    qsizetype top = header;
    while (top > 0 && (is_comment(lines[top - 1]) || is_blank(lines[top - 1])))
        --top;
    for (qsizetype i = header - 1; i >= top; --i) {
        if (const auto name = name_setting(lines[i]))
            return {*name, i};
    }
    // A plain comment on the line right below the header ("[Peer]" then
    // "# laptop"), as many hand-written files have it.
    if (header + 1 < end && is_comment(lines[header + 1])) {
        if (const auto name = comment_name(lines[header + 1]))
            return {*name, header + 1};
    }
    for (qsizetype i = header - 1; i >= top && is_comment(lines[i]); --i) {
        if (const auto name = comment_name(lines[i]))
            return {*name, i};
    }
    for (qsizetype i = header - 1; i >= top; --i) {
        if (const auto name = client_form(lines[i]))
            return {*name, i};
    }
    return {};
}

// The values of `key` in the sections named `section` ("[Interface]", "[Peer]").
QStringList section_values(const QString& content, const QString& key,
                           const QString& section = QStringLiteral("[Interface]")) {
    QStringList values;
    bool inside = false;
    for (const QString& line : content.split(QLatin1Char('\n'))) {
        if (is_header(line)) {
            inside = line.trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inside)
            continue;
        if (const auto kv = key_value(line); kv && kv->first == key)
            values << kv->second;
    }
    return values;
}

} // namespace

namespace wg_config {

QStringList interface_addresses(const QString& content) {
    QStringList out;
    for (const QString& value : section_values(content, QStringLiteral("address")))
        out << range_list(value);
    return out;
}

QStringList peer_allowed_ips(const QString& content) {
    QStringList out;
    for (const FilePeer& peer : file_peers(content))
        out << range_list(peer.allowed_ips);
    return out;
}

int listen_port(const QString& content) {
    const QStringList values = section_values(content, QStringLiteral("listenport"));
    return values.isEmpty() ? 0 : values.first().toInt();
}

QList<FilePeer> file_peers(const QString& content) {
    const QStringList lines = content.split(QLatin1Char('\n'));
    QList<FilePeer> peers;
    for (qsizetype h = 0; h < lines.size(); ++h) {
        if (!is_peer_header(lines[h]))
            continue;
        FilePeer peer{QString(), peer_name(lines, h).name, QString()};
        for (qsizetype i = h + 1; i < lines.size() && !is_header(lines[i]); ++i) {
            const auto kv = key_value(lines[i]);
            if (!kv)
                continue;
            if (kv->first == QLatin1String("publickey"))
                peer.public_key = kv->second;
            else if (kv->first == QLatin1String("allowedips"))
                peer.allowed_ips +=
                    (peer.allowed_ips.isEmpty() ? QString() : QStringLiteral(", ")) +
                    range_list(kv->second).join(QStringLiteral(", "));
        }
        peers.append(peer);
    }
    return peers;
}

QByteArray with_peer(const QByteArray& content, const QString& name, const QString& public_key,
                     const QString& allowed_ips, const QString& preshared_key) {
    QString section = QStringLiteral("\n");
    if (!name.isEmpty())
        section += QStringLiteral("# Name = %1\n").arg(name);
    section += QStringLiteral("[Peer]\nPublicKey = %1\n").arg(public_key);
    if (!preshared_key.isEmpty())
        section += QStringLiteral("PresharedKey = %1\n").arg(preshared_key);
    section += QStringLiteral("AllowedIPs = %1\n").arg(allowed_ips);
    QByteArray out = content;
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += '\n';
    return out + section.toUtf8();
}

std::optional<QByteArray> without_peer(const QByteArray& content, const QString& public_key) {
    // Lines are told apart by their text; what is cut out and what stays are
    // the file's own bytes, whatever their encoding.
    QList<QByteArray> bytes = content.split('\n');
    QStringList lines;
    for (const QByteArray& line : std::as_const(bytes))
        lines << QString::fromUtf8(line);
    // The [Peer] header whose section names the key.
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size() && header < 0; ++i) {
        if (!is_peer_header(lines[i]))
            continue;
        for (qsizetype j = i + 1; j < lines.size() && !is_header(lines[j]); ++j) {
            const auto kv = key_value(lines[j]);
            if (kv && kv->first == QLatin1String("publickey") && kv->second == public_key) {
                header = i;
                break;
            }
        }
    }
    if (header < 0)
        return std::nullopt;
    // From the comments right above the header ...
    qsizetype begin = header;
    while (begin > 0 && is_comment(lines[begin - 1]))
        --begin;
    // A name given across blank lines goes with its peer: left behind, it
    // would name the next one.
    if (const PeerName name = peer_name(lines, header); name.line >= 0 && name.line < begin)
        begin = name.line;
    // ... to the next section, whose own comments and the blank lines before
    // them stay.
    qsizetype end = header + 1;
    while (end < lines.size() && !is_header(lines[end]))
        ++end;
    if (end < lines.size()) {
        while (end > header + 1 && is_comment(lines[end - 1]))
            --end;
    }
    while (end > header + 1 && is_blank(lines[end - 1]) && end < lines.size())
        --end;
    // The section at the end of the file takes its last line end and the blank
    // line before it along; one in the middle, the blank line before it.
    if (begin > 0 && is_blank(lines[begin - 1]))
        --begin;
    if (end == lines.size()) {
        // Everything before it, with its last line end.
        return begin == 0 ? QByteArray() : bytes.mid(0, begin).join('\n') + '\n';
    }
    bytes.erase(bytes.begin() + begin, bytes.begin() + end);
    return bytes.join('\n');
}

QString line_value_problem(const QString& value) {
    for (const QChar c : value) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return QCoreApplication::translate(
                "WireguardConfigFile", "Zeilenumbrüche und Steuerzeichen sind nicht erlaubt");
    }
    return {};
}

QString client_config(const QString& private_key, const QString& address, const QString& dns,
                      const QString& server_public_key, const QString& preshared_key,
                      const QString& endpoint, const QString& allowed_ips) {
    QString out =
        QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = %2\n").arg(private_key, address);
    if (!dns.trimmed().isEmpty())
        out += QStringLiteral("DNS = %1\n").arg(dns.trimmed());
    out += QStringLiteral("\n[Peer]\nPublicKey = %1\n").arg(server_public_key);
    if (!preshared_key.isEmpty())
        out += QStringLiteral("PresharedKey = %1\n").arg(preshared_key);
    out += QStringLiteral("Endpoint = %1\nAllowedIPs = %2\n").arg(endpoint.trimmed(), allowed_ips);
    return out;
}

} // namespace wg_config
