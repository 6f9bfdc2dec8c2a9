/*
 * Checks inline formatting, link targets, selections, shortcut keys, the slash and mention menus
 * and favicon addresses by calling their functions directly on small in-memory values. Runs are
 * written in a short text notation that runs() expands, so the state before and after a change can
 * be compared as whole values. Where a test has a _data slot, Qt Test calls that first to fill a
 * table, then runs the test of the same name once per row. Nothing here needs a GUI application.
 */
#include "Documents/DocInlineFormat.h"
#include "Documents/DocMenuEntries.h"
#include "Documents/DocMentionMedia.h"

#include <QTest>

Q_DECLARE_METATYPE(DocInlineRuns)

namespace {

// Runs written compactly: "text|flags" pieces separated by "/", "@id" for a mention.
// Flags: b bold, i italic, u underline, s strike, c code.
DocInlineRuns runs(const QString &spec)
{
    // An empty spec gives an empty run list, as for the divider block below. Since "/" separates
    // pieces, it can't be part of a run's text.
    DocInlineRuns out;
    for (const QString &piece : spec.split(u'/', Qt::SkipEmptyParts)) {
        // The whole rest of the piece is the mention's id, so a "|" here would not introduce
        // flags.
        if (piece.startsWith(u'@')) {
            out.append(DocInline::mention(piece.mid(1)));
            continue;
        }
        // Cuts at the last bar: "cd|b" has its bar at 2, giving the text "cd" and the flag b. A
        // piece without a bar is plain text.
        const qsizetype bar = piece.lastIndexOf(u'|');
        DocInline r = DocInline::plain(bar < 0 ? piece : piece.left(bar));
        const QString flags = bar < 0 ? QString() : piece.mid(bar + 1);
        r.bold = flags.contains(u'b');
        r.italic = flags.contains(u'i');
        r.underline = flags.contains(u'u');
        r.strike = flags.contains(u's');
        r.code = flags.contains(u'c');
        out.append(r);
    }
    return out;
}

DocBlockModel block(const QString &spec, DocBlockModel::BlockType type = DocBlockModel::BlockType::paragraph)
{
    return DocBlockModel(type, runs(spec));
}

// Each record gets a fresh random id, so a test can compare ids only with the record it made. No
// date in updated means the record is undated.
DocMentionRecord record(const QString &title, std::optional<QDateTime> updated, const QString &body = {})
{
    DocMentionRecord r;
    r.id = QUuid::createUuid();
    r.title = title;
    r.kind = QStringLiteral("doc");
    r.body = body;
    r.updatedAt = updated;
    return r;
}

// Keeps the order of the entries, so comparing the result checks the ranking as well as the
// content.
QStringList titles(const QList<DocMenuEntry> &entries)
{
    QStringList out;
    for (const DocMenuEntry &e : entries)
        out.append(e.title);
    return out;
}

} // namespace

