// Einstellungen → Sprache: the language of the next start, stored only when
// chosen, with a note while it is not the running one.
#include "support/test_env.h"
#include "ui/settings_dialog.h"
#include "ui/translations.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTranslator>
#include <QtTest>

// Builds the dialog from a stored language inside a run that speaks a possibly different one, then
// checks three things apart: the entry selected at first, the value handed back by config() and
// whether the note shows. The first depends on the stored value, the note on the running language.
class TestLanguageSetting : public QObject {
    Q_OBJECT

private:
    TestHome m_home;

private slots:
    void choice_data() {
        QTest::addColumn<QString>("stored");  // empty: never chosen
        QTest::addColumn<QString>("running"); // the language of this run
        QTest::addColumn<QString>("shown");   // the combo's first selection
        QTest::addColumn<QString>("chosen");  // what the user picks; empty: nothing
        QTest::addColumn<QString>("saved");   // AppConfig::language afterwards
        QTest::addColumn<bool>("note");
        QTest::newRow("never chosen, untouched") << ""
                                                 << "de"
                                                 << "Deutsch"
                                                 << ""
                                                 << "" << false;
        // German is already selected, so setting the same index changes nothing and the setting
        // stays empty, as if the list had not been touched.
        QTest::newRow("never chosen, German picked") << ""
                                                     << "de"
                                                     << "Deutsch"
                                                     << "de"
                                                     << "" << false;
        QTest::newRow("English picked") << ""
                                        << "de"
                                        << "Deutsch"
                                        << "en"
                                        << "en" << true;
        // Going back to German from a stored English is saved as "de", not as empty. The note
        // shows because the run is still English.
        QTest::newRow("English stored, German picked") << "en"
                                                       << "en"
                                                       << "English"
                                                       << "de"
                                                       << "de" << true;
        QTest::newRow("English stored, untouched") << "en"
                                                   << "en"
                                                   << "English"
                                                   << ""
                                                   << "en" << false;
        // The list shows the stored German although the run is English. The note appears without
        // any pick, since the next start will differ from this one.
        QTest::newRow("German stored, English run by --language") << "de"
                                                                  << "en"
                                                                  << "Deutsch"
                                                                  << ""
                                                                  << "de" << true;
        // The reverse: picking the language already running changes the saved value, but the note
        // goes away.
        QTest::newRow("German stored, English picked in an English run") << "de"
                                                                         << "en"
                                                                         << "Deutsch"
                                                                         << "en"
                                                                         << "en" << false;
    }

    void choice() {
        QFETCH(QString, stored);
        QFETCH(QString, running);
        QFETCH(QString, shown);
        QFETCH(QString, chosen);
        QFETCH(QString, saved);
        QFETCH(bool, note);
        // Must come before the dialog is built, as the running language is what the note is
        // measured against.
        install_language(*qApp, running); // a missing catalogue changes nothing here
        AppConfig config;
        config.language = stored;
        SettingsDialog dialog(config);
        // The entries carry each language's own name, so the expected text is the same in a German
        // and in an English run.
        QCOMPARE(dialog.language_combo->currentText(), shown);
        QCOMPARE(dialog.language_combo->count(), 2);
        // An empty value means the user picks nothing. Looking it up would find no entry and
        // return -1, which would clear the selection.
        if (!chosen.isEmpty())
            dialog.language_combo->setCurrentIndex(dialog.language_combo->findData(chosen));
        // The dialog is never shown, so isVisible() would be false in each row. isVisibleTo()
        // tells whether the note would appear once the dialog does.
        QCOMPARE(dialog.language_note->isVisibleTo(&dialog), note);
        QCOMPARE(dialog.config().language, saved);
        // Translators left on the application would carry over into the next row. findChildren
        // returns a list of its own, so deleting the objects while walking it is fine.
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    // Picking another language and back shows the note only meanwhile.
    void noteFollowsTheChoice() {
        install_language(*qApp, QStringLiteral("de"));
        // The braces matter: with parentheses around AppConfig() the line would declare a function
        // instead of a dialog.
        SettingsDialog dialog{AppConfig()};
        QVERIFY(!dialog.language_note->isVisibleTo(&dialog));
        // Index 1 is English and index 0 German, the language of this run.
        dialog.language_combo->setCurrentIndex(1);
        QVERIFY(dialog.language_note->isVisibleTo(&dialog));
        dialog.language_combo->setCurrentIndex(0);
        QVERIFY(!dialog.language_note->isVisibleTo(&dialog));
        // Back at the first selection the setting is empty again, not "de", so a detour through
        // the list does not count as a choice.
        QCOMPARE(dialog.config().language, QString());
    }
};

// Widgets need a full QApplication, unlike the guiless main used for tests of plain functions.
QTEST_MAIN(TestLanguageSetting)
#include "test_language_setting.moc"
