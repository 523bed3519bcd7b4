/*
 * Puts shell scripts in place of command-line tools on the test SSH server; they record how they
 * were called and play back prepared answers. The scripts and this class meet only in the state
 * folder: respond() writes answer files there, the scripts read them and append to calls.log, and
 * calls() parses that log. Answers can therefore change between calls without installing a tool
 * again.
 */
#include "fake_tools.h"

#include <QDir>
#include <QFile>

namespace {

void write(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(data);
}

} // namespace

FakeTools::FakeTools(SshTestServer& server)
    : m_server(server), m_state(server.dir() + QStringLiteral("/fake-state")) {
    QDir().mkpath(m_state);
    // Open to all accounts, because a script writes calls.log as whichever user runs it.
    QFile::setPermissions(m_state, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                       QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    // This sudo changes no user. It drops a leading -n and marks the call through a variable, so
    // "sudo -n docker ps" is logged as sudo, docker, ps.
    m_server.install_tool(QStringLiteral("sudo"), "#!/bin/sh\n[ \"$1\" = -n ] && shift\nKELVANE_UNDER_SUDO=1 exec \"$@\"\n");
}

// For "docker inspect a/b" the script looks for an answer under "inspect a%b" first, recognised by
// its .exit file, and then under "inspect". Without either it prints nothing and exits with 0.
// Output comes before the delay, the exit code after it.
void FakeTools::install(const QString& tool) {
    const QByteArray script =
        QByteArrayLiteral("#!/bin/sh\n"
                          "state='@STATE@'\n"
                          // The engine's event stream, which the watcher of a
                          // window keeps open: an engine where nothing happens.
                          // It is no call a test asks about.
                          "[ '@TOOL@' = docker ] && [ \"$1\" = events ] && exec sleep 3600\n"
                          "{\n"
                          "  [ \"${KELVANE_UNDER_SUDO:-}\" = 1 ] && printf 'sudo\\n'\n"
                          "  printf '%s\\n' '@TOOL@'\n"
                          "  for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                          "  printf '%s\\n' '--end--'\n"
                          "} >> \"$state/calls.log\"\n"
                          "unset KELVANE_UNDER_SUDO\n"
                          "key1=$(printf '%s' \"$1\" | tr / %)\n"
                          "key2=$(printf '%s %s' \"$1\" \"$2\" | tr / %)\n"
                          "base=\"$state/@TOOL@.$key1\"\n"
                          "[ -f \"$state/@TOOL@.$key2.exit\" ] && base=\"$state/@TOOL@.$key2\"\n"
                          "[ -f \"$base.out\" ] && /bin/cat \"$base.out\"\n"
                          "[ -f \"$base.err\" ] && /bin/cat \"$base.err\" >&2\n"
                          "[ -f \"$base.sleep\" ] && sleep \"$(/bin/cat \"$base.sleep\")\"\n"
                          "[ -f \"$base.exit\" ] && exit \"$(/bin/cat \"$base.exit\")\"\n"
                          "exit 0\n");
    m_server.install_tool(
        tool,
        QByteArray(script).replace("@STATE@", m_state.toUtf8()).replace("@TOOL@", tool.toUtf8()));
}

void FakeTools::respond(const QString& tool, const QString& first_arg, const QByteArray& out,
                        const QByteArray& err, int exit_code, double delay_seconds) {
    // The key may be one argument or two joined by a space. The slash is replaced just as the
    // script does it, since it cannot stand in a file name.
    QString key = first_arg;
    key.replace(QLatin1Char('/'), QLatin1Char('%'));
    const QString base = m_state + QLatin1Char('/') + tool + QLatin1Char('.') + key;
    write(base + QStringLiteral(".out"), out);
    write(base + QStringLiteral(".err"), err);
    write(base + QStringLiteral(".exit"), QByteArray::number(exit_code));
    // A delay left from an earlier answer for the same key would otherwise still apply.
    if (delay_seconds > 0)
        write(base + QStringLiteral(".sleep"), QByteArray::number(delay_seconds));
    else
        QFile::remove(base + QStringLiteral(".sleep"));
}

// Clears answers and recorded calls alike; installed tools then fall back to silent success.
void FakeTools::reset() {
    QDir dir(m_state);
    for (const QString& entry : dir.entryList(QDir::Files))
        dir.remove(entry);
}

QList<QStringList> FakeTools::calls() const {
    QFile log(m_state + QStringLiteral("/calls.log"));
    QList<QStringList> calls;
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    QStringList current;
    // A call is complete at its end marker. The empty piece after the log's last line break stays
    // in current and is dropped.
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (line == "--end--") {
            calls.append(current);
            current.clear();
        } else {
            current.append(QString::fromUtf8(line));
        }
    }
    return calls;
}
