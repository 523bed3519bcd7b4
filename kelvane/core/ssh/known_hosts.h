#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// OpenSSH's known_hosts format, read by OpenSSH's rules: markers
// (@cert-authority, @revoked), hashed names (|1|salt|hash), "[host]:port",
// comma lists of patterns with * and ? and ! negation, comments, blank lines,
// CRLF line ends and tabs between fields. Pure functions over the file's
// bytes; lines OpenSSH would skip (bad key, unknown marker) are skipped.
namespace known_hosts {

enum class Marker { None, CertAuthority, Revoked };

struct Entry {
    Marker marker = Marker::None;
    QByteArray hosts;    // the host field as written (patterns or one hash)
    QByteArray key_type; // e.g. "ssh-ed25519"
    QByteArray key_blob; // the decoded public key
    int line = 0;        // 1-based line number
};

// All well-formed entries of a file.
std::vector<Entry> parse(const QByteArray& content);

// The name a host goes by: "host", or "[host]:port" off port 22; lower case
// like OpenSSH's own lookups.
QString host_name(const QString& host, int port);

// Whether an entry's host field names `name` (as host_name() gives it). A
// matching negated pattern excludes the whole line.
bool hosts_match(const QByteArray& hosts, const QString& name);

struct Verdict {
    enum Kind {
        Known,     // the offered key is listed for the host
        Changed,   // another key of the offered type is listed: refuse
        Revoked,   // the offered key is marked @revoked: refuse
        OtherType, // only keys of other types are listed: refuse
        Unknown,   // nothing is listed for the host: ask the user
    };
    Kind kind = Unknown;
    QStringList known_types; // key types listed for the host
    int line = 0;            // the deciding line, where there is one
};

// What known_hosts says about `key_blob` (of `key_type`) offered by the host.
Verdict check(const QByteArray& content, const QString& name, const QByteArray& key_type,
              const QByteArray& key_blob);

// The host key types listed for the host, in file order, without repeats.
QStringList known_types(const QByteArray& content, const QString& name);

// Host key algorithms to offer in the key exchange: those that verify a key
// type already listed for the host first, so that a server that has such a
// key uses it, then the others.
QByteArray preferred_algorithms(const QStringList& known_types);

// Appends `line` as a new entry at the end of the file at `path`, keeping
// what is there and never gluing the entry onto a last line without line
// end; creates the file (0600) and its folder (0700) when missing.
bool append(const QString& path, const QByteArray& line, QString* error);

} // namespace known_hosts
