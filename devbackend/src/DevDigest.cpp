/*
 * Answers the digest actions from fixed tables of channels and articles, computing issues and feed
 * pages from the current UTC date instead of storing them. The user's row in digest_subscriptions
 * is the one thing read and written; it is loaded before the action is chosen, because its
 * channels decide what issues and the default feed contain. Articles become JSON under ids derived
 * from slug and date, so repeated requests agree. Bad input is thrown as a DevError with status
 * 400, except a digest date that can't be served, which gives a null digest.
 */
#include "DevBackend.h"
#include "DevTime.h"
#include "DevValues.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>
#include <cmath>

namespace {
// Fields are filled by position in the table below. Each key has to be unique, as subscriptions
// store it and articles refer to it.
struct Channel {
    const char *key, *nameEn, *nameZh, *icon, *descriptionEn, *descriptionZh;
};
// The order here is the order clients see: it sets the sort numbers, and the order of issues for
// users without chosen channels.
const Channel kChannels[] = {
    {"ai", "AI · Models and tools", "人工智能 · 模型与工具", "sparkle", "New models, papers and tools", "新模型、论文与工具"},
    {"design", "Design · Interfaces", "设计 · 界面", "palette", "Interface and product design", "界面与产品设计"},
    {"markets", "Markets · Economy", "市场 · 经济", "chart", "Markets and the economy", "市场与经济"},
    {"science", "Science · Space", "科学 · 太空", "planet", "Research and space", "科研与太空"},
    {"sports", "Sports", "体育", "soccer-ball", "Matches and results", "比赛与结果"},
};

// The channel must equal a key in kChannels, or no request will ever reach the article. The slug
// goes into the ids and the address, so it should be unique, and changing it changes the ids
// clients may have kept.
struct Article {
    const char *channel, *titleEn, *titleZh, *summaryEn, *summaryZh, *source, *domain, *slug;
};
const Article kArticles[] = {
    {"ai", "Small models learn to plan", "小模型学会做计划", "A study shows compact models planning multi-step tasks.", "研究显示小模型也能完成多步任务规划。", "Research Weekly", "research.example.org", "small-models-plan"},
    {"ai", "Open weights, open questions", "开放权重带来的新问题", "What releasing model weights changes for safety work.", "开放模型权重对安全研究意味着什么。", "Tech Review", "techreview.example.com", "open-weights"},
    {"ai", "Agents that read your notes", "会读笔记的智能体", "Personal knowledge tools add agents that cite their sources.", "个人知识工具加入了会引用来源的智能体。", "Product Notes", "productnotes.example.net", "agents-notes"},
    {"ai", "Evaluating long answers", "如何评估长回答", "New benchmarks focus on long, sourced answers.", "新的评测关注有来源的长回答。", "Research Weekly", "research.example.org", "long-answers"},
    {"design", "Quiet interfaces", "安静的界面", "Why calmer interfaces keep people focused.", "为什么更安静的界面能让人专注。", "Design Letters", "designletters.example.com", "quiet-interfaces"},
    {"design", "Type on small screens", "小屏幕上的字体", "Choosing type that stays readable at small sizes.", "如何选择小尺寸下依然清晰的字体。", "Type Journal", "typejournal.example.org", "small-type"},
    {"design", "Colour for dark mode", "深色模式的配色", "Building palettes that work in light and dark.", "构建在浅色与深色下都好用的配色。", "Design Letters", "designletters.example.com", "dark-colour"},
    {"design", "Empty states that help", "有帮助的空状态", "Turning empty screens into the first step.", "把空白页面变成第一步。", "UX Digest", "uxdigest.example.net", "empty-states"},
    {"markets", "Rates hold steady", "利率保持不变", "Central banks keep rates unchanged this month.", "各国央行本月维持利率不变。", "Market Daily", "marketdaily.example.com", "rates-steady"},
    {"markets", "Chipmakers lead the week", "芯片股领涨", "Semiconductor shares gain on strong demand.", "需求强劲，半导体股上涨。", "Market Daily", "marketdaily.example.com", "chipmakers"},
    {"markets", "Shipping costs ease", "航运成本回落", "Container rates fall for the third month.", "集装箱运价连续第三个月回落。", "Trade Wire", "tradewire.example.org", "shipping-costs"},
    {"markets", "Savings habits shift", "储蓄习惯在变化", "Households move savings into short bonds.", "家庭把储蓄转向短期债券。", "Money Notes", "moneynotes.example.net", "savings"},
    {"science", "A new moon for Saturn", "土星发现新卫星", "Astronomers confirm another small moon.", "天文学家确认了又一颗小卫星。", "Sky Report", "skyreport.example.org", "saturn-moon"},
    {"science", "Sleep and memory", "睡眠与记忆", "How deep sleep strengthens what we learn.", "深度睡眠如何巩固学习内容。", "Science Brief", "sciencebrief.example.com", "sleep-memory"},
    {"science", "Batteries without cobalt", "无钴电池", "A lab shows a cobalt-free cell that lasts.", "实验室展示了耐用的无钴电芯。", "Science Brief", "sciencebrief.example.com", "cobalt-free"},
    {"science", "Mapping the ocean floor", "绘制海底地图", "Robot boats map the deep sea faster.", "无人船更快地绘制深海地图。", "Sea Lab", "sealab.example.net", "ocean-floor"},
    {"sports", "A late winner", "补时绝杀", "A stoppage-time goal decides the derby.", "补时进球决定了德比胜负。", "Match Day", "matchday.example.com", "late-winner"},
    {"sports", "Marathon record falls", "马拉松纪录被打破", "A new course record in the city marathon.", "城市马拉松诞生新的赛道纪录。", "Run Times", "runtimes.example.org", "marathon-record"},
    {"sports", "Young team, big season", "年轻球队的大赛季", "How a young squad topped the table.", "一支年轻球队如何登顶积分榜。", "Match Day", "matchday.example.com", "young-team"},
    {"sports", "Tennis at night", "夜场网球", "Late matches change how players prepare.", "夜场比赛改变了球员的备战方式。", "Court Side", "courtside.example.net", "tennis-night"},
};
// Shared by the issue list, the check on a requested date and the feed, so all three cover the
// same window: today and the six days before it.
constexpr int kDays = 7;
constexpr int kPerChannelPerDay = 2;

// A version 5 UUID is a hash of namespace and name, so the same name gives the same id across
// calls and restarts. Changing the namespace would change every digest and feed id.
QString stableId(const QString &name)
{
    static const QUuid ns = QUuid::fromString(QStringLiteral("{6f1f4f52-6a3e-4c43-9b8a-2f1e0c3d9a11}"));
    return QUuid::createUuidV5(ns, name).toString(QUuid::WithoutBraces).toUpper();
}

QStringList channelKeys()
{
    QStringList keys;
    for (const Channel &c : kChannels)
        keys << QLatin1String(c.key);
    return keys;
}

// The pointers lead into the static table, so they stay valid for the life of the program. An
// unknown channel gives an empty list.
QList<const Article *> articlesOf(const QString &channel)
{
    QList<const Article *> out;
    for (const Article &a : kArticles)
        if (channel == QLatin1String(a.channel))
            out << &a;
    return out;
}

// UTC, so the change of day doesn't depend on the machine's time zone or on the timezone in the
// subscription.
QDate today() { return QDateTime::currentDateTimeUtc().date(); }
} // namespace

