/*
 * Checks for a newer version and offers it in a dialog. A check begins with the start-up timer or
 * check_now(), and both go through _do_check() to the manager, which reports on a background
 * thread. The result passes through the shared mailbox and is queued to the GUI thread, where
 * _handle_result() decides whether to show an error, the UpdateDialog, a short notice or nothing.
 * A version the user has muted is kept in the settings and holds back only automatic checks.
 */
#include "ui/update/update_dialog.h"

#include "ui/message_box.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Made without a parent; the layout it is added to gives it one, which then deletes it.
QLabel* centred(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

UpdateDialog::UpdateDialog(const UpdateStatus& status_, QWidget* parent,
                           std::shared_ptr<UpdateManager> manager)
    : QDialog(parent), status(status_), m_manager(std::move(manager)) {
    setWindowTitle(tr("Update verfügbar"));
    setFixedWidth(450);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(30, 30, 30, 30);

    QLabel* header = centred(tr("🎉 Neues Update verfügbar!"));
    QFont header_font = header->font();
    header_font.setPointSize(18);
    header_font.setBold(true);
    header->setFont(header_font);
    layout->addWidget(header);

    auto* frame = new QFrame();
    frame->setStyleSheet(QStringLiteral(
        "QFrame { background-color: #f0f4f8; border-radius: 10px; padding: 15px; }"));
    auto* versions = new QVBoxLayout(frame);
    // The label shows rich text because of the bold tags, so the version is escaped: a "<" in it
    // appears as a character and does not begin a tag.
    versions->addWidget(
        centred(tr("Installierte Version: %1")
                    .arg(QStringLiteral("<b>%1</b>").arg(status.current_version.toHtmlEscaped()))));
    QLabel* arrow = centred(QString::fromUtf8("\u2B07\uFE0F"));
    QFont arrow_font = arrow->font();
    arrow_font.setPointSize(20);
    arrow->setFont(arrow_font);
    versions->addWidget(arrow);
    versions->addWidget(centred(tr("Neue Version: %1")
                                    .arg(QStringLiteral("<b style='color: #48bb78;'>%1</b>")
                                             .arg(status.latest_version.toHtmlEscaped()))));
    layout->addWidget(frame);

    QLabel* text = centred(tr("Eine neue Version von Kelvane ist verfügbar.\n"
                              "Es wird empfohlen, immer die neueste Version zu verwenden."));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: #718096;"));
    layout->addWidget(text);

    // Without an address there is no button, rather than one that does nothing.
    if (status.changelog_url && !status.changelog_url->isEmpty()) {
        auto* changelog = new QPushButton(tr("📋 Was ist neu?"));
        changelog->setFlat(true);
        changelog->setStyleSheet(
            QStringLiteral("QPushButton { color: #667eea; text-decoration: underline; }"
                           "QPushButton:hover { color: #764ba2; }"));
        layout->addWidget(changelog, 0, Qt::AlignCenter);
        connect(changelog, &QPushButton::clicked, this, &UpdateDialog::_open_changelog);
    }

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(15);
    auto* later = new QPushButton(tr("Später"));
    later->setMinimumHeight(45);
    later->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #e2e8f0; border: none; border-radius: 8px;"
                       " padding: 10px 30px; font-size: 14px; }"
                       "QPushButton:hover { background-color: #cbd5e0; }"));
    auto* update = new QPushButton(QString::fromUtf8("\u2B07\uFE0F ") + tr("Jetzt aktualisieren"));
    update->setMinimumHeight(45);
    update->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #48bb78; color: white; border: none;"
        " border-radius: 8px; padding: 10px 30px; font-size: 14px; font-weight: bold; }"
        "QPushButton:hover { background-color: #38a169; }"));
    buttons->addWidget(later);
    buttons->addWidget(update);
    layout->addLayout(buttons);
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    connect(update, &QPushButton::clicked, this, &UpdateDialog::_start_update);

    dont_remind = new QCheckBox(tr("Bei dieser Version nicht mehr erinnern"));
    dont_remind->setStyleSheet(QStringLiteral("color: #a0aec0; font-size: 11px;"));
    layout->addWidget(dont_remind, 0, Qt::AlignCenter);
}

void UpdateDialog::_open_changelog() {
    // Tested again because this method is public and can be called when no button was made; the
    // optional must hold a value before it is dereferenced.
    if (status.changelog_url && !status.changelog_url->isEmpty()) {
        QString error;
        m_manager->open_url(*status.changelog_url, &error);
    }
}

