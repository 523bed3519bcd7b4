// Version numbers compared as the update check compares them.
// test_update_manager asks an HTTPS server.
#include "core/update/update_manager.h"

#include <QtTest>

// Runs pairs of version strings through UpdateManager::_compare_versions, which answers 1 when the
// first ranks higher, -1 when it ranks lower and 0 when both rank equal. QtTest calls the test
// once for each row of its data function, and a pair is compared in both directions, so the table
// needs it in one order only.
class TestUpdateVersions : public QObject {
    Q_OBJECT

private slots:
    void compareVersions_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("result");
        QTest::newRow("minor") << "0.2.0"
                               << "0.1.0" << 1;
        QTest::newRow("numbers not text") << "1.10"
                                          << "1.9" << 1;
        QTest::newRow("major") << "2.0"
                               << "10.0" << -1;
        // A piece that one side lacks counts as 0.
        QTest::newRow("extended with 0") << "1.0"
                                         << "1.0.0" << 0;
        QTest::newRow("leading zeros") << "01.2"
                                       << "1.2" << 0;
        QTest::newRow("suffix counts as newer") << "1.0.0-beta"
                                                << "1.0.0" << 1;
        QTest::newRow("rc texts") << "1.0.0-rc1"
                                  << "1.0.0-rc2" << -1;
        QTest::newRow("beta numbers") << "1.0.0-beta.2"
                                      << "1.0.0-beta.10" << -1;
        // The v is not stripped: "v1" is no plain number and outranks 1, so the later 2 against 3
        // does not matter.
        QTest::newRow("v prefix") << "v1.2"
                                  << "1.3" << 1;
        QTest::newRow("2a against 10") << "1.2a"
                                       << "1.10" << 1;
        // An empty piece ranks below 0 instead of being read as 0.
        QTest::newRow("empty piece") << "1..2"
                                     << "1.0.2" << -1;
        // The long piece exceeds 64 bits and must still outrank 99.
        QTest::newRow("huge numbers") << "1.123456789012345678901234567890"
                                      << "1.99" << 1;
        QTest::newRow("blanks and plus") << "1. +2 "
                                         << "1.2" << 0;
        QTest::newRow("equal") << "0.1.0"
                               << "0.1.0" << 0;
    }

    void compareVersions() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, result);
        QCOMPARE(UpdateManager::_compare_versions(first, second), result);
        QCOMPARE(UpdateManager::_compare_versions(second, first), -result);
    }
};

QTEST_GUILESS_MAIN(TestUpdateVersions)
#include "test_update_versions.moc"
