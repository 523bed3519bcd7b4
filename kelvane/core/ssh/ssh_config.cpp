/*
 * Turns an OpenSSH client configuration into a flat list of split lines and answers questions
 * about one alias from it. read_file appends a file's lines and calls itself for each included
 * file, leaving marker lines around it so that resolve can restore the block state there. aliases
 * and resolve work on that list alone and open no file; resolve passes over it once, so its order
 * decides which value wins. expand_identity_file is a separate later step, because it needs the
 * finished host. Trouble met while reading goes into the notes, and reading goes on.
 */
#include "core/ssh/ssh_config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <glob.h>
#include <unistd.h>

namespace {

constexpr int MAX_INCLUDE_DEPTH = 16; // as ssh
// Marker keywords that read_file puts before and after the lines of an included file. resolve
// treats them as push and pop of its state, so they have to come in balanced pairs.
const QString INCLUDE_START = QStringLiteral("<include>");
const QString INCLUDE_END = QStringLiteral("</include>");

bool is_blank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// ssh's argument splitting: blanks separate, "..." and '...' group, a
// backslash escapes a quote, a backslash or (outside quotes) a blank, and a
// "#" that starts an argument ends the line. False for an open quote.
bool split_args(const QString& text, QStringList* out) {
    int i = 0;
    const int n = static_cast<int>(text.size());
    while (i < n) {
        if (is_blank(text[i])) {
            ++i;
            continue;
        }
        // Tested only where an argument starts: in "a#b" the sign is an ordinary character.
        if (text[i] == QLatin1Char('#'))
            break;
        QString arg;
        // Null outside quotes, else the character that opened the group. The other kind of quote
        // is then taken literally, so "it's" in double quotes gives it's.
        QChar quote;
        for (; i < n; ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\\') && i + 1 < n &&
                (text[i + 1] == QLatin1Char('\'') || text[i + 1] == QLatin1Char('"') ||
                 text[i + 1] == QLatin1Char('\\') ||
                 (quote.isNull() && text[i + 1] == QLatin1Char(' ')))) {
                arg += text[++i];
            } else if (quote.isNull() && is_blank(c)) {
                break;
            } else if (quote.isNull() && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
                quote = c;
            } else if (!quote.isNull() && c == quote) {
                // The closing quote ends the group, not the argument: "a b"c gives the single
                // argument a bc.
                quote = QChar();
            } else {
                arg += c;
            }
        }
        if (!quote.isNull())
            return false;
        // May be empty: a bare "" counts as an argument.
        out->append(arg);
    }
    return true;
}

QStringList glob_paths(const QString& pattern) {
    QStringList found;
    // Zeroed so that globfree can run after a failed glob too. A pattern without a match is such a
    // failure and gives an empty list, so an Include of a missing file adds neither lines nor a
    // note.
    glob_t result{};
    if (::glob(QFile::encodeName(pattern).constData(), 0, nullptr, &result) == 0) {
        for (size_t i = 0; i < result.gl_pathc; ++i)
            found << QFile::decodeName(result.gl_pathv[i]); // sorted, as ssh reads them
    }
    ::globfree(&result);
    return found;
}

