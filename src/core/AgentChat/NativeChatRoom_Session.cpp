#include "AgentChat/NativeChatRoom.h"

#include "Backend/NativeSupabaseError.h"
#include "Store/NativeAppState.h"

#include <QPointer>

void NativeChatRoom::useSessionOf(NativeAppState *store)
{
    QPointer<NativeAppState> guard(store);
    token = [guard]() -> QCoro::Task<QString> {
        if (!guard)
            throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
        const NativeAuthSession session = co_await guard->chatSession();
        co_return session.accessToken;
    };
    outsideAiAllowed = [guard] {
        if (!guard)
            return false;
        // Not known yet (its first read failed or is under way): read it, and send once it is yes.
        guard->refreshThirdPartyAiConsent();
        return guard->outsideAiAllowed();
    };
    // Installed by the workspace and again by the screen: one watch, or a yes would send twice.
    disconnect(m_consentWatch);
    m_consentWatch = connect(store, &NativeAppState::thirdPartyAiConsentChanged, this, [this, guard] {
        if (guard && guard->outsideAiAllowed())
            outsideAiConsentGranted();
    });
}

void NativeChatRoom::outsideAiConsentGranted()
{
    if (m_waitingForConsent)
        send(m_heldRetry);
}
