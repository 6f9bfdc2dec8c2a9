#pragma once

#include <QCoroTask>

class QNetworkReply;
class CancellationToken;

// Waits for a reply to finish. Cancelling the token aborts the reply, which then
// ends with QNetworkReply::OperationCanceledError; a transfer time-out also ends
// that way, and `wasCancelledByToken` tells the two apart for the error mapping.
QCoro::Task<void> awaitReply(QNetworkReply *reply, CancellationToken *token = nullptr);

bool wasCancelledByToken(const QNetworkReply *reply);

// Owns a reply for the length of a request: the reply may still be delivering queued signals, so it goes later.
struct DeleteReplyLater {
    void operator()(QNetworkReply *reply) const;
};
