#include "Graph/GraphLoadError.h"

#include "Backend/OperationOutcome.h"

namespace {

QString englishSentence(const OperationError &error)
{
    if (error.network) {
        switch (*error.network) {
        case NativeNetworkError::Kind::NotConnected:
            return QStringLiteral("You are offline. Connect to the internet and try again.");
        case NativeNetworkError::Kind::TimedOut:
            return QStringLiteral("The Quorrel service took too long to answer. Check your connection and try again.");
        case NativeNetworkError::Kind::Cancelled: return QStringLiteral("The request was cancelled.");
        case NativeNetworkError::Kind::Other: break;
        }
        return QStringLiteral("Could not reach the Quorrel service. Check your connection and try again.");
    }
    if (error.isCancellation()) return QStringLiteral("The request was cancelled.");
    if (error.backend) {
        switch (error.backend->kind()) {
        case NativeSupabaseError::Kind::notAuthenticated:
            return QStringLiteral("Your sign-in has expired. Sign in again and retry.");
        case NativeSupabaseError::Kind::notConfigured:
            return QStringLiteral("The Quorrel service is not configured.");
        case NativeSupabaseError::Kind::server:
            if (error.backend->statusCode() > 0)
                return QStringLiteral("The server could not complete the request (status %1). Please try again later.")
                    .arg(error.backend->statusCode());
            break;
        default: break;
        }
        return QStringLiteral("The server could not complete the request. Please try again later.");
    }
    return QStringLiteral("The graph could not be loaded. Please try again later.");
}

} // namespace

QString graphLoadErrorDetail(const std::exception_ptr &error, NativeAppLanguage language)
{
    const OperationError e = OperationError::from(error);
    // Chinese keeps the backend's own sentence, which can be more precise.
    return NativeLocalization::interfaceCopy(englishSentence(e), e.message, language);
}
