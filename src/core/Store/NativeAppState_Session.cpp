#include "NativeAppState.h"

#include "Backend/NativeSessionStore.h"

QCoro::Task<void> NativeAppState::refreshSessionIfNeeded()
{
    if (!m_supabase->sessionStore().read())
        throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
    if (m_supabase->sessionNeedsRefresh())
        co_await refreshSession(false);
}

QCoro::Task<void> NativeAppState::refreshSession(bool force)
{
    if (!force && !m_supabase->sessionNeedsRefresh())
        co_return;
    // Callers that need a refresh while one is under way join it: any number of
    // them send one request. The client stores the new session itself and drops
    // an answer that arrives after a sign-out. SingleFlight clears its slot only
    // while it still holds this run, so a late finisher never clears a newer one.
    std::shared_ptr<NativeSupabaseClient> client = m_supabase;
    // Built outside the co_await: GCC 12 destroys a capturing closure made inside
    // a co_await expression twice.
    QCoro::Task<void> refresh = m_sessionRefresh->run([client]() -> QCoro::Task<void> { co_await client->refreshSession(); });
    co_await std::move(refresh);
}

void NativeAppState::expireSession()
{
    if (!m_isAuthenticated && !m_supabase->sessionStore().read())
        return;
    signOut();
    setAuthErrorMessage(sessionExpiredText());
}

QCoro::Task<NativeAuthSession> NativeAppState::chatSession()
{
    std::shared_ptr<NativeSupabaseClient> client = m_supabase;
    co_await refreshSessionIfNeeded();
    const auto session = client->sessionStore().read();
    if (!session)
        throw NativeSupabaseError(NativeSupabaseError::Kind::notAuthenticated);
    co_return *session;
}

void NativeAppState::completeWebSignIn()
{
    if (!m_supabase->sessionStore().read())
        return;
    setIsAuthenticated(true);
    setIsLoading(false);
    setAuthErrorMessage(std::nullopt);
    setAuthSuccessMessage(std::nullopt);
    setPassword(QString());
    startInitialDataLoad();
}
