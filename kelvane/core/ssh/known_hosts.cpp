/*
 * Reads known_hosts content, judges a server's key against it and adds lines to the file. parse
 * turns the text into entries; check and known_types walk through them and let hosts_match pick
 * those for a server, whose name must have the form that host_name builds. These work on bytes
 * already in memory; append alone touches the disk, and runs one call at a time within the
 * process. preferred_algorithms turns a list of known key types into an order of signature
 * algorithms.
 */
#include "core/ssh/known_hosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QSaveFile>

#include <mutex>

namespace known_hosts {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits off the next field: skips blanks, then takes up to the next blank.
QByteArrayView next_field(QByteArrayView& rest) {
    qsizetype i = 0;
    while (i < rest.size() && is_blank(rest[i]))
        ++i;
    qsizetype end = i;
    while (end < rest.size() && !is_blank(rest[end]))
        ++end;
    // Both views point into the caller's buffer, which must outlive them. At the end of the line
    // the field is empty and stays so on further calls; parse relies on that to notice missing
    // fields.
    const QByteArrayView field = rest.sliced(i, end - i);
    rest = rest.sliced(end);
    return field;
}

// The key type named inside a public key blob (its first SSH string).
QByteArrayView blob_type(const QByteArray& blob) {
    if (blob.size() < 4)
        return {};
    const auto* p = reinterpret_cast<const unsigned char*>(blob.constData());
    // The length is four bytes, highest first: 0, 0, 0, 11 announces the eleven characters of
    // "ssh-ed25519".
    const quint32 length =
        (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    // Compared with the size less 4, because adding 4 to a huge length could wrap around and let
    // it pass.
    if (length > quint32(blob.size() - 4))
        return {};
    return QByteArrayView(blob).sliced(4, length);
}

// OpenSSH's wildcard match: * any run of characters, ? any one character;
// the name is already in lower case, the pattern is compared case-blind.
bool wildcard_match(QByteArrayView pattern, QByteArrayView name) {
    // star is the last '*' seen and resume the place in the name where its run ends at present.
    // Going back to the last star is enough, since an earlier one gains nothing by taking more.
    qsizetype p = 0, n = 0, star = -1, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' ||
                    QChar::toLower(uchar(pattern[p])) == QChar::toLower(uchar(name[n])))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            // The star swallows one more character and the rest is tried again: for "*.lan"
            // against "a.b.lan" the first dot fits, 'b' does not, and the search goes on until the
            // star covers "a.b".
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool hashed_match(QByteArrayView field, const QByteArray& name) {
    // |1|base64(salt)|base64(HMAC-SHA1(salt, name))
    const QList<QByteArray> parts = field.toByteArray().split('|');
    // The leading '|' makes the first of the four parts empty.
    if (parts.size() != 4 || !parts[0].isEmpty() || parts[1] != "1")
        return false;
    const auto salt =
        QByteArray::fromBase64Encoding(parts[2], QByteArray::AbortOnBase64DecodingErrors);
    const auto hash =
        QByteArray::fromBase64Encoding(parts[3], QByteArray::AbortOnBase64DecodingErrors);
    // An HMAC-SHA1 is 20 bytes long, and the salt is held to the same length.
    if (!salt || !hash || salt.decoded.size() != 20 || hash.decoded.size() != 20)
        return false;
    // The salt is the HMAC's key and the name its message, so the name has to equal the hashed one
    // byte for byte, including case and any "[host]:port" form; wildcards play no part.
    return QMessageAuthenticationCode::hash(name, salt.decoded, QCryptographicHash::Sha1) ==
           hash.decoded;
}

const QByteArray CERT_AUTHORITY = "@cert-authority";
const QByteArray REVOKED = "@revoked";

} // namespace

std::vector<Entry> parse(const QByteArray& content) {
    std::vector<Entry> entries;
    int number = 0;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        // A last line without a newline still counts; start then lands past the end and stops the
        // loop.
        if (end < 0)
            end = content.size();
        QByteArrayView line = QByteArrayView(content).sliced(start, end - start);
        start = end + 1;
        // Counted before anything is skipped, so that Entry::line is the line's number in the
        // file, from 1, comments and blank lines included.
        ++number;
        // Left in place, the '\r' of a CRLF file would stick to a key that ends the line and fail
        // the strict base64 decoding.
        if (line.endsWith('\r'))
            line.chop(1);
        QByteArrayView rest = line;
        QByteArrayView field = next_field(rest);
        if (field.isEmpty() || field.startsWith('#'))
            continue;

        Entry entry;
        entry.line = number;
        if (field.startsWith('@')) {
            if (field == CERT_AUTHORITY)
                entry.marker = Marker::CertAuthority;
            else if (field == REVOKED)
                entry.marker = Marker::Revoked;
            else
                continue; // a marker OpenSSH does not know: the line is skipped
            // A marker pushes the host list to the second field.
            field = next_field(rest);
        }
        entry.hosts = field.toByteArray();
        entry.key_type = next_field(rest).toByteArray();
        const QByteArrayView key = next_field(rest);
        if (entry.hosts.isEmpty() || entry.key_type.isEmpty() || key.isEmpty())
            continue;
        auto blob = QByteArray::fromBase64Encoding(key.toByteArray(),
                                                   QByteArray::AbortOnBase64DecodingErrors);
        // A key that is not base64, or whose blob names another type, is no
        // key: OpenSSH skips such a line, and so do we.
        if (!blob || blob.decoded.isEmpty() || blob_type(blob.decoded) != entry.key_type)
            continue;
        entry.key_blob = std::move(blob.decoded);
        entries.push_back(std::move(entry));
    }
    return entries;
}

