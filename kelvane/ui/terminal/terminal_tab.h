#pragma once

#include <QString>
#include <QWidget>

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
    // `command` as terminal_command gives it; `title` names the tab.
    TerminalTab(std::shared_ptr<SSHManager> connection, const QString& command,
                const QString& title, QWidget* parent = nullptr);
    ~TerminalTab() override;

    QString title() const { return m_title; }
    const std::shared_ptr<SSHManager>& connection() const { return m_connection; }
    // (Re)starts what runs in it on the connection.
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
    QString m_command;
    QString m_title;
};
