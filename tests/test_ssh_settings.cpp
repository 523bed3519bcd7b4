// SSHConfig's defaults and the names of the login methods.
#include "core/ssh/ssh_settings.h"
#include "support/test_env.h"

#include <QtTest>

class TestSshSettings : public QObject {
    Q_OBJECT

private:
    // As a member it is built before any test slot runs; the expected default key path is put
    // together from its path.
    TestHome m_home;

private slots:
    void configDefaults() {
        const SSHConfig defaults(QStringLiteral("example.org"));
        QCOMPARE(defaults.port, 22);
        QCOMPARE(defaults.username, QStringLiteral("root"));
        QCOMPARE(defaults.key_path, std::optional<QString>(m_home.path() + "/.ssh/id_rsa"));
        QCOMPARE(defaults.key_passphrase, std::nullopt);
        QCOMPARE(defaults.timeout, 30);
        QVERIFY(defaults.auth_method == AuthMethod::AUTO);
        QVERIFY(defaults.use_agent);
        // A null QString passed for the key path counts as given: key_path then holds an empty
        // string, neither nullopt nor the default path.
        const SSHConfig empty(QStringLiteral("h"), 22, QStringLiteral("u"), QString());
        QCOMPARE(empty.key_path, std::optional<QString>(QString()));
        QCOMPARE(auth_method_value(AuthMethod::KEY_FILE), QStringLiteral("key_file"));
        QVERIFY(auth_method_from_value("agent") == AuthMethod::AGENT);
        // The lookup is case sensitive: "agent" is known, "AGENT" gives an empty optional.
        QVERIFY(!auth_method_from_value("AGENT"));
    }
};

QTEST_GUILESS_MAIN(TestSshSettings)
#include "test_ssh_settings.moc"
