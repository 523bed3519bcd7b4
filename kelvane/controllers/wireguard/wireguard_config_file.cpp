#include "controllers/wireguard/wireguard_config_file.h"

#include "controllers/wireguard/wireguard_addresses.h"

#include <QCoreApplication>
#include <QPair>
#include <QRegularExpression>

#include <algorithm>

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

// A line of a switched-off section: to the rules of the sections in use it
// is neither a comment nor a setting, and it ends a section as a header does.
bool is_marked(const QString& line) {
    return line.startsWith(QLatin1String(wg_config::DISABLED_MARK));
}
constexpr qsizetype MARK_SIZE = sizeof wg_config::DISABLED_MARK - 1;

bool is_header(const QString& line) { return line.trimmed().startsWith(QLatin1Char('[')); }
bool ends_section(const QString& line) { return is_header(line) || is_marked(line); }
bool is_comment(const QString& line) {
    return line.trimmed().startsWith(QLatin1Char('#')) && !is_marked(line);
}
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
    while (end < lines.size() && !ends_section(lines[end]))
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

// The end of the section whose header is `lines[header]`: the next header
// or switched-off line, or the end.
qsizetype section_end(const QStringList& lines, qsizetype header) {
    qsizetype end = header + 1;
    while (end < lines.size() && !ends_section(lines[end]))
        ++end;
    return end;
}

// The [Peer] header whose section names `public_key`, or -1.
qsizetype peer_header(const QStringList& lines, const QString& public_key) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!is_peer_header(lines[i]))
            continue;
        const qsizetype end = section_end(lines, i);
        for (qsizetype j = i + 1; j < end; ++j) {
            const auto kv = key_value(lines[j]);
            if (kv && kv->first == QLatin1String("publickey") && kv->second == public_key)
                return i;
        }
    }
    return -1;
}

// The lines that belong to the peer of `lines[header]` (from `begin` to
// before `end`), as a switched-off section holds them: the comments right
// above the header and the line that names it, the section, and neither the
// blank lines after it nor what the next section's rules give to that one.
struct Block {
    qsizetype begin = 0;
    qsizetype end = 0;
};

qsizetype block_begin(const QStringList& lines, qsizetype header) {
    qsizetype begin = header;
    while (begin > 0 && is_comment(lines[begin - 1]))
        --begin;
    if (const PeerName name = peer_name(lines, header); name.line >= 0 && name.line < begin)
        begin = name.line;
    return begin;
}

Block peer_block(const QStringList& lines, qsizetype header) {
    const qsizetype stop = section_end(lines, header);
    qsizetype end = stop;
    if (stop < lines.size()) {
        while (end > header + 1 && is_comment(lines[end - 1]))
            --end;
    }
    while (end > header + 1 && is_blank(lines[end - 1]))
        --end;
    // Never a line that the next peer's rules count as its own (a name
    // given across blank lines): which of two sections switched off one
    // after the other owns a line does not depend on their order.
    if (stop < lines.size() && is_header(lines[stop])) {
        end = std::max(header + 1, std::min(end, block_begin(lines, stop)));
        while (end > header + 1 && is_blank(lines[end - 1]))
            --end;
    }
    return {block_begin(lines, header), end};
}

