/*
 * Checks how the server dialog presents itself and what it accepts with no ssh-agent, with an
 * agent holding keys, and with a stored record. A test agent is started when first needed and then
 * shared, and the application's agent manager is a single instance for the whole process. After
 * the agent changes, the manager therefore has to be refreshed before a dialog is built, or the
 * dialog's own refresh called. Warnings are recorded by a handler and cleared before each test.
 */
#include "core/ssh/ssh_agent.h"
#include "support/ssh_test_server.h"
#include "support/test_env.h"
#include "ui/message_box.h"
#include "ui/servers/server_dialog.h"
#include "ui/servers/server_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

// Searches child widgets at every depth and includes hidden ones, so contains() tells that a label
// exists, not that it can be seen.
QStringList labels(const QDialog& dialog) {
    QStringList out;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        out << label->text();
    return out;
}

} // namespace

class TestServerDialog : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    SshTestAgent m_agent;
    QList<message_box::Shown> m_boxes;
    QString m_key1, m_key2;

    // Brings the agent to hold exactly these keys, whatever an earlier test left in it.
    void agent_with(const QStringList& keys) {
        QString error;
        // Starts the agent only if none is running, for the first time or again after a test has
        // stopped it.
        if (!m_agent.pid())
            QVERIFY2(m_agent.start(&error), qPrintable(error));
        // Keys from an earlier test would otherwise add to the count, for example "(2 Keys)" where
        // one was asked for.
        QVERIFY(m_agent.remove_all());
        for (const QString& k : keys)
            QVERIFY(m_agent.add(k));
        // Comes last, so that the manager sees the final set of keys when a dialog asks it.
        SSHAgentManager::instance().refresh();
    }

private slots:
    void initTestCase() {
        // Two different key types, so that each key's line in the dialog can be told apart by its
        // type as well as its fingerprint.
        m_key1 = make_key(m_home.path(), "k1", "ed25519");
        m_key2 = make_key(m_home.path(), "k2", "ecdsa");
        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return QMessageBox::Ok;
        });
    }

    void init() { m_boxes.clear(); }
    void cleanup() { message_box::set_dialog_handler(nullptr); }

    void withoutAgent() {
        // Stopping the agent is not enough: the manager is refreshed afterwards so that the new
        // dialog sees it gone.
        m_agent.stop();
        SSHAgentManager::instance().refresh();
        ServerDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Server konfigurieren"));
        QCOMPARE(dialog.agent_status_label->text(), QStringLiteral("🔴 SSH-Agent: nicht verfügbar"));
        QVERIFY(!labels(dialog).contains("Verfügbare Keys:"));
        QVERIFY(!dialog.use_agent_check->isChecked());
        QVERIFY(dialog.use_agent_check->isEnabled());
        QVERIFY(dialog.key_path_edit->isEnabled());
        QCOMPARE(dialog.username_edit->text(), QStringLiteral("root"));
        QCOMPARE(dialog.port_spin->value(), 22);
        QCOMPARE(dialog.host_edit->placeholderText(),
                 QStringLiteral("z.B. 192.168.1.100 oder server.example.com"));
        // Name and host are filled in so that their own warnings do not come first and the missing
        // way to log in is what remains.
        dialog.name_edit->setText("n");
        dialog.host_edit->setText("h");
        dialog._save();
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Fehler"));
        QCOMPARE(m_boxes[0].text,
                 QStringLiteral("Bitte SSH-Agent aktivieren oder einen SSH-Key angeben."));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void agentWithTwoKeysAndRefresh() {
        agent_with({m_key1, m_key2});
        ServerDialog dialog;
        QCOMPARE(dialog.agent_status_label->text(), QStringLiteral("🟢 SSH-Agent: verfügbar"));
        QVERIFY(labels(dialog).contains("(2 Keys)"));
        QVERIFY(dialog.use_agent_check->isChecked());
        // The lines are built from the manager's own list, with k1 at index 0 and k2 at index 1 as
        // they were added. Each shows the first 30 characters of the fingerprint.
        const QList<KeyInfo> keys = SSHAgentManager::instance().get_key_info();
        QVERIFY(
            labels(dialog).contains("  • ssh-ed25519: " + keys[0].fingerprint.left(30) + "..."));
        QVERIFY(labels(dialog).contains("  • ecdsa-sha2-nistp256: " + keys[1].fingerprint.left(30) +
                                        "..."));

        // After a refresh the status line carries the number of keys itself, which it did not when
        // the dialog opened.
        dialog._refresh_agent();
        QCOMPARE(dialog.agent_status_label->text(),
                 QStringLiteral("🟢 SSH-Agent: verfügbar (2 Keys)"));
        QVERIFY(labels(dialog).contains("(2 Keys)"));

        // The agent disappears while the dialog is open. The box becomes disabled but stays
        // ticked, so the choice is kept.
        m_agent.stop();
        dialog._refresh_agent();
        QCOMPARE(dialog.agent_status_label->text(),
                 QStringLiteral("🔴 SSH-Agent: nicht verfügbar (0 Keys)"));
        QVERIFY(!dialog.use_agent_check->isEnabled());
        QVERIFY(dialog.use_agent_check->isChecked());
        dialog.name_edit->setText("n");
        dialog.host_edit->setText("h");
        dialog._save();
        // The ticked box counts as a way to log in although no agent answers now, so saving passes
        // without a key path.
        QVERIFY(m_boxes.isEmpty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.get_config().use_agent);
    }

    void loadsRecord() {
        agent_with({m_key1});
        ServerConfig s;
        s.name = "alt";
        s.host = "h";
        // Above 65535, the highest TCP port. The field must hold it without clamping, or opening
        // the dialog would silently change the record.
        s.port = 70000;
        s.username = "admin";
        // The agent is running with a key, so this shows that the stored choice wins over the
        // default for a new server.
        s.use_agent = false;
        s.jump_host = "admin@bastion:2222";
        ServerDialog dialog(nullptr, s);
        QCOMPARE(dialog.port_spin->value(), 70000);           // shown as stored, with the hint
        QCOMPARE(dialog.jump_host_edit->text(), s.jump_host); // an edit keeps it
        QCOMPARE(dialog.get_config().jump_host, s.jump_host);
        // isHidden() is used because this dialog is never shown: isVisible() would be false for
        // the hint in either case.
        QVERIFY(!dialog.port_hint->isHidden());
        QCOMPARE(dialog.username_edit->text(), QStringLiteral("admin"));
        QVERIFY(!dialog.use_agent_check->isChecked()); // although the agent is there
        QCOMPARE(dialog.passphrase_edit->text(), QString());
        // An empty passphrase field comes back as no value, not as an empty string.
        QCOMPARE(dialog.get_config().key_passphrase, std::nullopt);
    }
};

QTEST_MAIN(TestServerDialog)
#include "test_server_dialog.moc"
