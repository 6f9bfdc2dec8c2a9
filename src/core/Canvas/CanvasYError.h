#pragma once

#include <QString>
#include <exception>

// The one error of the canvas document: reading bytes, decoding an update, integrating it,
// and turning a stored snapshot text back into bytes.
class CanvasYError : public std::exception {
public:
    enum class Kind { Malformed, IncompleteUpdate, Truncated, InvalidBase64 };

    static CanvasYError malformed(const QString &detail) { return CanvasYError(Kind::Malformed, detail); }
    static CanvasYError incompleteUpdate(const QString &detail) { return CanvasYError(Kind::IncompleteUpdate, detail); }
    static CanvasYError truncated() { return CanvasYError(Kind::Truncated, {}); }
    static CanvasYError invalidBase64() { return CanvasYError(Kind::InvalidBase64, {}); }

    Kind kind() const { return m_kind; }
    const QString &detail() const { return m_detail; }
    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    CanvasYError(Kind kind, const QString &detail);

    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};
