/*
 * Suspends a coroutine until a reply finishes; a token's abort leaves a mark on the reply for
 * later inquiry.
 */
#include "NetworkAwait.h"

#include "Cancellation.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QPointer>

namespace {
const char *kCancelledProperty = "quorrel.cancelledByToken";
}

QCoro::Task<void> awaitReply(QNetworkReply *reply, CancellationToken *token)
{
    if (token) {
        if (token->isCancelled()) {
            reply->setProperty(kCancelledProperty, true);
            reply->abort();
        } else {
            // The reply as context ends the connection with it, so a longer-lived token never
            // reaches a deleted reply.
            QObject::connect(token, &CancellationToken::cancelled, reply, [reply] {
                // Set before abort(), which emits finished(): code resumed by that may already
                // read the mark.
                reply->setProperty(kCancelledProperty, true);
                reply->abort();
            });
        }
    }
    if (!reply->isFinished())
        co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(-1));
}

void DeleteReplyLater::operator()(QNetworkReply *reply) const
{
    reply->deleteLater();
}

bool wasCancelledByToken(const QNetworkReply *reply)
{
    return reply && reply->property(kCancelledProperty).toBool();
}
