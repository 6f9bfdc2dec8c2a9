/*
 * Turns a failed backend reply into a sentence in the user's current language.
 * userFacingServerMessage parses the body, extracts one code and one text, and lets sentenceFor
 * match them against an ordered list of rules in which the first hit wins. Codes are compared
 * exactly, while text is lowered first and searched for fragments. The remaining methods start
 * from a caught exception and leave its classification to OperationError.
 */
#include "NativeSupabaseClient.h"

#include "OperationOutcome.h"

#include "Platform/NativeNetwork.h"
#include "Support/JsonNumber.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <initializer_list>

namespace {

QString genericServerSentence()
{
    return WorkspaceCopy::t(L::errServerFailed, NativeLocalization::currentLanguage());
}
// The sentence of a key in the language the user reads now.
QString sentence(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

// Codes of a table import that the table editor turns into its own texts.
const QStringList kImportCodes = {
    QStringLiteral("sheet_not_public"), QStringLiteral("numbers_link_unsupported"), QStringLiteral("too_large"),
    QStringLiteral("unsupported_host"), QStringLiteral("not_a_spreadsheet"), QStringLiteral("fetch_failed"),
};

// A field of the error body: text, else an integer's decimal text, else absent.
std::optional<QString> errorField(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    // A body with "code": 400 thus gives "400", comparable with the text codes in sentenceFor.
    if (const auto i = JsonNumber::toInteger(v))
        return QString::number(*i);
    return std::nullopt;
}

bool isAny(const std::optional<QString> &code, std::initializer_list<const char16_t *> codes)
{
    if (!code)
        return false;
    for (const auto *c : codes)
        if (*code == QStringView(c))
            return true;
    return false;
}

// Expects text already in lower case and the code as received. Several text rules come first
// because codes such as 42501 are broad: with "permission denied for table library_items" that
// code gives errUploadDenied, not the later errLibraryWriteDenied.
QString sentenceFor(const std::optional<QString> &code, const QString &text)
{
    // Tested ahead of errIdentityLinkedElsewhere, whose fragment "identity is already linked" is
    // also part of the this-user wording.
    if (TextUtil::containsAny(text, {u"already linked to this user", u"already linked to current user",
                      u"identity is already linked to this user"}))
        return sentence(L::errIdentityLinkedHere);
    if (isAny(code, {u"NoSuchBucket"}) || text.contains(u"bucket not found"))
        return sentence(L::errStorageNotConfigured);
    if (text.contains(u"storage quota exceeded"))
        return sentence(L::errStorageFull);
    // A row-level security refusal counts as an upload problem only if the text also names storage
    // or library_item. That fragment covers library_item_assets too, so such a refusal does not
    // reach the next rule.
    if (isAny(code, {u"AccessDenied"}) || text.contains(u"permission denied for table library_items")
        || (text.contains(u"row-level security policy") && TextUtil::containsAny(text, {u"storage", u"library_item"})))
        return sentence(L::errUploadDenied);
    if (text.contains(u"library_item_assets"))
        return sentence(L::errAssetRecordFailed);
    if (TextUtil::containsAny(text, {u"identity is already linked", u"already linked to another user", u"identity_already_exists"}))
        return sentence(L::errIdentityLinkedElsewhere);
    // A code that matches nothing here is no dead end: control leaves the block for the text rule
    // and the general sentence at the bottom.
    if (code) {
        if (isAny(code, {u"invalid_credentials"}))
            return sentence(L::errInvalidCredentials);
        if (isAny(code, {u"email_not_confirmed"}))
            return sentence(L::errEmailNotConfirmed);
        if (isAny(code, {u"user_already_exists"}))
            return sentence(L::errUserAlreadyExists);
        if (isAny(code, {u"weak_password"}))
            return sentence(L::errWeakPassword);
        if (isAny(code, {u"email_address_invalid"}))
            return sentence(L::errEmailInvalid);
        if (isAny(code, {u"over_request_rate_limit", u"too_many_requests"}))
            return sentence(L::errRateLimited);
        if (isAny(code, {u"invalid_token", u"refresh_token_not_found"}))
            return WorkspaceCopy::t(L::errSessionExpired, NativeLocalization::currentLanguage());
        if (isAny(code, {u"bad_code_verifier", u"flow_state_not_found", u"flow_state_expired", u"oauth_invalid_state"}))
            return sentence(L::errVerificationExpired);
        if (isAny(code, {u"manual_linking_disabled"}))
            return sentence(L::errLinkingDisabled);
        if (isAny(code, {u"identity_already_exists"}))
            return sentence(L::errIdentityLinkedElsewhere);
        if (isAny(code, {u"single_identity_not_deletable"}))
            return sentence(L::errLastIdentity);
        if (isAny(code, {u"provider_disabled", u"oauth_provider_not_supported"}))
            return sentence(L::errProviderUnavailable);
        if (isAny(code, {u"invalid_nonce", u"nonce_mismatch", u"invalid_id_token", u"invalid_identity_token"}))
            return sentence(L::errProviderCheckFailed);
        // From here on the codes are PostgreSQL SQLSTATEs or PostgREST's own PGRST codes; a pair
        // names the same condition as seen by the database or by the REST layer. Where one code
        // fits several sentences, the text decides between them.
        if (isAny(code, {u"42P01", u"PGRST205"}))
            return sentence(L::errTodoTableMissing);
        if (isAny(code, {u"42703", u"PGRST204"}))
            return sentence(L::errTodoSchemaOutdated);
        if (isAny(code, {u"23502"}))
            return text.contains(u"url") ? sentence(L::errTodoURLUnsupported)
                                         : sentence(L::errTodoMissingInfo);
        if (isAny(code, {u"23514"}))
            return TextUtil::containsAny(text, {u"deferred_items", u"url"})
                ? sentence(L::errTodoURLInvalid)
                : sentence(L::errTodoRejected);
        if (isAny(code, {u"PGRST202", u"42883"}))
            return text.contains(u"delete_favorite_folder")
                ? sentence(L::errFolderDeleteUnavailable)
                : sentence(L::errLibraryServiceIncomplete);
        if (isAny(code, {u"42501"}))
            return TextUtil::containsAny(text, {u"deferred_items", u"todo"})
                ? sentence(L::errTodoWriteDenied)
                : sentence(L::errLibraryWriteDenied);
        // A unique violation whose text names deferred_items or contains url is reported as an
        // existing to-do; any other is taken for a folder name already in use.
        if (isAny(code, {u"23505"}))
            return TextUtil::containsAny(text, {u"deferred_items", u"url"})
                ? sentence(L::errTodoExists)
                : sentence(L::errFolderNameExists);
    }
    if (TextUtil::containsAny(text, {u"code verifier", u"flow state", u"invalid state"}))
        return sentence(L::errVerificationExpired);
    return genericServerSentence();
}

} // namespace

// detail may be null. For a body that is not a JSON object it is left untouched and holds whatever
// the caller put there.
QString NativeSupabaseClient::userFacingServerMessage(const QByteArray &body, NativeSupabaseError::ServerDetail *detail)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return genericServerSentence();
    const QJsonObject o = document.object();

