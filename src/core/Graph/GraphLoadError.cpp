#include "Graph/GraphLoadError.h"

#include "Backend/NativeSupabaseErrorText.h"
#include "Backend/OperationOutcome.h"
#include "Texts/AppCopy.h"

namespace {

// The sentence for a failed load; a server's status, when it gave one, goes into the sentence.
std::pair<L, int> sentence(const OperationError &error)
{
    if (error.network) {
        switch (*error.network) {
        case NativeNetworkError::Kind::NotConnected: return {L::graphErrorOffline, 0};
        case NativeNetworkError::Kind::TimedOut: return {L::graphErrorTimedOut, 0};
        case NativeNetworkError::Kind::Cancelled: return {L::graphErrorCancelled, 0};
        case NativeNetworkError::Kind::Other: break;
        }
        return {L::graphErrorUnreachable, 0};
    }
    if (error.isCancellation()) return {L::graphErrorCancelled, 0};
    if (error.backend) {
        switch (error.backend->kind()) {
        case NativeSupabaseError::Kind::notAuthenticated: return {L::graphErrorSignedOut, 0};
        case NativeSupabaseError::Kind::notConfigured: return {L::graphErrorNotConfigured, 0};
        case NativeSupabaseError::Kind::server:
            if (error.backend->statusCode() > 0) return {L::graphErrorServerStatus, error.backend->statusCode()};
            break;
        default: break;
        }
        return {L::graphErrorServer, 0};
    }
    return {L::graphErrorOther, 0};
}

} // namespace

QString graphLoadErrorDetail(const std::exception_ptr &error, NativeAppLanguage language)
{
    const OperationError e = OperationError::from(error);
    // Simplified Chinese keeps the backend's own sentence, which can be more precise.
    if (language == NativeAppLanguage::chinese && e.backend) return describeSupabaseError(*e.backend, language);
    // A network failure's message is worded in whatever language was current when it failed; the table words it
    // in the language asked for.
    if (language == NativeAppLanguage::chinese && !e.network && !e.message.isEmpty()) return e.message;
    const auto [key, status] = sentence(e);
    QString text = WorkspaceCopy::t(key, language);
    return status > 0 ? text.replace(QStringLiteral("{status}"), QString::number(status)) : text;
}