void UpdateDialog::_start_update() {
    // The dialog closes only once the download has started. On failure it stays open after the
    // warning, so the user can try again or choose "Später".
    if (m_manager->download_update()) {
        emit update_accepted();
        accept();
        return;
    }
    message_box::warning(
        this, tr("Fehler"),
        tr("Der Download konnte nicht gestartet werden.\nBitte besuche %1 manuell.")
            .arg(QUrl(m_manager->DOWNLOAD_PAGE).host()));
}

UpdateChecker::UpdateChecker(QWidget* parent_widget, std::shared_ptr<UpdateManager> manager)
    : QObject(parent_widget), parent(parent_widget),
      settings(std::make_unique<QSettings>(QStringLiteral("nolvex"), QStringLiteral("Kelvane"))),
      _manager(std::move(manager)), m_mailbox(std::make_shared<Mailbox>()) {
    // Set before any check can start, since _do_check() hands out the mailbox.
    m_mailbox->target = this;
}

UpdateChecker::~UpdateChecker() {
    // The callback holds the same lock while it posts, so it either posts before this point or
    // finds no target. What was already posted to this object is dropped by QObject's destructor.
    std::lock_guard lock(m_mailbox->lock);
    m_mailbox->target = nullptr;
}

void UpdateChecker::check_on_startup(int delay_ms) {
    // A child of the checker, so the check does not run if the checker goes before the delay is
    // over.
    _startup_timer = new QTimer(this);
    _startup_timer->setSingleShot(true);
    // The defaults make this check quiet: errors and "no newer version" are not shown, and a muted
    // version stays muted.
    connect(_startup_timer, &QTimer::timeout, this, [this] { _do_check(); });
    _startup_timer->start(delay_ms);
}

void UpdateChecker::check_now(bool show_no_update_message) {
    _do_check(true, show_no_update_message);
}

void UpdateChecker::_do_check(bool manual, bool show_no_update) {
    // The callback holds the mailbox and not the checker, so the mailbox outlives the checker for
    // as long as a check is still running.
    _manager->check_for_updates_async(
        [mailbox = m_mailbox, manual, show_no_update](const UpdateStatus& status) {
            // Background thread: only hand the result over to the GUI thread.
            std::lock_guard lock(mailbox->lock);
            if (UpdateChecker* checker = mailbox->target) {
                // Queued, so the call returns at once and the lock is held only briefly; waiting
                // here for the GUI thread could deadlock with the destructor, which takes the same
                // lock. The status is captured by value because the reference may be gone when the
                // call runs.
                QMetaObject::invokeMethod(
                    checker,
                    [checker, status, manual, show_no_update] {
                        checker->_handle_result(status, manual, show_no_update);
                    },
                    Qt::QueuedConnection);
            }
        });
}

// Automatic checks then offer the muted version again.
void UpdateChecker::reset_skipped_version() { settings->remove(SETTINGS_KEY); }

void UpdateChecker::_handle_result(const UpdateStatus& status, bool manual, bool show_no_update) {
    // An error comes first, whatever else the status says; a failed automatic check ends here
    // without a message.
    if (status.error) {
        if (manual)
            message_box::warning(parent, tr("Update-Prüfung"),
                                 tr("Update-Prüfung fehlgeschlagen:\n%1").arg(*status.error));
        return;
    }
    if (status.update_available) {
        const QString skipped = settings->value(SETTINGS_KEY, QString()).toString();
        // Only an exact match is muted: with "1.4.0" stored, "1.4.0" stays quiet at start-up and
        // "1.5.0" is offered. A manual check shows both.
        if (!manual && skipped == status.latest_version)
            return;
        UpdateDialog dialog(status, parent, _manager);
        message_box::run_dialog(dialog);
        // Read while the dialog still exists, and whichever way it was closed: a tick counts after
        // "Jetzt aktualisieren" too.
        if (dialog.dont_remind->isChecked()) {
            settings->setValue(SETTINGS_KEY, status.latest_version);
            // Written out now, so the choice does not wait for a later automatic save.
            settings->sync();
        }
        return;
    }
    if (show_no_update)
        message_box::information(
            parent, tr("Update-Prüfung"),
            tr("Du verwendest bereits die neueste Version (%1).").arg(status.current_version));
}
