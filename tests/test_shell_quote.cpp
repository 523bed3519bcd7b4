/*
 * Checks shell_quote from two sides: its exact text for a few short values, and its effect when a
 * real bash reads the result. In the second part one script prints the quoted value and counts the
 * arguments it makes, so a value that is split, dropped or expanded shows up in the bytes or in
 * the count. Both tests run once per row of their _data method and share no state.
 */
#include "core/text/shell_quote.h"
#include "support/test_env.h"

#include <QtTest>

class TestShellQuote : public QObject {
    Q_OBJECT

private slots:
    void quotedForm_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "abc"
                               << "'abc'";
        QTest::newRow("empty") << ""
                               << "''";
        // A single quote cannot stand inside single quotes, so it closes the text, adds \' and
        // opens it again: it's becomes 'it'\''s'. The C++ literal doubles the backslash.
        QTest::newRow("single quote") << "it's"
                                      << "'it'\\''s'";
        QTest::newRow("only quotes") << "''"
                                     << "''\\'''\\'''";
    }

    void quotedForm() {
        QFETCH(QString, value);
        QFETCH(QString, quoted);
        QCOMPARE(shell_quote(value), quoted);
    }

    // Every hostile value reaches a real shell as exactly one argument, byte
    // for byte.
    void reachesShellAsOneWord_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << "  two  words  ";
        QTest::newRow("single quote") << "a'b";
        QTest::newRow("quote at both ends") << "'x'";
        QTest::newRow("double quote") << "say \"hi\"";
        QTest::newRow("backslash") << "C:\\dir\\ \\n";
        QTest::newRow("command substitution") << "$(id)";
        QTest::newRow("variable") << "$HOME ${PATH}";
        QTest::newRow("backticks") << "`id`";
        QTest::newRow("semicolon") << "x; touch /tmp/kelvane-pwned";
        QTest::newRow("and") << "x && false";
        QTest::newRow("pipe and redirect") << "a | b > c < d";
        QTest::newRow("glob") << "*";
        QTest::newRow("newline") << "line1\nline2";
        QTest::newRow("tab") << "a\tb";
        QTest::newRow("non-ascii") << "Grüße 🐳 ⛓️";
        QTest::newRow("leading dash") << "-rf";
        QTest::newRow("history and comment") << "!! # not a comment";
        QTest::newRow("everything") << "'\"\\$(`;&&*\n\t'ü-";
    }

    void reachesShellAsOneWord() {
        QFETCH(QString, value);
        const QString script = QStringLiteral("printf '%s\\0' ") + shell_quote(value) +
                               QStringLiteral("; printf '%s' \"$#\" >&2");
        // `set --` with the quoted word: the shell must see one argument.
        const ProcessOutput run = run_process(
            QStringLiteral("bash"),
            {QStringLiteral("-c"), script + QStringLiteral("; set -- ") + shell_quote(value) +
                                       QStringLiteral("; printf '%s' \"$#\" >&2")});
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(run.out, value.toUtf8() + '\0');
        // No argument is set at first, so the first count is 0; after set -- it is 1, giving 01.
        // This matters for the empty value: printf without an argument would print the same lone
        // NUL, and only the count tells the two apart.
        QCOMPARE(run.err, QByteArray("01"));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/kelvane-pwned")));
    }
};

QTEST_GUILESS_MAIN(TestShellQuote)
#include "test_shell_quote.moc"
