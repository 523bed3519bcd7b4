// Key passphrases in a real secret store: a GNOME Keyring in a private D-Bus
// session (support/with-keyring starts both). What is stored is checked with
// secret-tool, another client of the same store.
#include "core/secrets/secret_store.h"
#include "core/ssh/connect_runner.h"
#include "support/server_fixture.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/servers/passphrase_dialog.h"
#include "ui/servers/server_panel.h"
#include "ui/servers/server_tree.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QtTest>

namespace {

const QString PASSPHRASE = QStringLiteral("Schlüssel-Passphrase 42");

// What another client of the secret store finds for a server; null for nothing.
QString stored_for(const QString& server) {
    const ProcessOutput out =
        run_process(QStringLiteral("secret-tool"),
                    {QStringLiteral("lookup"), QStringLiteral("server"), SecretStore::service(),
                     QStringLiteral("user"), QStringLiteral("ssh-key-passphrase/") + server});
    return out.exit_code == 0 ? QString::fromUtf8(out.out) : QString();
}

} // namespace

class TestKeyring : public QObject {
    Q_OBJECT

private:
    ServerFixture m_fixture;
    QString m_key; // has PASSPHRASE
    QList<message_box::Shown> m_boxes;
    // Answers each passphrase question in turn: the passphrase, or a null
    // string for "Abbrechen"; '+' in front ticks "Im Schlüsselbund speichern".
    QStringList m_answers;
    QList<PassphraseRequest> m_questions;
    std::unique_ptr<MainWindow> m_window;

    ServerConfig server(const QString& name) const {
        ServerConfig s;
        s.name = name;
        s.host = m_fixture.server.host();
        s.port = m_fixture.server.port();
        s.username = m_fixture.server.login_user();
        s.key_path = m_key;
        s.use_agent = false;
        return s;
    }

    bool connected(const QString& name) const {
        auto connection = m_window->connection_pool.get_connection(name);
        return connection && connection->is_connected();
    }

