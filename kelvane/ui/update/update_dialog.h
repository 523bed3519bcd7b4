#pragma once

#include "core/update/update_manager.h"

#include <QDialog>
#include <QObject>

#include <memory>
#include <mutex>

class QCheckBox;
class QSettings;
class QTimer;

// Offers a newer version; can mute reminders for that version.
class UpdateDialog : public QDialog {
    Q_OBJECT

public:
    UpdateDialog(const UpdateStatus& status, QWidget* parent = nullptr,
                 std::shared_ptr<UpdateManager> manager = get_update_manager());

    UpdateStatus status;
    QCheckBox* dont_remind = nullptr;

    void _open_changelog();
    void _start_update();

signals:
    void update_accepted();

private:
    std::shared_ptr<UpdateManager> m_manager;
};

// Asks for a newer version at start-up and on request, and answers on the
// GUI thread.
class UpdateChecker : public QObject {
    Q_OBJECT

public:
    static inline const QString SETTINGS_KEY = QStringLiteral("update/skipped_version");

    explicit UpdateChecker(QWidget* parent = nullptr,
                           std::shared_ptr<UpdateManager> manager = get_update_manager());
    ~UpdateChecker() override;

    void check_on_startup(int delay_ms = 3000);
    void check_now(bool show_no_update_message = true);
    void _do_check(bool manual = false, bool show_no_update = false);
    void reset_skipped_version();
    // Runs on the GUI thread for every result.
    void _handle_result(const UpdateStatus& status, bool manual, bool show_no_update);

    QWidget* parent;
    std::unique_ptr<QSettings> settings;
    std::shared_ptr<UpdateManager> _manager;
    QTimer* _startup_timer = nullptr;

private:
    // Where background checks deliver their results; emptied when the
    // checker goes away, so a late result touches nothing freed.
    struct Mailbox {
        std::mutex lock;
        UpdateChecker* target = nullptr;
    };
    std::shared_ptr<Mailbox> m_mailbox;
};
