#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

// `base` with a dot in its lower right corner: red when `problem`, green
// otherwise. Drawn at the sizes a tray asks for.
QIcon tray_icon_with_dot(const QIcon& base, bool problem);

// Kelvane's icon in the desktop's tray: its dot says whether an unseen
// event is a problem, its menu leads to the window and the events. Where
// the desktop has no tray, nothing is shown and the menu is built all the
// same (the window does without it).
class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    bool available() const { return m_tray != nullptr; }
    // How many events are unseen, and how many of them are problems.
    void set_state(int unseen, int unseen_problems);

    QMenu* menu() const { return m_menu.get(); }
    QIcon icon() const { return m_problem ? m_problem_icon : m_calm_icon; }
    QString tool_tip() const { return m_tool_tip; }

signals:
    void open_requested();
    void events_requested();
    void quit_requested();

private:
    // The menu before the tray: the tray goes first and never points at a
    // menu that is gone. Neither has a parent (a menu cannot have a QObject
    // one), so the order here is what decides.
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QAction* m_events_action = nullptr;
    QIcon m_calm_icon;
    QIcon m_problem_icon;
    QString m_tool_tip;
    bool m_problem = false;
};
