#include "controllers/wireguard/wireguard_controller.h"

#include "core/ssh/command_failure.h"
#include "core/text/shell_quote.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

namespace {

// The exception carries the text as UTF-8.
[[noreturn]] void key_not_made(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

const QRegularExpression WHITESPACE(QStringLiteral("\\s+"));

// The configuration files, listed by a root shell: /etc/wireguard is
// readable by root only, so a login shell of another user would see nothing.
QString config_files() { return WireguardController::WG_CONFIG_DIR + QStringLiteral("/*.conf"); }
QString config_listing_script() {
    return QStringLiteral("ls -1 ") + config_files() + QStringLiteral(" 2>/dev/null");
}

QString config_listing_command() {
    return QStringLiteral("sh -c ") + shell_quote(config_listing_script());
}

QString unit_name(const QString& interface) { return QStringLiteral("wg-quick@") + interface; }

} // namespace

const QString WireguardController::WG_CONFIG_DIR = QStringLiteral("/etc/wireguard");

QString WireguardController::config_path(const QString& interface) {
    return WG_CONFIG_DIR + QLatin1Char('/') + interface + QStringLiteral(".conf");
}

// The configuration files as above, and after them, from the same root
// shell, what the files say about their peers and whether each tunnel starts
// at boot, so that a refresh costs one command:
// - "conf<TAB>file<TAB>line" lines: the files as far as the names of their
//   peers and their order need them. Headers and PublicKey lines as they
//   are; comments and blank lines right above a header, and "# Name = …"
//   and "# Expires = …" lines; every other setting as a bare "=". Lines
//   of a switched-off section the same way, behind their mark. No other value leaves the
//   server, and a setting put out of use that holds a key ("# PrivateKey =
//   …") has its value hidden.
// - "autostart<TAB>name<TAB>what systemctl is-enabled said" per file.
// The exit status is that of the listing.
QString WireguardController::overview_files_command() {
    // Comments leave the server (they may name a peer), but no key in them
    // does, in any spelling: whatever follows "key" and ':' or '=' (unless
    // the line is a name), and anything of a key's shape, 43 Base64
    // characters and '=' (written out: not every awk knows {n}).
    static const QString key_shape =
        QStringLiteral("[A-Za-z0-9+\\/]").repeated(42) + QStringLiteral("[AEIMQUYcgkosw048]=");
    static const QString lines =
        QStringLiteral(
            "FNR == 1 { b = \"\"; n = \"\"; h = 0 } "
            "{ sub(/\\r$/, \"\"); p = \"\" } "
            "/^#disabled# / { p = \"#disabled# \"; $0 = substr($0, 12) } "
            "{ t = tolower($0) } "
            "t ~ /^[ \\t]*#/ && t !~ /^[ \\t]*#[ \\t]*name[ \\t]*=/ && t ~ /key[^:=]*[:=]/ "
            "{ sub(/[:=].*/, \"= (hidden)\") } "
            "t ~ /^[ \\t]*#/ { gsub(/") +
        key_shape +
        QStringLiteral(
            "/, \"(hidden)\") } "
            "{ t = tolower($0) } "
            "{ l = \"conf\\t\" FILENAME \"\\t\" p $0 } "
            "t ~ /^[ \\t]*[[]/ { printf \"%s\", b; b = \"\"; n = \"\"; h = 1; print l; next } "
            "t ~ /^[ \\t]*#[ \\t]*(name|expires)[ \\t]*=/ || (h && t ~ /^[ \\t]*#/) "
            "{ n = n l \"\\n\" } "
            "{ h = 0 } "
            "t ~ /^[ \\t]*(#|$)/ { b = b l \"\\n\"; next } "
            "{ printf \"%s\", n; b = \"\"; n = \"\"; "
            "print (t ~ /^[ \\t]*publickey[ \\t]*=/ ? l : \"conf\\t\" FILENAME \"\\t\" p \"=\") }");
    // The unit's name is made by the server's shell from a listed file name,
    // inside double quotes: no value of this program goes into it.
    static const QString autostart = QStringLiteral(
        "printf '%s\\n' \"$l\" | while IFS= read -r f; do n=${f##*/}; n=${n%.conf}; "
        "[ -n \"$n\" ] || continue; "
        "printf 'autostart\\t%s\\t%s\\n' \"$n\" \"$(systemctl is-enabled \"wg-quick@$n\" "
        "2>/dev/null)\"; done");
    return QStringLiteral("sh -c ") +
           shell_quote(QStringLiteral("l=$(") + config_listing_script() +
                       QStringLiteral("); s=$?; [ -z \"$l\" ] || printf '%s\\n' \"$l\"; awk ") +
                       shell_quote(lines) + QLatin1Char(' ') + config_files() +
                       QStringLiteral(" 2>/dev/null; ") + autostart + QStringLiteral("; exit $s"));
}

// The dump holds the interfaces' private keys and the preshared keys: the
// server's shell puts "(hidden)" in their place, so that they never leave it.
QString WireguardController::status_command() {
    return QStringLiteral("sh -c ") +
           shell_quote(QStringLiteral(
               "d=$(wg show all dump) || exit; [ -z \"$d\" ] || printf '%s\\n' \"$d\" | "
               "awk -F '\t' -v OFS='\t' "
               "'NF == 5 && $2 != \"(none)\" { $2 = \"(hidden)\" } "
               "NF == 9 && $3 != \"(none)\" { $3 = \"(hidden)\" } { print }'"));
}

bool WireguardController::is_wireguard_available() {
    const CommandResult r = ssh->execute(QStringLiteral("which wg"));
    return r.success && !r.stdout.trimmed().isEmpty();
}

QStringList WireguardController::list_interfaces() {
    const CommandResult r = ssh->execute_sudo(QStringLiteral("wg show interfaces"));
    if (!r.success)
        return {};
    return r.stdout.trimmed().split(WHITESPACE, Qt::SkipEmptyParts);
}

std::optional<WireguardInterface>
WireguardController::get_interface_status(const QString& interface) {
    const CommandResult r = ssh->execute_sudo(QStringLiteral("wg show ") + shell_quote(interface));
    if (!r.success)
        return std::nullopt;
    return _parse_wg_show(interface, r.stdout);
}

QList<WireguardInterface> WireguardController::get_all_interfaces_status() {
    const CommandResult r = ssh->execute_sudo(status_command());
    if (!r.success)
        return {};
    return _parse_wg_dump(r.stdout, QDateTime::currentSecsSinceEpoch());
}

WireguardOverview WireguardController::load_overview() {
    WireguardOverview overview;
    const CommandResult status = ssh->execute_sudo(status_command());
    overview.listed_msecs = steady_clock_msecs();
    if (!status.success) {
        overview.error = command_failure_text(status);
        return overview;
    }
    try {
        overview.interfaces = _parse_wg_dump(status.stdout, QDateTime::currentSecsSinceEpoch());
    } catch (const WireguardOutputError& e) {
        overview.error = QString::fromUtf8(e.what());
        return overview;
    }
    const CommandResult files = ssh->execute_sudo(overview_files_command());
    // No file matching the pattern ends ls with an error but says nothing
    // (its error output goes nowhere); sudo or a missing shell do say why.
    if (!files.success && !files.stderr.trimmed().isEmpty()) {
        overview.error = command_failure_text(files);
        return overview;
    }
    overview.config_files = files.success ? _parse_config_listing(files.stdout) : QStringList();
    overview.file_peers = _parse_file_peers(files.stdout);
    overview.autostart = _parse_autostart_lines(files.stdout);
    return overview;
}

QMap<QString, TransferCounters> WireguardController::get_transfer_stats(const QString& interface) {
    const CommandResult r = ssh->execute_sudo(QStringLiteral("wg show ") + shell_quote(interface) +
                                              QStringLiteral(" transfer"));
    if (!r.success)
        return {};
    return _parse_transfer(r.stdout);
}

CommandResult WireguardController::start_tunnel(const QString& interface) {
    return ssh->execute_sudo(QStringLiteral("wg-quick up ") + shell_quote(interface));
}

CommandResult WireguardController::stop_tunnel(const QString& interface) {
    return ssh->execute_sudo(QStringLiteral("wg-quick down ") + shell_quote(interface));
}

CommandResult WireguardController::restart_tunnel(const QString& interface) {
    stop_tunnel(interface);
    return start_tunnel(interface);
}

bool WireguardController::is_tunnel_active(const QString& interface) {
    const CommandResult r = ssh->execute(QStringLiteral("ip link show ") + shell_quote(interface));
    return r.success && r.stdout.contains(interface);
}

QStringList WireguardController::list_config_files() {
    const CommandResult r = ssh->execute_sudo(config_listing_command());
    if (!r.success)
        return {};
    return _parse_config_listing(r.stdout);
}

std::optional<WireguardConfig> WireguardController::get_config(const QString& interface) {
    const QString path = config_path(interface);
    const CommandResult r = ssh->execute_sudo(QStringLiteral("cat ") + shell_quote(path));
    if (!r.success)
        return std::nullopt;
    return WireguardConfig{interface, path, r.stdout};
}

std::optional<QByteArray> WireguardController::read_config_file(const QString& interface) {
    // The output of a command arrives as UTF-8 text, which would turn bytes
    // of another encoding into U+FFFD; in base64 every byte comes back.
    const CommandResult r =
        ssh->execute_sudo(QStringLiteral("base64 ") + shell_quote(config_path(interface)));
    if (!r.success)
        return std::nullopt;
    QByteArray encoded = r.stdout.toLatin1();
    encoded.removeIf([](char c) { return c == '\n' || c == '\r'; }); // base64 breaks its lines
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

CommandResult WireguardController::write_config_file(const QString& interface,
                                                     const QByteArray& content) {
    // A root shell writes the content (which holds a private key) into a new
    // file that is private from its creation and then takes the place of the
    // old one. The content reaches it on its standard input: it is part of no
    // command line, and no shell or echo reinterprets it.
    static const QString script = QStringLiteral(
        "umask 077 && t=$(mktemp \"$1.XXXXXX\") && "
        "{ cat > \"$t\" && chmod 600 \"$t\" && mv -f \"$t\" \"$1\"; } || { rm -f \"$t\"; exit 1; }");
    return ssh->execute_sudo_with_input(QStringLiteral("sh -c ") + shell_quote(script) +
                                            QStringLiteral(" sh ") +
                                            shell_quote(config_path(interface)),
                                        content);
}

CommandResult WireguardController::save_config(const QString& interface, const QString& content) {
    const CommandResult written = write_config_file(interface, content.toUtf8() + '\n');
    if (written.success)
        ssh->execute_sudo(QStringLiteral("chmod 600 ") + shell_quote(config_path(interface)));
    return written;
}

CommandResult WireguardController::delete_config(const QString& interface) {
    return ssh->execute_sudo(QStringLiteral("rm -f ") + shell_quote(config_path(interface)));
}

std::pair<QString, QString> WireguardController::generate_keypair() {
    const CommandResult genkey = ssh->execute(QStringLiteral("wg genkey"));
    if (!genkey.success)
        key_not_made(QCoreApplication::translate("WireguardController",
                                                 "Konnte Private Key nicht generieren"));
    const QString private_key = genkey.stdout.trimmed();
    // The private key goes to wg on its standard input, not on a command line.
    const CommandResult pubkey =
        ssh->execute_with_input(QStringLiteral("wg pubkey"), private_key.toUtf8() + '\n');
    if (!pubkey.success)
        key_not_made(QCoreApplication::translate("WireguardController",
                                                 "Konnte Public Key nicht generieren"));
    return {private_key, pubkey.stdout.trimmed()};
}

QString WireguardController::generate_preshared_key() {
    const CommandResult r = ssh->execute(QStringLiteral("wg genpsk"));
    if (!r.success)
        key_not_made(QCoreApplication::translate("WireguardController",
                                                 "Konnte Preshared Key nicht generieren"));
    return r.stdout.trimmed();
}

CommandResult WireguardController::enable_autostart(const QString& interface) {
    return ssh->execute_sudo(QStringLiteral("systemctl enable ") +
                             shell_quote(unit_name(interface)));
}

CommandResult WireguardController::disable_autostart(const QString& interface) {
    return ssh->execute_sudo(QStringLiteral("systemctl disable ") +
                             shell_quote(unit_name(interface)));
}

bool WireguardController::is_autostart_enabled(const QString& interface) {
    const CommandResult r = ssh->execute_sudo(QStringLiteral("systemctl is-enabled ") +
                                              shell_quote(unit_name(interface)));
    return r.success && r.stdout.contains(QLatin1String("enabled"));
}

CommandResult WireguardController::add_peer(const QString& interface, const QString& public_key,
                                            const QString& allowed_ips,
                                            const std::optional<QString>& endpoint,
                                            const std::optional<QString>& preshared_key,
                                            const std::optional<int>& persistent_keepalive) {
    QString command = QStringLiteral("wg set ") + shell_quote(interface) +
                      QStringLiteral(" peer ") + shell_quote(public_key) +
                      QStringLiteral(" allowed-ips ") + shell_quote(allowed_ips);
    if (endpoint && !endpoint->isEmpty())
        command += QStringLiteral(" endpoint ") + shell_quote(*endpoint);
    const bool with_psk = preshared_key && !preshared_key->isEmpty();
    if (with_psk)
        command += QStringLiteral(" preshared-key /dev/stdin");
    if (persistent_keepalive && *persistent_keepalive != 0)
        command += QStringLiteral(" persistent-keepalive ") +
                   shell_quote(QString::number(*persistent_keepalive));
    if (!with_psk)
        return ssh->execute_sudo(command);
    // wg reads the key from its standard input; the key is part of no
    // command line.
    return ssh->execute_sudo_with_input(command, preshared_key->toUtf8() + '\n');
}

CommandResult WireguardController::remove_peer(const QString& interface,
                                               const QString& public_key) {
    return ssh->execute_sudo(QStringLiteral("wg set ") + shell_quote(interface) +
                             QStringLiteral(" peer ") + shell_quote(public_key) +
                             QStringLiteral(" remove"));
}
