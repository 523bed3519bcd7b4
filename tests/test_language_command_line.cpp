// The program itself, asked for help: German unless the command line or the
// settings choose English, the English texts taken from the program's own
// catalogue.
#include "support/test_env.h"

#include <QDir>
#include <QTranslator>
#include <QtTest>

namespace {

// Serves both as the expected German output and as the key for the catalogue lookup. It has to
// equal the program's source text to the letter, or the lookup finds no translation.
const char* const DESCRIPTION =
    "Linux-Server über SSH verwalten: Docker-Container und WireGuard-Tunnel";
// The %1 stays in place for the lookup and is filled with the refused value only afterwards.
const char* const UNKNOWN_LANGUAGE = "Unbekannte Sprache „%1“: möglich sind de und en";

// config.json choosing `language` (none: no file at all).
void store_language(const QString& home, const QString& language) {
    // The folder is removed first each time, so a choice stored by an earlier row cannot reach the
    // next run, and an empty language leaves no folder behind.
    const QString dir = home + QStringLiteral("/.config/kelvane");
    QDir(dir).removeRecursively();
    if (!language.isEmpty())
        write_file_bytes(dir + QStringLiteral("/config.json"),
                         "{\n  \"language\": \"" + language.toUtf8() + "\"\n}");
}

} // namespace

// Starts the built program as a separate process and judges it by exit code, standard output and
// standard error. Each case first puts the settings folder into a known state with store_language
// and then sets up the environment, because the program reads both at its start.
class TestLanguageCommandLine : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    // Used only for direct lookups and not installed in the application, so the tests can ask for
    // German and English texts side by side.
    QTranslator m_english;

    // The program's text in `language`: the source for German, the
    // catalogue's translation for English (empty when it has none).
    QString text(const QString& language, const char* source) const {
        // "main" is the translation context and part of the key. A text missing from it comes back
        // empty, which callers must rule out before searching for it, as each string contains the
        // empty one.
        return language == QLatin1String("de") ? QString::fromUtf8(source)
                                               : m_english.translate("main", source);
    }

