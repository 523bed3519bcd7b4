#pragma once

// What the tests of SSHManager share: a test sshd and ssh-agent on loopback,
// client keys of every kind (all but one authorized), and helpers to trust the
// server and to connect. Each test program derives from QObject and this, and
// calls start_servers(), before_each() and after_each() from initTestCase(),
// init() and cleanup().
#include "core/ssh/ssh_manager.h"
#include "support/close_watch.h"
#include "support/server_fixture.h"
#include "support/ssh_test_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QtTest>

class SshManagerFixture {
protected:
    TestHome m_home;
    SshTestServer m_server;
    SshTestAgent m_agent;
    int m_closes_before = 0;
    QString m_keys; // folder of the client keys (outside ~/.ssh)
    QString m_ed_enc, m_rsa_pem, m_rsa_pem_enc, m_ecdsa, m_ed_agent, m_rsa_agent, m_ecdsa_agent,
        m_stranger;

    int connections_seen() const {
        return m_server.log().count(QStringLiteral("Connection from 127.0.0.1"));
    }

    QString server_key_line(const QString& type = QStringLiteral("ed25519")) const {
        return QString::fromLatin1(m_server.known_hosts_line(type));
    }

    void trust_server() {
        write_file_bytes(SSHManager::known_hosts_path(), server_key_line().toLatin1() + '\n');
    }

    SSHConfig key_config(const QString& key, const std::optional<QString>& passphrase = {}) const {
        return SSHConfig(m_server.host(), m_server.port(), m_server.login_user(), key, passphrase,
                         10, AuthMethod::KEY_FILE);
    }

    void load_agent(const QStringList& keys) {
        QVERIFY(m_agent.remove_all());
        for (const QString& key : keys)
            QVERIFY(m_agent.add(key));
        SSHAgentManager::instance().refresh();
    }

    std::shared_ptr<SSHManager> connected(const QString& key = QString()) {
        trust_server();
        auto manager = std::make_shared<SSHManager>(key_config(key.isEmpty() ? m_ecdsa : key));
        const QString error = connect_error(*manager);
        if (!error.isEmpty())
            qWarning("connect failed: %s", qPrintable(error));
        return manager;
    }

    void start_servers() {
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY2(m_agent.start(&error), qPrintable(error));
        m_keys = m_server.dir() + QStringLiteral("/client-keys");
        QDir().mkpath(m_keys);
        m_ed_enc = make_key(m_keys, "ed_enc", "ed25519", 0, "richtig geheim");
        m_rsa_pem = make_key(m_keys, "rsa_pem", "rsa", 3072, {}, true);
        m_rsa_pem_enc = make_key(m_keys, "rsa_pem_enc", "rsa", 2048, "richtig geheim", true);
        m_ecdsa = make_key(m_keys, "ecdsa", "ecdsa");
        m_ed_agent = make_key(m_keys, "ed_agent", "ed25519");
        m_rsa_agent = make_key(m_keys, "rsa_agent", "rsa", 3072);
        m_ecdsa_agent = make_key(m_keys, "ecdsa_agent", "ecdsa");
        m_stranger = make_key(m_keys, "stranger", "ed25519"); // never authorized
        for (const QString& key :
             {m_ed_enc, m_rsa_pem, m_rsa_pem_enc, m_ecdsa, m_ed_agent, m_rsa_agent, m_ecdsa_agent})
            m_server.authorize_key(key + ".pub");
        m_server.install_tool("sudo", "#!/bin/sh\nexec \"$@\"\n");
        QVERIFY(read_file_bytes(m_rsa_pem).startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    }

    void before_each() {
        QDir(m_home.ssh_dir()).removeRecursively();
        load_agent({});
        m_closes_before = close_watch::closes_of_closed_descriptors();
    }

    // However a connection ended, each of its descriptors was closed once.
    void after_each() {
        m_server.print_log_if_failed();
        const int twice = close_watch::closes_of_closed_descriptors() - m_closes_before;
        QVERIFY2(twice == 0,
                 qPrintable(QStringLiteral("%1 descriptor(s) closed twice").arg(twice)));
    }
};
