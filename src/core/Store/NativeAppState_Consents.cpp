/*
 * Reads and records three consents of the signed-in user through the session retry. Only the
 * third-party AI decision is mirrored in the store, where a change is announced and can run a
 * library search again; the other two are asked from the backend when needed. Reading those two
 * turns a failure into an unknown decision, while recording lets the failure reach the caller.
 */
#include "NativeAppState.h"

QCoro::Task<std::optional<bool>> NativeAppState::thirdPartyAiConsentDecision()
{
    QPointer<NativeAppState> self(this);
    // Both are taken before the first suspension, so a change of account during the request shows
    // as a difference afterwards.
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    const std::optional<bool> decision = co_await withSessionRetry<std::optional<bool>>([](NativeSupabaseClient &c) {
        return c.loadConsentDecision(thirdPartyAiConsentKey, thirdPartyAiConsentVersion);
    });
    // The decision read for an account that signed out meanwhile belongs to nobody here.
    if (self && self->isSameSignIn(userID, epoch))
        self->setThirdPartyAiConsent(decision);
    co_return decision;
}

void NativeAppState::refreshThirdPartyAiConsent()
{
    if (m_thirdPartyAiConsent.has_value() || m_thirdPartyAiConsentReading || !m_isAuthenticated)
        return;
    // Set before the coroutine starts, since a QCoro task runs at once up to its first suspension.
    m_thirdPartyAiConsentReading = true;
    // The pointer goes in as a parameter, which lives in the coroutine frame; a capture would die
    // with the temporary lambda.
    [](QPointer<NativeAppState> self) -> QCoro::Task<void> {
        try {
            co_await self->thirdPartyAiConsentDecision();
        } catch (...) {
            // Unreadable: the decision stays unknown and nothing is sent.
        }
        if (self)
            self->m_thirdPartyAiConsentReading = false;
    }(QPointer<NativeAppState>(this));
}

void NativeAppState::setThirdPartyAiConsent(std::optional<bool> value)
{
    // Unknown and refused are different values here, so going from nullopt to false is announced
    // too.
    if (m_thirdPartyAiConsent == value)
        return;
    m_thirdPartyAiConsent = value;
    emit thirdPartyAiConsentChanged();
    // Results found without the ranked search are found again with it, for the query the user typed.
    if (value == true && m_librarySearchWithoutAi && !m_librarySearchCompletedQuery.isEmpty())
        searchLibrary(m_librarySearchCompletedQuery);
}

// Signed out counts as granted without asking the backend; a failed read gives nullopt, not a
// refusal.
QCoro::Task<std::optional<bool>> NativeAppState::chatTuningConsentDecision()
{
    if (!m_isAuthenticated)
        co_return true;
    try {
        const std::optional<bool> decision = co_await withSessionRetry<std::optional<bool>>([](NativeSupabaseClient &c) {
            return c.loadConsentDecision(chatTuningConsentKey, chatTuningConsentVersion);
        });
        co_return decision;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<bool>> NativeAppState::marketingEmailConsentDecision()
{
    if (!m_isAuthenticated)
        co_return std::nullopt;
    try {
        const std::optional<bool> decision = co_await withSessionRetry<std::optional<bool>>(
            [](NativeSupabaseClient &c) { return c.loadMarketingEmailConsentDecision(); });
        co_return decision;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> NativeAppState::recordThirdPartyAiConsent(bool granted)
{
    QPointer<NativeAppState> self(this);
    const std::optional<QUuid> userID = profileUserID();
    const quint64 epoch = m_signInEpoch;
    co_await withSessionRetry<void>([granted](NativeSupabaseClient &c) {
        return c.recordConsent(thirdPartyAiConsentKey, thirdPartyAiConsentVersion, granted);
    });
    // Only once the backend holds it: a failed record leaves the old decision in force.
    if (self && self->isSameSignIn(userID, epoch))
        self->setThirdPartyAiConsent(granted);
}

// The store keeps nothing of this decision, so there is no sign-in to compare after the reply.
QCoro::Task<void> NativeAppState::recordChatTuningConsent(bool granted)
{
    co_await withSessionRetry<void>([granted](NativeSupabaseClient &c) {
        return c.recordConsent(chatTuningConsentKey, chatTuningConsentVersion, granted);
    });
}

QCoro::Task<void> NativeAppState::recordMarketingEmailConsent(bool granted)
{
    co_await withSessionRetry<void>([granted](NativeSupabaseClient &c) { return c.syncMarketingEmailConsent(granted); });
}
