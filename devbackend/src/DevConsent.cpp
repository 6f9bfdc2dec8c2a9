// The outside-AI decision as a second guard behind the app's own: a user who said no gets no function
// that hands their text or saved items to a model, whatever client asks.

#include "DevBackend.h"
#include "DevError.h"

void DevBackend::requireOutsideAiConsent(const QString &uid)
{
    // Only a stored "no" is refused: an account that has not answered yet is asked by the app, which
    // sends nothing meanwhile, and older clients without the prompt keep working until the user decides.
    const QVariant granted = m_db.scalar(
        QStringLiteral("SELECT granted FROM user_consents WHERE user_id = ? AND consent_key = 'third_party_ai'"), {uid});
    if (!granted.isNull() && granted.toLongLong() == 0)
        throw DevError::function(403, "consent_required",
                                 "Sharing data with outside AI providers is turned off for this account");
}
