#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class SSHManager;
class TerminalScreen;
class TerminalSession;
class TerminalWidget;

// One terminal tab: a shell (the server's or a container's) on a channel of
// the server's connection, painted by a TerminalWidget. When what runs in
// it ends, or the connection goes, a bar above the terminal says so and
// offers "Neu starten"; what was shown stays to be read and copied.
class TerminalTab : public QWidget {
    Q_OBJECT

public:
    // `command` as terminal_command gives it, made anew for each start (a
    // container shell's mark is the run's own); `title` names the tab.
    TerminalTab(std::shared_ptr<SSHManager> connection, std::function<QString()> command,
                const QString& title, QWidget* parent = nullptr);
    TerminalTab(std::shared_ptr<SSHManager> connection, const QString& command,
                const QString& title, QWidget* parent = nullptr);
    ~TerminalTab() override;

    QString title() const { return m_title; }
    const std::shared_ptr<SSHManager>& connection() const { return m_connection; }
    // (Re)starts what runs in it on the connection. A restart begins on a
    // terminal reset as a new one is (modes, colours, the alternate screen;
    // what output of the run before still waited goes); what was on the
    // screen moves into the scrollback.
    void start();
    bool running() const;

    TerminalScreen* screen = nullptr;
    TerminalWidget* view = nullptr;
    TerminalSession* session = nullptr;
    QLabel* banner = nullptr;
    QPushButton* restart_btn = nullptr;

signals:
    // What runs in it ended (`message` says how).
    void ended(const QString& message);

private:
    void _on_ended(std::optional<int> exit_code, const QString& error);

    std::shared_ptr<SSHManager> m_connection;
    std::function<QString()> m_command;
    QString m_title;
    bool m_started = false;
};
