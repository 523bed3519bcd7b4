// Every text the window and its dialogs show, read off the widgets: in
// English no German is left, and the German setup shows the program's texts
// exactly as written.
#include "support/server_fixture.h"
#include "support/ts_catalogue.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/servers/server_dialog.h"
#include "ui/settings_dialog.h"
#include "ui/translations.h"
#include "ui/wireguard/peer_dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

namespace {

// One text on the screen and where it is.
struct ShownText {
    // Object path, a colon and the property read, as in ".../language_combo:item".
    // noGermanInEnglish matches on this ending, so the format cannot change alone.
    QString where;
    QString text;
    bool from_qt = false; // Qt's own text of a standard button
};

// Climbs from the object to its topmost parent and puts each step in front, so the path reads from
// the outside in. Objects without a name appear under their class name, so siblings of one class
// can share a path.
QString where_of(const QObject* object) {
    QStringList path;
    for (; object; object = object->parent())
        path.prepend(object->objectName().isEmpty()
                         ? QString::fromLatin1(object->metaObject()->className())
                         : object->objectName());
    return path.join(QLatin1Char('/'));
}

// Collects the texts of several widget trees into one list. The sets of visited objects last for
// the life of the Walk, so a widget, menu or action reached by two ways is read once.
class Walk {
public:
    // Kept in the order of the visit; germanAsWritten compares two walks index by index and
    // depends on that.
    QList<ShownText> texts;

    void widget_tree(QWidget* top) {
        QList<QWidget*> widgets{top};
        // findChildren descends through all levels, so widget() only reads the widget it is given
        // and does not recurse into children.
        widgets += top->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            if (!m_widgets.contains(w)) // a dialog is the window's child too
                widget(w);
            m_widgets.insert(w);
        }
    }

private:
    // These sets know objects by address only. The walked widgets must stay alive until the walk
    // ends, or a new object at a reused address would be taken for one already read.
    QSet<const QWidget*> m_widgets;
    QSet<const QMenu*> m_menus;
    QSet<const QAction*> m_actions;

    void add(const QObject* object, const char* what, const QString& text, bool from_qt = false) {
        // Blank texts are dropped here, so callers can pass on any property without checking
        // whether it is set.
        if (!text.trimmed().isEmpty())
            texts.append(
                {where_of(object) + QLatin1Char(':') + QLatin1String(what), text, from_qt});
    }

    // A standard button of a button box that shows Qt's own text for it.
    static bool is_qt_text(QAbstractButton* button) {
        // Buttons outside a button box, and buttons added to one with the program's own text, come
        // out as NoButton and count as the program's.
        auto* box = qobject_cast<QDialogButtonBox*>(button->parentWidget());
        const QDialogButtonBox::StandardButton kind =
            box ? box->standardButton(button) : QDialogButtonBox::NoButton;
        if (kind == QDialogButtonBox::NoButton)
            return false;
        // A fresh box with just this button shows what Qt writes in the current language. If the
        // program has renamed its button, the texts differ and the button is checked like any
        // other.
        const QDialogButtonBox plain(kind);
        return plain.button(kind)->text() == button->text();
    }

    void action(const QAction* a) {
        if (m_actions.contains(a))
            return;
        // Marked before going into the submenu, since action() and menu() call each other and a
        // menu that leads back to itself would otherwise never end.
        m_actions.insert(a);
        add(a, "text", a->text());
        // Qt derives a tool tip from the action's text when none is set, so the same words can be
        // listed twice.
        add(a, "toolTip", a->toolTip());
        add(a, "statusTip", a->statusTip());
        if (a->menu())
            menu(a->menu());
    }

    void menu(const QMenu* m) {
        if (m_menus.contains(m))
            return;
        m_menus.insert(m);
        add(m, "title", m->title());
        for (const QAction* a : m->actions())
            action(a);
    }

