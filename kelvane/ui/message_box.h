#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <functional>

// Every modal box of the application goes through here, so that tests can
// answer boxes instead of a user (and see what was shown).
namespace message_box {

enum class Kind { Critical, Warning, Information, Question, About };

struct Shown {
    Kind kind;
    QString title;
    QString text;
};

// Answers instead of the user; unset (the default), real boxes open.
using Answerer = std::function<QMessageBox::StandardButton(const Shown&)>;
void set_answerer(Answerer answerer);

void critical(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void information(QWidget* parent, const QString& title, const QString& text);
void about(QWidget* parent, const QString& title, const QString& text);
// Yes/No question; `default_button` is preselected. Returns the button chosen
// (No when the box is closed).
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButton default_button = QMessageBox::No);

// Shows a dialog modally and returns its result; tests may handle dialogs
// instead (see set_dialog_handler).
int run_dialog(QDialog& dialog);
void set_dialog_handler(std::function<int(QDialog&)> handler);

// Asks where to save a file (`suggested` is the proposed path); empty when the
// user cancels. Tests may answer instead (see set_save_file_handler).
QString save_file_name(QWidget* parent, const QString& caption, const QString& suggested,
                       const QString& filter);
void set_save_file_handler(std::function<QString(const QString& suggested)> handler);

// Asks which file to open (starting in `folder`); empty when the user cancels.
// Tests may answer instead (see set_open_file_handler).
QString open_file_name(QWidget* parent, const QString& caption, const QString& folder,
                       const QString& filter);
void set_open_file_handler(std::function<QString(const QString& folder)> handler);

} // namespace message_box