// Appends the lines of one file to config, with each included file's lines at the place of its
// Include. The Match state is local to the call: an included file starts outside a Match block,
// and one it opens does not reach back into the including file.
void read_file(const QString& path, const QString& home, int depth, SshConfigFile* config) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        config->notes << QCoreApplication::translate("SshConfig",
                                                     "%1 kann nicht gelesen werden: %2")
                             .arg(path, file.errorString());
        return;
    }
    bool in_match = false;
    int number = 0;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        ++number;
        QString line = QString::fromUtf8(raw);
        // Also removes the \r that splitting at \n leaves on each line of a CRLF file; it would
        // otherwise end up in the last argument.
        while (!line.isEmpty() && (line.back().isSpace() || line.back() == QLatin1Char('\f')))
            line.chop(1);
        int i = 0;
        while (i < line.size() && is_blank(line[i]))
            ++i;
        if (i == line.size() || line[i] == QLatin1Char('#'))
            continue;
        // The keyword ends at a blank or "="; one "=" may stand between it
        // and its arguments, with blanks around.
        const int start = i;
        // "Port 22", "Port=22" and "Port = 22" all give the keyword port and the argument 22. In
        // the last, the scan stops at the blank, steps over the "=", and split_args drops the
        // blank before 22.
        while (i < line.size() && !is_blank(line[i]) && line[i] != QLatin1Char('='))
            ++i;
        const QString keyword = line.mid(start, i - start).toLower();
        while (i < line.size() && is_blank(line[i]))
            ++i;
        if (i < line.size() && line[i] == QLatin1Char('='))
            ++i;
        QStringList args;
        // Lines without an argument stop here, so resolve may take args.first() of a stored
        // keyword line unchecked. As this comes before the Match test, an unreadable line inside a
        // Match block is noted as well.
        if (!split_args(line.mid(i), &args) || args.isEmpty()) {
            config->notes << QCoreApplication::translate("SshConfig",
                                                         "%1, Zeile %2: nicht lesbar, übergangen")
                                 .arg(path)
                                 .arg(number);
            continue;
        }
        if (keyword == QLatin1String("match")) {
            in_match = true;
            config->notes << QCoreApplication::translate("SshConfig",
                                                         "%1, Zeile %2: Match-Block übersprungen")
                                 .arg(path)
                                 .arg(number);
        } else if (keyword == QLatin1String("host")) {
            // Only another Host line ends a Match block, apart from the end of the file.
            in_match = false;
        } else if (in_match) {
            continue;
        }
        if (keyword == QLatin1String("include")) {
            // The first file has depth 0, so files down to depth 16 are read. This also ends a
            // cycle: a file whose one Include names itself is read 17 times and then noted.
            if (depth + 1 > MAX_INCLUDE_DEPTH) {
                config->notes << QCoreApplication::translate(
                                     "SshConfig", "%1, Zeile %2: Include zu tief verschachtelt")
                                     .arg(path)
                                     .arg(number);
                continue;
            }
            for (QString pattern : args) {
                if (pattern.startsWith(QLatin1String("~/")))
                    pattern = home + pattern.mid(1);
                else if (!QDir::isAbsolutePath(pattern))
                    pattern = home + QStringLiteral("/.ssh/") + pattern;
                for (const QString& included : glob_paths(pattern)) {
                    // Both markers carry the place of the Include line. The closing one follows
                    // even if the included file could not be opened, since read_file then just
                    // returns with a note.
                    config->lines.append({path, number, INCLUDE_START, {included}});
                    read_file(included, home, depth + 1, config);
                    config->lines.append({path, number, INCLUDE_END, {}});
                }
            }
            continue;
        }
        // in_match is true here only for the Match line itself. It is stored so that resolve sees
        // where the preceding Host block ends.
        config->lines.append({path, number, in_match ? QStringLiteral("match") : keyword, args});
    }
}

// A single pattern: * any run, ? one character, the rest literally.
bool pattern_matches(const QString& pattern, const QString& name) {
    // Not QRegularExpression::wildcardToRegularExpression: that also knows
    // [...], which ssh takes literally.
    QString literal;
    // Characters are translated one by one, so "web?.*" becomes web.\..* with the dot escaped.
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            literal += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            literal += QLatin1Char('.');
        else
            literal += QRegularExpression::escape(QString(c));
    }
    // The anchors demand that the whole name fits: "web" does not match web1. The group keeps the
    // pattern together between them.
    return QRegularExpression(QStringLiteral("\\A(?:") + literal + QStringLiteral(")\\z"),
                              QRegularExpression::DotMatchesEverythingOption)
        .match(name)
        .hasMatch();
}

} // namespace

