#pragma once

#include <QString>

#include <stdexcept>

// A connection problem, carrying a German text meant for the user.
class ConnectionError : public std::runtime_error {
public:
    explicit ConnectionError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}

    QString message() const { return m_message; }

private:
    QString m_message;
};

// A remote command that stayed silent for longer than its time-out.
class CommandTimeoutError : public ConnectionError {
public:
    using ConnectionError::ConnectionError;
};
