#include "NativeSupabaseError.h"

NativeSupabaseError NativeSupabaseError::server(int statusCode, const QString &message, ServerDetail detail)
{
    NativeSupabaseError e(Kind::server);
    e.m_statusCode = statusCode;
    e.m_message = message;
    e.m_detail = std::move(detail);
    return e;
}

QString NativeSupabaseError::searchableText() const
{
    QString text = m_message;
    if (m_detail.code)
        text += u' ' + *m_detail.code;
    if (!m_detail.text.isEmpty())
        text += u' ' + m_detail.text;
    return text.toLower();
}

QString NativeSupabaseError::errorDescription() const
{
    switch (m_kind) {
    case Kind::server: {
        const QString text = searchableText();
        // The backend's database predates document items.
        if (text.contains(u"invalid library item kind") || text.contains(u"library_items_kind_check")
            || (text.contains(u"save_library_item_to_folders") && text.contains(u"schema cache")))
            return QStringLiteral("文档上传尚未启用，请在 Supabase 应用最新的文档数据库迁移，然后重试。");
        return m_message;
    }
    case Kind::notConfigured: return QStringLiteral("Supabase 尚未配置，请检查 iOS 项目的 Local.xcconfig。");
    case Kind::notAuthenticated: return QStringLiteral("登录状态已失效，请重新登录后再试");
    case Kind::invalidResponse: return QStringLiteral("服务返回了无效结果，请稍后重试");
    case Kind::taskTitleRequired: return QStringLiteral("请输入 Todo 名称");
    case Kind::readLaterURLRequired: return QStringLiteral("稍后必须填写有效网址");
    case Kind::taskURLRequiredForFavorite: return QStringLiteral("这个 Todo 没有网址，无法加入收藏库");
    case Kind::favoriteFolderRequired: return QStringLiteral("请至少选择一个收藏库");
    case Kind::favoriteFolderNameRequired: return QStringLiteral("请输入文件夹名称");
    case Kind::favoriteFolderDefaultDelete: return QStringLiteral("不能删除默认收藏文件夹");
    case Kind::favoriteFolderNestingUnavailable: return QStringLiteral("当前 Supabase 尚未启用子文件夹，请先完成数据库迁移后再试");
    case Kind::oauthPreparationFailed: return QStringLiteral("无法准备第三方授权，请检查网络后重试");
    case Kind::oauthCallbackInvalid: return QStringLiteral("收到的 Google 登录回调无效，请重新登录");
    case Kind::oauthVerificationExpired: return QStringLiteral("Google 登录验证已过期，请重新登录");
    case Kind::oauthAuthorizationCodeMissing: return QStringLiteral("Google 登录未返回授权码，请重新登录");
    }
    return QStringLiteral("服务器请求失败，请稍后重试");
}

const char *NativeSupabaseError::what() const noexcept
{
    if (m_what.isEmpty())
        m_what = errorDescription().toUtf8();
    return m_what.constData();
}
