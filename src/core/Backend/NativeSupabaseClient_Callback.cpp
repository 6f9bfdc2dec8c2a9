/*
 * Recognises the sign-in redirect, collects its parameters and turns an error among them into one
 * sentence for the user. oauthParameters merges query and fragment into a single map, the shape
 * googleOAuthCallbackError reads. Parsing does not check where the URL points; that test is
 * isExpectedOAuthCallback's alone. Nothing is kept between calls, so results depend on the
 * arguments, the configured redirect URL and the app copy.
 */
#include "NativeConfig.h"
#include "NativeSupabaseClient.h"

#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"

#include <initializer_list>

namespace {

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Items of a query string: percent-escapes decoded, "+" kept as a plus sign, an
// item without "=" skipped, a later item of the same name replacing an earlier one.
void addQueryItems(const QString &query, QMap<QString, QString> &into)
{
    if (query.isEmpty())
        return;
    for (const QString &item : query.split(u'&')) {
        // Only the first "=" separates name from value: "a=b=c" yields the name a with the value
        // b=c. Decoding comes after both splits, so a %26 or %3D in the text passed in stays
        // inside its value.
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString name = QUrl::fromPercentEncoding(item.left(equals).toUtf8());
        const QString value = QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
        into.insert(name, value);
    }
}

// A decoded fragment is read as a query only when it could stand in a URL's query:
// no second "#" and no "%" that does not start an escape. White space and other
// characters a URL would escape are taken as they are.
bool readsAsQuery(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'#' || c.category() == QChar::Other_Control)
            return false;
        // Both hex digits must lie inside the text: "%41" passes, while "%4" at the end fails the
        // bound before text.at is reached.
        if (c == u'%' && !(i + 2 < text.size() && isHex(text.at(i + 1)) && isHex(text.at(i + 2))))
            return false;
    }
    return true;
}

bool containsAny(const QString &text, std::initializer_list<const char16_t *> markers)
{
    for (const auto *m : markers)
        if (text.contains(QStringView(m)))
            return true;
    return false;
}

} // namespace

bool NativeSupabaseClient::isExpectedOAuthCallback(const QUrl &url)
{
    const QUrl expected = NativeConfig::authRedirectURL();
    if (url.scheme().isEmpty() || url.scheme().compare(expected.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    if (url.host().isEmpty() || url.host().compare(expected.host(), Qt::CaseInsensitive) != 0)
        return false;
    // The path must match exactly, case and trailing slash included. Query and fragment are left
    // out because they carry the parameters.
    return url.path(QUrl::FullyEncoded) == expected.path(QUrl::FullyEncoded);
}

QMap<QString, QString> NativeSupabaseClient::oauthParameters(const QUrl &url)
{
    QMap<QString, QString> parameters;
    if (!url.isValid())
        return parameters;
    if (url.hasQuery())
        addQueryItems(url.query(QUrl::FullyEncoded), parameters);
    // Read after the query, so on a shared name the fragment wins: ?error=a#error=b gives b. A
    // fragment that fails readsAsQuery adds nothing, and the query's items stand.
    if (url.hasFragment()) {
        const QString decoded = QUrl::fromPercentEncoding(url.fragment(QUrl::FullyEncoded).toUtf8());
        if (readsAsQuery(decoded))
            addQueryItems(decoded, parameters);
    }
    return parameters;
}

std::optional<QString> NativeSupabaseClient::googleOAuthCallbackError(const QMap<QString, QString> &parameters)
{
    if (parameters.isEmpty())
        return std::nullopt;
    std::optional<QString> description;
    if (parameters.contains(QStringLiteral("error_description")))
        description = TextUtil::trimmed(parameters.value(QStringLiteral("error_description")));
    std::optional<QString> code;
    if (parameters.contains(QStringLiteral("error")))
        code = parameters.value(QStringLiteral("error"));
    else if (parameters.contains(QStringLiteral("error_code")))
        code = parameters.value(QStringLiteral("error_code"));

    QString text;
    // An empty code counts as none, and without a description either there is no error to report.
    // With both, access_denied and "User said no" become "access_denied user said no" once
    // lowered.
    if (code && !code->isEmpty())
        text = *code + u' ' + description.value_or(QString());
    else if (!description || description->isEmpty())
        return std::nullopt;
    else
        text = u' ' + *description;
    text = text.toLower();

    if (containsAny(text, {u"access_denied", u"cancel"}))
        return copy(L::googleSignInCancelled);
    // Must precede the next test, whose "identity is already linked" also occurs inside "identity
    // is already linked to this user".
    if (containsAny(text, {u"already linked to this user", u"already linked to current user",
                           u"identity is already linked to this user"}))
        return copy(L::googleAlreadyLinkedHere);
    if (containsAny(text, {u"identity is already linked", u"already linked to another user", u"identity_already_exists"}))
        return copy(L::googleLinkedElsewhere);
    if (text.contains(u"provider") && text.contains(u"enabled"))
        return copy(L::googleProviderDisabled);
    if (text.contains(u"redirect"))
        return copy(L::googleRedirectMissing);
    if (containsAny(text, {u"temporarily_unavailable", u"server_error"}))
        return copy(L::googleServiceUnavailable);
    if (containsAny(text, {u"invalid_grant", u"code verifier", u"flow state", u"invalid state"}))
        return copy(L::googleVerificationExpired);
    // An error was reported but matched no marker; nullopt here would read as no error at all.
    return copy(L::googleSignInFailed);
}