    // A nested code from a table import is returned as the code itself, not as a sentence:
    // {"error":{"code":"too_large"}} gives too_large. A nested code outside kImportCodes falls
    // through to the ordinary fields.
    const QJsonValue importError = o.value(u"error");
    if (importError.isObject()) {
        const QJsonValue code = importError.toObject().value(u"code");
        if (code.isString() && kImportCodes.contains(code.toString())) {
            if (detail)
                detail->code = code.toString();
            return code.toString();
        }
    }

    // The most specific field goes first: with {"code":400,"error_code":"weak_password"} the rules
    // must see weak_password, since 400 matches none of them.
    std::optional<QString> code = errorField(o, "error_code");
    if (!code)
        code = errorField(o, "code");
    if (!code)
        code = errorField(o, "error");
    QStringList parts;
    for (const char *key : {"message", "msg", "error_description"})
        if (const auto part = errorField(o, key))
            parts.append(*part);
    const QString raw = parts.join(u' ');
    if (detail) {
        detail->code = code;
        detail->text = raw;
    }
    // Lowered only for matching; detail->text keeps the server's spelling.
    return sentenceFor(code, raw.toLower());
}

// This and the next two methods rely on the same OperationError conversion, so a change there
// alters all their answers together.
bool NativeSupabaseClient::isAuthenticationFailure(const std::exception_ptr &error)
{
    return OperationError::from(error).isAuthenticationFailure();
}

QString NativeSupabaseClient::userFacingMessage(const std::exception_ptr &error)
{
    return OperationError::from(error).message;
}

bool NativeSupabaseClient::isMissingParentIDError(const std::exception_ptr &error)
{
    return OperationError::from(error).isMissingParentID();
}
