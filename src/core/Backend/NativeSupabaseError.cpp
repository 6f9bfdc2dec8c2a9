/*
 * Builds the backend client's errors and turns them into text, for the user and for searching. The
 * `server` factories fill the fields. A description then prefers a stored sentence key, next looks
 * for known markers in the lower-cased text, and otherwise gives the message as it stands. The
 * language is chosen on reading, but `what()` keeps the text of its first use.
 */
#include "NativeSupabaseError.h"
#include "NativeSupabaseErrorText.h"

#include "Texts/AppCopy.h"

NativeSupabaseError NativeSupabaseError::server(int statusCode, const QString &message, ServerDetail detail)
{
    NativeSupabaseError e(Kind::server);
    e.m_statusCode = statusCode;
    e.m_message = message;
    // Kept beside the message so that the marker searches still see the raw reply.
    e.m_detail = std::move(detail);
    return e;
}

NativeSupabaseError NativeSupabaseError::server(int statusCode, L sentence)
{
    NativeSupabaseError e(Kind::server);
    e.m_statusCode = statusCode;
    // The built-in English, for logs and the marker tests; the user reads the sentence in their language.
    e.m_message = WorkspaceCopy::table().value(sentence).en;
    e.m_sentence = sentence;
    return e;
}

QString NativeSupabaseError::searchableText() const
{
    // Message "Bad", code "X1" and text "Oops" give "bad x1 oops". Search terms must therefore be
    // written in lower case.
    QString text = m_message;
    if (m_detail.code)
        text += u' ' + *m_detail.code;
    if (!m_detail.text.isEmpty())
        text += u' ' + m_detail.text;
    return text.toLower();
}

QString NativeSupabaseError::errorDescription() const
{
    // Said when it is read, in the interface language of that moment.
    return describeSupabaseError(*this, NativeLocalization::currentLanguage());
}

QString describeSupabaseError(const NativeSupabaseError &error, NativeAppLanguage language)
{
    const auto sentence = [language](L key) { return WorkspaceCopy::t(key, language); };
    using Kind = NativeSupabaseError::Kind;
    switch (error.kind()) {
    case Kind::server: {
        // The key comes before any search, so a refusal made by the client is never taken for a
        // server marker.
        if (const auto key = error.sentenceKey())
            return sentence(*key);
        const QString text = error.searchableText();
        // The backend's database predates document items.
        if (text.contains(u"invalid library item kind") || text.contains(u"library_items_kind_check")
            || (text.contains(u"save_library_item_to_folders") && text.contains(u"schema cache")))
            return sentence(L::errDocumentsUnavailable);
        return error.message();
    }
    case Kind::notConfigured: return sentence(L::errNotConfigured);
    case Kind::notAuthenticated: return sentence(L::errNotAuthenticated);
    case Kind::invalidResponse: return sentence(L::errInvalidResponse);
    case Kind::taskTitleRequired: return sentence(L::errTaskTitleRequired);
    case Kind::readLaterURLRequired: return sentence(L::errReadLaterURLRequired);
    case Kind::taskURLRequiredForFavorite: return sentence(L::errTaskURLRequiredForFavorite);
    case Kind::favoriteFolderRequired: return sentence(L::errFolderRequired);
    case Kind::favoriteFolderNameRequired: return sentence(L::errFolderNameRequired);
    case Kind::favoriteFolderDefaultDelete: return sentence(L::errDefaultFolderDelete);
    case Kind::favoriteFolderNestingUnavailable: return sentence(L::errFolderNestingUnavailable);
    case Kind::oauthPreparationFailed: return sentence(L::errOauthPreparation);
    case Kind::oauthCallbackInvalid: return sentence(L::errOauthCallbackInvalid);
    case Kind::oauthVerificationExpired: return sentence(L::errOauthExpired);
    case Kind::oauthAuthorizationCodeMissing: return sentence(L::errOauthCodeMissing);
    }
    // Each case above returns, so only a value outside the listed kinds gets here.
    return sentence(L::errServerFailed);
}

const char *NativeSupabaseError::what() const noexcept
{
    // The bytes live in the error because the returned pointer must outlast this call. A language
    // change after the first call does not alter them.
    if (m_what.isEmpty())
        m_what = errorDescription().toUtf8();
    return m_what.constData();
}