namespace ssh_config {

SshConfigFile read(const QString& path, const QString& home) {
    SshConfigFile config;
    read_file(path, home, 0, &config);
    return config;
}

bool host_matches(const QStringList& patterns, const QString& name) {
    bool matched = false;
    for (const QString& raw : patterns) {
        const bool negated = raw.startsWith(QLatin1Char('!'));
        const QString pattern = negated ? raw.mid(1) : raw;
        if (!pattern_matches(pattern, name))
            continue;
        // A matching negation decides at once, wherever it stands in the list. With "*" and
        // "!db?", web1 matches and db1 does not; "!db?" alone matches nothing, since only a plain
        // pattern sets matched.
        if (negated)
            return false;
        matched = true;
    }
    return matched;
}

QStringList aliases(const SshConfigFile& config) {
    QStringList out;
    for (const SshConfigFile::Line& line : config.lines) {
        if (line.keyword != QLatin1String("host"))
            continue;
        for (const QString& arg : line.args) {
            // The include markers play no part here: a Host line in an included file is listed
            // even if the Include stands in a block for some other host.
            if (arg.startsWith(QLatin1Char('!')) || arg.contains(QLatin1Char('*')) ||
                arg.contains(QLatin1Char('?')) || out.contains(arg))
                continue;
            out << arg;
        }
    }
    return out;
}

SshConfigHost resolve(const SshConfigFile& config, const QString& alias,
                      const QString& local_user) {
    SshConfigHost host;
    host.alias = alias;
    // Optional, so that "not set yet" differs from any value read; the first value in an active
    // block fills it and later ones are passed over.
    std::optional<QString> hostname, user, port, jump;
    bool proxy_command = false;
    bool active = true;       // lines before the first Host apply to every host
    bool never_match = false; // inside an Include of a block that does not apply
    // One entry per open include, so nested includes unwind in reverse order.
    QList<std::pair<bool, bool>> saved;
    for (const SshConfigFile::Line& line : config.lines) {
        const QString& key = line.keyword;
        if (key == INCLUDE_START) {
            saved.append({active, never_match});
            // If the Include stands in a block that does not apply, no Host line of the included
            // file may switch lines on again. If it applies, active stays true and the file's
            // lines before its first Host count for the alias.
            never_match = never_match || !active;
            continue;
        }
        if (key == INCLUDE_END) {
            // A Host line in the included file has no effect past its end; the block around the
            // Include continues as before.
            std::tie(active, never_match) = saved.takeLast();
            continue;
        }
        if (key == QLatin1String("host")) {
            active = !never_match && host_matches(line.args, alias);
            continue;
        }
        if (key == QLatin1String("match")) {
            // A Match block counts as not applying; the next Host line sets active anew.
            active = false;
            continue;
        }
        if (!active)
            continue;
        const QString& value = line.args.first();
        if (key == QLatin1String("hostname") && !hostname)
            hostname = value;
        else if (key == QLatin1String("user") && !user)
            user = value;
        else if (key == QLatin1String("port") && !port)
            port = value;
        else if (key == QLatin1String("identityfile"))
            host.identity_files << value;
        else if (key == QLatin1String("proxyjump") && !jump && !proxy_command)
            jump = value;
        else if (key == QLatin1String("proxycommand") && !jump)
            proxy_command = true; // the first of the two wins in ssh
    }
    QString name = hostname.value_or(QStringLiteral("%h"));
    // "%%" is parked as \x01 so that its second "%" is not read as the start of "%h": "%%h" ends
    // as "%h", while "%h.lan" for the alias web ends as web.lan.
    name.replace(QLatin1String("%%"), QStringLiteral("\x01"));
    name.replace(QLatin1String("%h"), alias);
    name.replace(QLatin1Char('\x01'), QLatin1Char('%'));
    // ssh lowers the case of the name it connects to, except (as measured
    // with OpenSSH 9.2) a name that still holds a "%".
    host.hostname = name.contains(QLatin1Char('%')) ? name : name.toLower();
    host.user = user.value_or(local_user);
    bool number = false;
    // Port 2222 gives 2222, no Port line gives 22, and a word that is not a number leaves number
    // false and gives 0.
    const int p = port ? port->toInt(&number) : 22;
    host.port = (port && !number) ? 0 : p; // 0: not a port ssh would take
    // "ProxyJump none" leaves the result empty, yet as the first value it has already kept later
    // ProxyJump lines out of jump.
    if (jump && jump->compare(QLatin1String("none"), Qt::CaseInsensitive) != 0)
        host.proxy_jump = *jump;
    return host;
}

QString expand_identity_file(const QString& value, const SshConfigHost& host, const QString& home,
                             const QString& local_user) {
    QString text = value;
    // Only the user's own home is filled in; a form such as "~other/key" stays as written.
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        text = home + text.mid(1);
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // A "%" at the very end has no token after it and is copied. Text put in for a token is
        // not scanned again, so "%%d" gives "%d".
        if (text[i] != QLatin1Char('%') || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const QChar token = text[++i];
        switch (token.unicode()) {
        case '%': out += QLatin1Char('%'); break;
        case 'd': out += home; break;
        case 'u': out += local_user; break;
        case 'h': out += host.hostname; break;
        case 'p': out += QString::number(host.port); break;
        case 'r': out += host.user; break;
        case 'n': out += host.alias; break;
        case 'l': {
            // One byte is held back from the zeroed buffer, so the name ends in a zero even if it
            // fills the rest. Only the part before the first dot is used: box.lan gives box.
            char name[256] = {};
            ::gethostname(name, sizeof name - 1);
            out += QString::fromLocal8Bit(name).section(QLatin1Char('.'), 0, 0);
            break;
        }
        default: out += QLatin1Char('%') + token; break;
        }
    }
    return out;
}

} // namespace ssh_config
