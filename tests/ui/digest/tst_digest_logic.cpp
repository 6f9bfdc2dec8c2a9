// The digest's pure decisions: which content the screen routes to, where the
// onboarding starts, how issue dates read, which links may open, how feed
// pages merge when loads overlap, and the texts a card shows.

#include "Digest/DigestLinkIndex.h"
#include "Digest/DigestLogic.h"
#include "Digest/DigestView.h"

#include <QtTest>

using namespace DigestLogic;

namespace {

// The key doubles as the name, because the tests that use these channels compare keys only.
DigestChannel channel(const QString &key)
{
    DigestChannel c;
    c.key = key;
    c.name = key;
    return c;
}

// Takes an optional list so that a subscription without any list and one with an empty list can
// both be built. The remaining state, no subscription at all, is a default std::optional in
// routing_data().
std::optional<DigestSubscription> subscription(std::optional<QStringList> keys)
{
    DigestSubscription s;
    s.channelKeys = std::move(keys);
    return s;
}

// Id, title and url all derive from n, so two calls with the same n give items with the same id.
// The paging tests build their repeated items this way.
DigestFeedItem feedItem(int n)
{
    DigestFeedItem item;
    // Pads n to the twelve digits that the last UUID group needs: 7 becomes 000000000007. With
    // fewer digits fromString() would return a null id, and items meant to differ would all share
    // it.
    item.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
    item.title = QStringLiteral("t%1").arg(n);
    item.url = QStringLiteral("https://example.org/%1").arg(n);
    return item;
}

// Builds one server answer. A next of nullopt stands for the last page; any text is the cursor
// that the following load must send.
DigestFeedResponse page(QList<int> ids, std::optional<QString> next)
{
    DigestFeedResponse r;
    QList<DigestFeedItem> items;
    for (int id : ids)
        items.append(feedItem(id));
    r.items = items;
    r.nextCursor = std::move(next);
    return r;
}

// Reads the numbers back out of the titles that feedItem() wrote, dropping the leading "t", so
// "t12" gives 12. Tests can then compare content and order as a plain list of ints.
QList<int> ids(const FeedPager &pager)
{
    QList<int> out;
    for (const DigestFeedItem &i : pager.items())
        out.append(int(i.title.mid(1).toInt()));
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data feeds rows to the slot
// named without that ending. Rename such a pair together, and keep the column names and types in
// step with the QFETCH lines, since they are matched at run time and not by the compiler.
class TestDigestLogic : public QObject {
    Q_OBJECT

private slots:
    // The route travels as an int, and routing() casts the result the same way before comparing.
    void routing_data()
    {
        QTest::addColumn<std::optional<DigestSubscription>>("sub");
        QTest::addColumn<bool>("managing");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<int>("route");
        QTest::addColumn<QString>("feedKey");
        const auto on = subscription(QStringList{"ai"});
        QTest::newRow("no subscription") << std::optional<DigestSubscription>() << false << "daily" << int(Route::onboarding) << "";
        QTest::newRow("no keys") << subscription(std::nullopt) << false << "daily" << int(Route::onboarding) << "";
        // The requested tab is an offered channel here, yet having no subscribed key still decides
        // for onboarding.
        QTest::newRow("empty keys") << subscription(QStringList{}) << false << "ai" << int(Route::onboarding) << "";
        // Managing wins over both a filled subscription and a valid tab, and feedKey stays empty
        // because no feed is shown.
        QTest::newRow("managing") << on << true << "ai" << int(Route::onboarding) << "";
        QTest::newRow("daily") << on << false << "daily" << int(Route::daily) << "";
        QTest::newRow("subscribed channel") << on << false << "ai" << int(Route::feed) << "ai";
        // A feed tab is checked against the offered channels and not against the subscription:
        // "design" opens although only "ai" is subscribed.
        QTest::newRow("offered, not subscribed") << on << false << "design" << int(Route::feed) << "design";
        QTest::newRow("not offered") << on << false << "gone" << int(Route::daily) << "";
        // The list counts as filled even though its one key is no longer offered, so the user
        // reaches the daily page and not onboarding.
        QTest::newRow("dropped key still counts") << subscription(QStringList{"gone"}) << false << "daily" << int(Route::daily) << "";
    }
    void routing()
    {
        QFETCH(std::optional<DigestSubscription>, sub);
        QFETCH(bool, managing);
        QFETCH(QString, tab);
        QFETCH(int, route);
        QFETCH(QString, feedKey);
        const QList<DigestChannel> offered{channel("ai"), channel("design")};
        // The qualifier is needed: the local int named route, declared by QFETCH, hides the
        // function.
        const Routing r = DigestLogic::route(sub, managing, tab, offered);
        QCOMPARE(int(r.route), route);
        QCOMPARE(r.feedKey, feedKey);
    }

    void subscribedChannelsSkipUnknownKeepRepeats()
    {
        const QList<DigestChannel> offered{channel("ai"), channel("design")};
        QStringList keys;
        // The result follows the order of the subscribed keys, not that of the offered list, where
        // "ai" comes first. "gone" has no offered channel and falls out, while the second "design"
        // stays.
        for (const DigestChannel &c : subscribedChannels(subscription(QStringList{"design", "gone", "ai", "design"}), offered))
            keys << c.key;
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(keys, (QStringList{"design", "ai", "design"}));
    }

    void onboardingStart_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<qint64>("hour");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("email");
        QTest::addColumn<int>("startHour");
        // At most three keys start out selected, and the cut keeps the first ones in their given
        // order. Email is off because "email" is missing from the channels.
        QTest::newRow("four keys keep three") << QStringList{"a", "b", "c", "d"} << QStringList{"in_app"} << qint64(9)
                                              << QStringList{"a", "b", "c"} << false << 9;
        // An hour outside 0 to 23 becomes 8 and is not clamped to the nearest end: 24 does not
        // give 23, and -1 in the next row does not give 0.
        QTest::newRow("hour 24") << QStringList{} << QStringList{"in_app", "email"} << qint64(24) << QStringList{} << true << 8;
        QTest::newRow("hour below 0") << QStringList{"a"} << QStringList{"email"} << qint64(-1) << QStringList{"a"} << true << 8;
        QTest::newRow("hour 0 and 23 kept") << QStringList{"a"} << QStringList{} << qint64(23) << QStringList{"a"} << false << 23;
        // Zero is a real choice, midnight, and must not be taken for a missing hour and replaced
        // by 8.
        QTest::newRow("hour 0") << QStringList{"a"} << QStringList{} << qint64(0) << QStringList{"a"} << false << 0;
    }
    void onboardingStart()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, channels);
        QFETCH(qint64, hour);
        QFETCH(QStringList, selected);
        QFETCH(bool, email);
        QFETCH(int, startHour);
        // Qualified because the test slot has the same name and would be found first. The other
        // slots named after the function they test do the same.
        const OnboardingStart s = DigestLogic::onboardingStart(keys, channels, hour);
        QCOMPARE(s.selected, selected);
        QCOMPARE(s.emailOn, email);
        QCOMPARE(s.hour, startHour);
    }

    void formatDate_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en") << "2025-01-05" << "en" << "Jan 5, 2025";
        // The empty part between the two dashes does not count, so the text still reads as year,
        // month and day.
        QTest::newRow("en doubled dash") << "2025--01-05" << "en" << "Jan 5, 2025";
        QTest::newRow("zh-CN") << "2025-01-05" << "zh-CN" << "2025年1月5日";
        QTest::newRow("zh-TW") << "2025-01-05" << "zh-TW" << "2025年1月5日";
        QTest::newRow("ja") << "2025-01-05" << "ja" << "2025年1月5日";
        QTest::newRow("de") << "2025-01-05" << "de" << "5. Jan. 2025";
        QTest::newRow("fr") << "2025-01-05" << "fr" << "5 janv. 2025";
        QTest::newRow("es") << "2025-01-05" << "es" << "5 ene 2025";
        QTest::newRow("pt") << "2025-01-05" << "pt" << "5 de jan. de 2025";
        QTest::newRow("de, last day of a leap February") << "2024-02-29" << "de" << "29. Feb. 2024";
        // Text that is not exactly a real calendar date comes back as it was. The rows from here
        // cover a missing day, an added time and a day that February lacks.
        QTest::newRow("two parts unchanged") << "2025-01" << "en" << "2025-01";
        QTest::newRow("time unchanged") << "2025-01-05T00:00" << "en" << "2025-01-05T00:00";
        QTest::newRow("no such day") << "2025-02-30" << "en" << "2025-02-30";
    }
    void formatDate()
    {
        QFETCH(QString, raw);
        QFETCH(QString, language);
        QFETCH(QString, shown);
        const auto lang = NativeAppLanguage::fromRawValue(language);
        // Stops the row before the optional is dereferenced below, and names the unknown language
        // in the message.
        QVERIFY2(lang, qPrintable(language));
        QCOMPARE(DigestLogic::formatDate(raw, *lang), shown);
    }
    void formatDateEveryLanguageNamesTheDay()
    {
        // Walks allCases(), so a language added there is covered without a new row in
        // formatDate_data().
        for (const NativeAppLanguage &lang : NativeAppLanguage::allCases()) {
            const QString shown = DigestLogic::formatDate(QStringLiteral("2025-01-05"), lang);
            // The comparison with the raw text matters: formatDate() returns unreadable input
            // unchanged, and that text would pass the two contains() checks by itself.
            QVERIFY2(shown.contains(QLatin1String("2025")) && shown.contains(QLatin1Char('5')) && shown != QLatin1String("2025-01-05"),
                     qPrintable(lang.rawValue() + QLatin1Char(' ') + shown));
        }
    }

    void faviconCandidates_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QStringList>("candidates");
        // Builds the expected addresses for one host. The lists are compared in order, so changing
        // the order in which the sources are tried must change this too.
        const auto three = [](const QString &host) {
            return QStringList{"https://www.google.com/s2/favicons?domain=" + host + "&sz=32",
                               "https://icons.duckduckgo.com/ip3/" + host + ".ico", "https://" + host + "/favicon.ico"};
        };
        QTest::newRow("plain") << "example.org" << three("example.org");
        QTest::newRow("spaces and capitals") << "  Example.ORG\n" << three("example.org");
        // The host is expected in its ASCII (Punycode) form, which all three addresses then carry.
        QTest::newRow("international name in ASCII") << "bücher.de" << three("xn--bcher-kva.de");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("blank") << " \t " << QStringList{};
        // The domain is placed inside a query and a path, so a character with a meaning in URLs
        // would change the address around it. For example, "a.org&sz=512" would add a second sz
        // parameter. Such input gives no candidates at all instead of a cleaned-up host.
        QTest::newRow("slash") << "evil.example/../admin" << QStringList{};
        QTest::newRow("question mark") << "evil.example?domain=other" << QStringList{};
        QTest::newRow("ampersand") << "a.org&sz=512" << QStringList{};
        QTest::newRow("fragment") << "a.org#x" << QStringList{};
        QTest::newRow("user info") << "user@a.org" << QStringList{};
        QTest::newRow("port") << "a.org:8080" << QStringList{};
        QTest::newRow("inner space") << "a b.org" << QStringList{};
        // These rows hold no URL delimiter but break the rules for host names: a label may not be
        // empty or end in a hyphen.
        QTest::newRow("empty label") << "a..org" << QStringList{};
        QTest::newRow("hyphen at a label's end") << "a-.org" << QStringList{};
        QTest::newRow("percent") << "a%2Forg" << QStringList{};
    }
    void faviconCandidates()
    {
        QFETCH(QString, domain);
        QFETCH(QStringList, candidates);
        QStringList shown;
        // The fully encoded form is compared, so an international host appears in ASCII and is not
        // turned back into its Unicode spelling.
        for (const QUrl &url : DigestLogic::faviconCandidates(domain))
            shown << url.toString(QUrl::FullyEncoded);
        QCOMPARE(shown, candidates);
    }

    void linkIndex_data()
    {
        QTest::addColumn<QStringList>("library");
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("found"); // position in the library, -1 for none
        const QStringList one{"https://a.org/x"};
        QTest::newRow("same text") << one << "https://a.org/x" << 0;
        QTest::newRow("card link with spaces") << one << "  https://a.org/x\n" << 0;
        // Paths are compared exactly, so letter case and a trailing slash both make a different
        // link. Only the case of the host is ignored, as the "host case" row shows.
        QTest::newRow("other path case") << one << "https://a.org/X" << -1;
        QTest::newRow("trailing slash") << one << "https://a.org/x/" << -1;
        QTest::newRow("host case") << one << "https://A.org/x" << 0;
        // When two library items share an address, the earlier one is returned.
        QTest::newRow("first of two") << QStringList{"https://a.org/x", "https://a.org/x"} << "https://a.org/x" << 0;
        QTest::newRow("second differs") << QStringList{"https://a.org/y", "https://a.org/x"} << "https://a.org/x" << 1;
        QTest::newRow("not a link") << one << "not a link" << -1;
        QTest::newRow("empty") << one << "" << -1;
    }
    void linkIndex()
    {
        QFETCH(QStringList, library);
        QFETCH(QString, link);
        QFETCH(int, found);
        QList<NativeLibraryItem> items;
        NativeLibraryItem document; // a row without an address never matches
        document.id = QUuid::createUuid();
        document.url = NativeLibraryItem::placeholderURL();
        items.append(document);
        for (const QString &url : library) {
            NativeLibraryItem item;
            item.id = QUuid::createUuid();
            item.url = QUrl(url);
            items.append(item);
        }
        // The index answers from the items given to rebuild(), so that call has to come before
        // find().
        DigestLinkIndex index;
        index.rebuild(items);
        const auto hit = index.find(link);
        QCOMPARE(hit.has_value(), found >= 0);
        // The placeholder row sits at position 0 of items, which shifts each library entry by one:
        // found 1 means items.at(2).
        if (hit)
            QCOMPARE(hit->id, items.at(found + 1).id);
        // Checked in each row: even the placeholder address itself must not lead to the item that
        // carries it.
        QVERIFY(!index.find(NativeLibraryItem::placeholderURL().toString()));
    }

    void webLink_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "https://example.org/a" << true;
        // Spaces around the link are ignored, and plain http is accepted as well as https.
        QTest::newRow("http, spaces") << "  http://example.org/a " << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // Only http and https open, so other schemes are refused whatever follows them.
        QTest::newRow("custom scheme") << "quorrel://open" << false;
        // The right scheme alone is not enough; the link also needs a host.
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("empty") << "" << false;
    }
    void webLink()
    {
        QFETCH(QString, text);
        QFETCH(bool, opens);
        QCOMPARE(DigestLogic::webLink(text).has_value(), opens);
    }

    void feedPaging()
    {
        FeedPager pager;
        // A pager that has not begun anything already reports loading, so a fresh one cannot be
        // mistaken for an empty feed.
        QVERIFY(pager.loading());
        // begin() returns a ticket that must be handed back to apply() or fail() with the outcome.
        // With true it starts from the top and carries no cursor; with false it continues from the
        // cursor of the last applied page, which is "3" further down.
        auto t = pager.begin("ai", true);
        QVERIFY(!t.cursor);
        // An id repeated within the first page shows once.
        QVERIFY(pager.apply(t, page({1, 2, 2, 3}, "3")));
        QCOMPARE(ids(pager), (QList<int>{1, 2, 3}));
        QVERIFY(pager.canLoadMore());
        t = pager.begin("ai", false);
        QCOMPARE(t.cursor, std::optional<QString>("3"));
        // While a load is pending no further one may start, otherwise the same cursor would be
        // requested twice.
        QVERIFY(!pager.canLoadMore());
        // A page of only known items appends nothing, yet the cursor moves on.
        QVERIFY(pager.apply(t, page({2, 3}, "5")));
        QCOMPARE(ids(pager), (QList<int>{1, 2, 3}));
        QCOMPARE(pager.cursor(), std::optional<QString>("5"));
        QVERIFY(pager.canLoadMore());
        t = pager.begin("ai", false);
        QVERIFY(pager.apply(t, page({4}, std::nullopt)));
        QCOMPARE(ids(pager), (QList<int>{1, 2, 3, 4}));
        // A page without a next cursor ends the feed. This, and not an empty or fully repeated
        // page, is what stops further loading.
        QVERIFY(pager.exhausted());
        QVERIFY(!pager.canLoadMore());
    }

    // Each begin() makes the tickets before it stale. apply() and fail() return false for a stale
    // ticket and leave the pager as it was.
    void feedChannelSwitchDropsSupersededOutcomes()
    {
        FeedPager pager;
        auto first = pager.begin("ai", true);
        QVERIFY(pager.apply(first, page({1, 2}, "2")));
        const auto more = pager.begin("ai", false); // load more, then the user switches channel
        const auto design = pager.begin("design", true);
        // The old channel's success and failure both arrive late.
        QVERIFY(!pager.apply(more, page({3}, "3")));
        // If the late failure were taken, the pager would stop loading and report an error while
        // the request for "design" is still on its way.
        QVERIFY(!pager.fail(more));
        QVERIFY(pager.loading());
        QVERIFY(!pager.exhausted());
        QCOMPARE(ids(pager), (QList<int>{1, 2})); // listed until the new first page lands
        QVERIFY(pager.apply(design, page({7}, "1")));
        // The first page of a new load replaces the list and is not appended, so the result is {7}
        // and not {1, 2, 7}.
        QCOMPARE(ids(pager), (QList<int>{7}));
        QCOMPARE(pager.channel(), QStringLiteral("design"));
    }

    void feedFailureIsNoEmptyFeed()
    {
        FeedPager pager;
        const auto t = pager.begin("ai", true);
        QVERIFY(pager.fail(t));
        QVERIFY(pager.failed());
        QVERIFY(!pager.loading());
        // Scrolling cannot continue after a failed first load; the way out is a new begin(), as
        // below.
        QVERIFY(!pager.canLoadMore());
        // A retry clears the failure.
        const auto retry = pager.begin("ai", true);
        // begin() itself clears the failure, before any outcome of the retry is known.
        QVERIFY(!pager.failed());
        QVERIFY(pager.apply(retry, page({1}, std::nullopt)));
        QCOMPARE(ids(pager), (QList<int>{1}));
    }

    void entryTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<std::optional<QString>>("titleEn");
        QTest::addColumn<std::optional<QString>>("summaryEn");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::newRow("en, both") << "en" << std::optional<QString>("T-en") << std::optional<QString>("S-en") << "T-en" << "S-en";
        QTest::newRow("en, none") << "en" << std::optional<QString>() << std::optional<QString>() << "T" << "S";
        // An English title that is present but empty is still used, so the card shows an empty
        // title. Only a missing value falls back to the original, as the summary does in the same
        // row.
        QTest::newRow("en, empty titleEn") << "en" << std::optional<QString>("") << std::optional<QString>() << "" << "S";
        // The English texts serve the "en" interface only; other languages show the original even
        // when a translation is there.
        QTest::newRow("de") << "de" << std::optional<QString>("T-en") << std::optional<QString>("S-en") << "T" << "S";
        QTest::newRow("zh-CN") << "zh-CN" << std::optional<QString>("T-en") << std::optional<QString>("S-en") << "T" << "S";
    }
    void entryTexts()
    {
        QFETCH(QString, language);
        QFETCH(std::optional<QString>, titleEn);
        QFETCH(std::optional<QString>, summaryEn);
        QFETCH(QString, title);
        QFETCH(QString, summary);
        DigestEntry e;
        e.title = "T";
        e.summary = "S";
        e.titleEn = titleEn;
        e.summaryEn = summaryEn;
        e.sourceUrl = "https://example.org/x";
        const DigestCardRow row = digestCardRow(e, *NativeAppLanguage::fromRawValue(language));
        QCOMPARE(row.title, title);
        QCOMPARE(row.summary, summary);
    }

    void feedTexts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<std::optional<QString>>("itemLanguage");
        QTest::addColumn<std::optional<QString>>("translated");
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shownSummary");
        const std::optional<QString> none;
        QTest::newRow("zh item, en") << "en" << std::optional<QString>("zh") << std::optional<QString>("TT") << none << "TT" << "D";
        // The item is already in the reader's language, so the original title is kept although a
        // translation exists.
        QTest::newRow("zh item, zh") << "zh-CN" << std::optional<QString>("zh") << std::optional<QString>("TT") << none << "T" << "D";
        // With no language given, the item cannot be matched to the reader's, and the translated
        // title is used.
        QTest::newRow("unmarked, zh") << "zh-CN" << none << std::optional<QString>("TT") << none << "TT" << "D";
        QTest::newRow("en item, de, no translation") << "de" << std::optional<QString>("en") << none << none << "T" << "D";
        // The item language is compared as exact text. "zh" gives an English reader the
        // translation "TT", but "zh-CN" here and "ZH" in the next row keep the original title.
        QTest::newRow("regional zh, en") << "en" << std::optional<QString>("zh-CN") << std::optional<QString>("TT") << none << "T" << "D";
        QTest::newRow("capital ZH, en") << "en" << std::optional<QString>("ZH") << std::optional<QString>("TT") << none << "T" << "D";
        // A summary of nothing but spaces and tabs counts as missing, and the description takes
        // its place.
        QTest::newRow("blank summary") << "en" << none << none << std::optional<QString>(" \t ") << "T" << "D";
        // Only spaces and tabs are trimmed: the leading tab and the last space go, while the line
        // break stays. QString::trimmed() would remove the line break too and fail this row.
        QTest::newRow("summary kept trimmed") << "en" << none << none << std::optional<QString>("\t\nS ") << "T" << "\nS";
    }
    void feedTexts()
    {
        QFETCH(QString, language);
        QFETCH(std::optional<QString>, itemLanguage);
        QFETCH(std::optional<QString>, translated);
        QFETCH(std::optional<QString>, summary);
        QFETCH(QString, title);
        QFETCH(QString, shownSummary);
        DigestFeedItem item = feedItem(1);
        item.title = "T";
        item.language = itemLanguage;
        item.titleTranslated = translated;
        item.summary = summary;
        item.description = "D";
        const DigestCardRow row = digestCardRow(item, *NativeAppLanguage::fromRawValue(language));
        QCOMPARE(row.title, title);
        QCOMPARE(row.summary, shownSummary);
    }

    void sourceLine_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("domain");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("line");
        const std::optional<QString> none;
        QTest::newRow("domain only") << none << std::optional<QString>("a.org") << "" << "a.org";
        QTest::newRow("name and domain") << std::optional<QString>("A") << std::optional<QString>("a.org") << "" << "A · a.org";
        // A name equal to the domain is shown once instead of as "a.org · a.org".
        QTest::newRow("name is domain") << std::optional<QString>("a.org") << std::optional<QString>("a.org") << "" << "a.org";
        // No domain can be read from this link, so the name stands alone without a separator.
        QTest::newRow("name, bad link") << std::optional<QString>("A") << none << "not a link" << "A";
        QTest::newRow("domain from link") << std::optional<QString>("A") << std::optional<QString>("") << "https://www.b.org/x" << "A · b.org";
        QTest::newRow("nothing") << none << none << "" << "";
    }
    void sourceLine()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(std::optional<QString>, domain);
        QFETCH(QString, url);
        QFETCH(QString, line);
        QCOMPARE(digestSourceLine(name, domain, url), line);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed, and code that requires a GUI
// application cannot be tested here. The .moc include below is required because the Q_OBJECT class
// is defined in a source file.
QTEST_GUILESS_MAIN(TestDigestLogic)
#include "tst_digest_logic.moc"
