#include "server_fixture.h"

#include <QDir>
#include <QFile>

ServerFixture::ServerFixture() {
    QString error;
    if (!server.start(&error))
        qFatal("test SSH server: %s", qPrintable(error));
    tools = std::make_unique<FakeTools>(server);
    key_path = make_key(server.dir(), QStringLiteral("client_key"), QStringLiteral("ed25519"));
    server.authorize_key(key_path + QStringLiteral(".pub"));

    QFile pub(server.host_key_pub(QStringLiteral("ed25519")));
    if (!pub.open(QIODevice::ReadOnly))
        qFatal("no host key");
    const QList<QByteArray> parts = pub.readAll().trimmed().split(' ');
    QDir().mkpath(home.ssh_dir());
    QFile known(SSHManager::known_hosts_path());
    if (!known.open(QIODevice::WriteOnly))
        qFatal("cannot write known_hosts");
    known.write(QStringLiteral("[%1]:%2 ").arg(server.host()).arg(server.port()).toLatin1() +
                parts.value(0) + ' ' + parts.value(1) + '\n');
}

SSHConfig ServerFixture::config() const {
    return SSHConfig(server.host(), server.port(), server.login_user(), key_path, std::nullopt, 10,
                     AuthMethod::KEY_FILE);
}

std::shared_ptr<SSHManager> ServerFixture::connect() const {
    auto manager = std::make_shared<SSHManager>(config());
    manager->connect();
    return manager;
}