// "# Expires = 2027-03-31"
std::optional<QString> expires_setting(const QString& line) {
    static const QRegularExpression expires_line(
        QStringLiteral("^\\s*#\\s*Expires\\s*=\\s*(.*?)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = expires_line.match(line);
    return m.hasMatch() ? std::optional(m.captured(1)) : std::nullopt;
}

// The date of an "Expires" line: only the form written here, YYYY-MM-DD.
QDate expires_date(const QString& text) {
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return iso.match(text).hasMatch() ? QDate::fromString(text, Qt::ISODate) : QDate();
}

// The line of `block` that gives the expiry date, or -1.
qsizetype expires_line(const QStringList& lines, const Block& block) {
    for (qsizetype i = block.begin; i < block.end; ++i) {
        if (expires_setting(lines[i]))
            return i;
    }
    return -1;
}

// A file's lines: its bytes, and the same lines as text to tell them apart.
struct FileLines {
    QList<QByteArray> bytes;
    QStringList text;
};

FileLines file_lines(const QByteArray& content) {
    FileLines lines;
    lines.bytes = content.split('\n');
    for (const QByteArray& line : std::as_const(lines.bytes))
        lines.text << QString::fromUtf8(line);
    return lines;
}

// Where a peer's section is: `view` holds the lines its rules are read on
// (the file's own, or a switched-off stretch of the file with the marks
// taken off), starting at line `offset` of the file.
struct Located {
    QStringList view;
    qsizetype offset = 0;
    qsizetype header = -1;
    bool disabled = false;
};

// The stretches of consecutive switched-off lines, [first, last), with their
// text unmarked.
struct MarkedRun {
    qsizetype first = 0;
    QStringList unmarked;
};

QList<MarkedRun> marked_runs(const QStringList& lines) {
    QList<MarkedRun> runs;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!is_marked(lines[i]))
            continue;
        MarkedRun run{i, {}};
        for (; i < lines.size() && is_marked(lines[i]); ++i)
            run.unmarked << lines[i].mid(MARK_SIZE);
        runs << run;
    }
    return runs;
}

std::optional<Located> locate_disabled(const QStringList& lines, const QString& public_key) {
    for (const MarkedRun& run : marked_runs(lines)) {
        if (const qsizetype header = peer_header(run.unmarked, public_key); header >= 0)
            return Located{run.unmarked, run.first, header, true};
    }
    return std::nullopt;
}

// The peer in use of that key, else the one switched off.
std::optional<Located> locate(const QStringList& lines, const QString& public_key) {
    if (const qsizetype header = peer_header(lines, public_key); header >= 0)
        return Located{lines, 0, header, false};
    return locate_disabled(lines, public_key);
}

wg_config::FilePeer read_peer(const QStringList& lines, qsizetype header, bool disabled) {
    wg_config::FilePeer peer{QString(), peer_name(lines, header).name, QString(), disabled, {}};
    const qsizetype end = section_end(lines, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const auto kv = key_value(lines[i]);
        if (!kv)
            continue;
        if (kv->first == QLatin1String("publickey"))
            peer.public_key = kv->second;
        else if (kv->first == QLatin1String("allowedips"))
            peer.allowed_ips += (peer.allowed_ips.isEmpty() ? QString() : QStringLiteral(", ")) +
                                wg_config::range_list(kv->second).join(QStringLiteral(", "));
    }
    if (const qsizetype line = expires_line(lines, peer_block(lines, header)); line >= 0)
        peer.expires = expires_date(*expires_setting(lines[line]));
    return peer;
}

// The line end of a line of the file: "\r" for CRLF, else none.
QByteArray line_end_of(const QByteArray& line) {
    return line.endsWith('\r') ? QByteArray("\r") : QByteArray();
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
    const QList<MarkedRun> runs = marked_runs(lines);
    qsizetype next_run = 0;
    for (qsizetype h = 0; h < lines.size(); ++h) {
        if (next_run < runs.size() && runs[next_run].first == h) {
            // A switched-off stretch, where it stands among the others.
            const MarkedRun& run = runs[next_run++];
            for (qsizetype r = 0; r < run.unmarked.size(); ++r) {
                if (is_peer_header(run.unmarked[r]))
                    peers.append(read_peer(run.unmarked, r, true));
            }
            h += run.unmarked.size() - 1;
        } else if (is_peer_header(lines[h])) {
            peers.append(read_peer(lines, h, false));
        }
    }
    return peers;
}

QList<FilePeer> expired_peers(const QList<FilePeer>& peers, const QDate& today) {
    QList<FilePeer> expired;
    for (const FilePeer& peer : peers) {
        if (!peer.disabled && peer.expires.isValid() && peer.expires <= today)
            expired.append(peer);
    }
    return expired;
}