    void widget(QWidget* w) {
        // A window title is only visible on a window; other widgets may have one set that nobody
        // sees.
        if (w->isWindow())
            add(w, "windowTitle", w->windowTitle());
        add(w, "toolTip", w->toolTip());
        for (const QAction* a : w->actions())
            action(a);
        // The checks from here on are separate ifs, not a chain, because one widget can match
        // several: a QSpinBox is also a QAbstractSpinBox.
        if (auto* m = qobject_cast<QMenu*>(w))
            menu(m);
        if (auto* label = qobject_cast<QLabel*>(w))
            add(w, "text", label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            add(w, "text", button->text(), is_qt_text(button));
        if (auto* group = qobject_cast<QGroupBox*>(w))
            add(w, "title", group->title());
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            add(w, "placeholderText", edit->placeholderText());
        if (auto* edit = qobject_cast<QTextEdit*>(w))
            add(w, "placeholderText", edit->placeholderText());
        if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
            add(w, "placeholderText", edit->placeholderText());
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
            add(w, "specialValueText", spin->specialValueText());
        if (auto* spin = qobject_cast<QSpinBox*>(w)) {
            add(w, "prefix", spin->prefix());
            add(w, "suffix", spin->suffix());
        }
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // All entries are read, not just the selected one, since the user sees them when the
            // list opens.
            for (int i = 0; i < combo->count(); ++i)
                add(w, "item", combo->itemText(i));
        }
        if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                add(w, "tabText", tabs->tabText(i));
                add(w, "tabToolTip", tabs->tabToolTip(i));
            }
        }
        // Header texts live in the model, not in child widgets, so they are asked for by section:
        // columns for a horizontal header, rows for a vertical one. A header without a model has
        // nothing to read.
        if (auto* header = qobject_cast<QHeaderView*>(w); header && header->model()) {
            const int sections = header->orientation() == Qt::Horizontal
                                     ? header->model()->columnCount()
                                     : header->model()->rowCount();
            for (int i = 0; i < sections; ++i) {
                add(w, "header", header->model()->headerData(i, header->orientation()).toString());
                add(w, "headerToolTip",
                    header->model()
                        ->headerData(i, header->orientation(), Qt::ToolTipRole)
                        .toString());
            }
        }
        // A temporary message is painted by the bar itself, so no label in the tree carries it.
        if (auto* bar = qobject_cast<QStatusBar*>(w))
            add(w, "message", bar->currentMessage());
    }
};

// Recognises German: a German text of the catalogue whose translation
// differs from it, or one of the letters only German has here.
class GermanTexts {
public:
    // Makes one pattern per German source, with each placeholder matching any text. "Server „%1“
    // entfernen?" is cut into "Server „" and "“ entfernen?" and joined by ".*?", so it finds
    // "Server „web“ entfernen?".
    explicit GermanTexts(const QList<TsMessage>& messages) {
        // Gathered completely before the loop below, because each source is held against the
        // translations of all messages, not just its own.
        QStringList english;
        for (const TsMessage& m : messages)
            english += m.translations;
        static const QRegularExpression placeholder(QStringLiteral("%L?[0-9]+|%n"));
        static const QRegularExpression letter(QStringLiteral("\\p{L}"));
        for (const TsMessage& m : messages) {
            // A source without letters would match numbers and punctuation in any language, and
            // one that equals its translation cannot tell the languages apart. The letter check
            // also rules out an empty source, which front() and back() below rely on.
            if (!m.source.contains(letter) || m.translations.contains(m.source))
                continue;
            QStringList parts;
            // Escaped piece by piece after the split, so that "?" or "(" in a text is taken
            // literally while the joining ".*?" remains a pattern.
            for (const QString& part : m.source.split(placeholder))
                parts.append(QRegularExpression::escape(part));
            QString pattern = parts.join(QStringLiteral(".*?"));
            // Keeps a short source from matching inside a longer word: "an" must not be found in
            // "Change". The guard is added only at an end that is a letter, as a placeholder there
            // may be filled with anything.
            if (m.source.front().isLetter())
                pattern.prepend(QStringLiteral("(?<!\\p{L})"));
            if (m.source.back().isLetter())
                pattern.append(QStringLiteral("(?!\\p{L})"));
            // Lets a filled placeholder span line breaks.
            const QRegularExpression source(pattern,
                                            QRegularExpression::DotMatchesEverythingOption);
            // A word that English uses as well ("Container") tells nothing.
            bool also_english = false;
            for (const QString& text : english)
                also_english = also_english || text.contains(source);
            // "Container" occurs as a whole word in the translation "Container ID", so it is left
            // out, or correct English would be reported.
            if (!also_english)
                m_sources.append({m.source, source});
        }
    }

    // The German in `text`: the catalogue's source it contains, or the text
    // itself when it has German letters; empty when none.
    QString in(const QString& text) const {
        static const QRegularExpression letters(QStringLiteral("[äöüÄÖÜß]"));
        // Checked first, because it also catches German that was never put in the catalogue; the
        // patterns can only find known sources.
        if (text.contains(letters))
            return text;
        for (const auto& [source, pattern] : m_sources) {
            // The first match in catalogue order is returned, so a text with several German parts
            // is reported with one of them.
            if (text.contains(pattern))
                return source;
        }
        return QString();
    }

private:
    QList<std::pair<QString, QRegularExpression>> m_sources;
};

void remove_translators() {
    // Finds the translators that are children of the application; one with another parent would
    // stay installed. findChildren returns its own list, so deleting while looping does not
    // disturb it.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

} // namespace

class TestEnglishWalk : public QObject {
    Q_OBJECT

private:
    TestHome m_home;
    // Filled once in initTestCase and only read afterwards.
    QList<TsMessage> m_catalogue;

