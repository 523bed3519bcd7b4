/*
 * Drives the peer dialogs and the QR code widget directly, with no user at the screen. Handlers
 * installed once take the place of message boxes and of the save-file question: each box shown is
 * recorded in m_boxes and answered with m_answer, and a save goes to m_save_path. A test sets
 * these fields, fills in widgets or calls a dialog's own method, and then checks the recorded
 * boxes, the dialog's result and the values it returns. init() empties the record and restores
 * "Yes" before each test function and each data row, so counts of boxes start from zero.
 */
#include "support/test_env.h"
#include "ui/message_box.h"
#include "ui/wireguard/client_config_dialog.h"
#include "ui/wireguard/peer_dialog.h"
#include "ui/wireguard/qr_code_widget.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString CONFIG =
    QStringLiteral("[Interface]\nPrivateKey = cHJpdmF0ZQ==\nAddress = 10.8.0.5/32\n"
                   "\n[Peer]\nPublicKey = c2VydmVy\nEndpoint = vpn.example.org:51820\n"
                   "AllowedIPs = 0.0.0.0/0, ::/0\n");

} // namespace

class TestPeerDialogs : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    QList<message_box::Shown> m_boxes;
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    // Not reset by init(): a test that saves has to set it before it calls _save().
    QString m_save_path;

