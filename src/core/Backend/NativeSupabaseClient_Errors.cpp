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
const QString kIdentityLinkedElsewhere = QStringLiteral(
    "这个第三方账号已绑定到另一个 Quorrel 账户，不能重复绑定。请先登录原账户解绑；若它是原账户唯一的登录方式，请确认数据后删除原账户。完成后再回到当前账户重新绑定");
const QString kVerificationExpired = QStringLiteral("第三方登录验证已过期，请重新发起操作");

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

QString sentenceFor(const std::optional<QString> &code, const QString &text)
{
    if (TextUtil::containsAny(text, {u"already linked to this user", u"already linked to current user",
                      u"identity is already linked to this user"}))
        return QStringLiteral("这个第三方账号已经绑定到当前 Quorrel 账户，无需重复绑定");
    if (isAny(code, {u"NoSuchBucket"}) || text.contains(u"bucket not found"))
        return QStringLiteral("图片存储服务尚未配置，请在 Supabase 创建 library-assets 存储桶");
    if (text.contains(u"storage quota exceeded"))
        return QStringLiteral("收藏库存储空间已满，清理内容后重试");
    if (isAny(code, {u"AccessDenied"}) || text.contains(u"permission denied for table library_items")
        || (text.contains(u"row-level security policy") && TextUtil::containsAny(text, {u"storage", u"library_item"})))
        return QStringLiteral("没有图片上传权限，请刷新登录状态后重试；如果仍失败，请检查 Supabase 的图片存储策略");
    if (text.contains(u"library_item_assets"))
        return QStringLiteral("图片资产记录保存失败，请在 Supabase 执行最新数据库迁移后重试");
    if (TextUtil::containsAny(text, {u"identity is already linked", u"already linked to another user", u"identity_already_exists"}))
        return kIdentityLinkedElsewhere;
    if (code) {
        if (isAny(code, {u"invalid_credentials"}))
            return QStringLiteral("邮箱或密码不正确，请检查后重试；没有账号请切换到注册");
        if (isAny(code, {u"email_not_confirmed"}))
            return QStringLiteral("邮箱尚未验证，请先查收验证邮件，再返回登录");
        if (isAny(code, {u"user_already_exists"}))
            return QStringLiteral("该邮箱已注册，请切换到登录模式");
        if (isAny(code, {u"weak_password"}))
            return QStringLiteral("密码强度不足，请使用至少 6 位密码");
        if (isAny(code, {u"email_address_invalid"}))
            return QStringLiteral("邮箱格式不正确，请检查后重试");
        if (isAny(code, {u"over_request_rate_limit", u"too_many_requests"}))
            return QStringLiteral("操作过于频繁，请稍后再试");
        if (isAny(code, {u"invalid_token", u"refresh_token_not_found"}))
            return WorkspaceCopy::t(L::errSessionExpired, NativeLocalization::currentLanguage());
        if (isAny(code, {u"bad_code_verifier", u"flow_state_not_found", u"flow_state_expired", u"oauth_invalid_state"}))
            return kVerificationExpired;
        if (isAny(code, {u"manual_linking_disabled"}))
            return QStringLiteral("当前项目暂未开启账号绑定，请联系支持");
        if (isAny(code, {u"identity_already_exists"}))
            return kIdentityLinkedElsewhere;
        if (isAny(code, {u"single_identity_not_deletable"}))
            return QStringLiteral("当前账户至少要保留一种登录方式，不能解绑最后一种。请先绑定另一种登录方式，再试一次");
        if (isAny(code, {u"provider_disabled", u"oauth_provider_not_supported"}))
            return QStringLiteral("该登录方式暂时不可用，请联系支持");
        if (isAny(code, {u"invalid_nonce", u"nonce_mismatch", u"invalid_id_token", u"invalid_identity_token"}))
            return QStringLiteral("第三方授权验证失败，请重新发起操作");
        if (isAny(code, {u"42P01", u"PGRST205"}))
            return QStringLiteral("Todo 数据表尚未部署，请在 Supabase 执行最新数据库迁移");
        if (isAny(code, {u"42703", u"PGRST204"}))
            return QStringLiteral("Todo 数据结构未更新，请在 Supabase 执行最新数据库迁移");
        if (isAny(code, {u"23502"}))
            return text.contains(u"url") ? QStringLiteral("当前数据库还不支持无网址 Todo，请在 Supabase 执行 Todo 数据库迁移")
                                         : QStringLiteral("Todo 缺少必要信息，请检查后重试");
        if (isAny(code, {u"23514"}))
            return TextUtil::containsAny(text, {u"deferred_items", u"url"})
                ? QStringLiteral("Todo 网址格式不正确；Todo 可以不填写网址，填写时请使用 http:// 或 https://")
                : QStringLiteral("Todo 内容不符合服务器规则，请检查后重试");
        if (isAny(code, {u"PGRST202", u"42883"}))
            return text.contains(u"delete_favorite_folder")
                ? QStringLiteral("收藏文件夹删除功能尚未部署，请在 Supabase 执行最新数据库迁移")
                : QStringLiteral("收藏库服务配置尚未完成，请稍后重试");
        if (isAny(code, {u"42501"}))
            return TextUtil::containsAny(text, {u"deferred_items", u"todo"})
                ? QStringLiteral("没有权限创建 Todo，请检查 Supabase 的 Todo 写入策略")
                : QStringLiteral("没有权限保存到这个收藏库，请刷新后重试");
        if (isAny(code, {u"23505"}))
            return TextUtil::containsAny(text, {u"deferred_items", u"url"})
                ? QStringLiteral("这个 Todo 已经存在，请修改网址或先处理原 Todo")
                : QStringLiteral("这个收藏库名称已存在，请换一个名称");
    }
    if (TextUtil::containsAny(text, {u"code verifier", u"flow state", u"invalid state"}))
        return kVerificationExpired;
    return genericServerSentence();
}

} // namespace

QString NativeSupabaseClient::userFacingServerMessage(const QByteArray &body, NativeSupabaseError::ServerDetail *detail)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return genericServerSentence();
    const QJsonObject o = document.object();

    const QJsonValue importError = o.value(u"error");
    if (importError.isObject()) {
        const QJsonValue code = importError.toObject().value(u"code");
        if (code.isString() && kImportCodes.contains(code.toString())) {
            if (detail)
                detail->code = code.toString();
            return code.toString();
        }
    }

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
    return sentenceFor(code, raw.toLower());
}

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
