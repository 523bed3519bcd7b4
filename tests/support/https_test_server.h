#pragma once

#include "test_env.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real HTTPS server on a free loopback port, with a certificate signed by a
// certificate authority made for this run (ca_file()). signed_by_ca false
// gives a self-signed certificate the authority knows nothing of.
class HttpsTestServer {
public:
    explicit HttpsTestServer(bool signed_by_ca = true);
    ~HttpsTestServer();

    bool start(QString* error);
    QString base_url() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }
    QString ca_file() const { return m_dir.path() + QStringLiteral("/ca.pem"); }
    int port() const { return m_port; }

    // What GET `path` answers.
    void route(const QString& path, int status, const QByteArray& body,
               const QJsonObject& headers = QJsonObject(), double delay_seconds = 0);
    void clear_routes();
    // Requests received so far: {"path": ..., "headers": {...}} each.
    QList<QJsonObject> requests() const;

private:
    bool m_signed;
    QTemporaryDir m_dir;
    std::unique_ptr<ChildProcess> m_process;
    QJsonObject m_routes;
    int m_port = 0;
    int m_bodies = 0;
};
