#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <type_traits>
#include <utility>

// Hands a worker's result to `owner` on its thread, and never once `owner` is gone.
//
// A continuation with a context object (future.then(owner, …)) checks and posts to
// its context from the worker after the future has finished, with nothing holding
// the owner alive meanwhile: an owner freed at that moment gets an event posted to
// freed memory. The watcher made here is the owner's child: the worker tells it of the
// end under the future's own lock, and going away with its owner it leaves that lock,
// so nothing reaches an owner being freed. A cancelled job calls nothing.
template <class T, class Done>
void whenFutureEnds(const QFuture<T> &future, QObject *owner, Done &&done)
{
    if (!owner) return;
    auto *watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner,
                     [watcher, done = std::forward<Done>(done)]() mutable {
                         watcher->deleteLater();
                         const QFuture<T> ended = watcher->future();
                         if (ended.isCanceled()) return;
                         if constexpr (std::is_void_v<T>) {
                             done();
                         } else {
                             if (ended.resultCount() < 1) return;
                             done(ended.result());
                         }
                     });
    watcher->setFuture(future);
}
