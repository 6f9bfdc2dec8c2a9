/*
 * Sorts a caught exception into an OperationError that callers can question without catching
 * anything themselves. The conversion fills in the kind, a localized sentence or the backend's own
 * description, and the backend or network detail where there is one. The predicates then read only
 * those stored fields, so their answers depend on which detail the conversion kept.
 */
#include "OperationOutcome.h"

#include "Support/Cancellation.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"

namespace {

QString sentence(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

QString networkSentence(NativeNetworkError::Kind kind)
{
    switch (kind) {
    case NativeNetworkError::Kind::NotConnected: return sentence(L::graphErrorOffline);
    case NativeNetworkError::Kind::TimedOut: return sentence(L::graphErrorTimedOut);
    case NativeNetworkError::Kind::Cancelled: return sentence(L::graphErrorCancelled);
    case NativeNetworkError::Kind::Other: break;
    }
    // Shared by Kind::Other and any value outside the switch, so there is a sentence for every
    // network failure.
    return sentence(L::graphErrorUnreachable);
}

} // namespace

OperationError OperationError::from(const std::exception_ptr &error)
{
    OperationError result;
    try {
        // Rethrowing is how the type held by the pointer is recovered. The pointer must not be
        // null, since std::rethrow_exception requires an exception to throw.
        std::rethrow_exception(error);
    } catch (const NativeSupabaseError &e) {
        result.kind = Kind::backend;
        result.backend = e;
        result.message = e.errorDescription();
    } catch (const NativeNetworkError &e) {
        // A cancelled request arrives as a network error but is filed under cancelled, so
        // isCancellation treats it like a CancelledError and isRetryable does not offer it again.
        result.kind = e.kind() == NativeNetworkError::Kind::Cancelled ? Kind::cancelled : Kind::network;
        result.network = e.kind();
        result.message = networkSentence(e.kind());
    } catch (const CancelledError &) {
        result.kind = Kind::cancelled;
        result.message = networkSentence(NativeNetworkError::Kind::Cancelled);
    } catch (...) {
        result.kind = Kind::other;
        result.message = sentence(L::errNotCompleted);
    }
    return result;
}

bool OperationError::isRetryable() const
{
    if (kind == Kind::network || kind == Kind::other)
        return true;
    // A cancellation ends here, as it carries no backend error.
    if (!backend)
        return false;
    if (backend->kind() == NativeSupabaseError::Kind::notAuthenticated)
        return true;
    if (!backend->isServer())
        return false;
    const int status = backend->statusCode();
    // Of the 4xx replies only 401, 408 and 429 pass: a 503 is worth repeating, a 404 is not.
    // Status 0 also counts as retryable.
    return status >= 500 || status == 401 || status == 408 || status == 429 || status == 0;
}

bool OperationError::isAuthenticationFailure() const
{
    if (!backend)
        return false;
    if (backend->kind() == NativeSupabaseError::Kind::notAuthenticated)
        return true;
    if (!backend->isServer())
        return false;
    if (backend->statusCode() == 401)
        return true;
    // The server's own words, kept beside the sentence, tell a spent token.
    return TextUtil::containsAny(backend->searchableText(), {u"invalid refresh token", u"refresh_token_not_found", u"refresh token not found",
                                              u"invalid_grant", u"invalid grant", u"invalid token", u"jwt expired",
                                              u"session not found"});
}

bool OperationError::isMissingParentID() const
{
    if (!backend || !backend->isServer())
        return false;
    const QString text = backend->searchableText();
    // Both parts are required: the column name alone could appear in another complaint about
    // parent_id, and "not found" alone could concern any record.
    return text.contains(u"parent_id") && TextUtil::containsAny(text, {u"does not exist", u"could not find", u"not found"});
}
