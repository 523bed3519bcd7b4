// Which login method a server's record asks for: the agent, a key file or
// both (AUTO).
#include "config/server_input.h"
#include "support/test_env.h"

#include <QtTest>

class TestServerLoginMethod : public QObject {
    Q_OBJECT

private:
    TestHome m_home;

private slots:
    void authMethodRule_data() {
        QTest::addColumn<bool>("useAgent");
        QTest::addColumn<QString>("keyPath"); // null: absent
        QTest::addColumn<int>("method");
        QTest::newRow("agent, no key") << true << QString() << int(AuthMethod::AGENT);
        // An empty text is not null, so this row does store a key path, yet the result is AGENT:
        // an empty path counts as no key.
        QTest::newRow("agent, empty key") << true << "" << int(AuthMethod::AGENT);
        QTest::newRow("key only") << false << "/k" << int(AuthMethod::KEY_FILE);
        QTest::newRow("both") << true << "/k" << int(AuthMethod::AUTO);
        QTest::newRow("neither") << false << QString() << int(AuthMethod::AUTO);
    }

    void authMethodRule() {
        QFETCH(bool, useAgent);
        QFETCH(QString, keyPath);
        QFETCH(int, method);
        ServerConfig s;
        s.host = "h";
        s.use_agent = useAgent;
        if (!keyPath.isNull())
            s.key_path = keyPath;
        // Set in every row: the passphrase must come through whatever method is chosen, even for
        // the agent alone.
        s.key_passphrase = "p";
        const SSHConfig c = ssh_config_for(s);
        QCOMPARE(int(c.auth_method), method);
        QCOMPARE(c.key_passphrase, std::optional<QString>("p"));
        // An absent path comes back as the default one, even in the AGENT row, so the chosen
        // method cannot be read off the resulting path.
        if (keyPath.isNull())
            QCOMPARE(c.key_path, std::optional<QString>(SSHConfig::default_key_path()));
    }
};

QTEST_GUILESS_MAIN(TestServerLoginMethod)
#include "test_server_login_method.moc"
