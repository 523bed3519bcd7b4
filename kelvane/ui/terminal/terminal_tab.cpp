/*
 * Builds the tab's widgets and joins screen, session and view. What the session receives goes to
 * the screen, what the screen answers goes back to the session, and a new size of the view is
 * passed on to the session. start() and _on_ended() switch between the two states, input on with
 * the bar hidden and input off with the bar shown, and the button in the bar leads back to
 * start().
 */
#include "ui/terminal/terminal_tab.h"

#include "controllers/terminal/terminal_session.h"
#include "ui/terminal/terminal_screen.h"
#include "ui/terminal/terminal_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

TerminalTab::TerminalTab(std::shared_ptr<SSHManager> connection, const QString& command,
                         const QString& title, QWidget* parent)
    : TerminalTab(
          std::move(connection), [command] { return command; }, title, parent) {}

TerminalTab::TerminalTab(std::shared_ptr<SSHManager> connection, std::function<QString()> command,
                         const QString& title, QWidget* parent)
    : QWidget(parent), m_connection(std::move(connection)), m_command(std::move(command)),
      m_title(title) {
    screen = new TerminalScreen(24, 80, this);
    session = new TerminalSession(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget();
    bar->setObjectName(QStringLiteral("terminal_banner"));
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(8, 4, 8, 4);
    // Adding it to bar_layout makes the bar its parent, which start() and _on_ended() rely on to
    // hide and show the whole bar.
    banner = new QLabel();
    banner->setWordWrap(true);
    restart_btn = new QPushButton(tr("Neu starten"));
    bar_layout->addWidget(banner, 1);
    bar_layout->addWidget(restart_btn);
    bar->setStyleSheet(QStringLiteral("#terminal_banner { background: #5a3a1e; }"));
    bar->hide();
    layout->addWidget(bar);

    // The view fits the screen to itself while being constructed, before resized() is connected;
    // the session still gets the right size because start() reads it from the screen.
    view = new TerminalWidget(screen);
    layout->addWidget(view, 1);
    setFocusProxy(view);

    connect(screen, &TerminalScreen::output, session, &TerminalSession::write);
    // receive() rather than feed(), so that a burst of output is spread over turns of the event
    // loop.
    connect(session, &TerminalSession::output, screen, &TerminalScreen::receive);
    // The view gives rows first, the session takes columns first.
    connect(view, &TerminalWidget::resized, this,
            [this](int rows, int columns) { session->resize(columns, rows); });
    connect(session, &TerminalSession::ended, this, &TerminalTab::_on_ended);
    connect(restart_btn, &QPushButton::clicked, this, &TerminalTab::start);
}

TerminalTab::~TerminalTab() {
    // The view paints the screen: it goes first (children go in the order
    // they came, and the screen came first).
    delete view;
    // A deleted child leaves its parent's list, so ~QWidget() does not delete it a second time.
    view = nullptr;
}

bool TerminalTab::running() const {
    return session->state() == TerminalSession::State::Running ||
           session->state() == TerminalSession::State::Starting;
}

void TerminalTab::start() {
    banner->parentWidget()->hide();
    view->set_input_enabled(true);
    // exchange() gives the old value: false on the first start, which leaves the new screen alone,
    // true on each later one. The reset has to come before the session starts, since it also
    // discards queued output.
    if (std::exchange(m_started, true))
        screen->reset();
    session->start(m_connection, m_command(), screen->columns(), screen->rows());
    view->setFocus();
}

// An error text wins over the exit code. Exit code 127 without an error is named in the message; 0
// or no code at all gives the plain sentence.
void TerminalTab::_on_ended(std::optional<int> exit_code, const QString& error) {
    QString message;
    if (!error.isEmpty())
        message = error;
    else if (exit_code && *exit_code != 0)
        message = tr("Die Sitzung wurde beendet (Exit-Code %1).").arg(*exit_code);
    else
        message = tr("Die Sitzung wurde beendet.");
    // What was shown stays to be read; nothing typed goes anywhere now.
    view->set_input_enabled(false);
    banner->setText(message);
    banner->parentWidget()->show();
    emit ended(message);
}