// QFETCH looks a value up by column name and type, so a column renamed or retyped in a _data slot
// must change in its test too.
class TestDocFormat : public QObject {
    Q_OBJECT

private slots:
    // Ranges are a start and a length in units. In "abcdef" the range 2, 2 covers "cd", so the run
    // is cut at 2 and at 4 and only the middle piece turns bold.
    void toggleSplitsAtTheRange_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<qsizetype>("location");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QString>("after");
        QTest::newRow("middle of a plain run") << "abcdef" << qsizetype(2) << qsizetype(2) << "ab/cd|b/ef";
        // Neighbouring runs with the same format are not joined again, so the cuts from the first
        // toggle remain.
        QTest::newRow("again on the same range: three plain runs") << "ab/cd|b/ef" << qsizetype(2) << qsizetype(2) << "ab/cd/ef";
        // Bold is flipped run by run, not set to one value for the whole range: "ab" loses it
        // while "cd" gains it.
        QTest::newRow("half bold: each run flips its own") << "ab|b/cd" << qsizetype(0) << qsizetype(4) << "ab/cd|b";
        QTest::newRow("whole run, no empty pieces") << "abc" << qsizetype(0) << qsizetype(3) << "abc|b";
        // Positions count one unit per mention chip.
        QTest::newRow("after a mention") << "ab/@M/cd" << qsizetype(3) << qsizetype(1) << "ab/@M/c|b/d";
        // The chip is unit 1 of three, so the range covers both letters and the chip. Only the
        // text runs change.
        QTest::newRow("mention alone inside the range stays") << "a/@M/b" << qsizetype(0) << qsizetype(3) << "a|b/@M/b|b";
        // A surrogate pair is two units; cuts follow UTF-16 offsets around it.
        QTest::newRow("around an emoji") << u"x😀y"_qs << qsizetype(1) << qsizetype(2) << u"x/😀|b/y"_qs;
        // The range would end at 11 but the text ends at 2, so just "b" is formatted.
        QTest::newRow("range beyond the runs") << "ab" << qsizetype(1) << qsizetype(10) << "a/b|b";
        QTest::newRow("range outside") << "ab" << qsizetype(5) << qsizetype(2) << "ab";
    }
    void toggleSplitsAtTheRange()
    {
        QFETCH(QString, before);
        QFETCH(qsizetype, location);
        QFETCH(qsizetype, length);
        QFETCH(QString, after);
        // Compares the run lists themselves, so a missing cut or a needless extra piece fails even
        // when the text reads the same.
        QCOMPARE(DocInlineFormat::apply(runs(before), {location, length}, DocInlineFormat::toggle(DocFormatTrait::bold)), runs(after));
    }

    void linksAndColours()
    {
        // The range 1, 2 lies inside the run, which gives the pieces "a", "bc" and "d". The link
        // lands on the middle one with its surrounding blanks and line break trimmed.
        DocInlineRuns r = DocInlineFormat::apply(runs("abcd"), {1, 2}, DocInlineFormat::setLink(u"  https://a.example/x \n"_qs));
        QCOMPARE(r.size(), 3);
        QCOMPARE(r.at(1).link, std::optional<QString>(u"https://a.example/x"_qs));
        // Only spaces removes the link again.
        r = DocInlineFormat::apply(r, {0, 4}, DocInlineFormat::setLink(u"   "_qs));
        for (const DocInline &x : r)
            QVERIFY(!x.link);
        // The true argument selects the background, so the text colour must stay unset.
        r = DocInlineFormat::apply(runs("ab"), {0, 1}, DocInlineFormat::setColor(u"red"_qs, true));
        QCOMPARE(r.at(0).backgroundColor, std::optional<QString>(u"red"_qs));
        QVERIFY(!r.at(0).textColor);
    }

    // What a link typed into the link field stores: a bare web address opens as https, as
    // one typed into a new tab does; whatever already names its scheme, or is no address,
    // stays as typed.
    void typedLinkTargets_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("bare address with a path") << u" example.com/page "_qs << u"https://example.com/page"_qs;
        QTest::newRow("bare host") << u"www.example.org"_qs << u"https://www.example.org"_qs;
        QTest::newRow("http kept") << u"http://example.com"_qs << u"http://example.com"_qs;
        QTest::newRow("capital scheme kept") << u"HTTPS://Example.com/A"_qs << u"HTTPS://Example.com/A"_qs;
        QTest::newRow("mail") << u"mailto:ann@example.com"_qs << u"mailto:ann@example.com"_qs;
        QTest::newRow("other scheme") << u"ftp://example.com/f"_qs << u"ftp://example.com/f"_qs;
        // A colon alone does not decide it. The text is kept as typed here because its host has no
        // dot, and in the next row because the dot has nothing after it.
        QTest::newRow("no dot in the host") << u"localhost:8080"_qs << u"localhost:8080"_qs;
        QTest::newRow("host ends with a dot") << u"example."_qs << u"example."_qs;
        QTest::newRow("words") << u"see the page"_qs << u"see the page"_qs;
        QTest::newRow("blank") << u"  "_qs << QString();
    }
    void typedLinkTargets()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        // The rule is checked twice, once on its own and once through setLink, so the two can't
        // drift apart.
        QCOMPARE(DocInlineFormat::typedLink(typed), stored);
        const DocInlineRuns r = DocInlineFormat::apply(runs("ab"), {0, 2}, DocInlineFormat::setLink(typed));
        // An empty result has to become no link at all, not a link holding an empty string.
        QCOMPARE(r.at(0).link, stored.isEmpty() ? std::nullopt : std::optional<QString>(stored));
    }

    void unchangedFormatStoresNothing()
    {
        QList<DocBlockModel> blocks{block("ab")};
        // Puts the link on the run directly, so that the setLink below finds the same value
        // already there.
        blocks[0].inline_[0].link = u"x"_qs;
        const QList<DocBlockModel> before = blocks;
        DocFormatRanges sel;
        sel.ranges.insert(blocks[0].id, {0, 2});
        QVERIFY(!DocInlineFormat::apply(blocks, sel, DocInlineFormat::setLink(u"x"_qs)));
        QCOMPARE(blocks, before);
        QCOMPARE(blocks[0].inline_.size(), 1); // not cut when nothing changes
        // A range of a block that is gone is ignored.
        sel.ranges.insert(QUuid::createUuid(), {0, 1});
        // Italic still reaches the known block, so apply reports a change although the other id
        // matches no block.
        QVERIFY(DocInlineFormat::apply(blocks, sel, DocInlineFormat::toggle(DocFormatTrait::italic)));
    }

    void selectionFromAView()
    {
        // The number passed after each range below equals the block's length in units: 4 for
        // "abcd", 1 for "x" and 2 for two chips.
        const QList<DocBlockModel> blocks{block("@M/@N"), block("ab|b/cd"), block("x", DocBlockModel::BlockType::codeBlock)};
        // A caret, a range past the text, a code block, only chips: nothing to format.
        QVERIFY(!DocInlineFormat::makeSelection(blocks, blocks[1].id, {1, 0}, 4, std::nullopt));
        // Units 3 to 5 of a text of 4. The range is refused here, whereas an end point given as
        // part of a pair is clamped, as the next test shows.
        QVERIFY(!DocInlineFormat::makeSelection(blocks, blocks[1].id, {3, 2}, 4, std::nullopt));
        QVERIFY(!DocInlineFormat::makeSelection(blocks, blocks[2].id, {0, 1}, 1, std::nullopt));
        QVERIFY(!DocInlineFormat::makeSelection(blocks, blocks[0].id, {0, 2}, 2, std::nullopt));
        // The range covers "b" and "c", so it touches the bold run first and the plain one second.
        // That is why bold is expected below.
        const auto sel = DocInlineFormat::makeSelection(blocks, blocks[1].id, {1, 2}, 4, std::nullopt);
        // QVERIFY leaves the test on failure, so the empty optional is not dereferenced in the
        // lines after it.
        QVERIFY(sel);
        QCOMPARE(sel->anchorBlockID, blocks[1].id);
        // The format shown is the first overlapped text run's, not a summary.
        QVERIFY(DocInlineFormat::selectionFormat(blocks, *sel)->bold);
    }

    void selectionAcrossBlocks()
    {
        const QList<DocBlockModel> blocks{block("abc"), block("", DocBlockModel::BlockType::divider), block("@M/de"), block("fgh")};
        // From the end of block 0 through the image/divider into the middle of the last.
        const auto sel = DocInlineFormat::makeSelection(blocks, blocks[3].id, {0, 0}, 3,
                                                        std::pair{DocFormatPoint{0, 3}, DocFormatPoint{3, 99}});
        QVERIFY(sel);
        QCOMPARE(sel->ranges.size(), 2);
        QVERIFY(!sel->ranges.contains(blocks[0].id)); // its part is empty
        QVERIFY(!sel->ranges.contains(blocks[1].id)); // nothing to format in a divider
        // The anchor is the first block that has something to format, not the block the view
        // passed in. Its range is 3 long: one unit for the chip and two for "de".
        QCOMPARE(sel->anchorBlockID, blocks[2].id);
        QCOMPARE(sel->ranges.value(blocks[3].id), (DocFormatRange{0, 3})); // clamped to the text
        // Starting with a chip, the format is that of the text after it.
        QCOMPARE(sel->anchorRange, (DocFormatRange{0, 3}));
        // Indices that no longer fit fall back to the view's own range.
        const auto fallback = DocInlineFormat::makeSelection(blocks, blocks[0].id, {0, 1}, 3,
                                                             std::pair{DocFormatPoint{0, 0}, DocFormatPoint{9, 1}});
        QVERIFY(fallback);
        QCOMPARE(fallback->ranges.size(), 1);
    }

    void shortcutKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("trait"); // -1: none, -2: link, -3: not a format key
        QTest::newRow("b") << "b" << int(DocFormatTrait::bold);
        QTest::newRow("shift-s") << "shift-s" << int(DocFormatTrait::strike);
        QTest::newRow("k") << "k" << -2;
        // The shift state is part of the key: strike needs it, while bold must come without it.
        QTest::newRow("s alone") << "s" << -3;
        QTest::newRow("shift-b") << "shift-b" << -3;
    }
    void shortcutKeys()
    {
        QFETCH(QString, key);
        QFETCH(int, trait);
        const auto action = DocInlineFormat::shortcutAction(key);
        // Returns early because there is no action whose trait or link could be looked at.
        if (trait == -3) {
            QVERIFY(!action);
            return;
        }
        QVERIFY(action);
        if (trait == -2)
            QVERIFY(action->link && !action->trait);
        else
            QCOMPARE(int(*action->trait), trait);
    }

    void slashFilter_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("ids");
        // The ids in menu order. A blank query has to return them all in this order.
        const QStringList all{"askAI", "heading1", "heading2", "heading3", "heading4", "quote", "numbered", "bullet",
                              "check", "code", "table", "divider", "callout", "toggle", "image"};
        QTest::newRow("blank") << int(NativeAppLanguage::english) << " \t" << all;
        QTest::newRow("H: titles then an alias") << int(NativeAppLanguage::english) << "H"
                                                 << QStringList{"heading1", "heading2", "heading3", "heading4", "check", "divider"};
        QTest::newRow("todo in Chinese, by alias") << int(NativeAppLanguage::chinese) << "todo" << QStringList{"check"};
        QTest::newRow("nothing") << int(NativeAppLanguage::english) << "xyz" << QStringList{};
        QTest::newRow("alias with a space") << int(NativeAppLanguage::english) << "ask ai" << QStringList{"askAI"};
    }
    void slashFilter()
    {
        QFETCH(int, language);
        QFETCH(QString, query);
        QFETCH(QStringList, ids);
        // Passing a callback for the last argument is what puts askAI in the menu. The next test
        // passes none and gets 14 entries in place of 15.
        const auto entries = DocSlashMenu::entries(NativeAppLanguage::Case(language), [](DocBlockModel::BlockType, int) {}, [] {});
        QStringList got;
        for (const DocMenuEntry &e : DocSlashMenu::filter(entries, query))
            got.append(e.id);
        QCOMPARE(got, ids);
    }

    void slashActionsAndGroups()
    {
        // The entries' callback refers to this list, so it has to live as long as they are used.
        QList<std::pair<DocBlockModel::BlockType, int>> inserted;
        const auto entries = DocSlashMenu::entries(NativeAppLanguage::chinese,
                                                   [&](DocBlockModel::BlockType t, int l) { inserted.append({t, l}); }, {});
        QCOMPARE(entries.size(), 14);
        QCOMPARE(entries.first().id, u"heading1"_qs);
        // Without askAI the indices start at heading1, so 2 is heading3 and 12 is toggle. A
        // heading passes its level to the callback, a toggle passes 0.
        entries.at(2).action();
        entries.at(12).action();
        QCOMPARE(inserted.at(0), std::pair(DocBlockModel::BlockType::heading, 3));
        QCOMPARE(inserted.at(1), std::pair(DocBlockModel::BlockType::toggleListItem, 0));
        // In Chinese the quote stands under a header of its own.
        QCOMPARE(entries.at(4).group, u"基本块"_qs);
        QCOMPARE(entries.at(5).group, u"基础"_qs);
    }

    void mentionRanking_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty: untitled dropped, newest first, undated last")
            << "" << QStringList{"Create “Untitled”", "A", "B"};
        // The query is trimmed to "rep". How well a title matches outweighs the date: "Report" is
        // three days old yet comes before "Body hit", which is dated now but matches only in its
        // body.
        QTest::newRow("prefix beats substring beats body, create first")
            << " rep " << QStringList{"Create “rep”", "Report", "Sub rep", "Body hit"};
        // The name is compared without regard to case. "Sub rep" drops out because it does not
        // contain "report".
        QTest::newRow("best match has exactly the name: no create") << "report" << QStringList{"Report", "Body hit"};
    }
    void mentionRanking()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Listed in an order other than the expected one, so a result that merely kept the input
        // order would fail.
        const QList<DocMentionRecord> records{record("A", now.addDays(-1)), record("", now), record("B", std::nullopt),
                                              record("Body hit", now, "a report inside"), record("Sub rep", std::nullopt),
                                              record("Report", now.addDays(-3))};
        // An empty query sees the first three records and the others see the last three. With no
        // query, the untitled name fills the {q} placeholder.
        const auto entries = DocMentionMenu::entries(NativeAppLanguage::english, query,
                                                     query.isEmpty() ? records.mid(0, 3) : records.mid(3),
                                                     u"Create “{q}”"_qs, u"Untitled"_qs, [](const QString &) {}, [](const QUuid &) {});
        QCOMPARE(titles(entries), expected);
        QVERIFY(entries.first().isCreate == expected.first().startsWith(u"Create"));
    }

    void mentionCapAndTies()
    {
        QList<DocMentionRecord> records;
        // All twelve titles start with the query and none has a date, so nothing but the given
        // order can rank them.
        for (int i = 0; i < 12; ++i)
            records.append(record(QStringLiteral("Note %1").arg(i), std::nullopt));
        const auto entries = DocMentionMenu::entries(NativeAppLanguage::english, u"note"_qs, records, u"{q}"_qs, u"U"_qs, {},
                                                     [](const QUuid &) {});
        QCOMPARE(entries.size(), 8); // no create entry without a create action
        QCOMPARE(entries.first().title, u"Note 0"_qs); // complete ties keep the given order
        // QUuid writes lower case with braces by default, while entry ids are upper case without
        // them.
        QCOMPARE(entries.first().id, records.first().id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(entries.first().tint, DocMenuEntry::Tint::secondary);
    }

    void faviconCandidates_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("urls");
        // The order matters: the site's own icon comes first, then the two lookup services.
        QTest::newRow("trimmed host") << "  example.com \n"
                                      << QStringList{"https://example.com/favicon.ico", "https://icons.duckduckgo.com/ip3/example.com.ico",
                                                     "https://www.google.com/s2/favicons?domain=example.com&sz=64"};
        QTest::newRow("empty") << "  " << QStringList{};
        // Not a host name: it must not become extra path segments or another host.
        QTest::newRow("path smuggled in the host")
            << "evil.example/../x" << QStringList{"https://www.google.com/s2/favicons?domain=evil.example/../x&sz=64"};
        QTest::newRow("query characters are encoded")
            << "a.example&sz=1" << QStringList{"https://www.google.com/s2/favicons?domain=a.example%26sz%3D1&sz=64"};
    }
    void faviconCandidates()
    {
        QFETCH(QString, host);
        QFETCH(QStringList, urls);
        QStringList got;
        // Full encoding lets the expected rows spell out escapes such as %26.
        for (const QUrl &u : MentionMediaCenter::faviconCandidates(host))
            got.append(u.toString(QUrl::FullyEncoded));
        QCOMPARE(got, urls);
    }
};

// A core application is enough for these tests. The moc include after it supplies the meta-object
// code that Q_OBJECT needs for a class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDocFormat)
#include "tst_doc_format.moc"
