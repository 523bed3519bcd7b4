/*
 * Drives WireguardController over SSH against a WireGuard test host and checks what it reports
 * against the server itself. One WireguardTestHost, started in initTestCase, serves the whole
 * class; each test opens its own connection, as root or as the sudo user, and builds a controller
 * on it. Results are mostly verified by a second route, either m_host.run_as_root or a raw command
 * over the same connection, so that a controller that writes and reads wrongly in the same way is
 * still caught. The tests share one /etc/wireguard, so each uses its own configuration names and
 * removes them again.
 */
#include "controllers/wireguard/wireguard_controller.h"
#include "support/wireguard_host.h"

#include <QtTest>

namespace {

// Feeds input to wg on standard input, which is how "wg pubkey" takes a private key. Only the
// trimmed standard output comes back: the exit code is dropped, so a failed run shows up as a
// comparison that does not match.
QString local_wg(const QStringList& args, const QByteArray& input = QByteArray()) {
    return QString::fromLatin1(run_process(QStringLiteral("wg"), args,
                                           QProcessEnvironment::systemEnvironment(), 10000, input)
                                   .out)
        .trimmed();
}

} // namespace

// QtTest runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name.
class TestWireguardHost : public QObject {
    Q_OBJECT

private:
    // Declared before m_host, so it is constructed first and destroyed last.
    TestHome m_home;
    WireguardTestHost m_host;

    // Ends the whole run through qFatal when there is no connection. QVERIFY cannot be used here,
    // because on failure it executes a plain return, which does not compile in a function that
    // returns a value.
    std::shared_ptr<SSHManager> connect_as(const QString& user) {
        auto manager = m_host.connect(user);
        if (!manager->is_connected())
            qFatal("no connection for %s", qPrintable(user));
        return manager;
    }

private slots:
    void initTestCase() {
        QString error;
        if (!m_host.start(&error)) {
            // On a developer's machine a host that cannot start skips the tests; in CI it is a
            // failure, or a broken setup would pass there unnoticed. Either way QtTest runs none
            // of the test functions.
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                QFAIL(qPrintable("WireGuard test host unavailable in CI: " + error));
            QSKIP(qPrintable("WireGuard test host unavailable: " + error));
        }
    }

    // Called by QtTest after every test function and every data row, so the server's log appears
    // next to the row that failed.
    void cleanup() { m_host.server().print_log_if_failed(); }