// Each action has its own block that returns or throws; an action that matches none falls through
// to the error at the end. The lambdas share the language, the subscription row and the channel
// list worked out at the top.
DevHttpResponse DevBackend::handleDigest(const QJsonObject &body, const QString &uid)
{
    const QString action = body.value("action").toString();
    // Compared exactly: "zh" selects Chinese, while "zh-CN" or a missing value gives English.
    const bool zh = body.value("lang").toString() == QLatin1String("zh");
    const auto sub = m_db.row(QStringLiteral("SELECT channel_keys, channels, delivery_hour, timezone, status, updated_at "
                                             "FROM digest_subscriptions WHERE user_id = ?"), {uid});
    // Takes the row as a parameter because subscription.put passes the row it reads back, not the
    // one loaded above. The positions 0 to 5 follow the column order of both SELECT statements, so
    // the three must change together. No row becomes JSON null.
    const auto subscriptionJson = [&](const std::optional<QVariantList> &row) -> QJsonValue {
        if (!row)
            return QJsonValue();
        return QJsonObject{{"channelKeys", DevValues::parseJsonText(row->value(0).toString())},
                           {"channels", DevValues::parseJsonText(row->value(1).toString())},
                           {"deliveryHour", row->value(2).toLongLong()},
                           {"timezone", row->value(3).toString()},
                           {"status", row->value(4).toString()},
                           {"updatedAt", row->value(5).toString()}};
    };
    QStringList subscribed;
    if (sub)
        for (const QJsonValue &k : DevValues::parseJsonText(sub->value(0).toString()).toArray())
            subscribed << k.toString();
    // No subscription and a subscription with an empty list both mean all channels here. The
    // subscribed list itself stays empty, because the feed reports from it whether the user chose
    // anything.
    const QStringList issueChannels = subscribed.isEmpty() ? channelKeys() : subscribed;

    const auto entry = [&](const Article *a, const QDate &date) {
        // The date is part of the id, so an article that returns on a later day counts as a new
        // item. The plain fields follow the requested language, while titleEn and summaryEn are
        // English in either case.
        return QJsonObject{{"id", stableId(QString::fromLatin1(a->slug) + date.toString(Qt::ISODate))},
                           {"title", zh ? QString::fromUtf8(a->titleZh) : QString::fromUtf8(a->titleEn)},
                           {"titleEn", QString::fromUtf8(a->titleEn)},
                           {"summary", zh ? QString::fromUtf8(a->summaryZh) : QString::fromUtf8(a->summaryEn)},
                           {"summaryEn", QString::fromUtf8(a->summaryEn)},
                           {"sourceName", QString::fromUtf8(a->source)},
                           {"sourceDomain", QString::fromUtf8(a->domain)},
                           {"sourceUrl", QStringLiteral("https://%1/%2/%3").arg(QString::fromUtf8(a->domain), date.toString(Qt::ISODate), QString::fromUtf8(a->slug))},
                           {"publishedAt", QString(date.toString(Qt::ISODate) + QStringLiteral("T08:00:00Z"))},
                           {"channelKey", QString::fromLatin1(a->channel)},
                           {"cross", false}};
    };
    // Used for both the count in digest.list and the items in digest.get, which keeps the two in
    // agreement for the same subscription.
    const auto issueItems = [&](const QDate &date) {
        QJsonArray items;
        const qint64 day = date.toJulianDay();
        for (const QString &channel : issueChannels) {
            const auto list = articlesOf(channel);
            // The day number rotates through the channel's articles. With four articles, a day
            // whose number leaves remainder 3 gets indexes 3 and 0, and the next day gets 0 and 1,
            // so neighbouring issues share one article. Testing for an empty list first avoids a
            // remainder by zero.
            for (int k = 0; k < kPerChannelPerDay && !list.isEmpty(); ++k)
                items.append(entry(list.at(int((day + k) % list.size())), date));
        }
        return items;
    };

    if (action == QLatin1String("channels")) {
        QJsonArray channels;
        int sort = 0;
        for (const Channel &c : kChannels)
            channels.append(QJsonObject{{"key", QString::fromLatin1(c.key)},
                                        {"name", zh ? QString::fromUtf8(c.nameZh) : QString::fromUtf8(c.nameEn)},
                                        {"icon", QString::fromLatin1(c.icon)},
                                        {"description", zh ? QString::fromUtf8(c.descriptionZh) : QString::fromUtf8(c.descriptionEn)},
                                        {"sort", ++sort}});
        return DevHttpResponse::json(200, QJsonObject{{"channels", channels}});
    }
    if (action == QLatin1String("subscription.get"))
        return DevHttpResponse::json(200, QJsonObject{{"subscription", subscriptionJson(sub)}});
    if (action == QLatin1String("subscription.put")) {
        // Both arrays have to be sent on every put, even to change just the hour. They may be
        // empty; an empty channelKeys is stored and later read as all channels.
        if (!body.value("channelKeys").isArray() || !body.value("channels").isArray())
            throw DevError::function(400, "invalid_subscription", "channelKeys and channels are required arrays");
        // Everything is checked and collected before the write, so a refused request leaves the
        // stored subscription as it was.
        QJsonArray keys, delivery;
        for (const QJsonValue &k : body.value("channelKeys").toArray()) {
            // A value that isn't a string turns into empty text, which is no channel key, so it is
            // refused here too.
            if (!channelKeys().contains(k.toString()))
                throw DevError::function(400, "unknown_channel", QStringLiteral("Unknown channel: %1").arg(k.toString()));
            // Duplicates are dropped and the first position is kept. That order is stored and
            // becomes the order of channels in the user's issues.
            if (!keys.contains(k))
                keys.append(k);
        }
        for (const QJsonValue &c : body.value("channels").toArray()) {
            if (c.toString() != QLatin1String("in_app") && c.toString() != QLatin1String("email"))
                throw DevError::function(400, "unknown_delivery", QStringLiteral("Unknown delivery channel: %1").arg(c.toString()));
            if (!delivery.contains(c))
                delivery.append(c);
        }
        // When the request has no deliveryHour, the stored hour stays; a first subscription gets
        // 8.
        qint64 hour = sub ? sub->value(2).toLongLong() : 8;
        if (body.contains("deliveryHour")) {
            const QJsonValue h = body.value("deliveryHour");
            if (!h.isDouble() || h.toDouble() != std::floor(h.toDouble()) || h.toDouble() < 0 || h.toDouble() > 23)
                throw DevError::function(400, "invalid_hour", "deliveryHour must be a whole hour from 0 to 23");
            hour = static_cast<qint64>(h.toDouble());
        }
        // One statement covers both the first subscription and a change. On conflict, timezone and
        // status are not in the update list, so an existing row keeps them; 'UTC' and 'active'
        // apply to new rows.
        m_db.run(QStringLiteral("INSERT INTO digest_subscriptions (user_id, channel_keys, channels, delivery_hour, timezone, status, updated_at) "
                                "VALUES (?, ?, ?, ?, 'UTC', 'active', ?) ON CONFLICT(user_id) DO UPDATE SET channel_keys = excluded.channel_keys, "
                                "channels = excluded.channels, delivery_hour = excluded.delivery_hour, updated_at = excluded.updated_at"),
                 {uid, DevValues::jsonText(keys), DevValues::jsonText(delivery), hour, DevTime::nowText()});
        // Read back so that the reply shows the row as stored, including the timezone and status
        // that the request doesn't carry.
        const auto stored = m_db.row(QStringLiteral("SELECT channel_keys, channels, delivery_hour, timezone, status, updated_at "
                                                    "FROM digest_subscriptions WHERE user_id = ?"), {uid});
        return DevHttpResponse::json(200, QJsonObject{{"subscription", subscriptionJson(stored)}});
    }
    if (action == QLatin1String("digest.list")) {
        QJsonArray digests;
        // Counts back from today, so the newest issue comes first. A user on all five channels
        // gets an itemCount of 10, two articles from each.
        for (int d = 0; d < kDays; ++d)
            digests.append(QJsonObject{{"issueDate", today().addDays(-d).toString(Qt::ISODate)},
                                       {"itemCount", issueItems(today().addDays(-d)).size()}});
        return DevHttpResponse::json(200, QJsonObject{{"digests", digests}});
    }
    if (action == QLatin1String("digest.get")) {
        // A missing date means today. One that is sent but can't be parsed becomes an invalid
        // QDate and is caught by the next check.
        const QDate date = body.contains("date") ? QDate::fromString(body.value("date").toString(), Qt::ISODate) : today();
        // The lower bound is exclusive: with seven days, today minus 6 is served and today minus 7
        // is not, matching the dates digest.list offers. Outside the window the reply is still
        // 200, with a null digest.
        if (!date.isValid() || date > today() || date <= today().addDays(-kDays))
            return DevHttpResponse::json(200, QJsonObject{{"digest", QJsonValue()}});
        return DevHttpResponse::json(200, QJsonObject{{"digest", QJsonObject{{"issueDate", date.toString(Qt::ISODate)},
                                                                             {"channelKeys", QJsonArray::fromStringList(issueChannels)},
                                                                             {"items", issueItems(date)}}}});
    }
    if (action == QLatin1String("feed")) {
        const QString channel = body.value("channel").toString();
        // An empty or missing channel is allowed and selects the user's own channels.
        if (!channel.isEmpty() && !channelKeys().contains(channel))
            throw DevError::function(400, "unknown_channel", QStringLiteral("Unknown channel: %1").arg(channel));
        // A missing or non-numeric limit counts as 20. Values outside the range are clamped, not
        // refused: 0 becomes 1 and 200 becomes 50.
        const qint64 limit = qBound(qint64(1), static_cast<qint64>(body.value("limit").toDouble(20)), qint64(50));
        bool ok = true;
        // The cursor is a decimal offset sent as a string. A JSON number reads as empty text here,
        // fails to parse and is refused below, whereas a missing cursor starts at 0.
        const qint64 offset = body.contains("cursor") ? body.value("cursor").toString().toLongLong(&ok) : 0;
        if (!ok || offset < 0)
            throw DevError::function(400, "invalid_cursor", "The cursor is not valid");
        // Newest first: every article of the channel on each of the last days.
        QJsonArray all;
        // A named channel need not be one the user subscribed to.
        const QStringList feedChannels = channel.isEmpty() ? issueChannels : QStringList{channel};
        for (int d = 0; d < kDays; ++d)
            for (const QString &c : feedChannels)
                for (const Article *a : articlesOf(c)) {
                    const QDate date = today().addDays(-d);
                    // The hash is fixed for a slug and the day number grows by one, so an article
                    // switches between Chinese and English from day to day. This decides title and
                    // language; summary follows the language the caller asked for.
                    const bool chinese = (date.toJulianDay() + qHash(QLatin1String(a->slug))) % 2 == 0;
                    // The "feed-" prefix keeps these ids apart from the digest's ids for the same
                    // article and date.
                    all.append(QJsonObject{{"id", stableId(QStringLiteral("feed-") + QString::fromLatin1(a->slug) + date.toString(Qt::ISODate))},
                                           {"url", QStringLiteral("https://%1/%2/%3").arg(QString::fromUtf8(a->domain), date.toString(Qt::ISODate), QString::fromUtf8(a->slug))},
                                           {"title", chinese ? QString::fromUtf8(a->titleZh) : QString::fromUtf8(a->titleEn)},
                                           {"titleTranslated", chinese ? QString::fromUtf8(a->titleEn) : QString::fromUtf8(a->titleZh)},
                                           {"summaryZh", QString::fromUtf8(a->summaryZh)},
                                           {"summaryEn", QString::fromUtf8(a->summaryEn)},
                                           {"summary", zh ? QString::fromUtf8(a->summaryZh) : QString::fromUtf8(a->summaryEn)},
                                           {"sourceName", QString::fromUtf8(a->source)},
                                           {"sourceDomain", QString::fromUtf8(a->domain)},
                                           {"sourceKind", "rss"},
                                           {"language", chinese ? "zh" : "en"},
                                           {"channelKeys", QJsonArray{QString::fromLatin1(a->channel)}},
                                           {"publishedAt", QString(date.toString(Qt::ISODate) + QStringLiteral("T08:00:00Z"))}});
                }
        // The offset counts into the list as built for this request, so a client has to ask for
        // the same channel on each page. An offset past the end gives an empty page.
        QJsonArray page;
        for (qint64 i = offset; i < all.size() && page.size() < limit; ++i)
            page.append(all.at(i));
        // For a named channel this tells whether the user chose that one; without a channel,
        // whether they chose any at all. It doesn't look at issueChannels, where the fallback to
        // all channels would hide the difference.
        QJsonObject reply{{"subscribed", channel.isEmpty() ? !subscribed.isEmpty() : subscribed.contains(channel)}, {"items", page}};
        // The cursor is left out once the end is reached. Five channels of four articles over
        // seven days make 140 entries, so a limit of 50 returns cursors "50" and "100", then a
        // last page of 40 without one.
        if (offset + page.size() < all.size())
            reply.insert("nextCursor", QString::number(offset + page.size()));
        return DevHttpResponse::json(200, reply);
    }
    // Also reached when action is missing or not a string, as it then reads as empty text.
    throw DevError::function(400, "invalid_action", QStringLiteral("Unknown action: %1").arg(action));
}