std::optional<PeerSettings> peer_settings(const QString& content, const QString& public_key) {
    const std::optional<Located> found = locate(content.split(QLatin1Char('\n')), public_key);
    if (!found)
        return std::nullopt;
    PeerSettings settings;
    QStringList allowed;
    const qsizetype end = section_end(found->view, found->header);
    for (qsizetype i = found->header + 1; i < end; ++i) {
        const auto kv = key_value(found->view[i]);
        if (!kv)
            continue;
        if (kv->first == QLatin1String("allowedips"))
            allowed << range_list(kv->second);
        else if (kv->first == QLatin1String("presharedkey"))
            settings.preshared_key = kv->second;
        else if (kv->first == QLatin1String("endpoint"))
            settings.endpoint = kv->second;
        else if (kv->first == QLatin1String("persistentkeepalive"))
            settings.persistent_keepalive =
                kv->second.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0
                    ? 0
                    : kv->second.toInt();
    }
    settings.allowed_ips = allowed.join(QStringLiteral(", "));
    return settings;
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
    const qsizetype header = peer_header(lines, public_key);
    if (header < 0) {
        // A switched-off section goes with the blank line before it.
        const std::optional<Located> off = locate(lines, public_key);
        if (!off)
            return std::nullopt;
        const Block block = peer_block(off->view, off->header);
        qsizetype begin = off->offset + block.begin;
        if (begin > 0 && is_blank(lines[begin - 1]))
            --begin;
        bytes.erase(bytes.begin() + begin, bytes.begin() + off->offset + block.end);
        return bytes.join('\n');
    }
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
    qsizetype end = section_end(lines, header);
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

std::optional<QByteArray> with_peer_disabled(const QByteArray& content, const QString& public_key) {
    FileLines lines = file_lines(content);
    const qsizetype header = peer_header(lines.text, public_key);
    if (header < 0)
        return std::nullopt;
    const Block block = peer_block(lines.text, header);
    for (qsizetype i = block.begin; i < block.end; ++i)
        lines.bytes[i].prepend(DISABLED_MARK);
    return lines.bytes.join('\n');
}

std::optional<QByteArray> with_peer_enabled(const QByteArray& content, const QString& public_key) {
    FileLines lines = file_lines(content);
    const std::optional<Located> found = locate_disabled(lines.text, public_key);
    if (!found)
        return std::nullopt;
    const Block block = peer_block(found->view, found->header);
    for (qsizetype i = found->offset + block.begin; i < found->offset + block.end; ++i)
        lines.bytes[i].remove(0, MARK_SIZE);
    return lines.bytes.join('\n');
}

std::optional<QByteArray> with_peer_expiry(const QByteArray& content, const QString& public_key,
                                           const std::optional<QDate>& expires) {
    if (expires && (!expires->isValid() || expires->year() < 1 || expires->year() > 9999))
        return std::nullopt;
    FileLines lines = file_lines(content);
    const std::optional<Located> found = locate(lines.text, public_key);
    if (!found)
        return std::nullopt;
    const Block block = peer_block(found->view, found->header);
    const QByteArray mark = found->disabled ? QByteArray(DISABLED_MARK) : QByteArray();
    const QByteArray text =
        expires ? "# Expires = " + expires->toString(Qt::ISODate).toLatin1() : QByteArray();
    if (const qsizetype line = expires_line(found->view, block); line >= 0) {
        const qsizetype at = found->offset + line;
        if (expires)
            lines.bytes[at] = mark + text + line_end_of(lines.bytes[at]);
        else
            lines.bytes.removeAt(at);
        return lines.bytes.join('\n');
    }
    if (!expires)
        return content;
    // Below the name, so that the two stay together; else right above the
    // header, where it names nothing (it has the form of a setting).
    const PeerName name = peer_name(found->view, found->header);
    const qsizetype at =
        found->offset +
        (name.line >= block.begin && name.line < block.end ? name.line + 1 : found->header);
    const QByteArray& neighbour = lines.bytes[at == found->offset + found->header ? at : at - 1];
    lines.bytes.insert(at, mark + text + line_end_of(neighbour));
    return lines.bytes.join('\n');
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