    // Builds the window and the dialogs in the language installed now and
    // reads every text off them.
    QList<ShownText> walk_everything() {
        // Everything is built anew on each call, so the language must be installed before calling.
        MainWindow window(QString(), offline_updates());
        // The dialogs are declared after the window and so are destroyed before it. In the other
        // order the window, as their parent, would delete objects that live on the stack.
        ServerDialog server(&window);
        SettingsDialog settings(AppConfig(), &window);
        // Has no parent window, so it is reached only through its own entry in the list below.
        PeerDialog peer(QStringLiteral("wg0"), QStringLiteral("10.8.0.5/32"),
                        QStringLiteral("vpn.example.org:51820"));
        Walk walk;
        for (QWidget* top : std::initializer_list<QWidget*>{&window, &server, &settings, &peer})
            walk.widget_tree(top);
        // The texts are copies and stay valid after the widgets are gone.
        return walk.texts;
    }

private slots:
    void initTestCase() {
        QString error;
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
        // with an unread catalogue.
        QVERIFY2(read_ts_file(QStringLiteral(KELVANE_CATALOGUE), &m_catalogue, &error),
                 qPrintable(error));
        // An unexpected box is logged and answered with Cancel, so the run need not wait for a
        // user.
        message_box::set_answerer([](const message_box::Shown& box) {
            qWarning() << "unexpected message box:" << box.title << box.text;
            return QMessageBox::Cancel;
        });
        turn_off_startup_update_check();
    }

    // Runs after each test function and each data row, so the English of one test does not reach
    // the next. germanAsWritten needs this, as its first walk must run without a translator.
    void cleanup() { remove_translators(); }

    void noGermanInEnglish() {
        // An empty or missing catalogue leaves everything German: the walk
        // below lists it.
        if (!install_language(*qApp, QStringLiteral("en")))
            qWarning("the English catalogue is empty or missing");
        const GermanTexts german(m_catalogue);
        int left = 0;
        for (const ShownText& shown : walk_everything()) {
            // Both the place and the exact text must match, so other entries of the same box are
            // still checked.
            if (shown.where.endsWith(QLatin1String("language_combo:item")) &&
                shown.text == QLatin1String("Deutsch"))
                continue; // the language's own name
            const QString found = german.in(shown.text);
            if (!found.isEmpty()) {
                // Counts on instead of stopping, so a single run lists all the texts left in
                // German.
                ++left;
                qWarning().noquote() << shown.where << shown.text << "– German:" << found;
            }
        }
        QVERIFY2(left == 0, qPrintable(QStringLiteral("%1 German texts left (above)").arg(left)));
    }

    // German is the language the texts are written in: its setup changes
    // none of them, only Qt's own.
    void germanAsWritten() {
        const QList<ShownText> written = walk_everything();
        // Two empty walks would compare equal, so this makes sure that the walk found something.
        QVERIFY(written.size() > 50);
        install_language(*qApp, QStringLiteral("de"));
        const QList<ShownText> german = walk_everything();
        // Also guards german[i] below, which is indexed by the length of the first list.
        QCOMPARE(german.size(), written.size());
        for (qsizetype i = 0; i < written.size(); ++i) {
            // Qt's own button texts may differ once the German setup is installed, so these
            // entries are passed over.
            if (written[i].from_qt)
                continue;
            // Compared before the text, so a shift in the order shows up as a different place and
            // not as a puzzling change of words.
            QCOMPARE(german[i].where, written[i].where);
            QCOMPARE(german[i].text, written[i].text);
        }
    }

    // The recognition of German, on a small catalogue of its own.
    void recognisesGerman_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("german"); // what is found; empty: English
        QTest::newRow("source") << "Verbinden"
                                << "Verbinden";
        QTest::newRow("its translation") << "Connect"
                                         << "";
        QTest::newRow("inside a longer text") << "Verbinden (3 Server)"
                                              << "Verbinden";
        QTest::newRow("with its placeholder filled") << "Server „web“ entfernen?"
                                                     << "Server „%1“ entfernen?";
        QTest::newRow("its filled translation") << "Remove server \"web\"?"
                                                << "";
        QTest::newRow("same in both languages") << "Name"
                                                << "";
        // The catalogue below holds "an", which is inside "Change" but not a word of its own
        // there.
        QTest::newRow("a short word inside another") << "Change"
                                                     << "";
        // Neither entry may match: "Container" is dropped because a translation uses it, and
        // "Container-ID" has a hyphen where this text has a space.
        QTest::newRow("a word English uses too") << "Container ID"
                                                 << "";
        // Not in the small catalogue, so only the check for German letters can find it.
        QTest::newRow("German letters") << "Größe"
                                        << "Größe";
        QTest::newRow("English") << "Disconnect all servers"
                                 << "";
    }

    void recognisesGerman() {
        QFETCH(QString, text);
        QFETCH(QString, german);
        auto message = [](const char* source, const char* translation) {
            TsMessage m;
            m.source = QString::fromUtf8(source);
            m.translations = {QString::fromUtf8(translation)};
            return m;
        };
        const GermanTexts recogniser({message("Verbinden", "Connect"),
                                      message("Server „%1“ entfernen?", "Remove server \"%1\"?"),
                                      message("Name", "Name"), message("an", "on"),
                                      message("Container", "Containers"),
                                      message("Container-ID", "Container ID")});
        QCOMPARE(recogniser.in(text), german);
    }
};

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestEnglishWalk)
#include "test_english_walk.moc"