QString host_name(const QString& host, int port) {
    const QString lower = host.toLower();
    if (port == 22)
        return lower;
    // "Example.org" with port 2222 becomes "[example.org]:2222", so an entry for the bare name
    // does not cover other ports.
    return QStringLiteral("[%1]:%2").arg(lower).arg(port);
}

bool hosts_match(const QByteArray& hosts, const QString& name) {
    const QByteArray wanted = name.toUtf8();
    // A hashed field holds a single name, so it is matched whole and not split at commas.
    if (hosts.startsWith("|1|"))
        return hashed_match(hosts, wanted);
    bool positive = false;
    for (QByteArrayView pattern : hosts.split(',')) {
        const bool negated = pattern.startsWith('!');
        if (negated)
            pattern = pattern.sliced(1);
        if (!wildcard_match(pattern, wanted))
            continue;
        // The order of the patterns does not matter: "*.lan,!db.lan" refuses "db.lan" although the
        // first pattern has already matched.
        if (negated)
            return false; // a matching negation excludes the whole line
        positive = true;
    }
    return positive;
}

Verdict check(const QByteArray& content, const QString& name, const QByteArray& key_type,
              const QByteArray& key_blob) {
    Verdict verdict;
    int changed_line = 0;
    // The scan goes on after a match, since a later @revoked line with the same key must still
    // win. After that a known key beats a changed one, and a changed one beats another type.
    for (const Entry& entry : parse(content)) {
        if (entry.marker == Marker::CertAuthority || !hosts_match(entry.hosts, name))
            continue;
        if (entry.marker == Marker::Revoked) {
            if (entry.key_blob == key_blob) {
                verdict.kind = Verdict::Revoked;
                verdict.line = entry.line;
                return verdict; // nothing else can make a revoked key good
            }
            // A different revoked key says nothing about this one, and its type does not count as
            // known.
            continue;
        }
        const QString type = QString::fromLatin1(entry.key_type);
        if (!verdict.known_types.contains(type))
            verdict.known_types.append(type);
        if (entry.key_type != key_type)
            continue;
        if (entry.key_blob == key_blob) {
            if (verdict.kind != Verdict::Known) {
                verdict.kind = Verdict::Known;
                verdict.line = entry.line;
            }
        } else if (changed_line == 0) {
            // Only remembered for now: a host may have several keys of one type, and a later line
            // may hold the offered one.
            changed_line = entry.line;
        }
    }
    if (verdict.kind == Verdict::Known)
        return verdict;
    if (changed_line != 0) {
        verdict.kind = Verdict::Changed;
        verdict.line = changed_line;
    } else if (!verdict.known_types.isEmpty()) {
        verdict.kind = Verdict::OtherType;
    }
    return verdict;
}

QStringList known_types(const QByteArray& content, const QString& name) {
    QStringList types;
    for (const Entry& entry : parse(content)) {
        if (entry.marker != Marker::None || !hosts_match(entry.hosts, name))
            continue;
        const QString type = QString::fromLatin1(entry.key_type);
        if (!types.contains(type))
            types.append(type);
    }
    return types;
}

QByteArray preferred_algorithms(const QStringList& known_types) {
    // key type in known_hosts -> the signature algorithms that prove it
    static const std::pair<const char*, QList<QByteArray>> table[] = {
        {"ssh-ed25519", {"ssh-ed25519"}},
        {"ecdsa-sha2-nistp521", {"ecdsa-sha2-nistp521"}},
        {"ecdsa-sha2-nistp384", {"ecdsa-sha2-nistp384"}},
        {"ecdsa-sha2-nistp256", {"ecdsa-sha2-nistp256"}},
        {"ssh-rsa", {"rsa-sha2-512", "rsa-sha2-256"}},
    };
    // Both lists keep the table's order, and unknown types move back without being dropped. With
    // only "ssh-rsa" known, the two rsa-sha2 names come first and "ssh-ed25519" follows.
    QList<QByteArray> first, later;
    for (const auto& [type, algorithms] : table)
        (known_types.contains(QLatin1String(type)) ? first : later) += algorithms;
    return (first + later).join(',');
}

bool append(const QString& path, const QByteArray& line, QString* error) {
    // Connects run on many threads, and each may accept a key at the same
    // moment; every append reads the whole file and renames a new one over
    // it, so two at once would each drop the other's line.
    static std::mutex appending;
    std::lock_guard lock(appending);
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    if (!QFileInfo::exists(dir)) {
        // mkpath makes the folders above with default rights; only the last one is created by
        // mkdir, open to its owner alone.
        QDir parent = QFileInfo(dir).absoluteDir();
        if (!parent.mkpath(QStringLiteral(".")) ||
            !parent.mkdir(QFileInfo(dir).fileName(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            *error = QStringLiteral("Ordner %1 konnte nicht angelegt werden").arg(dir);
            return false;
        }
    }

    QByteArray content;
    const bool existed = info.exists();
    if (existed) {
        QFile current(path);
        if (!current.open(QIODevice::ReadOnly)) {
            *error = current.errorString();
            return false;
        }
        content = current.readAll();
        // readAll also returns what it got before an error; writing that back would cut off the
        // remaining entries.
        if (current.error() != QFileDevice::NoError) {
            *error = current.errorString();
            return false;
        }
    }
    // Otherwise the new entry would be glued to an unfinished last line and both would be lost.
    if (!content.isEmpty() && !content.endsWith('\n'))
        content.append('\n');
    content.append(line);
    content.append('\n');

    // The data goes to a temporary file that replaces the old one in commit(), so a failure before
    // that leaves the existing entries untouched.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        return false;
    }
    if (!existed)
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (out.write(content) != content.size()) {
        *error = out.errorString();
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace known_hosts
