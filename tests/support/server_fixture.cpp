#include "server_fixture.h"

#include "config/config_manager.h"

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

void turn_off_startup_update_check() {
    AppConfig settings;
    settings.check_updates_on_start = false;
    ConfigManager().save_app_config(settings);
}

ServerConfig ServerFixture::server_config(const QString& name, int port) const {
    ServerConfig s;
    s.name = name;
    s.host = server.host();
    s.port = port ? port : server.port();
    s.username = server.login_user();
    s.key_path = key_path;
    s.use_agent = false;
    return s;
}

std::shared_ptr<UpdateManager> offline_updates() {
    return std::make_shared<UpdateManager>(QStringLiteral("https://127.0.0.1:1"), QString(),
                                           QStringList{});
}
