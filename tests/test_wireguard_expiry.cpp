// Peers switched off and on through the WireGuard view, and expired peers
// switched off by themselves when the view lists them, on the WireGuard
// test host (real wireguard-go, wg and wg-quick, logged in as a sudo user).
#include "controllers/wireguard/wireguard_controller.h"
#include "controllers/wireguard/wireguard_peers.h"
#include "support/wireguard_host.h"
#include "ui/message_box.h"
#include "ui/styles.h"
#include "ui/wireguard/peer_dialog.h"
#include "ui/wireguard/wireguard_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QString INTERFACE = QStringLiteral("kvx0");

} // namespace

class TestWireguardExpiry : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    WireguardTestHost m_host;
    std::shared_ptr<SSHManager> m_ssh;
    std::unique_ptr<WireguardPanel> m_panel;
    QList<message_box::Shown> m_boxes;
    QString m_expired;  // its date was yesterday
    QString m_tomorrow; // its date is tomorrow
    QString m_today;    // ends today, no name
    QByteArray m_file;

    QByteArray server_file() {
        return m_host.run_as_root("cat /etc/wireguard/" + INTERFACE + ".conf").out;
    }
    QStringList server_peers() {
        QStringList keys =
            QString::fromLatin1(m_host.run_as_root("wg show " + INTERFACE + " peers").out)
                .split('\n', Qt::SkipEmptyParts);
        keys.sort();
        return keys;
    }
    void list() {
        m_panel->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->loading(), 15000);
        for (int r = 0; r < m_panel->interface_table->rowCount(); ++r) {
            if (m_panel->interface_table->item(r, 0)->text() == INTERFACE)
                m_panel->interface_table->selectRow(r);
        }
    }
    QTreeWidgetItem* row_of(const QString& key) {
        for (int i = 0; i < m_panel->peer_tree->topLevelItemCount(); ++i) {
            if (m_panel->peer_tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == key)
                return m_panel->peer_tree->topLevelItem(i);
        }
        return nullptr;
    }
    // The peer's row selected, and its menu's action of that text.
    QAction* menu_action(const QString& key, const QString& text, std::unique_ptr<QMenu>& menu) {
        QTreeWidgetItem* row = row_of(key);
        if (!row)
            return nullptr;
        menu = m_panel->_peer_menu_at(m_panel->peer_tree->visualItemRect(row).center());
        for (QAction* action : menu ? menu->actions() : QList<QAction*>()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }

private slots:
    void initTestCase() {
        QString error;
        if (!m_host.start(&error))
            KELVANE_SKIP_OR_FAIL_IN_CI("WireGuard test host unavailable: " + error);
        m_ssh = m_host.connect(QString::fromLatin1(WireguardTestHost::TEST_USER));
        QVERIFY(m_ssh->is_connected());
        WireguardController wg(m_ssh);
        const QString private_key = wg.generate_keypair().first;
        m_expired = wg.generate_keypair().second;
        m_tomorrow = wg.generate_keypair().second;
        m_today = wg.generate_keypair().second;
        const QDate today = QDate::currentDate();
        QByteArray file = ("[Interface]\r\nPrivateKey = " + private_key +
                           "\r\nAddress = 10.67.0.1/24\r\nListenPort = 51940\r\n")
                              .toUtf8();
        file = wg_config::with_peer(file, "Gast", m_expired, "10.67.0.2/32",
                                    wg.generate_preshared_key());
        file = wg_config::with_peer(file, "Praktikant", m_tomorrow, "10.67.0.3/32");
        file = wg_config::with_peer(file, "", m_today, "10.67.0.4/32");
        file = wg_config::with_peer_expiry(file, m_expired, today.addDays(-1)).value();
        file = wg_config::with_peer_expiry(file, m_tomorrow, today.addDays(1)).value();
        m_file = wg_config::with_peer_expiry(file, m_today, today).value();
        QVERIFY(wg.write_config_file(INTERFACE, m_file).success);
        const CommandResult up = wg.start_tunnel(INTERFACE);
        QVERIFY2(up.success, qPrintable(up.stderr));

        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return QMessageBox::Yes;
        });
        m_panel = std::make_unique<WireguardPanel>();
        m_panel->set_connection(m_ssh);
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->loading(), 15000);
    }

    void cleanupTestCase() {
        m_panel.reset();
        if (m_ssh)
            WireguardController(m_ssh).stop_tunnel(INTERFACE);
    }

    void cleanup() { m_host.server().print_log_if_failed(); }

    // Without the setting, expired peers are only flagged: the one of
    // yesterday and the one of today, not the one of tomorrow.
    void expiredPeersAreFlagged() {
        list();
        QCOMPARE(m_panel->peer_tree->topLevelItemCount(), 3);
        QVERIFY(row_of(m_expired)->text(0).endsWith("Gast ⚠ abgelaufen"));
        QVERIFY(row_of(m_today)->text(0).endsWith("⚠ abgelaufen"));
        QVERIFY(!row_of(m_tomorrow)->text(0).contains("abgelaufen"));
        QCOMPARE(server_file(), m_file);
    }

    // Switched off from the peer's menu, asked first: off the interface,
    // shown greyed from the file; on again from its menu, the file is the
    // one before.
    void switchedOffAndOnFromTheMenu() {
        list();
        std::unique_ptr<QMenu> menu;
        QAction* off = menu_action(m_tomorrow, "Peer deaktivieren", menu);
        QVERIFY(off && off->isEnabled());
        QCOMPARE(m_panel->switch_peer_btn->text(), "Peer deaktivieren");
        m_boxes.clear();
        off->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->loading(), 20000);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, "Peer deaktivieren");
        QVERIFY(!server_peers().contains(m_tomorrow));
        QTreeWidgetItem* row = row_of(m_tomorrow);
        QVERIFY(row);
        QVERIFY(row->text(0).endsWith("Praktikant (deaktiviert)"));
        QCOMPARE(row->foreground(0).color(), QColor("#7f8c8d"));
        QCOMPARE(m_panel->peer_tree->topLevelItem(2), row); // below those in use
        // With KELVANE_SCREENSHOT_DIR set (under Xvfb): the list as a user sees it.
        if (const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            for (int i = 0; i < 2; ++i)
                m_panel->peer_tree->topLevelItem(i)->setExpanded(false);
            m_panel->peer_tree->setCurrentItem(row->child(1));
            m_panel->setStyleSheet(get_stylesheet() + get_stylesheet_additions());
            m_panel->resize(1000, 760);
            m_panel->show();
            QTest::qWait(300);
            m_panel->grab().save(dir + "/wireguard-disabled-peers.png");
            m_panel->hide();
        }

        QAction* on = menu_action(m_tomorrow, "Peer aktivieren", menu);
        QVERIFY(on && on->isEnabled());
        QCOMPARE(m_panel->switch_peer_btn->text(), "Peer aktivieren");
        m_boxes.clear();
        on->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->loading(), 20000);
        QVERIFY(m_boxes.isEmpty()); // nothing to ask
        QVERIFY(server_peers().contains(m_tomorrow));
        QCOMPARE(server_file(), m_file);
    }

    // The expiry date changed from the peer's menu: that line only.
    void expiryChangedFromTheMenu() {
        list();
        message_box::set_dialog_handler([](QDialog& dialog) {
            auto* expiry = qobject_cast<ExpiryDialog*>(&dialog);
            if (!expiry)
                return int(QDialog::Rejected);
            expiry->expiry->date_edit->setDate(QDate(2031, 5, 6));
            return int(QDialog::Accepted);
        });
        std::unique_ptr<QMenu> menu;
        QAction* change = menu_action(m_tomorrow, "Ablaufdatum ändern…", menu);
        QVERIFY(change);
        change->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->loading(), 20000);
        message_box::set_dialog_handler({});
        const QByteArray expected = QByteArray(m_file).replace(
            "# Expires = " + QDate::currentDate().addDays(1).toString(Qt::ISODate).toLatin1(),
            "# Expires = 2031-05-06");
        QCOMPARE(server_file(), expected);
        WireguardController wg(m_ssh);
        QCOMPARE(
            set_peer_expiry_everywhere(wg, INTERFACE, m_tomorrow, QDate::currentDate().addDays(1)),
            QString());
        QCOMPARE(server_file(), m_file);
    }

    // A peer added with an expiry date has it in the file below its name,
    // and comes off the file again with it.
    void addedWithAnExpiryDate() {
        WireguardController wg(m_ssh);
        NewPeer peer;
        peer.name = "Besuch";
        peer.allowed_ips = "10.67.0.9/32";
        peer.endpoint = "vpn.example.org:51940";
        peer.expires = QDate(2027, 3, 31);
        const AddedPeer added = add_peer_everywhere(wg, INTERFACE, peer);
        QVERIFY2(added.error.isEmpty(), qPrintable(added.error));
        const QByteArray file = server_file();
        QVERIFY(file.startsWith(m_file));
        QVERIFY(file.contains("\n# Name = Besuch\n# Expires = 2027-03-31\n[Peer]\nPublicKey = " +
                              added.public_key.toLatin1() + "\n"));
        QCOMPARE(remove_peer_everywhere(wg, INTERFACE, added.public_key), QString());
        QCOMPARE(server_file(), m_file);
    }

    // The running interface refusing the peer (its section holds allowed IPs
    // wg cannot take) leaves the file switched off as it was; removing the
    // peer takes its switched-off lines out.
    void refusedByTheInterfaceUndoesTheFile() {
        WireguardController wg(m_ssh);
        const QString key = wg.generate_keypair().second;
        const QByteArray off =
            wg_config::with_peer_disabled(
                wg_config::with_peer(m_file, "kaputt", key, "10.67.0.300/32"), key)
                .value();
        QVERIFY(wg.write_config_file(INTERFACE, off).success);
        const QString error = enable_peer_everywhere(wg, INTERFACE, key);
        QVERIFY2(error.startsWith("Peer konnte nicht aktiviert werden: "), qPrintable(error));
        QVERIFY2(error.endsWith("\n\nWas schon geändert war, wurde rückgängig gemacht."),
                 qPrintable(error));
        QCOMPARE(server_file(), off);
        QVERIFY(!server_peers().contains(key));
        // Removed while switched off: out of the file with its lines.
        QCOMPARE(remove_peer_everywhere(wg, INTERFACE, key), QString());
        QCOMPARE(server_file(), m_file);
    }

    // With the setting, a listing switches off the expired peers, once,
    // and tells of them; the others stay. wg-quick's restart leaves them off.
    void expiredPeersSwitchedOffByThemselves() {
        QList<QList<ExpiredPeer>> told;
        const QMetaObject::Connection tell = connect(
            m_panel.get(), &WireguardPanel::expired_peers_disabled, this,
            [&](const std::shared_ptr<SSHManager>& connection, const QList<ExpiredPeer>& done) {
                QVERIFY(connection == m_ssh);
                told << done;
            });
        m_panel->auto_disable_expired = true;
        list();
        QTRY_VERIFY_WITH_TIMEOUT(told.size() == 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running() && !m_panel->loading(), 20000);
        m_panel->auto_disable_expired = false;
        const QList<ExpiredPeer> done = told[0];
        QStringList keys;
        for (const ExpiredPeer& peer : done) {
            QCOMPARE(peer.interface, INTERFACE);
            QCOMPARE(peer.error, QString());
            keys << peer.peer.public_key;
        }
        keys.sort();
        QStringList expected{m_expired, m_today};
        expected.sort();
        QCOMPARE(keys, expected);
        QCOMPARE(server_peers(), QStringList{m_tomorrow});
        list();
        QCOMPARE(told.size(), 1);
        disconnect(tell);
        QVERIFY(row_of(m_expired)->text(0).endsWith("Gast (deaktiviert)"));
        QVERIFY(!row_of(m_expired)->text(0).contains("⚠"));

        WireguardController wg(m_ssh);
        QVERIFY(wg.restart_tunnel(INTERFACE).success);
        QCOMPARE(server_peers(), QStringList{m_tomorrow});
        for (const QString& key : {m_expired, m_today})
            QCOMPARE(enable_peer_everywhere(wg, INTERFACE, key), QString());
        QCOMPARE(server_file(), m_file);
        QCOMPARE(server_peers().size(), 3);
    }
};

QTEST_MAIN(TestWireguardExpiry)
#include "test_wireguard_expiry.moc"
