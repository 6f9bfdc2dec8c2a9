#include "NativeAppState.h"

QCoro::Task<std::optional<bool>> NativeAppState::thirdPartyAiConsentDecision()
{
    const std::optional<bool> decision = co_await withSessionRetry<std::optional<bool>>([](NativeSupabaseClient &c) {
        return c.loadConsentDecision(thirdPartyAiConsentKey, thirdPartyAiConsentVersion);
    });
    co_return decision;
}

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
    co_await withSessionRetry<void>([granted](NativeSupabaseClient &c) {
        return c.recordConsent(thirdPartyAiConsentKey, thirdPartyAiConsentVersion, granted);
    });
}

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
