// The English catalogue is complete: lupdate over the program's sources
// finds nothing new and nothing gone, and every message has a finished
// translation that keeps the source's placeholders.
#include "support/test_env.h"
#include "support/ts_catalogue.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <algorithm>

namespace {

const QString SOURCE_DIR = QStringLiteral(KELVANE_SOURCE_DIR);
// Built from SOURCE_DIR, so it has to stay below it: constants of one source file are initialised
// in the order they are defined.
const QString CATALOGUE = SOURCE_DIR + QStringLiteral("/translations/kelvane_en.ts");

// What the build hands lupdate: every .h and .cpp below kelvane/, in the
// order CMake's file(GLOB_RECURSE) lists them.
QStringList program_sources() {
    QStringList files;
    QDirIterator it(SOURCE_DIR + QStringLiteral("/kelvane"), {"*.h", "*.cpp"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    // QDirIterator promises no particular order, so the sort is what makes the list the same on
    // each run.
    files.sort();
    return files;
}

// The numbered placeholders of a text: %1, %L2 and so on, by number.
QList<int> placeholders(const QString& text) {
    // The first digit is 1 to 9 and a second one is taken if present, so "%10" gives 10 and not 1.
    // The L stays outside the capture, which makes "%L1" and "%1" both count as 1. The %n of
    // plural texts does not match.
    static const QRegularExpression pattern(QStringLiteral("%L?([1-9][0-9]?)"));
    QList<int> numbers;
    for (const QRegularExpressionMatch& match : pattern.globalMatch(text))
        numbers.append(match.captured(1).toInt());
    std::sort(numbers.begin(), numbers.end());
    // std::unique only drops equal neighbours, hence the sort before it. "%2 %1 %2" is read as 2,
    // 1, 2, sorted to 1, 2, 2 and returned as 1, 2, so order and repetition play no part in a
    // comparison.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// The line where two texts first differ, both versions.
QString first_difference(const QByteArray& expected, const QByteArray& actual) {
    const QList<QByteArray> a = expected.split('\n');
    const QList<QByteArray> b = actual.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QByteArray left = a.value(i, "<end>");
        const QByteArray right = b.value(i, "<end>");
        // Both texts go into one arg() call on purpose. Catalogue lines contain placeholders
        // themselves, and with separate calls a "%3" inside the first text would be filled with
        // the second.
        if (left != right)
            return QStringLiteral("line %1: committed \"%2\", lupdate \"%3\"")
                .arg(i + 1)
                .arg(QString::fromUtf8(left), QString::fromUtf8(right));
    }
    // Reached only when the texts have the same lines.
    return QString();
}

} // namespace

// Checks the catalogue from two sides: lupdate compares it with the program's sources, and
// everyMessageTranslated reads its entries one by one. The last test feeds placeholders() fixed
// pairs, because the second check is worth no more than that helper.
class TestTranslations : public QObject {
    Q_OBJECT

private slots:
    // lupdate, run as the build runs it, over a copy of the committed
    // catalogue: the copy must come back unchanged.
    void catalogueIsCurrent() {
        // Holds the copy and the project file, and is removed when the test function is left, also
        // when a QVERIFY returns early.
        const QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath(QStringLiteral("kelvane_en.ts"));
        const QByteArray committed = read_file_bytes(CATALOGUE);
        // Stops with the path as the message if nothing was read, instead of letting lupdate fill
        // an empty catalogue and report every text as new.
        QVERIFY2(!committed.isEmpty(), qPrintable(CATALOGUE));
        write_file_bytes(copy, committed);

        // The description lupdate reads through -project. Only the copy is listed under
        // translations, so the committed catalogue is not the file being rewritten.
        QJsonObject project;
        project[QStringLiteral("projectFile")] =
            SOURCE_DIR + QStringLiteral("/kelvane/ui/CMakeLists.txt");
        project[QStringLiteral("includePaths")] =
            QJsonArray{SOURCE_DIR + QStringLiteral("/kelvane")};
        project[QStringLiteral("sources")] = QJsonArray::fromStringList(program_sources());
        project[QStringLiteral("translations")] = QJsonArray{copy};
        const QString project_file = dir.filePath(QStringLiteral("project.json"));
        write_file_bytes(project_file, QJsonDocument(project).toJson());

        // The options arrive as one string with blanks between them. Skipping empty parts keeps a
        // doubled blank from becoming an empty argument; an option that itself contains a blank
        // would be torn in two.
        const QStringList options =
            QString::fromUtf8(KELVANE_LUPDATE_OPTIONS).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const ProcessOutput run = run_process(QStringLiteral(KELVANE_LUPDATE),
                                              QStringList{"-project", project_file} + options);
        // Both streams are joined, so the summary is found whichever one it was written to, and a
        // failure shows the whole output.
        const QString report = QString::fromUtf8(run.out + run.err);
        QVERIFY2(run.exit_code == 0, qPrintable(report));

        // Picks the counts out of the summary: from "(3 new and 120 already" it captures 3 and
        // 120. A report without such a text fails the next check, so a changed wording is not
        // mistaken for nothing new.
        static const QRegularExpression found(QStringLiteral("\\((\\d+) new and (\\d+) already"));
        const QRegularExpressionMatch counts = found.match(report);
        QVERIFY2(counts.hasMatch(), qPrintable(report));
        QVERIFY2(counts.captured(1) == QLatin1String("0"),
                 qPrintable(QStringLiteral("texts without translation in the catalogue (run the "
                                           "update_translations target and translate them): ") +
                            report));
        QVERIFY2(!report.contains(QLatin1String("obsolete")),
                 qPrintable(QStringLiteral("texts gone from the program are still in the "
                                           "catalogue: ") +
                            report));
        // The byte comparison comes last. New or vanished texts have been reported by their own
        // messages before it, and it catches what the counts do not show, such as another layout
        // of the file.
        const QByteArray updated = read_file_bytes(copy);
        QVERIFY2(updated == committed,
                 qPrintable(QStringLiteral("the catalogue is not as lupdate writes it, ") +
                            first_difference(committed, updated)));
    }

    void everyMessageTranslated() {
        QList<TsMessage> messages;
        QString error;
        QVERIFY2(read_ts_file(CATALOGUE, &messages, &error), qPrintable(error));
        // Faults are collected instead of stopping at the first, so one run shows what is left to
        // translate.
        QStringList faults;
        for (const TsMessage& m : messages) {
            const QString where = m.context + QStringLiteral(": \"") + m.source + QLatin1Char('"');
            // A finished message has no type in the catalogue; an entry still to be done is marked
            // "unfinished" there.
            if (!m.type.isEmpty())
                faults.append(where + QStringLiteral(" is ") + m.type);
            // English has a singular and a plural form, so a message with a count needs exactly
            // two texts.
            if (m.numerus && m.translations.size() != 2)
                faults.append(where + QStringLiteral(" has %1 plural forms, English needs 2")
                                          .arg(m.translations.size()));
            // Each plural form is checked by itself. The test for emptiness comes first, so an
            // empty text is reported once and not again for its lost placeholders.
            for (const QString& translation : m.translations) {
                if (translation.trimmed().isEmpty())
                    faults.append(where + QStringLiteral(" has an empty translation"));
                else if (placeholders(translation) != placeholders(m.source))
                    faults.append(where + QStringLiteral(" and \"") + translation +
                                  QStringLiteral("\" differ in their placeholders"));
            }
        }
        // The heading gives the full number, the list stops at 30: with 45 faults it says 45 and
        // shows the first 30.
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 faults:\n").arg(faults.size()) +
                                              faults.mid(0, 30).join(QLatin1Char('\n'))));
    }

    // The check above must see a placeholder that got lost or renumbered.
    void placeholdersCompared_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<bool>("same");
        QTest::newRow("kept") << "Server %1 auf %2"
                              << "server %1 on %2" << true;
        QTest::newRow("reordered") << "%1 von %2"
                                   << "%2's %1" << true;
        QTest::newRow("localised") << "%L1 Bytes"
                                   << "%L1 bytes" << true;
        QTest::newRow("lost") << "Peer %1 entfernen?"
                              << "Remove peer?" << false;
        QTest::newRow("renumbered") << "%1 und %2"
                                    << "%1 and %3" << false;
        QTest::newRow("added") << "Fertig"
                               << "Done %1" << false;
        // A pattern that read one digit only would see 1 on both sides and call these equal.
        QTest::newRow("two digits") << "%10"
                                    << "%1" << false;
    }

    void placeholdersCompared() {
        QFETCH(QString, source);
        QFETCH(QString, translation);
        QFETCH(bool, same);
        // Compares the verdict with the expected one, so the rows marked false pass only if the
        // difference is noticed.
        QCOMPARE(placeholders(source) == placeholders(translation), same);
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "test_translations.moc"
