#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QCoreApplication;

// Qt's own texts (standard buttons, context menus of text fields, file
// dialogs) in German, like the rest of the window. False when Qt's German
// translation is not installed; the texts then stay English.
bool install_german_qt_texts(QCoreApplication& app);

// The program's English texts (:/i18n/kelvane_en.qm). False when the
// catalogue cannot be loaded; the texts then stay German.
bool install_english_texts(QCoreApplication& app);

// The value of the command line's "--language xx" or "--language=xx" (the
// last one when given twice) as written, before a "--" that ends the
// options. Absent when not given, or when "--language" ends the command line
// without a value (the command line's parser reports that).
// `arguments` starts with the program's name.
std::optional<QString> language_argument(const QStringList& arguments);

// Whether `code` is a language the program speaks ("de", "en").
bool is_language(const QString& code);

// The language of this run: the command line's when it names one, else the
// stored choice when it names one, else German, whatever the system's
// locale is.
QString language_in_force(const std::optional<QString>& from_command_line, const QString& stored);

// Installs the texts of `language` ("de": Qt's German texts, the program's
// own are German already; "en": the program's English catalogue and no
// translation of Qt's texts) and remembers it as the running language.
// False when a catalogue is missing; the run goes on without it.
bool install_language(QCoreApplication& app, const QString& language);

// The language installed last; German before any.
QString running_language();

// Whether the options (before a "--") hold a "--language" without its value.
bool language_value_missing(const QStringList& arguments);

// Removes the translators installed so far when it goes. Made right after
// the application object, it goes right before it: a thread still asking for
// a translation then never meets a translator that is half destroyed.
class InstalledTranslations {
public:
    InstalledTranslations() = default;
    ~InstalledTranslations();
    InstalledTranslations(const InstalledTranslations&) = delete;
    InstalledTranslations& operator=(const InstalledTranslations&) = delete;
};
