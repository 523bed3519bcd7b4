/*
 * Shows the application in the system tray, with a coloured dot for calm or trouble and a menu to
 * open the window, see the events or quit. Both icons are drawn once at construction, and
 * set_state() then updates icon, tool tip and menu entry from the counts it is given. Clicks and
 * menu entries only emit signals, leaving the action to the receiver. On a desktop without a tray
 * m_tray stays null, while the menu and the state are still kept.
 */
#include "ui/notify/tray_icon.h"

#include "core/logging.h"

#include <QColor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

// Trays draw their icons at 16 to 24 pixels, some panels larger; each size
// gets a dot drawn for it rather than one scaled down into a smudge.
constexpr int SIZES[] = {16, 22, 24, 32, 48, 64};

QPixmap with_dot(const QIcon& base, int size, const QColor& colour) {
    QPixmap pixmap = base.pixmap(QSize(size, size), 1.0);
    // QIcon does not enlarge its source, so a small base has to be scaled up here.
    if (pixmap.size() != QSize(size, size))
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Large enough to be told apart at 16 pixels; a dark ring keeps it
    // apart from the icon and from a light panel alike.
    const qreal diameter = size * 0.45;
    // At size 16 the dot is 7.2 wide and runs from 8.3 to 15.5; the half pixel left over holds the
    // outer half of the 1 pixel ring.
    const QRectF dot(size - diameter - 0.5, size - diameter - 0.5, diameter, diameter);
    painter.setPen(QPen(QColor(QStringLiteral("#1e1e1e")), std::max(1.0, size / 32.0)));
    painter.setBrush(colour);
    painter.drawEllipse(dot);
    return pixmap;
}

QString unseen_text(int unseen) {
    return unseen == 1 ? TrayIcon::tr("%n ungelesenes Ereignis", nullptr, unseen)
                       : TrayIcon::tr("%n ungelesene Ereignisse", nullptr, unseen);
}

} // namespace

QIcon tray_icon_with_dot(const QIcon& base, bool problem) {
    // The overview's colours for connected and failed.
    const QColor colour(problem ? QStringLiteral("#e74c3c") : QStringLiteral("#2ecc71"));
    QIcon icon;
    for (int size : SIZES)
        icon.addPixmap(with_dot(base, size, colour));
    return icon;
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), m_menu(std::make_unique<QMenu>()) {
    const QIcon base(QStringLiteral(":/icons/kelvane-64.png"));
    m_calm_icon = tray_icon_with_dot(base, false);
    m_problem_icon = tray_icon_with_dot(base, true);

    connect(m_menu->addAction(tr("Kelvane öffnen")), &QAction::triggered, this,
            &TrayIcon::open_requested);
    m_events_action = m_menu->addAction(QString());
    connect(m_events_action, &QAction::triggered, this, &TrayIcon::events_requested);
    m_menu->addSeparator();
    connect(m_menu->addAction(tr("Beenden")), &QAction::triggered, this, &TrayIcon::quit_requested);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        // The tray icon does not take ownership of the menu; m_menu keeps it.
        m_tray->setContextMenu(m_menu.get());
        connect(m_tray.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        emit open_requested();
                });
    } else {
        qCInfo(lc_views) << "no system tray on this desktop; the tray icon is not shown";
    }
    // Gives the icon its picture before it is shown, and the events entry its first text.
    set_state(0, 0);
    if (m_tray)
        m_tray->show();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::set_state(int unseen, int unseen_problems) {
    m_problem = unseen_problems > 0;
    m_tool_tip =
        unseen > 0 ? tr("Kelvane – %1").arg(unseen_text(unseen)) : tr("Kelvane – alles in Ordnung");
    // Zero takes the plural and greys the entry out: "0 ungelesene Ereignisse".
    m_events_action->setText(unseen_text(unseen));
    m_events_action->setEnabled(unseen > 0);
    if (m_tray) {
        m_tray->setIcon(icon());
        m_tray->setToolTip(m_tool_tip);
    }
}
