// Which language a run speaks: the command line's --language, read before
// the command line's parser exists, over the stored choice over German.
#include "ui/translations.h"

#include <QtTest>

// Covers the two steps of the decision separately: language_argument finds the raw value in the
// argument list without judging it, and language_in_force then weighs that value against the
// stored one. The rows for "EN" show the split, as the first step returns it unchanged and the
// second ignores it.
class TestLanguageChoice : public QObject {
    Q_OBJECT

private slots:
    void argument_data() {
        QTest::addColumn<QStringList>("arguments"); // after the program's name
        QTest::addColumn<QString>("value");         // "<none>": absent
        // Stands for an absent option, because an empty string is already a result of its own:
        // "--language=" gives a value, and that value is empty.
        const QString none = QStringLiteral("<none>");
        QTest::newRow("nothing") << QStringList{} << none;
        QTest::newRow("other options") << QStringList{"--help", "-v"} << none;
        QTest::newRow("separate value") << QStringList{"--language", "en"} << "en";
        QTest::newRow("with =") << QStringList{"--language=en"} << "en";
        QTest::newRow("after --help") << QStringList{"--help", "--language", "en"} << "en";
        // Both spellings count alike in this: en comes first with =, de follows as a separate
        // argument, and de wins.
        QTest::newRow("last one counts")
            << QStringList{"--language=en", "--language", "de"} << "de";
        QTest::newRow("invalid value kept as written") << QStringList{"--language", "EN"} << "EN";
        QTest::newRow("empty after =") << QStringList{"--language="} << "";
        // The parser takes the next argument as the value, whatever it is.
        QTest::newRow("option as value") << QStringList{"--language", "--help"} << "--help";
        // Nothing follows that could be the value, so the option counts as absent, not as empty.
        QTest::newRow("no value at the end") << QStringList{"--language"} << none;
        // After "--" the arguments are positional, so an option's name there has no meaning.
        QTest::newRow("after --") << QStringList{"--", "--language", "en"} << none;
        QTest::newRow("before --")
            << QStringList{"--language", "en", "--", "--language=de"} << "en";
        // Directly after --language, "--" is taken as the value and does not end the options.
        QTest::newRow("-- as the value") << QStringList{"--language", "--"} << "--";
        // A match on the prefix alone would accept this; the name must be followed by = or be the
        // entire argument.
        QTest::newRow("other option with the prefix") << QStringList{"--languages=en"} << none;
        QTest::newRow("single dash") << QStringList{"-language", "en"} << none;
    }

    void argument() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, value);
        // The program's name goes in front because the list has the form of
        // QCoreApplication::arguments(), whose first element is skipped.
        const std::optional<QString> found =
            language_argument(QStringList{QStringLiteral("kelvane")} + arguments);
        QCOMPARE(found.value_or(QStringLiteral("<none>")), value);
    }

    void programNameIsNoArgument() {
        // The same text counts as an option one place further on, so this shows that the search
        // starts at the second element.
        QCOMPARE(language_argument({QStringLiteral("--language=en")}), std::nullopt);
    }

    void inForce_data() {
        QTest::addColumn<QString>("command_line"); // "<none>": not given
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("language");
        const QString none = QStringLiteral("<none>");
        QTest::newRow("nothing: German") << none << ""
                                         << "de";
        QTest::newRow("stored English") << none << "en"
                                        << "en";
        QTest::newRow("stored German") << none << "de"
                                       << "de";
        // A stored value that is no language is treated like none at all and leads to German.
        QTest::newRow("stored unknown") << none << "fr"
                                        << "de";
        QTest::newRow("command line over stored") << "de"
                                                  << "en"
                                                  << "de";
        QTest::newRow("command line over nothing") << "en"
                                                   << ""
                                                   << "en";
        // An invalid value ends the run; its message is in the language
        // that is in force without it.
        QTest::newRow("invalid, stored English") << "fr"
                                                 << "en"
                                                 << "en";
        QTest::newRow("invalid, nothing stored") << "fr"
                                                 << ""
                                                 << "de";
        // Codes are compared with their case, so "EN" is refused and, with nothing stored, German
        // remains.
        QTest::newRow("other case is no language") << "EN"
                                                   << ""
                                                   << "de";
    }

    void inForce() {
        QFETCH(QString, command_line);
        QFETCH(QString, stored);
        QFETCH(QString, language);
        // Turns the placeholder back into an absent option, since the table's QString column
        // cannot hold std::nullopt.
        const std::optional<QString> given =
            command_line == QLatin1String("<none>") ? std::nullopt : std::optional(command_line);
        QCOMPARE(language_in_force(given, stored), language);
    }

    void languages() {
        QVERIFY(is_language(QStringLiteral("de")));
        QVERIFY(is_language(QStringLiteral("en")));
        // The empty string means "never chosen" in the stored setting, so it must not pass as a
        // language.
        QVERIFY(!is_language(QString()));
        // Only the bare code counts; a locale name with a country is not cut down to it.
        QVERIFY(!is_language(QStringLiteral("de_DE")));
    }
};

// Only strings are handled, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestLanguageChoice)
#include "test_language_choice.moc"