    // Every file Kelvane may write lies under the test HOME.
    QStringList files_holding(const QString& text) const {
        QStringList found;
        QDirIterator it(m_fixture.home.path(), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (read_file_bytes(path).contains(text.toUtf8()))
                found << path;
        }
        return found;
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsSet("KELVANE_NO_KEYRING"))
            KELVANE_SKIP_OR_FAIL_IN_CI(qEnvironmentVariable("KELVANE_NO_KEYRING"));
        m_key = make_key(m_fixture.server.dir(), QStringLiteral("locked"),
                         QStringLiteral("ed25519"), 0, PASSPHRASE);
        m_fixture.server.authorize_key(m_key + QStringLiteral(".pub"));
        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return QMessageBox::Yes;
        });
        message_box::set_dialog_handler([this](QDialog& dialog) {
            auto* prompt = qobject_cast<PassphraseDialog*>(&dialog);
            if (!prompt || m_answers.isEmpty())
                return int(QDialog::Rejected);
            QString answer = m_answers.takeFirst();
            if (answer.isNull())
                return int(QDialog::Rejected);
            if (answer.startsWith(QLatin1Char('+'))) {
                prompt->save_check->setChecked(true);
                answer = answer.mid(1);
            }
            PassphraseRequest seen;
            seen.attempt = m_questions.size() + 1;
            seen.wrong = prompt->hint_label->isVisibleTo(prompt);
            m_questions.append(seen);
            prompt->passphrase_edit->setText(answer);
            return int(QDialog::Accepted);
        });
    }

    void init() {
        m_boxes.clear();
        m_answers.clear();
        m_questions.clear();
        QDir(m_fixture.home.path() + "/.config").removeRecursively();
        m_fixture.server.trust_host_key();
        turn_off_startup_update_check();
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
    }

    void cleanup() {
        m_window.reset();
        m_fixture.server.print_log_if_failed();
    }

    void secretStoreRoundTrip() {
        SecretStore store;
        QString error = "pending";
        store.write("web", PASSPHRASE, [&](const QString& e) { error = e; });
        QTRY_COMPARE(error, QString());
        QCOMPARE(stored_for("web"), PASSPHRASE);

        std::optional<QString> read;
        bool done = false;
        store.read("web", [&](std::optional<QString> p, const QString&) {
            read = p;
            done = true;
        });
        QTRY_VERIFY(done);
        QCOMPARE(read, std::optional(PASSPHRASE));

        error = "pending";
        store.rename("web", "web-neu", [&](const QString& e) { error = e; });
        QTRY_COMPARE(error, QString());
        QCOMPARE(stored_for("web"), QString());
        QCOMPARE(stored_for("web-neu"), PASSPHRASE);

        for (int round = 0; round < 2; ++round) { // the second finds nothing to remove
            error = "pending";
            store.remove("web-neu", [&](const QString& e) { error = e; });
            QTRY_COMPARE(error, QString());
            QCOMPARE(stored_for("web-neu"), QString());
        }
        done = false;
        store.read("web-neu", [&](std::optional<QString> p, const QString& e) {
            read = p;
            error = e;
            done = true;
        });
        QTRY_VERIFY(done);
        QCOMPARE(read, std::nullopt);
        QCOMPARE(error, QString()); // none stored is no error
    }

    // A store that goes away (its window closed) while the keyring still
    // works for it: the work ends without calling anyone back.
    void storeGoneWhileWorking() {
        bool called = false;
        for (int i = 0; i < 5; ++i) {
            auto store = std::make_unique<SecretStore>();
            store->write("gone", PASSPHRASE, [&](const QString&) { called = true; });
            store->read("gone", [&](std::optional<QString>, const QString&) { called = true; });
            store.reset();
            QTest::qWait(i * 20);
        }
        QTRY_COMPARE(stored_for("gone"), PASSPHRASE);
        QTest::qWait(200);
        QVERIFY(!called);
        SecretStore().remove("gone", [](const QString&) {});
    }

    // Asked from the pane (wrong once, then saved), the passphrase is in the
    // keyring and nowhere else; after a restart auto_connect opens the key
    // with it without a question; removing the server removes it.
    void passphraseFromKeyringAfterRestart() {
        m_window->server_panel->add_server(server("db"));
        m_window->server_panel->server_list->setCurrentItem(
            m_window->server_panel->server_list->topLevelItem(0));
        m_answers = {"falsch", "+" + PASSPHRASE};
        m_window->server_panel->_toggle_connection();
        QTRY_VERIFY_WITH_TIMEOUT(connected("db"), 15000);
        QCOMPARE(m_questions.size(), 2);
        QVERIFY(!m_questions[0].wrong);
        QVERIFY(m_questions[1].wrong);
        QTRY_COMPARE(stored_for("db"), PASSPHRASE);
        QCOMPARE(files_holding(PASSPHRASE), QStringList());

        AppConfig settings;
        settings.auto_connect = true;
        settings.check_updates_on_start = false;
        m_window->config_manager->save_app_config(settings);
        m_window.reset();
        m_questions.clear();
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
        QTRY_VERIFY_WITH_TIMEOUT(connected("db"), 15000);
        QCOMPARE(m_questions.size(), 0);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.value(0).text));

        m_window->server_panel->server_list->setCurrentItem(
            m_window->server_panel->server_list->topLevelItem(0));
        m_window->server_panel->_remove_selected_server();
        QTRY_COMPARE(stored_for("db"), QString());
    }

    // "Alle verbinden" asks as well; cancelling ends that connect with a
    // clear message, and an unticked box stores nothing.
    void cancelAndUnticked() {
        m_window->server_panel->add_server(server("a"));
        m_answers = {QString()};
        m_window->server_panel->connect_all();
        QTRY_VERIFY(!m_window->server_panel->connect_all_running());
        QVERIFY(!connected("a"));
        QVERIFY2(m_window->status_text().contains("Passphrase-Eingabe für SSH-Key " + m_key +
                                                  " abgebrochen"),
                 qPrintable(m_window->status_text()));

        m_answers = {PASSPHRASE};
        m_window->server_panel->connect_all();
        QTRY_VERIFY(!m_window->server_panel->connect_all_running());
        QVERIFY(connected("a"));
        QTest::qWait(300); // a write would have been started by now
        QCOMPARE(stored_for("a"), QString());
    }
};

QTEST_MAIN(TestKeyring)
#include "test_keyring.moc"
