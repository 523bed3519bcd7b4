/*
 * Sends message boxes, dialogs and file choosers through functions that first look for an
 * installed handler and open the real Qt window only when there is none. The handlers sit in four
 * function-local statics, one each for boxes, dialogs, saving and opening, so a setter affects the
 * whole process until it is called again. Setting an empty function brings the real windows back.
 * The slots have no lock, so setters and calls belong on one thread.
 */
#include "ui/message_box.h"

#include <QFileDialog>

namespace message_box {
namespace {

// Returns a reference, so set_answerer can assign through it. It starts as an empty std::function,
// which tests false.
Answerer& answerer() {
    static Answerer instance;
    return instance;
}

QMessageBox::StandardButton show(QWidget* parent, Kind kind, const QString& title,
                                 const QString& text, QMessageBox::StandardButtons buttons,
                                 QMessageBox::StandardButton default_button) {
    // The answerer sees kind, title and text but not the buttons offered, and its answer is passed
    // on unchecked.
    if (answerer())
        return answerer()(Shown{kind, title, text});
    switch (kind) {
    case Kind::Critical: return QMessageBox::critical(parent, title, text, buttons, default_button);
    case Kind::Warning: return QMessageBox::warning(parent, title, text, buttons, default_button);
    case Kind::Information:
        return QMessageBox::information(parent, title, text, buttons, default_button);
    // QMessageBox::about returns nothing, so Ok stands for its single button.
    case Kind::About: QMessageBox::about(parent, title, text); return QMessageBox::Ok;
    // Leaves the switch for the final return, which also covers a value outside the enum.
    case Kind::Question: break;
    }
    return QMessageBox::question(parent, title, text, buttons, default_button);
}

} // namespace

void set_answerer(Answerer a) { answerer() = std::move(a); }

void critical(QWidget* parent, const QString& title, const QString& text) {
    show(parent, Kind::Critical, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void warning(QWidget* parent, const QString& title, const QString& text) {
    show(parent, Kind::Warning, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void information(QWidget* parent, const QString& title, const QString& text) {
    show(parent, Kind::Information, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void about(QWidget* parent, const QString& title, const QString& text) {
    show(parent, Kind::About, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButton default_button) {
    // Reduced to two outcomes, so callers need to compare with Yes only: an answerer that returns
    // Ok, for example, counts as No.
    const auto answer = show(parent, Kind::Question, title, text,
                             QMessageBox::Yes | QMessageBox::No, default_button);
    return answer == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

namespace {
std::function<int(QDialog&)>& dialog_handler() {
    static std::function<int(QDialog&)> instance;
    return instance;
}
} // namespace

// The handler receives the caller's dialog itself, not yet shown, and can fill in or read its
// widgets; its return value stands for the result of exec().
int run_dialog(QDialog& dialog) {
    if (dialog_handler())
        return dialog_handler()(dialog);
    return dialog.exec();
}

void set_dialog_handler(std::function<int(QDialog&)> handler) {
    dialog_handler() = std::move(handler);
}

namespace {
std::function<QString(const QString&)>& save_file_handler() {
    static std::function<QString(const QString&)> instance;
    return instance;
}
} // namespace

QString save_file_name(QWidget* parent, const QString& caption, const QString& suggested,
                       const QString& filter) {
    // Only the suggested path reaches the handler, not caption or filter. An empty string from it
    // reads as a cancelled choice.
    if (save_file_handler())
        return save_file_handler()(suggested);
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

void set_save_file_handler(std::function<QString(const QString& suggested)> handler) {
    save_file_handler() = std::move(handler);
}

namespace {
std::function<QString(const QString&)>& open_file_handler() {
    static std::function<QString(const QString&)> instance;
    return instance;
}
} // namespace

QString open_file_name(QWidget* parent, const QString& caption, const QString& folder,
                       const QString& filter) {
    // Here the handler gets the starting folder, not a proposed file, and must return a full file
    // path itself.
    if (open_file_handler())
        return open_file_handler()(folder);
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

void set_open_file_handler(std::function<QString(const QString& folder)> handler) {
    open_file_handler() = std::move(handler);
}

} // namespace message_box
