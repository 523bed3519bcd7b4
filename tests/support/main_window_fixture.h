#pragma once

// What the main window's tests share: a test sshd with recording stand-ins
// for docker, wg and ls, every message box and dialog answered by the test,
// and a fresh window for each test. A test program derives from QObject and
// this, and calls start(), before_each() and after_each() from
// initTestCase(), init() and cleanup().
#include "support/server_fixture.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/servers/server_panel.h"
#include "ui/servers/server_tree.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <functional>
#include <memory>

class MainWindowFixture {
protected:
    ServerFixture m_fixture;
    QList<message_box::Shown> m_boxes;
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    std::function<int(QDialog&)> m_dialog; // fills a ServerDialog
    std::unique_ptr<MainWindow> m_window;

    ServerConfig server(const QString& name, int port = 0) const {
        return m_fixture.server_config(name, port);
    }

    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList items() const {
        QStringList out;
        for (const QTreeWidgetItem* item : m_window->server_panel->server_list->server_items())
            out << item->text(0);
        return out;
    }

    void select(int row) {
        m_window->server_panel->server_list->setCurrentItem(
            m_window->server_panel->server_list->topLevelItem(row));
    }

    void start() {
        m_fixture.tools->install("docker");
        m_fixture.tools->install("wg");
        m_fixture.tools->install("ls");
        message_box::set_answerer([this](const message_box::Shown& box) {
            m_boxes.append(box);
            return m_answer;
        });
        message_box::set_dialog_handler(
            [this](QDialog& dialog) { return m_dialog ? m_dialog(dialog) : 0; });
    }

    void before_each() {
        m_boxes.clear();
        m_answer = QMessageBox::Yes;
        m_dialog = nullptr;
        m_fixture.tools->reset();
        QDir(m_fixture.home.path() + "/.config").removeRecursively();
        turn_off_startup_update_check();
        m_window = std::make_unique<MainWindow>(QString(), offline_updates());
    }

    void after_each() {
        m_window.reset();
        m_fixture.server.print_log_if_failed();
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }
};
