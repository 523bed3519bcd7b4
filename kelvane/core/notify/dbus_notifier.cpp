#include "core/notify/dbus_notifier.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QDBusAbstractInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const char* const INTERFACE = "org.freedesktop.Notifications";
const QString APP_ID = QStringLiteral("org.kelvane.Kelvane");
// The action a click on the notification itself invokes, and the button.
const QString DEFAULT_ACTION = QStringLiteral("default");
const QString SHOW_ACTION = QStringLiteral("show");

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(SERVICE, PATH, QString::fromLatin1(INTERFACE), method);
}

// Servers with "body-markup" read the body as a small subset of HTML; a
// container named "<none>" or a detail with "&" must come out as written.
QString markup_escaped(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return escaped;
}

} // namespace

// The service's signals as Qt signals, so that they can be connected like
// any other. Made with no service name: QtDBus would otherwise ask the bus
// for the name's owner with a blocking call, and the owner changes anyway
// whenever the notification service restarts. Signals of other senders on
// the same path carry ids of theirs, which match no id remembered here.
class NotificationSignals : public QDBusAbstractInterface {
    Q_OBJECT

public:
    NotificationSignals(const QDBusConnection& bus, QObject* parent)
        : QDBusAbstractInterface(QString(), PATH, INTERFACE, bus, parent) {}

signals:
    void ActionInvoked(uint id, const QString& action_key);
    void NotificationClosed(uint id, uint reason);
};

DBusNotifier::DBusNotifier(QDBusConnection bus, QObject* parent)
    : Notifier(parent), m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) {
        _set_available(false,
                       QStringLiteral("keine D-Bus-Sitzung (%1)").arg(m_bus.lastError().message()));
        return;
    }
    m_signals = new NotificationSignals(m_bus, this);
    connect(m_signals, &NotificationSignals::ActionInvoked, this, &DBusNotifier::_action_invoked);
    connect(m_signals, &NotificationSignals::NotificationClosed, this, &DBusNotifier::_closed);
    m_watcher =
        new QDBusServiceWatcher(SERVICE, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& new_owner) {
                _owner_changed(new_owner);
            });
    _probe();
}

DBusNotifier::~DBusNotifier() = default;

// Asks for the capabilities: an answer means a service is there (one that the
// bus starts on demand included), and says whether it shows buttons and
// reads markup.
void DBusNotifier::_probe() {
    const quint64 generation = ++m_generation;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call("GetCapabilities")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (generation != m_generation)
                    return;
                const QDBusPendingReply<QStringList> reply = *w;
                if (reply.isError()) {
                    _set_available(false, reply.error().message());
                    return;
                }
                m_capabilities = reply.value();
                _set_available(true, QString());
            });
}

void DBusNotifier::_set_available(bool available, const QString& why) {
    if (available) {
        qCInfo(lc_notify).noquote()
            << "Benachrichtigungsdienst gefunden, kann:" << m_capabilities.join(QLatin1Char(' '));
    } else {
        m_capabilities.clear();
        m_targets.clear();
        m_order.clear();
        // Said once: a desktop without a notification service is a choice,
        // not a fault to be repeated at every start and stop of one.
        if (!m_told_unavailable)
            qCInfo(lc_notify).noquote()
                << "keine Desktop-Benachrichtigungen, kein Dienst" << SERVICE << "da:" << why;
        else
            qCDebug(lc_notify).noquote() << "Benachrichtigungsdienst weg:" << why;
        m_told_unavailable = true;
    }
    if (available != m_available) {
        m_available = available;
        emit available_changed(available);
    }
}

void DBusNotifier::_owner_changed(const QString& new_owner) {
    // The ids of an earlier owner mean nothing to the new one, which may
    // hand out the same numbers again.
    ++m_generation;
    m_targets.clear();
    m_order.clear();
    if (new_owner.isEmpty())
        _set_available(false, QStringLiteral("der Dienst hat sich beendet"));
    else
        _probe(); // a new server: ask what it can do
}

void DBusNotifier::show(const DesktopNotification& notification) {
    if (!m_available) {
        qCDebug(lc_notify).noquote() << "nicht gezeigt:" << notification.title;
        return;
    }
    QStringList actions;
    if (m_capabilities.contains(QLatin1String("actions"))) {
        const QString label = QCoreApplication::translate("DBusNotifier", "Anzeigen");
        actions << DEFAULT_ACTION << label << SHOW_ACTION << label;
    }
    const bool markup = m_capabilities.contains(QLatin1String("body-markup"));
    QVariantMap hints;
    // Urgency is a byte: 0 low, 1 normal (2 critical is never used, see
    // DesktopNotification::problem).
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(static_cast<uchar>(notification.problem ? 1 : 0)));
    hints.insert(QStringLiteral("desktop-entry"), APP_ID);

    QDBusMessage message = call(QStringLiteral("Notify"));
    message << QStringLiteral("Kelvane") << uint(0) << APP_ID << notification.title
            << (markup ? markup_escaped(notification.body) : notification.body) << actions << hints
            << int(-1); // -1: as long as the server shows notifications
    const quint64 generation = m_generation;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation, target = notification.target](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    qCWarning(lc_notify).noquote()
                        << "Benachrichtigung nicht gezeigt:" << reply.error().message();
                    return;
                }
                _shown(reply.value(), target, generation);
            });
}

void DBusNotifier::_shown(uint id, const QString& target, quint64 generation) {
    if (generation != m_generation)
        return; // shown by a server that has gone since
    if (!m_targets.contains(id))
        m_order.append(id);
    m_targets.insert(id, target);
    while (m_order.size() > REMEMBERED)
        m_targets.remove(m_order.takeFirst());
}

void DBusNotifier::_action_invoked(uint id, const QString& action) {
    if (action != DEFAULT_ACTION && action != SHOW_ACTION)
        return;
    const auto it = m_targets.constFind(id);
    if (it == m_targets.constEnd())
        return; // another application's, or one forgotten
    const QString target = *it;
    // Servers are asked to close a notification whose action was invoked,
    // but not all do; one that was acted on has done its job.
    QDBusMessage close = call(QStringLiteral("CloseNotification"));
    close << id;
    m_bus.send(close);
    emit activated(target);
}

void DBusNotifier::_closed(uint id, uint) { _forget(id); }

void DBusNotifier::_forget(uint id) {
    if (m_targets.remove(id))
        m_order.removeOne(id);
}

#include "dbus_notifier.moc"
