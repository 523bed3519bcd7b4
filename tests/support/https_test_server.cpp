/*
 * Makes throwaway certificates with the openssl tool and runs a Python HTTPS server as a child
 * process. After the start, the two sides share files in a temporary folder: this class writes
 * routes.json and the body files, and reads requests.log. start() clears the routes, so route()
 * has to be called after it.
 */
#include "https_test_server.h"

#include "test_env.h"

#include <QFile>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// *error is touched only on failure and names the openssl subcommand, which is the first argument.
bool openssl(const QStringList& args, QString* error) {
    const ProcessOutput out = run_process(QStringLiteral("openssl"), args);
    if (out.exit_code != 0)
        *error =
            QStringLiteral("openssl %1: %2").arg(args.first(), QString::fromLocal8Bit(out.err));
    return out.exit_code == 0;
}

} // namespace

HttpsTestServer::HttpsTestServer(bool signed_by_ca) : m_signed(signed_by_ca) {}

// This body runs before the members are destroyed, so the server is gone before its temporary
// folder is deleted.
HttpsTestServer::~HttpsTestServer() {
    if (m_process) {
        kill_process_tree(m_process->pid());
        m_process->wait(3000);
    }
}

bool HttpsTestServer::start(QString* error) {
    const QString d = m_dir.path();
    QFile ext(d + QStringLiteral("/ext.cnf"));
    ext.open(QIODevice::WriteOnly);
    ext.write("subjectAltName=IP:127.0.0.1\n");
    ext.close();
    // The order matters: authority first, then the server's key and request, then the signing that
    // uses both. The first failure skips the rest. ca.pem is made in either mode, so a client that
    // trusts only ca_file() accepts the signed certificate and rejects the self-signed one.
    const bool ok =
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj",
                 "/CN=Kelvane Test CA"},
                error) &&
        openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"},
                error) &&
        (m_signed
             ? openssl({"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
                        d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2",
                        "-extfile", d + "/ext.cnf"},
                       error)
             : openssl({"x509", "-req", "-in", d + "/server.csr", "-signkey", d + "/server.key",
                        "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/ext.cnf"},
                       error));
    if (!ok)
        return false;
    // Done before the launch so that routes.json exists when the server is given its path.
    clear_routes();
    // Another process can take the port between the moment it is found free and the moment the
    // server binds it, so each of the five attempts picks a new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = free_loopback_port();
        m_process = std::make_unique<ChildProcess>();
        if (!m_process->start(QStringLiteral("python3"),
                              {QStringLiteral(KELVANE_TEST_SUPPORT_DIR "/https_server.py"),
                               QString::number(m_port), d + "/server.pem", d + "/server.key",
                               d + "/routes.json", d + "/requests.log"},
                              error, QProcessEnvironment::systemEnvironment(),
                              ChildProcess::Output::Pipe, ChildProcess::Output::Inherit))
            return false;
        // The server's standard output is piped for this one line, with up to 10 s to wait for it.
        // Anything else counts as a failed attempt, and the child is killed before the next.
        if (m_process->read_output_line(10000).startsWith("ready"))
            return true;
        kill_process_tree(m_process->pid());
        m_process->wait(2000);
    }
    *error = QStringLiteral("the HTTPS test server did not start");
    return false;
}

void HttpsTestServer::route(const QString& path, int status, const QByteArray& body,
                            const QJsonObject& headers, double delay_seconds) {
    // A file of its own keeps the body's bytes exact, which a JSON string could not do for binary
    // data. The counter only grows, so a new answer for the same path goes to body-2 and leaves
    // body-1 as it was.
    const QString body_file = m_dir.path() + QStringLiteral("/body-%1").arg(++m_bodies);
    QFile f(body_file);
    f.open(QIODevice::WriteOnly);
    f.write(body);
    f.close();
    m_routes[path] = QJsonObject{{"status", status},
                                 {"body_file", body_file},
                                 {"headers", headers},
                                 {"delay", delay_seconds}};
    // The whole table is written again each time; a path given twice keeps only its latest answer.
    QFile routes(m_dir.path() + QStringLiteral("/routes.json"));
    routes.open(QIODevice::WriteOnly | QIODevice::Truncate);
    routes.write(QJsonDocument(m_routes).toJson());
}

// Also removes the request log, so requests() starts from an empty list again. The server process
// and its port stay as they are.
void HttpsTestServer::clear_routes() {
    m_routes = QJsonObject();
    QFile routes(m_dir.path() + QStringLiteral("/routes.json"));
    routes.open(QIODevice::WriteOnly | QIODevice::Truncate);
    routes.write("{}");
    QFile::remove(m_dir.path() + QStringLiteral("/requests.log"));
}

QList<QJsonObject> HttpsTestServer::requests() const {
    QList<QJsonObject> out;
    QFile log(m_dir.path() + QStringLiteral("/requests.log"));
    if (!log.open(QIODevice::ReadOnly))
        return out;
    // The log holds one JSON object per line; the empty piece after the last newline is skipped.
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    }
    return out;
}
