#pragma once

#include <QString>
#include <stdexcept>

// Thrown by every record decoder. The message names the key path so that a
// failing reply can be diagnosed from the error alone.
class JsonDecodeError : public std::runtime_error {
public:
    explicit JsonDecodeError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};
