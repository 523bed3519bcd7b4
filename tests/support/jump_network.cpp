#include "jump_network.h"

#include "core/ssh/ssh_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

JumpNetwork::JumpNetwork(int jump_hosts)
    : m_jump_hosts(jump_hosts),
      m_prefix(QStringLiteral("kj%1").arg(QCoreApplication::applicationPid())) {}

JumpNetwork::~JumpNetwork() { stop(); }

QString JumpNetwork::netns(int i) const {
    return i < 0 ? m_prefix + QStringLiteral("-c") : m_prefix + QStringLiteral("-%1").arg(i);
}

QString JumpNetwork::client_netns() const { return QStringLiteral("/run/netns/") + netns(-1); }

QString JumpNetwork::address(int i) const { return QStringLiteral("10.231.%1.2").arg(i + 1); }

QString JumpNetwork::jump_chain(int count) const {
    QStringList hops;
    for (int i = 0; i < count; ++i) {
        hops << QStringLiteral("%1@%2:%3")
                    .arg(m_servers[static_cast<size_t>(i)]->login_user(), address(i))
                    .arg(m_servers[static_cast<size_t>(i)]->port());
    }
    return hops.join(QLatin1Char(','));
}

QByteArray JumpNetwork::known_hosts_line(int i) const {
    QFile pub(m_servers[static_cast<size_t>(i)]->host_key_pub(QStringLiteral("ed25519")));
    if (!pub.open(QIODevice::ReadOnly))
        qFatal("cannot read a host key");
    const QList<QByteArray> fields = pub.readAll().trimmed().split(' ');
    return QStringLiteral("[%1]:%2 ")
               .arg(address(i))
               .arg(m_servers[static_cast<size_t>(i)]->port())
               .toLatin1() +
           fields.value(0) + ' ' + fields.value(1);
}

void JumpNetwork::trust(const QList<int>& servers) const {
    QDir().mkpath(QFileInfo(SSHManager::known_hosts_path()).path());
    QFile file(SSHManager::known_hosts_path());
    if (!file.open(QIODevice::Append))
        qFatal("cannot append to known_hosts");
    for (const int i : servers)
        file.write(known_hosts_line(i) + '\n');
}

bool JumpNetwork::start(QString* error) {
    if (::getuid() != 0) {
        *error = QStringLiteral("network namespaces need root");
        return false;
    }
    // Namespaces of earlier runs that were killed before they could clean up.
    const QRegularExpression ours(QStringLiteral("^kj(\\d+)-"));
    for (const QString& name :
         QDir(QStringLiteral("/run/netns")).entryList(QDir::Files | QDir::System)) {
        const QRegularExpressionMatch match = ours.match(name);
        if (match.hasMatch() && !QFileInfo::exists(QStringLiteral("/proc/") + match.captured(1)))
            delete_netns(name);
    }
    m_started = true;
    const int count = m_jump_hosts + 1; // servers
    for (int i = -1; i < count; ++i) {
        if (!create_netns(netns(i), error))
            return false;
        run_process(QStringLiteral("ip"),
                    {QStringLiteral("-n"), netns(i), QStringLiteral("link"), QStringLiteral("set"),
                     QStringLiteral("lo"), QStringLiteral("up")});
    }
    // Link k joins namespace k-1 (left, .1) and k (right, .2).
    for (int k = 0; k < count; ++k) {
        const QString left = m_prefix + QStringLiteral("a%1").arg(k);
        const QString right = m_prefix + QStringLiteral("b%1").arg(k);
        const QList<QStringList> steps{
            {QStringLiteral("link"), QStringLiteral("add"), left, QStringLiteral("netns"),
             netns(k - 1), QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
             QStringLiteral("name"), right, QStringLiteral("netns"), netns(k)},
            {QStringLiteral("-n"), netns(k - 1), QStringLiteral("addr"), QStringLiteral("add"),
             QStringLiteral("10.231.%1.1/24").arg(k + 1), QStringLiteral("dev"), left},
            {QStringLiteral("-n"), netns(k), QStringLiteral("addr"), QStringLiteral("add"),
             QStringLiteral("10.231.%1.2/24").arg(k + 1), QStringLiteral("dev"), right},
            {QStringLiteral("-n"), netns(k - 1), QStringLiteral("link"), QStringLiteral("set"),
             left, QStringLiteral("up")},
            {QStringLiteral("-n"), netns(k), QStringLiteral("link"), QStringLiteral("set"), right,
             QStringLiteral("up")},
        };
        for (const QStringList& step : steps) {
            const ProcessOutput out = run_process(QStringLiteral("ip"), step);
            if (out.exit_code != 0) {
                *error = QStringLiteral("ip %1 failed: %2")
                             .arg(step.join(QLatin1Char(' ')), QString::fromLocal8Bit(out.err));
                return false;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        auto server = std::make_unique<SshTestServer>();
        server->add_config(QStringLiteral("ListenAddress ") + address(i));
        server->set_launcher(
            {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), netns(i)},
            QStringLiteral("/run/netns/") + netns(i));
        if (!server->start(error))
            return false;
        m_servers.push_back(std::move(server));
    }
    return true;
}

void JumpNetwork::stop() {
    if (!m_started)
        return;
    for (auto& server : m_servers)
        server->stop();
    m_servers.clear();
    // Deleting a namespace deletes the veth ends inside it, and with them their peers.
    for (int i = -1; i <= m_jump_hosts; ++i)
        delete_netns(netns(i));
    m_started = false;
}
