// The configuration store on a full disk: a small tmpfs mounted in a mount
// namespace of the test's own (root). test_config_manager has the rest.
#include "config/config_manager.h"
#include "support/config_files.h"
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

class TestConfigFullDisk : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    // A full disk: every save reports the failure, and the files that were
    // there stay whole; nothing is left behind.
    void fullDiskLosesNothing() {
        const QString small = m_dir->path() + "/small";
        QDir().mkpath(small);
        QString why;
        if (!mount_private_tmpfs(small, 64 * 1024, &why))
            KELVANE_SKIP_OR_FAIL_IN_CI(why);
        struct Unmount {
            QString dir;
            ~Unmount() { ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH); }
        } unmount{small};

        ConfigManager store(small + "/cfg");
        ServerConfig first;
        first.name = "erster";
        first.host = "h";
        store.save_servers({first});
        AppConfig app;
        store.save_app_config(app);
        const QByteArray servers_before = read(store.servers_file);
        const QByteArray app_before = read(store.app_config_file);

        // Fill what is left: whole pages first, then byte by byte.
        QFile filler(small + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray page(4096, 'f');
        while (filler.write(page) == page.size()) {
        }
        while (filler.write("f", 1) == 1) {
        }

        QList<ServerConfig> many;
        for (int i = 0; i < 200; ++i) {
            ServerConfig s;
            s.name = QStringLiteral("server-%1").arg(i);
            s.host = QStringLiteral("host-%1.example.org").arg(i);
            many.append(s);
        }
        QVERIFY(error_of([&] { store.save_servers(many); }).contains("servers.json"));
        QCOMPARE(read(store.servers_file), servers_before);
        app.log_level = QString(8000, 'D');
        QVERIFY(!error_of([&] { store.save_app_config(app); }).isEmpty());
        QCOMPARE(read(store.app_config_file), app_before);
        QVERIFY(!error_of([&] { store.export_config(small + "/export.json"); }).isEmpty());
        QVERIFY(!QFileInfo::exists(small + "/export.json"));
        QCOMPARE(QDir(small + "/cfg").entryList(QDir::Files | QDir::Hidden),
                 QStringList({"config.json", "servers.json"}));
        QCOMPARE(store.load_servers().value(0).name, QStringLiteral("erster"));

        // With room again, the same save works.
        filler.close();
        QVERIFY(QFile::remove(small + "/filler"));
        store.save_servers(many);
        QCOMPARE(store.load_servers().size(), 200);
    }
};

QTEST_GUILESS_MAIN(TestConfigFullDisk)
#include "test_config_full_disk.moc"
