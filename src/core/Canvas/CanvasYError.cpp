/*
 * Composes the message of a canvas document error once, at construction, so that what() only hands
 * out a pointer into bytes the exception owns.
 */
#include "CanvasYError.h"

// errorDescription() reads m_kind and m_detail, so both must stay declared before m_what.
CanvasYError::CanvasYError(Kind kind, const QString &detail)
    : m_kind(kind), m_detail(detail), m_what(errorDescription().toUtf8())
{
}

QString CanvasYError::errorDescription() const
{
    switch (m_kind) {
    case Kind::Malformed:
        return QStringLiteral("Malformed Yjs update: ") + m_detail;
    case Kind::IncompleteUpdate:
        return QStringLiteral("Incomplete Yjs update: ") + m_detail;
    case Kind::Truncated:
        return QStringLiteral("Yjs update truncated");
    case Kind::InvalidBase64:
        return QStringLiteral("Snapshot is not valid base64");
    }
    return {};
}
