/*
 * Chooses the language of the run and installs the translators for it. language_argument() reads
 * the command line, language_in_force() weighs it against the stored choice, and
 * install_language() loads the catalogue through install_catalogue(). The running language and the
 * list of installed translators are function-local statics shared by these functions.
 * InstalledTranslations empties that list at the end.
 */
#include "ui/translations.h"

#include "config/config_manager.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace {

const QString GERMAN = QStringLiteral("de");
const QString ENGLISH = QStringLiteral("en");

QString& running() {
    static QString language = GERMAN;
    return language;
}

// The application owns the translators as their parent, so it may delete them first; a QPointer
// then turns null instead of dangling.
QList<QPointer<QTranslator>>& installed() {
    static QList<QPointer<QTranslator>> translators;
    return translators;
}

// Installs `translator` (a child of the application) when its catalogue
// loaded, else drops it.
bool install_catalogue(QTranslator* translator, bool loaded) {
    // A translator that did not load is not offered to the application, and only installed ones
    // reach the list below.
    if (!loaded || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed().append(translator);
    return true;
}

} // namespace

bool install_german_qt_texts(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    return install_catalogue(translator,
                             translator->load(QLocale(QLocale::German, QLocale::Germany),
                                              QStringLiteral("qtbase"), QStringLiteral("_"),
                                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
}

bool install_english_texts(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    return install_catalogue(translator, translator->load(QStringLiteral(":/i18n/kelvane_en.qm")));
}

std::optional<QString> language_argument(const QStringList& arguments) {
    static const QString option = QStringLiteral("--language");
    std::optional<QString> value;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--"))
            break;
        if (arg == option) {
            // A lone option at the end has no next argument to read.
            if (i + 1 == arguments.size())
                break;
            // Moving i on keeps the value from being read as an option itself: with "--language en
            // --language=de" the first gives "en", the second replaces it with "de".
            value = arguments[++i]; // the next argument, whatever it looks like
        } else if (arg.startsWith(option + QLatin1Char('='))) {
            // "--language=" gives a value that is present but empty, which is not the same as an
            // absent one.
            value = arg.mid(option.size() + 1);
        }
    }
    return value;
}

bool is_language(const QString& code) { return AppConfig::languages().contains(code); }

QString language_in_force(const std::optional<QString>& from_command_line, const QString& stored) {
    // An unknown code does not end the search: "fr" on the command line with "en" stored gives
    // "en".
    if (from_command_line && is_language(*from_command_line))
        return *from_command_line;
    if (is_language(stored))
        return stored;
    return GERMAN;
}

bool install_language(QCoreApplication& app, const QString& language) {
    // Set before loading, so the choice stands even when the catalogue is missing. Any code but
    // "en" counts as German.
    running() = language == ENGLISH ? ENGLISH : GERMAN;
    return language == ENGLISH ? install_english_texts(app) : install_german_qt_texts(app);
}

QString running_language() { return running(); }

bool language_value_missing(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            return false;
        if (arguments[i] == QLatin1String("--language") && i + 1 == arguments.size())
            return true;
    }
    return false;
}

InstalledTranslations::~InstalledTranslations() {
    // removeTranslator() waits for translations running on other threads.
    for (const QPointer<QTranslator>& translator : std::as_const(installed())) {
        // Null when the application has already deleted this translator.
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    installed().clear();
}