private slots:
    void initTestCase() {
        // Without the catalogue each English text would be empty. A failure here makes Qt Test
        // skip the remaining slots, so the cause shows once and not in row after row.
        QVERIFY2(m_english.load(QStringLiteral(":/i18n/kelvane_en.qm")),
                 "the program's English catalogue is not in its resources");
    }

    void language_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("stored");   // the settings' choice; empty: no config.json
        QTest::addColumn<QString>("locale");   // LC_ALL of the run
        QTest::addColumn<QString>("language"); // of the answer
        QTest::addColumn<QString>("invalid");  // the refused --language value, if any
        const QStringList help{QStringLiteral("--help")};
        QTest::newRow("German by default") << help << ""
                                           << "C.UTF-8"
                                           << "de"
                                           << "";
        // An English locale must not switch the language; only the command line and the settings
        // count.
        QTest::newRow("whatever the locale") << help << ""
                                             << "en_US.UTF-8"
                                             << "de"
                                             << "";
        QTest::newRow("asked for English") << QStringList{"--language", "en", "--help"} << ""
                                           << "C.UTF-8"
                                           << "en"
                                           << "";
        QTest::newRow("asked with =") << QStringList{"--help", "--language=en"} << ""
                                      << "C.UTF-8"
                                      << "en"
                                      << "";
        QTest::newRow("stored English") << help << "en"
                                        << "C.UTF-8"
                                        << "en"
                                        << "";
        // English is stored, but an explicit de wins, so German is more than a fallback.
        QTest::newRow("command line over the settings")
            << QStringList{"--language", "de", "--help"} << "en"
            << "C.UTF-8"
            << "de"
            << "";
        QTest::newRow("stored value unknown") << help << "fr"
                                              << "C.UTF-8"
                                              << "de"
                                              << "";
        QTest::newRow("invalid value") << QStringList{"--language", "fr", "--help"} << ""
                                       << "C.UTF-8"
                                       << "de"
                                       << "fr";
        // "EN" is refused for its case. The message then comes in the stored language, English,
        // and quotes the value as it was typed.
        QTest::newRow("invalid value, English stored")
            << QStringList{"--language=EN", "--help"} << "en"
            << "C.UTF-8"
            << "en"
            << "EN";
        // Without --help too, the value is refused before any window
        // system is touched: these rows run without a display.
        QTest::newRow("invalid value, window start") << QStringList{"--language", "xx"} << "en"
                                                     << "C.UTF-8"
                                                     << "en"
                                                     << "xx";
    }

    void language() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, stored);
        QFETCH(QString, locale);
        QFETCH(QString, language);
        QFETCH(QString, invalid);
        store_language(m_home.path(), stored);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), locale);
        // Qt on Unix also looks at LANGUAGE, so a value from the tester's own session could
        // otherwise leak in. The part before the dot is used: "en_US.UTF-8" gives "en_US".
        env.insert(QStringLiteral("LANGUAGE"), locale.section(QLatin1Char('.'), 0, 0));
        // The help rows get the offscreen platform, so they run on machines without a display. The
        // refusal rows lose each variable that could lead to a display, so a program that touched
        // the window system first would not end with the expected message.
        if (invalid.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(name));
        }
        const ProcessOutput run =
            run_process(QStringLiteral(KELVANE_BINARY), arguments, env, 30000);
        const QString out = QString::fromUtf8(run.out);
        const QString err = QString::fromUtf8(run.err);
        const QString german = QString::fromUtf8(DESCRIPTION);

        if (!invalid.isEmpty()) {
            QCOMPARE(run.exit_code, 1);
            const QString message = text(language, UNKNOWN_LANGUAGE);
            // An empty message would make the search below succeed on whatever was printed.
            QVERIFY2(!message.isEmpty(),
                     "the English catalogue lacks the unknown-language message");
            // For "fr" in German the text looked for is "Unbekannte Sprache „fr“: möglich sind de
            // und en".
            QVERIFY2(err.contains(message.arg(invalid)), qPrintable(err));
            QVERIFY2(!out.contains(german), qPrintable(out)); // no help after the error
            return;
        }
        QCOMPARE(run.exit_code, 0);
        const QString description = text(language, DESCRIPTION);
        // As with the message above, an empty description would be found in any output.
        QVERIFY2(!description.isEmpty(), "the English catalogue lacks the program's description");
        QVERIFY2(out.contains(description), qPrintable(out));
        // The option's name is not translated, so it is expected in both languages.
        QVERIFY2(out.contains(QLatin1String("--language")), qPrintable(out));
        if (language == QLatin1String("en")) {
            // If the catalogue merely repeated the German text, the search above would pass on
            // German help. This check names that cause before the next one fails on it.
            QVERIFY2(description != german, "the description's translation is the German text");
            QVERIFY2(!out.contains(german), qPrintable(out));
            // Qt's own texts stay in Qt's English.
            QVERIFY2(out.contains(QLatin1String("Displays version information.")), qPrintable(out));
        }
    }

    // --help reads the settings but makes no configuration folder.
    void helpLeavesNoTrace() {
        // Removes the folder, so if it exists after the run, the run made it.
        store_language(m_home.path(), QString());
        const ProcessOutput run = run_process(QStringLiteral(KELVANE_BINARY), {"--help"});
        QCOMPARE(run.exit_code, 0);
        QVERIFY(!QFileInfo::exists(m_home.path() + QStringLiteral("/.config/kelvane")));
    }

    // "--language" without its value, without a display: the parser's
    // message and exit code 1, not an abort for want of a display.
    void missingValueWithoutDisplay() {
        store_language(m_home.path(), QString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these variables a program that built its GUI application before parsing would
        // fail for want of a display and not print the parser's message.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        const ProcessOutput run =
            run_process(QStringLiteral(KELVANE_BINARY), {"--language"}, env, 30000);
        QCOMPARE(run.exit_code, 1);
        // Only the option's name is looked for, because the wording around it belongs to the
        // parser.
        QVERIFY2(run.err.contains("--language"), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestLanguageCommandLine)
#include "test_language_command_line.moc"
