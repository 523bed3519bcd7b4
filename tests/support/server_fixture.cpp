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

    server.trust_host_key();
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

QString connect_error(SSHManager& manager) {
    try {
        return manager.connect() ? QString() : QStringLiteral("<returned false>");
    } catch (const ConnectionError& e) {
        return e.message();
    }
}
