// The server pane's rules: the order of its groups, and what its search finds.
#include "config/server_groups.h"

#include <QtTest>

namespace {

// The rows as text: "a" for a server of no group, "G[a b]" for a group;
// servers are named by their letter in `groups`' order.
QString rows_text(const QStringList& groups) {
    // Turns the rows into one line of text, so that a wrong order or a wrong member shows at once
    // in the failure message.
    QStringList out;
    // A row holds positions in the given list, not names, which is why letters can stand for the
    // servers.
    for (const ServerRow& row : server_rows(groups)) {
        QStringList members;
        for (int i : row.members)
            members << QString(QChar('a' + i));
        // A server of no group has a row of its own with no brackets, so its text is a single
        // letter.
        out << (row.group.isEmpty() ? members.join(' ')
                                    : row.group + '[' + members.join(' ') + ']');
    }
    return out.join(", ");
}

} // namespace

class TestServerGroups : public QObject {
    Q_OBJECT

private slots:
    void rows_data() {
        QTest::addColumn<QStringList>("groups"); // of servers a, b, c, … in file order
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("none") << QStringList{} << "" << QStringList{};
        QTest::newRow("no groups") << QStringList{"", "", ""} << "a, b, c" << QStringList{};
        // Positions 1 and 3 share "P", so b and d form one row where b stood, and c follows it
        // although it comes before d in the file.
        QTest::newRow("group where its first server is")
            << QStringList{"", "P", "", "P", "T"} << "a, P[b d], c, T[e]" << QStringList{"P", "T"};
        QTest::newRow("groups first, loose servers after")
            << QStringList{"T", "P", "T", ""} << "T[a c], P[b], d" << QStringList{"T", "P"};
        // Group names are compared exactly: a and c share "p", while b gets a row of its own in
        // "P".
        QTest::newRow("names differ in case")
            << QStringList{"p", "P", "p"} << "p[a c], P[b]" << QStringList{"p", "P"};
    }

    void rows() {
        QFETCH(QStringList, groups);
        QFETCH(QString, rows);
        QFETCH(QStringList, names);
        QCOMPARE(rows_text(groups), rows);
        // The names follow the order of first appearance, each once, and the empty group is not
        // among them.
        QCOMPARE(group_names(groups), names);
    }

    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("found");
        // A query with nothing in it finds every server, so an empty search field hides none.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("spaces only") << "   " << true;
        QTest::newRow("part of the name, other case") << "DATEN" << true;
        QTest::newRow("part of the host") << "example.ORG" << true;
        QTest::newRow("part of the group") << "produk" << true;
        QTest::newRow("with spaces around") << "  bank " << true;
        // Case is ignored beyond ASCII as well: "ÜBER" has to match "übernacht" in the group.
        QTest::newRow("umlaut in other case") << "ÜBER" << true;
        QTest::newRow("not there") << "staging" << false;
        QTest::newRow("the user is not searched") << "admin" << false;
        // "bank" ends the name and "db" starts the host. Searching the fields joined by a blank
        // would find this, so each must be searched by itself.
        QTest::newRow("across two fields") << "bank db" << false;
    }

    void search() {
        QFETCH(QString, query);
        QFETCH(bool, found);
        // One fixed server for all rows, with different text in each field, so that a hit points
        // to the field it came from.
        ServerConfig server;
        server.name = "Datenbank";
        server.host = "db.example.org";
        server.username = "admin";
        server.group = "Produktion übernacht";
        QCOMPARE(server_matches(server, query), found);
    }
};

// These rules need no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestServerGroups)
#include "test_server_groups.moc"
