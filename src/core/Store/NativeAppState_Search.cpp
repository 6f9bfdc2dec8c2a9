// Search of the library on the backend, and the ids its results must not show.

#include "NativeAppState.h"

#include "Support/Clock.h"
#include "Support/TextUtil.h"

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kSearchPause{250};

} // namespace

void NativeAppState::searchLibrary(const QString &query)
{
    const quint64 generation = m_librarySearchGeneration.next();
    // The older search is void from here on: its pause ends early, and a request
    // it already made stops without trying the slower routes after it.
    if (m_librarySearchToken)
        m_librarySearchToken->cancel();
    m_librarySearchToken.reset();

    const QString trimmed = TextUtil::trimmed(query);
    setLibrarySearchResults(std::nullopt);
    setLibrarySearchCompletedQuery(QString());
    setIsLibrarySearchLoading(!trimmed.isEmpty());
    setLibrarySearchFailed(false);
    setLibrarySearchWithoutAi(false);
    if (trimmed.isEmpty())
        return;

    auto token = std::make_shared<CancellationToken>();
    m_librarySearchToken = token;
    runLibrarySearch(QPointer<NativeAppState>(this), trimmed, generation, token, profileUserID(), m_signInEpoch);
}

QCoro::Task<void> NativeAppState::runLibrarySearch(QPointer<NativeAppState> self, QString query, quint64 generation,
                                                   std::shared_ptr<CancellationToken> token,
                                                   std::optional<QUuid> userID, quint64 epoch)
{
    // Typing on within the pause makes this keystroke's request pointless.
    const bool paused = co_await Clock::shared().sleep(kSearchPause, token.get());
    if (!paused || !self || !self->m_librarySearchGeneration.isCurrent(generation) || !self->isSameSignIn(userID, epoch))
        co_return;

    CancellationToken *cancel = token.get();
    // Decided when the request leaves: the query goes to the ranked search only with the user's yes.
    const bool ranked = self->outsideAiAllowed();
    if (!ranked)
        self->refreshThirdPartyAiConsent();
    std::function<QCoro::Task<QList<NativeLibraryItem>>(NativeSupabaseClient &)> call =
        [query, cancel, ranked](NativeSupabaseClient &client) {
            return client.searchLibraryItems(query, std::nullopt, std::nullopt, cancel, ranked);
        };
    const CallOutcome<QList<NativeLibraryItem>> found =
        co_await self->attemptWithSessionRetry<QList<NativeLibraryItem>>(std::move(call));
    // A newer call owns the fields, and a reply for a sign-in that ended (its
    // sign-out already reset them) belongs to nobody.
    if (!self || !self->m_librarySearchGeneration.isCurrent(generation) || !self->isSameSignIn(userID, epoch))
        co_return;
    self->m_librarySearchToken.reset();
    self->setLibrarySearchResults(found.value.value_or(QList<NativeLibraryItem>()));
    self->setLibrarySearchCompletedQuery(query);
    self->setLibrarySearchWithoutAi(!ranked);
    self->setIsLibrarySearchLoading(false);
    if (found.error)
        self->setLibrarySearchFailed(true);
    // The user's yes arrived while the basic routes answered: ask the ranked search as well.
    if (!ranked && self->outsideAiAllowed())
        self->searchLibrary(query);
}

QSet<QUuid> NativeAppState::hiddenSearchItemIDs() const
{
    QSet<QUuid> hidden = m_pendingDeletions;
    for (const NativeTrashEntry &entry : m_trashEntries)
        hidden.insert(entry.id);
    return hidden;
}