private slots:
    void initTestCase() {
        // The lambda reads m_answer when a box appears, not when it is installed, so a test can
        // change the answer between two clicks.
        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return m_answer;
        });
        message_box::set_save_file_handler([this](const QString&) { return m_save_path; });
    }

    void init() {
        m_boxes.clear();
        m_answer = QMessageBox::Yes;
    }

    void peerDialogRules_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ips");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("warning"); // empty: accepted
        QTest::newRow("fine") << "Laptop"
                              << "10.8.0.5/32"
                              << "vpn:51820"
                              << "";
        // The name is a single blank, so white space alone has to count as no name.
        QTest::newRow("no name") << " "
                                 << "10.8.0.5/32"
                                 << "vpn:51820"
                                 << "Bitte einen Namen eingeben.";
        QTest::newRow("bad ips")
            << "a"
            << "10.8.0.5"
            << "vpn:51820"
            << "Allowed IPs: „10.8.0.5“ ist kein Adressbereich (z. B. 10.8.0.5/32)";
        QTest::newRow("the laptop's address")
            << "a"
            << "10.8.0.9/32, 10.8.0.2/32"
            << "vpn:51820"
            << "Allowed IPs: „10.8.0.2/32“ überschneidet sich mit „10.8.0.0/30“ von Peer „laptop“";
        QTest::newRow("no endpoint") << "a"
                                     << "10.8.0.5/32"
                                     << ""
                                     << "Bitte den Endpoint angeben (Host:Port des Servers).";
    }

    void peerDialogRules() {
        QFETCH(QString, name);
        QFETCH(QString, ips);
        QFETCH(QString, endpoint);
        QFETCH(QString, warning);
        PeerDialog dialog("wg0", "10.8.0.5/32", "vpn.example.org:51820",
                          {{"laptop", "10.8.0.0/30, fd00:8::2/128"}});
        // Checked before the fields are overwritten below: the suggested address from the
        // constructor has to be there, and the client's side starts with all traffic, IPv4 and
        // IPv6.
        QCOMPARE(dialog.allowed_ips_edit->text(), QStringLiteral("10.8.0.5/32"));
        QCOMPARE(dialog.client_allowed_ips_edit->text(), QStringLiteral("0.0.0.0/0, ::/0"));
        dialog.name_edit->setText(name);
        dialog.allowed_ips_edit->setText(ips);
        dialog.endpoint_edit->setText(endpoint);
        dialog._save();
        if (warning.isEmpty()) {
            QVERIFY(m_boxes.isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(dialog.new_peer().name, name);
            QVERIFY(dialog.new_peer().preshared_key);
        } else {
            QCOMPARE(m_boxes.size(), 1);
            QCOMPARE(m_boxes[0].text, warning);
        }
    }

    // No expiry date unless one is ticked; the note says that switching off
    // happens only while Kelvane runs; the dialog for a peer that exists
    // starts from its date.
    void expiryDate() {
        PeerDialog dialog("wg0", "10.8.0.5/32", "vpn.example.org:51820");
        QVERIFY(!dialog.expiry->enabled_check->isChecked());
        QVERIFY(!dialog.expiry->date_edit->isEnabled());
        QCOMPARE(dialog.new_peer().expires, std::nullopt);
        QVERIFY(dialog.expiry->note->text().contains("solange Kelvane läuft"));
        dialog.expiry->enabled_check->setChecked(true);
        QVERIFY(dialog.expiry->date_edit->isEnabled());
        dialog.expiry->date_edit->setDate(QDate(2027, 3, 31));
        QCOMPARE(dialog.new_peer().expires, QDate(2027, 3, 31));

        ExpiryDialog existing("laptop", QDate(2028, 1, 2));
        QCOMPARE(existing.expiry->value(), QDate(2028, 1, 2));
        // The date stays in its field, but without the tick it no longer counts.
        existing.expiry->enabled_check->setChecked(false);
        QCOMPARE(existing.expiry->value(), std::nullopt);
        QCOMPARE(ExpiryDialog("laptop", std::nullopt).expiry->value(), std::nullopt);
    }

    // Saved for its owner's eyes only; a failed save says so; closing asks.
    void clientConfigSaveCopyClose() {
        ClientConfigDialog dialog("Annas Telefon", "vpn.example.org", "wg0", CONFIG);
        QVERIFY(dialog.qr_code);
        QCOMPARE(dialog.windowTitle(),
                 QStringLiteral("Client-Konfiguration: Annas Telefon (wg0 auf vpn.example.org)"));
        QCOMPARE(dialog.target_label->text(),
                 QStringLiteral("Neuer Peer „Annas Telefon“ auf dem Server vpn.example.org, "
                                "Interface wg0"));
        QTemporaryDir dir;
        m_save_path = dir.path() + "/annas-telefon.conf";
        dialog._save();
        QVERIFY(m_boxes.isEmpty());
        QCOMPARE(read_file_bytes(m_save_path), CONFIG.toUtf8());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(m_save_path).constData(), &st), 0);
        // The mask strips the file type from st_mode and leaves the permission bits. The file
        // holds a private key, so group and others get none.
        QCOMPARE(st.st_mode & 0777, 0600u);

        // The parent folders do not exist, so the file cannot be created. The first save showed no
        // box, which is why exactly one is expected now.
        m_save_path = dir.path() + "/missing/folder/x.conf";
        dialog._save();
        QCOMPARE(m_boxes.size(), 1);
        QVERIFY(m_boxes[0].text.startsWith("Konnte " + m_save_path + " nicht speichern"));

        dialog._copy();
        QCOMPARE(QApplication::clipboard()->text(), CONFIG);

        // Without this the box of the failed save would be counted with the question that closing
        // asks.
        m_boxes.clear();
        m_answer = QMessageBox::No;
        // isVisible() says something about closing only if the dialog was on show before.
        dialog.show();
        dialog.close_btn->click();
        QVERIFY(dialog.isVisible()); // "No": stays open
        QCOMPARE(m_boxes.size(), 1);
        m_answer = QMessageBox::Yes;
        dialog.close_btn->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // Crisp: every module is a whole block of one colour at every scale.
    void qrImageIsCrisp() {
        const auto code = qr_encode(CONFIG.toUtf8());
        QVERIFY(code);
        for (int scale : {1, 3, 8}) {
            const QImage image = QrCodeWidget::render(*code, scale);
            // Four light modules surround the code on each side, hence + 8: a code of 21 modules
            // at scale 3 would be (21 + 8) * 3 = 87 pixels wide.
            QCOMPARE(image.width(), (code->size + 8) * scale);
            for (int y = 0; y < code->size; y += 3) {
                for (int x = 0; x < code->size; x += 3) {
                    const QRgb expected = code->dark(x, y) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                    const int px = (x + 4) * scale, py = (y + 4) * scale;
                    // The first and the last pixel of the module's block, at opposite corners,
                    // where smoothing or an offset off by one would show. At scale 1 both are the
                    // same pixel.
                    QCOMPARE(image.pixel(px, py), expected);
                    QCOMPARE(image.pixel(px + scale - 1, py + scale - 1), expected);
                }
            }
        }
    }
};

QTEST_MAIN(TestPeerDialogs)
#include "test_peer_dialogs.moc"
