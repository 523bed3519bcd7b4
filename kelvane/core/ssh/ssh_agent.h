#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

// One key as the agent lists it.
struct AgentKey {
    QByteArray blob;         // SSH wire encoding of the public key
    QString name;            // the comment the agent keeps for the key
    QString algorithm;       // e.g. "ssh-ed25519", "ssh-rsa"
    std::optional<int> bits; // absent where the blob does not tell
};

// What the server dialog shows per agent key.
struct KeyInfo {
    QString name;
    QString type;
    QString fingerprint;
    std::optional<int> bits;
};

struct PlatformInfo {
    QString platform;
    QString agent_socket;
    QString agent_type;
    QString instructions;
};

// Minimal client for the ssh-agent protocol: just enough to list identities.
namespace agent_protocol {

// Asks the agent at socket_path for its identities. Throws std::runtime_error
// when the agent cannot be reached or answers something unexpected.
QList<AgentKey> request_identities(const QString& socket_path, int timeout_ms = 5000);

// The algorithm name stored at the start of a public key blob ("" if malformed).
QString blob_algorithm(const QByteArray& blob);

// Key size in bits as ssh-keygen reports it, or absent for unknown key kinds.
std::optional<int> blob_bits(const QByteArray& blob);

} // namespace agent_protocol

// The process's one view of the user's SSH agent.
class SSHAgentManager {
public:
    // The process-wide instance; the first call creates it and checks the agent.
    static SSHAgentManager& instance();

    SSHAgentManager(const SSHAgentManager&) = delete;
    SSHAgentManager& operator=(const SSHAgentManager&) = delete;

    // Safe from any thread: connects look at the agent on their own threads
    // while the window may refresh it.
    bool is_available() const;
    QList<AgentKey> keys() const;

    // Asks the agent again (a key added with ssh-add since counts from now).
    void refresh();
    QList<KeyInfo> get_key_info() const;

    static PlatformInfo get_platform_info();
    // The record for a given platform name ("Linux", "Darwin", "Windows", ...).
    static PlatformInfo _platform_info_for(const QString& platform, const QString& agent_socket);

    static QString _get_fingerprint(const AgentKey& key);
    // "SHA256:" + unpadded Base64 of the SHA-256 digest of a public key blob.
    static QString fingerprint_of_blob(const QByteArray& blob);

private:
    SSHAgentManager();
    void _check_agent();

    // The agent is asked over a fresh socket at every check; nothing stays open
    // between checks, so only the listed keys are kept.
    mutable std::mutex _lock; // guards _available and _keys
    bool _available = false;
    QList<AgentKey> _keys;
};
