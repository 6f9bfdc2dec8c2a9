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
}
