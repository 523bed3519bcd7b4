// Giving a device access end to end, on the WireGuard test host (real
// wireguard-go, wg and wg-quick, logged in as a sudo user): a peer added
// through the view, a second WireGuard interface in a namespace of its own
// set up from nothing but the configuration text Kelvane produced, a
// handshake between the two, and the peer removed again.
#include "controllers/wireguard/wireguard_controller.h"
#include "controllers/wireguard/wireguard_peers.h"
#include "support/docker_host.h"
#include "support/wireguard_host.h"
#include "ui/message_box.h"
#include "ui/styles.h"
#include "ui/wireguard/client_config_dialog.h"
#include "ui/wireguard/peer_dialog.h"
#include "ui/wireguard/qr_code_widget.h"
#include "ui/wireguard/wireguard_panel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QString SERVER_INTERFACE = QStringLiteral("kvp0");
const int SERVER_PORT = 51930;
const QString SERVER_SIDE = QStringLiteral("198.51.100.1"); // the host's end of the link
const QString DEVICE_SIDE = QStringLiteral("198.51.100.2");

ProcessOutput ip(const QStringList& args) { return run_process(QStringLiteral("ip"), args); }

} // namespace

class TestWireguardPeerFlow : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    WireguardTestHost m_host;
    std::shared_ptr<SSHManager> m_ssh;
    std::unique_ptr<WireguardPanel> m_panel;
    QList<message_box::Shown> m_boxes;
    QString m_device_ns;
    QString m_device_if;
    QString m_client_config; // as the result dialog showed it
    QString m_peer_ips;      // given in the add dialog instead of its suggestion
    QString m_client_config_target;
    bool m_select_other_server = false; // once the add dialog is done
    std::shared_ptr<SSHManager> m_other_server;
    QImage m_qr;

    QByteArray server_file() {
        return m_host.run_as_root("cat /etc/wireguard/" + SERVER_INTERFACE + ".conf").out;
    }
    QString server_wg(const QString& what) {
        return QString::fromLatin1(
            m_host.run_as_root("wg show " + SERVER_INTERFACE + " " + what).out);
    }
    // The public keys of the interface's peers, sorted (wireguard-go lists
    // them in no fixed order).
    QStringList server_peers() {
        QStringList keys = server_wg("peers").split('\n', Qt::SkipEmptyParts);
        keys.sort();
        return keys;
    }

    // The device's key in the configuration the result dialog showed.
    QString device_private_key() const {
        return m_client_config.section("PrivateKey = ", 1).section('\n', 0, 0);
    }
    static QString public_key_of(const QString& private_key) {
        return QString::fromLatin1(run_process("wg", {"pubkey"},
                                               QProcessEnvironment::systemEnvironment(), 5000,
                                               private_key.toLatin1() + '\n')
                                       .out)
            .trimmed();
    }

    // With KELVANE_SCREENSHOT_DIR set (under Xvfb), the dialogs as a user
    // sees them, in the window's theme.
    static void shoot(QWidget& dialog, const QString& name) {
        const QString dir = qEnvironmentVariable("KELVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        dialog.setStyleSheet(get_stylesheet() + get_stylesheet_additions());
        dialog.show();
        QTest::qWait(300);
        dialog.grab().save(dir + '/' + name);
        dialog.hide();
    }

    // UDP datagrams of 1300 bytes from the device to the server's tunnel address.
    void send_through_tunnel(int count) {
        const ProcessOutput sent =
            run_process("ip", {"netns", "exec", m_device_ns, "bash", "-c",
                               QStringLiteral("for i in $(seq %1); do head -c 1300 /dev/zero > "
                                              "/dev/udp/10.66.0.1/9; done")
                                   .arg(count)});
        QVERIFY2(sent.exit_code == 0, sent.err.constData());
    }

    void select_server_interface() {
        m_panel->refresh();
        QTRY_VERIFY(!m_panel->loading());
        for (int r = 0; r < m_panel->interface_table->rowCount(); ++r) {
            if (m_panel->interface_table->item(r, 0)->text() == SERVER_INTERFACE)
                m_panel->interface_table->selectRow(r);
        }
        QVERIFY(m_panel->add_peer_btn->isEnabled());
    }

private slots:
    void initTestCase() {
        QString error;
        if (!m_host.start(&error))
            KELVANE_SKIP_OR_FAIL_IN_CI("WireGuard test host unavailable: " + error);
        remove_stale_namespaces("kvdev-"); // of runs killed before they could clean up
        const QString pid = QString::number(QCoreApplication::applicationPid());
        m_device_ns = "kvdev-" + pid;
        m_device_if = "kvd" + pid;
        QVERIFY2(create_netns(m_device_ns, &error), qPrintable(error));
        // A link from the host's namespace to the device's, and nothing else.
        QVERIFY2(m_host.link_device(m_device_ns, "kvl" + pid, SERVER_SIDE, DEVICE_SIDE, &error),
                 qPrintable(error));

        m_ssh = m_host.connect(QString::fromLatin1(WireguardTestHost::TEST_USER));
        QVERIFY(m_ssh->is_connected());
        WireguardController wg(m_ssh);
        const auto [private_key, public_key] = wg.generate_keypair();
        const QString old_peer = wg.generate_keypair().second;
        const QString config = QStringLiteral("# the office tunnel\n[Interface]\nPrivateKey = %1\n"
                                              "Address = 10.66.0.1/24, fd00:66::1/64\n"
                                              "ListenPort = %2\n\n# Name = old laptop\n[Peer]\n"
                                              "PublicKey = %3\nAllowedIPs = 10.66.0.2/32\n")
                                   .arg(private_key)
                                   .arg(SERVER_PORT)
                                   .arg(old_peer);
        Q_UNUSED(public_key);
        // A comment in Latin-1, as an older editor wrote it: every edit keeps
        // its bytes.
        QVERIFY(wg.write_config_file(
                      SERVER_INTERFACE,
                      config.toUtf8().replace("the office tunnel", "das B\xfcro in M\xfcnchen"))
                    .success);
        const CommandResult up = wg.start_tunnel(SERVER_INTERFACE);
        QVERIFY2(up.success, qPrintable(up.stderr));

        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return QMessageBox::Yes;
        });
        message_box::set_dialog_handler([this](QDialog& dialog) {
            if (auto* peer = qobject_cast<PeerDialog*>(&dialog)) {
                // The suggestion skips the server's own and the taken address.
                const QString suggested = peer->allowed_ips_edit->text();
                const QString endpoint = peer->endpoint_edit->text();
                if (suggested != "10.66.0.3/32, fd00:66::2/128" ||
                    endpoint != "127.0.0.1:" + QString::number(SERVER_PORT)) {
                    qWarning("unexpected suggestion: %s / %s", qPrintable(suggested),
                             qPrintable(endpoint));
                    return int(QDialog::Rejected);
                }
                if (!m_peer_ips.isEmpty())
                    peer->allowed_ips_edit->setText(m_peer_ips);
                peer->name_edit->setText("Annas Telefon");
                if (m_select_other_server) // while the peer is being added
                    m_panel->set_connection(m_other_server);
                peer->endpoint_edit->setText(SERVER_SIDE + ":" + QString::number(SERVER_PORT));
                shoot(*peer, "peer-dialog.png");
                peer->_save();
                return peer->result();
            }
            if (auto* shown = qobject_cast<ClientConfigDialog*>(&dialog)) {
                m_client_config = shown->config_text->toPlainText();
                m_client_config_target = shown->target_label->text();
                shoot(*shown, "client-config.png");
                if (shown->qr_code)
                    m_qr = QrCodeWidget::render(shown->qr_code->code(), 6);
                shown->accept(); // asks first; the answerer says yes
                return shown->result();
            }
            return int(QDialog::Rejected);
        });
        m_panel = std::make_unique<WireguardPanel>();
        m_panel->set_connection(m_ssh);
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->loading(), 15000);
    }

    void cleanupTestCase() {
        m_panel.reset();
        if (!m_device_ns.isEmpty())
            delete_netns(m_device_ns); // its wireguard-go, its end of the link
        run_process("rm", {"-f", "/run/wireguard/" + m_device_if + ".sock"});
    }

    void cleanup() { m_host.server().print_log_if_failed(); }

    // The file cannot be written (a read-only /etc/wireguard): the peer that
    // was already on the interface comes off again, and the file is as it was.
    void failedFileWriteUndoesTheInterface() {
        const QByteArray file_before = server_file();
        const QStringList peers_before = server_peers();
        QCOMPARE(m_host.run_as_root("mount -o remount,ro /etc/wireguard").exit_code, 0);
        select_server_interface();
        m_boxes.clear();
        m_panel->_add_peer();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->loading(), 20000);
        QCOMPARE(m_host.run_as_root("mount -o remount,rw /etc/wireguard").exit_code, 0);
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY2(
            m_boxes[0].text.startsWith("Peer konnte nicht hinzugefügt werden:\n"
                                       "Konfigurationsdatei konnte nicht geschrieben werden: "),
            qPrintable(m_boxes[0].text));
        QVERIFY(m_boxes[0].text.contains("Read-only file system"));
        QCOMPARE(server_peers(), peers_before);
        QCOMPARE(server_file(), file_before);
        m_client_config.clear();
    }

    // Allowed IPs that a peer of the interface has are refused, naming that
    // peer: in the dialog, from what the view listed, and by the controller,
    // from what wg shows right before the new peer would join. Nothing
    // changes on the server.
    void overlappingAllowedIpsAreRefused() {
        const QByteArray file_before = server_file();
        WireguardController wg(m_ssh);
        // A running peer that no file knows.
        const QString stray = wg.generate_keypair().second;
        QCOMPARE(m_host
                     .run_as_root("wg set " + SERVER_INTERFACE + " peer " + stray +
                                  " allowed-ips 10.66.0.128/25")
                     .exit_code,
                 0);
        const QStringList peers_before = server_peers();

        select_server_interface();
        m_boxes.clear();
        m_peer_ips = "10.66.0.2/32";
        m_panel->_add_peer();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running(), 20000);
        m_peer_ips.clear();
        const QList<message_box::Shown> boxes = m_boxes;

        NewPeer peer;
        peer.name = "Annas Telefon";
        peer.endpoint = SERVER_SIDE + ":" + QString::number(SERVER_PORT);
        QStringList errors;
        for (const QString ips : {"10.66.0.0/30", "fd00:66::7/128, 10.66.0.200/32"}) {
            peer.allowed_ips = ips;
            errors << add_peer_everywhere(wg, SERVER_INTERFACE, peer).error;
        }
        const QStringList peers_after = server_peers();
        m_host.run_as_root("wg set " + SERVER_INTERFACE + " peer " + stray + " remove");

        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].kind == message_box::Kind::Warning);
        QCOMPARE(boxes[0].text, "Allowed IPs: „10.66.0.2/32“ überschneidet sich mit "
                                "„10.66.0.2/32“ von Peer „old laptop“");
        QCOMPARE(errors, (QStringList{"Allowed IPs: „10.66.0.0/30“ überschneidet sich mit "
                                      "„10.66.0.2/32“ von Peer „old laptop“",
                                      "Allowed IPs: „10.66.0.200/32“ überschneidet sich mit "
                                      "„10.66.0.128/25“ von Peer „" +
                                          stray + "“"}));
        QCOMPARE(peers_after, peers_before);
        QCOMPARE(server_file(), file_before);
    }

    // Another server selected while the peer is being added: the device's
    // configuration, the only copy of its private key, is still shown, and
    // says which server it belongs to.
    void resultShownAfterAnotherServerIsSelected() {
        const QByteArray file_before = server_file();
        m_other_server = std::make_shared<SSHManager>(SSHConfig("other.example.org"));
        select_server_interface();
        m_boxes.clear();
        m_client_config.clear();
        m_select_other_server = true;
        m_panel->_add_peer();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running(), 20000);
        m_select_other_server = false;
        QVERIFY(m_panel->wg_controller->ssh == m_other_server);
        m_panel->set_connection(m_ssh);
        QTRY_VERIFY(!m_panel->loading());

        QVERIFY2(m_client_config.startsWith("[Interface]\nPrivateKey = "),
                 qPrintable(m_boxes.value(0).text));
        QCOMPARE(m_client_config_target,
                 QStringLiteral("Neuer Peer „Annas Telefon“ auf dem Server 127.0.0.1:%1, "
                                "Interface %2")
                     .arg(m_host.server().port())
                     .arg(SERVER_INTERFACE));
        const QString device_public = public_key_of(device_private_key());
        QVERIFY(server_peers().contains(device_public));
        WireguardController wg(m_ssh);
        QCOMPARE(remove_peer_everywhere(wg, SERVER_INTERFACE, device_public), QString());
        QCOMPARE(server_file(), file_before);
    }

    // The connection lost in the middle of adding and of removing a peer:
    // what can no longer be undone is said in the box, and it is what the
    // server has.
    void connectionLostMidway() {
        const QByteArray file_before = server_file();
        const QStringList peers_before = server_peers();
        auto new_peers = [&] {
            QStringList added = server_peers();
            for (const QString& key : peers_before)
                added.removeAll(key);
            return added;
        };

        // Adding: the connection ends right after wg put the peer on the interface.
        m_panel->set_connection(m_host.connect(QString::fromLatin1(WireguardTestHost::TEST_USER)));
        select_server_interface();
        m_host.cut_connection("after", "allowed-ips");
        m_boxes.clear();
        m_client_config.clear();
        m_panel->_add_peer();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running(), 20000);
        const QStringList left_on_interface = new_peers();
        const QByteArray file_after_add = server_file();
        for (const QString& key : left_on_interface)
            m_host.run_as_root("wg set " + SERVER_INTERFACE + " peer " + key + " remove");
        QCOMPARE(m_boxes.size(), 1);
        const QString added_box = m_boxes[0].text;
        QVERIFY2(added_box.startsWith("Peer konnte nicht hinzugefügt werden:\n"
                                      "Verbindung während des Befehls verloren"),
                 qPrintable(added_box));
        QCOMPARE(left_on_interface.size(), 1);
        QVERIFY2(added_box.endsWith("\n\nDer Peer " + left_on_interface[0] +
                                    " ist womöglich noch auf dem Interface " + SERVER_INTERFACE +
                                    " eingetragen. Rückgängig machen schlug fehl: Keine aktive "
                                    "SSH-Verbindung"),
                 qPrintable(added_box));
        QCOMPARE(file_after_add, file_before);
        QVERIFY(m_client_config.isEmpty()); // the device's configuration is no use without it

        // Removing: the connection ends right before wg would take the peer
        // off the interface, after the file was written without it.
        WireguardController wg(m_ssh);
        NewPeer peer;
        peer.name = "Ersatzgerät";
        peer.allowed_ips = "10.66.0.9/32";
        peer.endpoint = "vpn.example.org:1";
        const AddedPeer to_remove = add_peer_everywhere(wg, SERVER_INTERFACE, peer);
        QVERIFY2(to_remove.error.isEmpty(), qPrintable(to_remove.error));
        m_panel->set_connection(m_host.connect(QString::fromLatin1(WireguardTestHost::TEST_USER)));
        select_server_interface();
        QTreeWidget* tree = m_panel->peer_tree;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == to_remove.public_key)
                tree->setCurrentItem(tree->topLevelItem(i));
        }
        m_host.cut_connection("before", "remove");
        m_boxes.clear();
        m_panel->_remove_peer();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running(), 20000);
        const QStringList left_after_remove = new_peers();
        const QByteArray file_after_remove = server_file();
        m_host.run_as_root("wg set " + SERVER_INTERFACE + " peer " + to_remove.public_key +
                           " remove");
        m_panel->set_connection(m_ssh);
        QTRY_VERIFY(!m_panel->loading());
        QCOMPARE(m_boxes.size(), 2); // the question, then the failure
        const QString removed_box = m_boxes[1].text;
        QVERIFY2(removed_box.startsWith("Peer konnte nicht entfernt werden:\n"
                                        "Verbindung während des Befehls verloren"),
                 qPrintable(removed_box));
        QVERIFY2(removed_box.endsWith("\n\nDer Peer " + to_remove.public_key +
                                      " fehlt womöglich schon in der Konfigurationsdatei "
                                      "/etc/wireguard/" +
                                      SERVER_INTERFACE + ".conf, ist aber noch auf dem Interface " +
                                      SERVER_INTERFACE +
                                      " eingetragen. Rückgängig machen schlug fehl: Keine aktive "
                                      "SSH-Verbindung"),
                 qPrintable(removed_box));
        QCOMPARE(left_after_remove, QStringList{to_remove.public_key});
        QCOMPARE(file_after_remove, file_before);
    }

    void addPeerHandshakeAndRemove() {
        m_boxes.clear();
        const QByteArray file_before = server_file();
        const QStringList peers_before = server_peers();

        select_server_interface();
        m_panel->_add_peer();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->loading(), 20000);
        QVERIFY2(m_boxes.size() == 1, qPrintable(m_boxes.value(0).text)); // the close question
        QVERIFY(m_boxes[0].text.contains("kann danach nicht mehr angezeigt werden"));
        QVERIFY(m_client_config.startsWith("[Interface]\nPrivateKey = "));
        QVERIFY(m_client_config.contains("Address = 10.66.0.3/32, fd00:66::2/128\n"));
        QVERIFY(m_client_config.contains("Endpoint = " + SERVER_SIDE + ":" +
                                         QString::number(SERVER_PORT) + "\n"));

        // The QR code reads back as the very text. A reader can misread a
        // picture now and then (seen once in CI, not since): a second
        // picture of the same code at another scale must then read right,
        // and the first reading is kept in the log.
        QTemporaryDir dir;
        auto scan = [&](const QImage& picture) {
            const QString path = dir.path() + "/qr.png";
            if (!picture.save(path))
                return QStringLiteral("<not saved>");
            const ProcessOutput scanned = run_process("zbarimg", {"--raw", "-q", path});
            return scanned.exit_code == 0 ? QString::fromUtf8(scanned.out)
                                          : QStringLiteral("<no code found>");
        };
        const QString first = scan(m_qr);
        if (first != m_client_config + "\n") {
            qWarning("first reading differs:\n%s\nexpected:\n%s", qPrintable(first),
                     qPrintable(m_client_config));
            QCOMPARE(scan(m_qr.scaled(m_qr.size() * 4 / 3)), m_client_config + "\n");
        }

        // On the interface and in the file, the rest of the file untouched.
        const QString device_key = device_private_key();
        const QString device_public = public_key_of(device_key);
        QVERIFY(server_wg("peers").contains(device_public));
        const QByteArray file_with = server_file();
        QVERIFY(file_with.startsWith(file_before));
        QVERIFY(file_with.contains("# Name = Annas Telefon\n[Peer]\nPublicKey = " +
                                   device_public.toLatin1() + "\nPresharedKey = "));
        QVERIFY(!file_with.contains(device_key.toLatin1())); // the device's key stays with it

        // The device: its interface set up from the text alone (what wg-quick
        // would take from it).
        QString setconf;
        QString address;
        for (const QString& line : m_client_config.split('\n')) {
            if (line.startsWith("Address = "))
                address = line.mid(10).section(',', 0, 0).trimmed();
            else if (!line.startsWith("DNS = "))
                setconf += line + '\n';
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD", "1");
        QCOMPARE(run_process("ip", {"netns", "exec", m_device_ns, "wireguard-go", m_device_if}, env)
                     .exit_code,
                 0);
        QVERIFY(QFile(dir.path() + "/device.conf").open(QIODevice::WriteOnly));
        write_file_bytes(dir.path() + "/device.conf", setconf.toUtf8());
        const ProcessOutput set = run_process("ip", {"netns", "exec", m_device_ns, "wg", "setconf",
                                                     m_device_if, dir.path() + "/device.conf"});
        QVERIFY2(set.exit_code == 0, set.err.constData());
        for (const QStringList& step : QList<QStringList>{
                 {"-n", m_device_ns, "addr", "add", address, "dev", m_device_if},
                 {"-n", m_device_ns, "link", "set", m_device_if, "up"},
                 {"-n", m_device_ns, "route", "add", "10.66.0.0/24", "dev", m_device_if}}) {
            const ProcessOutput out = ip(step);
            QVERIFY2(out.exit_code == 0, out.err.constData());
        }
        auto handshake_of_device = [&] {
            const QString handshakes = server_wg("latest-handshakes");
            return handshakes.split('\n')
                .filter(device_public)
                .value(0)
                .section('\t', 1)
                .trimmed()
                .toLongLong();
        };
        // A packet into the tunnel starts the handshake; one a second, in case
        // the first handshake message is lost.
        for (int second = 0; second < 15 && handshake_of_device() == 0; ++second) {
            send_through_tunnel(1);
            QTest::qWait(1000);
        }
        QVERIFY(handshake_of_device() > 0);

        // The view shows the rate once it has two listings of the counters.
        m_panel->refresh();
        QTRY_VERIFY(!m_panel->loading());
        select_server_interface();
        QVERIFY(m_panel->peer_tree->topLevelItemCount() == 2);
        // Each peer under the name its file gives it, in the file's order
        // (the new peer has the latest handshake, which wg lists first).
        QStringList shown;
        for (int i = 0; i < m_panel->peer_tree->topLevelItemCount(); ++i)
            shown << m_panel->peer_tree->topLevelItem(i)->text(0);
        QCOMPARE(shown, (QStringList{"Peer 1 · old laptop", "Peer 2 · Annas Telefon"}));
        if (!qEnvironmentVariableIsEmpty("KELVANE_SCREENSHOT_DIR")) {
            // Some traffic through the tunnel, and another listing for the rates.
            for (int i = 0; i < 12; ++i) {
                send_through_tunnel(40 + (i * 37) % 120);
                QTest::qWait(200);
                m_panel->refresh();
                QTRY_VERIFY(!m_panel->loading());
            }
            select_server_interface();
            m_panel->peer_tree->setCurrentItem(m_panel->peer_tree->topLevelItem(1));
            m_panel->resize(1000, 700);
            shoot(*m_panel, "wireguard-peers.png");
        }

        // Removed again: interface and file as before.
        QTreeWidget* tree = m_panel->peer_tree;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString() == device_public)
                tree->setCurrentItem(tree->topLevelItem(i)->child(0));
        }
        QVERIFY(m_panel->remove_peer_btn->isEnabled());
        m_boxes.clear();
        m_panel->_remove_peer();
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->action_running(), 20000);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].title, QStringLiteral("Peer entfernen"));
        QVERIFY2(m_boxes[0].text.startsWith("Peer „Annas Telefon“ (" + device_public.left(12) +
                                            "…) von " + SERVER_INTERFACE + " entfernen?"),
                 qPrintable(m_boxes[0].text));
        QCOMPARE(server_peers(), peers_before);
        QCOMPARE(server_file(), file_before);
    }

    // The device's peer (set up by the test before) switched off: gone from
    // the interface and left out by wg-quick down and up with the file; a
    // file that cannot be written leaves it off; switched on again, the file
    // is the one before, byte for byte, and the device shakes hands again
    // (its preshared key came back too).
    void disableAndEnableTheDevice() {
        const QString device_public = public_key_of(device_private_key());
        QVERIFY(!device_public.isEmpty());
        WireguardController wg(m_ssh);
        const QByteArray without = server_file();
        const QString psk = m_client_config.section("PresharedKey = ", 1).section('\n', 0, 0);
        const QByteArray with = wg_config::with_peer(without, "Annas Telefon", device_public,
                                                     "10.66.0.3/32, fd00:66::2/128", psk);
        QVERIFY(wg.write_config_file(SERVER_INTERFACE, with).success);
        QVERIFY(wg.restart_tunnel(SERVER_INTERFACE).success);
        auto handshake = [&] {
            return server_wg("latest-handshakes")
                .split('\n')
                .filter(device_public)
                .value(0)
                .section('\t', 1)
                .trimmed()
                .toLongLong();
        };
        auto shakes_hands = [&] {
            for (int second = 0; second < 15 && handshake() == 0; ++second) {
                send_through_tunnel(1);
                QTest::qWait(1000);
            }
            return handshake() > 0;
        };
        QVERIFY(shakes_hands());

        QCOMPARE(disable_peer_everywhere(wg, SERVER_INTERFACE, device_public), QString());
        QVERIFY(!server_peers().contains(device_public));
        const QByteArray off = server_file();
        QCOMPARE(off, wg_config::with_peer_disabled(with, device_public).value());
        QCOMPARE(disable_peer_everywhere(wg, SERVER_INTERFACE, device_public),
                 "Der Peer " + device_public + " ist schon deaktiviert.");
        for (const QString step : {"down", "up"}) {
            const ProcessOutput out =
                m_host.run_as_root("wg-quick " + step + " " + SERVER_INTERFACE + " 2>&1");
            QVERIFY2(out.exit_code == 0, out.out.constData());
        }
        QVERIFY(!server_peers().isEmpty()); // the old laptop
        QVERIFY(!server_peers().contains(device_public));
        send_through_tunnel(2);
        QTest::qWait(500);
        QCOMPARE(handshake(), 0);

        QCOMPARE(m_host.run_as_root("mount -o remount,ro /etc/wireguard").exit_code, 0);
        const QString refused = enable_peer_everywhere(wg, SERVER_INTERFACE, device_public);
        QCOMPARE(m_host.run_as_root("mount -o remount,rw /etc/wireguard").exit_code, 0);
        QVERIFY2(refused.startsWith("Konfigurationsdatei konnte nicht geschrieben werden: "),
                 qPrintable(refused));
        QVERIFY(!server_peers().contains(device_public));
        QCOMPARE(server_file(), off);

        QCOMPARE(enable_peer_everywhere(wg, SERVER_INTERFACE, device_public), QString());
        QCOMPARE(server_file(), with);
        QVERIFY(server_wg("allowed-ips").contains(device_public + "\t10.66.0.3/32 fd00:66::2/128"));
        QVERIFY(shakes_hands());

        QCOMPARE(remove_peer_everywhere(wg, SERVER_INTERFACE, device_public), QString());
        QCOMPARE(server_file(), without);
    }
};

QTEST_MAIN(TestWireguardPeerFlow)
#include "test_wireguard_peer_flow.moc"