    void tunnelLifecycle_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        // The rows use their own interface name and port. The test takes the third octet of the
        // tunnel address from port % 100, so 51910 gives 10 and 51920 gives 20, and the two
        // subnets never overlap.
        QTest::newRow("root") << "root"
                              << "kvr0" << 51910;
        QTest::newRow("non-root with sudo")
            << QString::fromLatin1(WireguardTestHost::TEST_USER) << "kvu0" << 51920;
    }

    // One tunnel's life from key to deleted file. Each step relies on the state left by the one
    // before, so the order matters: the file must exist before the start, and the interface must
    // be up before a peer can join.
    void tunnelLifecycle() {
        QFETCH(QString, user);
        QFETCH(QString, name);
        QFETCH(int, port);
        auto ssh = connect_as(user);
        // Drops what was recorded before this row, so the check for keys at the end looks only at
        // commands run from here on.
        m_host.forget_command_lines();
        QCOMPARE(ssh->execute("id -un").stdout.trimmed(), user);
        WireguardController wg(ssh);
        QVERIFY(wg.is_wireguard_available());

        // Keys from the server's real wg; the public key matches what wg
        // itself derives from the private key.
        const auto [private_key, public_key] = wg.generate_keypair();
        // A WireGuard key is 32 bytes. Base64 turns these into 11 groups of 4 characters, 44 in
        // all, the last one being padding.
        QCOMPARE(private_key.size(), 44);
        QCOMPARE(local_wg({"pubkey"}, private_key.toLatin1() + '\n'), public_key);
        const QString psk = wg.generate_preshared_key();
        QCOMPARE(psk.size(), 44);

        // A configuration file, written byte for byte and private from the start.
        const QString config =
            QStringLiteral("[Interface]\nPrivateKey = %1\nAddress = 10.77.%2.1/24\n"
                           "ListenPort = %3\n# it's \"quoted\" \\ $HOME `id`\n")
                .arg(private_key)
                .arg(port % 100)
                .arg(port);
        // The last line of the configuration holds quotes, a backslash, a dollar sign and
        // backquotes. A shell that got the text unquoted would change them, and the comparison
        // below would show it.
        const CommandResult saved = wg.save_config(name, config);
        QVERIFY2(saved.success, qPrintable(saved.stderr));
        QCOMPARE(m_host.run_as_root("stat -c %a /etc/wireguard/" + name + ".conf").out.trimmed(),
                 QByteArray("600"));
        const auto read = wg.get_config(name);
        QVERIFY(read.has_value());
        // The text already ends in a line end and save_config adds one more, so the file read back
        // ends in two.
        QCOMPARE(read->content, config + "\n");
        QCOMPARE(read->config_path, "/etc/wireguard/" + name + ".conf");
        QVERIFY(wg.list_config_files().contains(name));

        // Up, listed active; down, gone; a restart of a stopped one starts it.
        CommandResult up = wg.start_tunnel(name);
        QVERIFY2(up.success, qPrintable(up.stderr));
        QVERIFY(wg.is_tunnel_active(name));
        const QList<WireguardInterface> all = wg.get_all_interfaces_status();
        auto it =
            std::find_if(all.begin(), all.end(), [&](const auto& i) { return i.name == name; });
        QVERIFY(it != all.end());
        QVERIFY(it->state == TunnelState::ACTIVE);
        QCOMPARE(it->public_key, public_key);
        QCOMPARE(it->listening_port, port);
        QVERIFY(it->private_key_set);

        // A peer with preshared key, endpoint and keep-alive.
        const auto [peer_private, peer_public] = wg.generate_keypair();
        const CommandResult added = wg.add_peer(name, peer_public, "10.77.99.2/32, fd00:77::2/128",
                                                QStringLiteral("192.0.2.55:51820"), psk, 25);
        QVERIFY2(added.success, qPrintable(added.stderr));
        QVERIFY(!added.command.contains(psk));
        const auto status = wg.get_interface_status(name);
        QVERIFY(status.has_value());
        // Guards the peers[0] accesses below: a failed QCOMPARE leaves the function before the
        // index is used.
        QCOMPARE(status->peers.size(), 1);
        QCOMPARE(status->peers[0].public_key, peer_public);
        QCOMPARE(status->peers[0].endpoint, QStringLiteral("192.0.2.55:51820"));
        QCOMPARE(status->peers[0].allowed_ips, QStringLiteral("10.77.99.2/32, fd00:77::2/128"));
        QCOMPARE(status->peers[0].persistent_keepalive, QStringLiteral("every 25 seconds"));
        const CommandResult psks = ssh->execute_sudo("wg show " + name + " preshared-keys");
        QCOMPARE(psks.stdout.trimmed(), peer_public + "\t" + psk);
        // The one-listing status is what the per-interface status says, and
        // neither the private key nor the preshared key leaves the server.
        const QList<WireguardInterface> dumped = wg.get_all_interfaces_status();
        auto same = std::find_if(dumped.begin(), dumped.end(),
                                 [&](const auto& i) { return i.name == name; });
        QVERIFY(same != dumped.end());
        QCOMPARE(same->public_key, status->public_key);
        QCOMPARE(same->listening_port, status->listening_port);
        QCOMPARE(same->peers.size(), 1);
        // A list of one pair, there to give the two peers short names. Of the traffic only the
        // received count is compared: keep-alive makes WireGuard attempt handshakes, so the sent
        // count may grow between the two listings.
        for (const auto& [ours, theirs] : {std::pair{same->peers[0], status->peers[0]}}) {
            QCOMPARE(ours.public_key, theirs.public_key);
            QCOMPARE(ours.endpoint, theirs.endpoint);
            QCOMPARE(ours.allowed_ips, theirs.allowed_ips);
            QCOMPARE(ours.persistent_keepalive, theirs.persistent_keepalive);
            QCOMPARE(ours.transfer_rx, theirs.transfer_rx);
        }
        // Runs the status command directly, to see the text that reaches the client before any
        // parsing. The peer's public key must be in it, which shows that the absence of the
        // secrets is not due to an empty listing.
        const CommandResult raw = ssh->execute_sudo(WireguardController::status_command());
        QVERIFY2(raw.success, qPrintable(raw.stderr));
        QVERIFY(raw.stdout.contains(peer_public));
        QVERIFY(!raw.stdout.contains(private_key));
        QVERIFY(!raw.stdout.contains(psk));
        QVERIFY(wg.get_transfer_stats(name).contains(peer_public));

        const CommandResult removed = wg.remove_peer(name, peer_public);
        QVERIFY2(removed.success, qPrintable(removed.stderr));
        QCOMPARE(wg.get_interface_status(name)->peers.size(), 0);

        CommandResult down = wg.stop_tunnel(name);
        QVERIFY2(down.success, qPrintable(down.stderr));
        QVERIFY(!wg.is_tunnel_active(name));
        QVERIFY(!wg.list_interfaces().contains(name));
        QVERIFY(!wg.get_interface_status(name).has_value());

        // The tunnel was stopped just above, so this covers a restart with nothing to take down
        // first.
        CommandResult restarted = wg.restart_tunnel(name);
        QVERIFY2(restarted.success, qPrintable(restarted.stderr));
        QVERIFY(wg.list_interfaces().contains(name));
        QVERIFY(wg.stop_tunnel(name).success);

        // Start at boot through the systemctl stand-in.
        QVERIFY(!wg.is_autostart_enabled(name));
        QVERIFY(wg.enable_autostart(name).success);
        QVERIFY(wg.is_autostart_enabled(name));
        QVERIFY(wg.disable_autostart(name).success);
        QVERIFY(!wg.is_autostart_enabled(name));
        QVERIFY(m_host.systemctl_calls().contains("enable wg-quick@" + name));

        QVERIFY(wg.delete_config(name).success);
        QVERIFY(!wg.get_config(name).has_value());
        QVERIFY(!wg.list_config_files().contains(name));
        QVERIFY(wg.delete_config(name).success); // a missing file is no failure

        // No key was ever part of a command line: not of wg, cat or sudo, and
        // not of the login shell that ran them.
        QVERIFY(!saved.command.contains(private_key));
        const QString lines = m_host.command_lines();
        // These four checks show that the recording worked. Without them an empty record would
        // pass the search for secrets below.
        QVERIFY(lines.contains(QStringLiteral("== wg pubkey\n")));
        QVERIFY(lines.contains(QStringLiteral("== wg set\n")));
        QVERIFY(lines.contains(QStringLiteral("== cat \n"))); // save_config's writer, no arguments
        QVERIFY(lines.contains(QStringLiteral("\nsudo ")));   // the recorders see their parents
        for (const QString& secret : {private_key, peer_private, psk})
            QVERIFY2(!lines.contains(secret), qPrintable(lines));
    }

    // Six contents for each of the two users, twelve rows. "-n" and "-e" would be taken as options
    // by echo, trailing blank lines are lost in a shell's command substitution, and a line like a
    // delimiter could end a here-document early.
    void contentIsWrittenByteForByte_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("content");
        const QString user = QString::fromLatin1(WireguardTestHost::TEST_USER);
        for (const QString& who : {QStringLiteral("root"), user}) {
            QTest::addRow("%s -n", qPrintable(who)) << who << "-n";
            QTest::addRow("%s -e escapes", qPrintable(who)) << who << "-e a\\tb\\n\\\\c";
            QTest::addRow("%s quotes and dollars", qPrintable(who))
                << who << "'single' \"double\" $HOME $(id) `id`";
            QTest::addRow("%s blank lines", qPrintable(who)) << who << "\n\nmiddle\n\n\n";
            QTest::addRow("%s delimiter-like line", qPrintable(who))
                << who << "KELVANE_END_OF_INPUT\nEOF";
            // Even empty content gives a file of one byte, as save_config adds its line end here
            // too.
            QTest::addRow("%s empty", qPrintable(who)) << who << "";
        }
    }

    void contentIsWrittenByteForByte() {
        QFETCH(QString, user);
        QFETCH(QString, content);
        WireguardController wg(connect_as(user));
        // An existing, world-readable file is replaced by a private one.
        m_host.run_as_root(
            "printf 'old' > /etc/wireguard/kvodd.conf; chmod 644 /etc/wireguard/kvodd.conf");
        const CommandResult saved = wg.save_config("kvodd", content);
        QVERIFY2(saved.success, qPrintable(saved.stderr));
        // Read as root past the controller, so a fault in its reading cannot hide one in its
        // writing.
        const ProcessOutput raw = m_host.run_as_root("cat /etc/wireguard/kvodd.conf");
        QCOMPARE(raw.out, content.toUtf8() + '\n');
        QCOMPARE(m_host.run_as_root("stat -c %a /etc/wireguard/kvodd.conf").out.trimmed(),
                 QByteArray("600"));
        // grep counts every entry with the name in it, so a temporary or backup file called after
        // the configuration would raise the count to 2.
        QCOMPARE(m_host.run_as_root("ls /etc/wireguard | grep -c kvodd").out.trimmed(),
                 QByteArray("1")); // no leftovers
        QVERIFY(wg.delete_config("kvodd").success);
    }

    // The file as its bytes, there and back, whatever they are: every byte
    // value, no line end at the end.
    void configFileBytesRoundTrip() {
        WireguardController wg(connect_as(QString::fromLatin1(WireguardTestHost::TEST_USER)));
        // The escape ends after "fc" because "r" is no hex digit. That byte followed by "r" is not
        // valid UTF-8, so any detour through UTF-8 text would change it.
        QByteArray bytes("# B\xfcro\n[Interface]\n");
        // The counter is an int because an unsigned char would wrap from 255 to 0 and never end
        // the loop. The first round appends a NUL byte, which would cut off anything handled as a
        // C string.
        for (int b = 0; b < 256; ++b)
            bytes += char(b);
        bytes += QByteArray(3000, 'x'); // more than one line of base64
        const CommandResult written = wg.write_config_file("kvbytes", bytes);
        const QByteArray on_server = m_host.run_as_root("cat /etc/wireguard/kvbytes.conf").out;
        const QByteArray mode = m_host.run_as_root("stat -c %a /etc/wireguard/kvbytes.conf").out;
        const std::optional<QByteArray> read = wg.read_config_file("kvbytes");
        // Deleted before the results are checked, since a failing check returns at once and would
        // leave the file for later tests. For the same reason the bytes, the mode and the read
        // result are fetched first.
        QVERIFY(wg.delete_config("kvbytes").success);
        QVERIFY2(written.success, qPrintable(written.stderr));
        // Unlike save_config, write_config_file adds no line end: the file must equal the bytes
        // given.
        QCOMPARE(on_server, bytes);
        QCOMPARE(mode.trimmed(), QByteArray("600"));
        QCOMPARE(read, std::optional<QByteArray>(bytes));
        // A missing file gives nullopt, which keeps it apart from a file that is there but empty.
        QCOMPARE(wg.read_config_file("kvmissing"), std::nullopt);
    }

    void configListingAsNonRoot() {
        WireguardController wg(connect_as(QString::fromLatin1(WireguardTestHost::TEST_USER)));
        m_host.run_as_root("touch /etc/wireguard/office.conf /etc/wireguard/vpn.conf.conf");
        // The plain user cannot list the folder, so the names found below can only have come
        // through raised rights.
        QVERIFY(!wg.ssh->execute("ls /etc/wireguard").success); // the folder is root's alone
        const QStringList names = wg.list_config_files();
        QVERIFY(names.contains("office"));
        // Only the last ".conf" is taken off: "vpn.conf.conf" is the configuration "vpn.conf".
        QVERIFY(names.contains("vpn.conf"));
        m_host.run_as_root("rm -f /etc/wireguard/office.conf /etc/wireguard/vpn.conf.conf");
        // Holds only if no configuration file is left at all, so one left behind by an earlier
        // test fails here.
        QVERIFY(wg.list_config_files().isEmpty());
    }

    // The overview's second command on a real shell and awk: the names and
    // order of the files' peers and the start at boot come back, and no
    // secret leaves the server, not even one put out of use in a comment.
    void overviewNamesOrderAndStartAtBoot() {
        WireguardController wg(connect_as(QString::fromLatin1(WireguardTestHost::TEST_USER)));
        const QString secret = "c2RcsxK7v3NqtlB0f2WslnO5j3YsfpE0c5MzaeD1ANX=";
        const QString old_secret = "b2dow0hkf2mij2njg0ktc4zzn2ons1pgr5ibq2lqRED=";
        const QString file = "# Name = the server\n[Interface]\nPrivateKey = " + secret +
                             "\n# PrivateKey = " + old_secret +
                             "\nPostUp = echo hidden-value # Name = not this\n\n"
                             "### Client laptop\n\n[Peer]\nPublicKey = LAPTOP=\nPresharedKey = " +
                             secret +
                             "\nAllowedIPs = 10.9.0.2/32\n\n"
                             // Keys in comments, in the spellings people use.
                             "## PrivateKey = " +
                             secret + "\n#PrivateKey: " + secret +
                             "\n# old PrivateKey = " + secret + "\n#\tPrivate Key = " + secret +
                             "\n# " + secret +
                             "\n"
                             "# phone\r\n[Peer]\r\nPublicKey = PHONE=\r\n\n"
                             "# a note\n# PresharedKey = " +
                             old_secret +
                             "\n[Peer]\n# Name = printer\nPublicKey = PRINTER=\n\n"
                             "# desk\n[Peer]\nPublicKey = DESK=\n\n"
                             "[Peer]\n# tablet\nPublicKey = TABLET=\n";
        QVERIFY(wg.write_config_file("kvnames", file.toUtf8()).success);
        QVERIFY(wg.write_config_file("kvother", "[Interface]\n").success);
        // Peers switched off and with expiry dates are listed as the file
        // has them, their secrets hidden all the same.
        QByteArray off_file =
            ("[Interface]\nPrivateKey = " + secret +
             "\n\n# Name = old phone\n[Peer]\nPublicKey = OFF=\nPresharedKey = " + old_secret +
             "\nAllowedIPs = 10.9.0.3/32\n\n[Peer]\n# desk\n"
             "PublicKey = DESK=\nAllowedIPs = 10.9.0.4/32\n")
                .toUtf8();
        // Each edit works on the bytes the one before returned, so "OFF=" ends up both dated and
        // switched off while "DESK=" is only dated. value() throws if an edit returned nothing.
        off_file = wg_config::with_peer_expiry(off_file, "OFF=", QDate(2027, 3, 31)).value();
        off_file = wg_config::with_peer_expiry(off_file, "DESK=", QDate(2028, 1, 1)).value();
        off_file = wg_config::with_peer_disabled(off_file, "OFF=").value();
        QVERIFY(wg.write_config_file("kvoff", off_file).success);
        // Only this one is enabled; "kvother" stays as it is, so that both start-at-boot states
        // are seen below.
        QVERIFY(wg.enable_autostart("kvnames").success);
        // The raw output is fetched as well as the parsed overview: secrets dropped only while
        // parsing would already have left the server.
        const CommandResult listed =
            wg.ssh->execute_sudo(WireguardController::overview_files_command());
        const WireguardOverview overview = wg.load_overview();
        wg.disable_autostart("kvnames");
        wg.delete_config("kvnames");
        wg.delete_config("kvother");
        wg.delete_config("kvoff");

        QVERIFY2(listed.success, qPrintable(listed.stderr));
        for (const QString& hidden :
             {secret, old_secret, QStringLiteral("echo hidden-value"), QStringLiteral("10.9.0.2")})
            QVERIFY2(!listed.stdout.contains(hidden), qPrintable(hidden));
        QVERIFY(overview.error.isEmpty());
        QVERIFY(overview.config_files.contains("kvnames"));
        QStringList peers;
        for (const wg_config::FilePeer& peer : overview.file_peers.value("kvnames"))
            peers << peer.public_key + " " + peer.name;
        // Compares names and order together. "Client" is dropped from "### Client laptop", and the
        // blank line after it does no harm; the CRLF lines leave no trace in "phone"; "# Name =
        // printer" inside the section beats the note above it; "tablet" comes from a comment below
        // its header. The "# Name" after PostUp names nobody.
        QCOMPARE(peers, (QStringList{"LAPTOP= laptop", "PHONE= phone", "PRINTER= printer",
                                     "DESK= desk", "TABLET= tablet"}));
        QStringList off_peers;
        // All four values go into one arg() call, which replaces the markers in a single pass, so
        // a percent sign in a name could not be taken for a marker.
        for (const wg_config::FilePeer& peer : overview.file_peers.value("kvoff"))
            off_peers << QStringLiteral("%1 %2 %3 %4")
                             .arg(peer.public_key, peer.name, peer.disabled ? "off" : "on",
                                  peer.expires.toString(Qt::ISODate));
        // The peer that is switched off keeps its place, name and date in the listing.
        QCOMPARE(off_peers,
                 (QStringList{"OFF= old phone off 2027-03-31", "DESK= desk on 2028-01-01"}));
        QVERIFY(overview.autostart.value("kvnames") == Autostart::ENABLED);
        QVERIFY(overview.autostart.value("kvother") == Autostart::DISABLED);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWireguardHost)
#include "test_wireguard_host.moc"
