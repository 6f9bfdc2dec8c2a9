/*
 * Builds the rows of two editor menus: the slash menu, which inserts blocks, and the mention menu,
 * which picks or creates an item. Slash rows join a fixed ordered list with two tables keyed by
 * the same ids, one for text and one for search aliases, and filter narrows the finished list.
 * Mention rows are scored against the query, sorted, capped and put after an optional create row.
 * Each row carries a closure that owns copies of its callbacks, so rows may outlive the call that
 * built them.
 */
#include "DocMenuEntries.h"

#include "Helpers/DocTextTrim.h"
#include "Texts/AppCopy.h"

#include <QHash>
#include <algorithm>

namespace {

using BT = DocBlockModel::BlockType;

// Text keys, not text: they are resolved for the asked language each time a row is built, so the
// static table serves every language.
struct SlashTexts {
    L title, subtext, group;
};

struct SlashRow {
    QString id;
    AppIcon icon;
    BT type;
};

// Built once: the basic and media rows with their text keys. The quote row's group has a
// key of its own: in Chinese it is worded apart from the other basic blocks.
const QHash<QString, SlashTexts> &blocks()
{
    static const QHash<QString, SlashTexts> table{
        {u"quote"_qs, {L::slashQuoteTitle, L::slashQuoteText, L::slashQuoteGroup}},
        {u"numbered"_qs, {L::slashNumberedTitle, L::slashNumberedText, L::slashBasicGroup}},
        {u"bullet"_qs, {L::slashBulletTitle, L::slashBulletText, L::slashBasicGroup}},
        {u"check"_qs, {L::slashCheckTitle, L::slashCheckText, L::slashBasicGroup}},
        {u"code"_qs, {L::slashCodeTitle, L::slashCodeText, L::slashBasicGroup}},
        {u"table"_qs, {L::slashTableTitle, L::slashTableText, L::slashBasicGroup}},
        {u"divider"_qs, {L::slashDividerTitle, L::slashDividerText, L::slashBasicGroup}},
        {u"callout"_qs, {L::slashCalloutTitle, L::slashCalloutText, L::slashBasicGroup}},
        {u"toggle"_qs, {L::slashToggleTitle, L::slashToggleText, L::slashBasicGroup}},
        {u"image"_qs, {L::slashImageTitle, L::slashImageText, L::slashMediaGroup}},
    };
    return table;
}

const QHash<QString, QStringList> &aliases()
{
    static const QHash<QString, QStringList> table{
        {u"quote"_qs, {u"quotation"_qs, u"blockquote"_qs, u"bq"_qs}},
        {u"numbered"_qs, {u"ol"_qs, u"li"_qs, u"list"_qs, u"numberedlist"_qs, u"numbered list"_qs}},
        {u"bullet"_qs, {u"ul"_qs, u"li"_qs, u"list"_qs, u"bulletlist"_qs, u"bullet list"_qs}},
        {u"check"_qs, {u"ul"_qs, u"li"_qs, u"list"_qs, u"checklist"_qs, u"check list"_qs, u"checked list"_qs, u"checkbox"_qs, u"todo"_qs, u"task"_qs}},
        {u"code"_qs, {u"code"_qs, u"pre"_qs}},
        {u"table"_qs, {u"table"_qs}},
        {u"divider"_qs, {u"hr"_qs, u"line"_qs, u"separator"_qs, u"---"_qs}},
        {u"callout"_qs, {u"note"_qs, u"info"_qs, u"tip"_qs, u"annotation"_qs}},
        {u"toggle"_qs, {u"collapsible"_qs, u"fold"_qs, u"toggle list"_qs, u"togglelist"_qs}},
        {u"image"_qs, {u"image"_qs, u"imageUpload"_qs, u"upload"_qs, u"img"_qs, u"picture"_qs, u"media"_qs, u"url"_qs}},
    };
    return table;
}

// A slash row's own catalog entry when a catalog has one, else the text table's.
QString text(NativeAppLanguage language, const QString &catalogKey, L key)
{
    if (auto t = NativeLocalization::workspaceTranslation(catalogKey, language))
        return *t;
    return WorkspaceCopy::t(key, language);
}

// The level must be 1 to 4, since it indexes the icon array without a check. It also gives the id
// and the short alias: level 2 becomes "heading2" and "h2".
DocMenuEntry heading(NativeAppLanguage language, int level, const DocSlashMenu::Insert &insert)
{
    static const AppIcon icons[] = {AppIcon::TextH1, AppIcon::TextH2, AppIcon::TextH3, AppIcon::TextH4};
    DocMenuEntry e;
    e.id = QStringLiteral("heading%1").arg(level);
    e.group = WorkspaceCopy::t(L::slashHeadingsGroup, language);
    e.title = WorkspaceCopy::t(L::slashHeading, language) + QLatin1Char(' ') + QString::number(level);
    e.subtext = WorkspaceCopy::t(L::slashHeadingSubtext, language);
    e.icon = icons[level - 1];
    // All four levels share "subheading", so that query lists them together.
    e.aliases = {QStringLiteral("h%1").arg(level), QStringLiteral("heading%1").arg(level), u"subheading"_qs};
    e.action = [insert, level] {
        const DocSlashMenu::Insert run = insert; // the action may close the menu that holds this closure
        run(BT::heading, level);
    };
    return e;
}

DocMenuEntry basic(NativeAppLanguage language, const SlashRow &row, const DocSlashMenu::Insert &insert)
{
    // Lookup in a const QHash yields a temporary, which this reference keeps alive to the end of
    // the function. An id without an entry would yield default keys rather than an error, so a new
    // row needs an entry in the table as well.
    const SlashTexts &t = blocks()[row.id];
    const QString prefix = u"doc.slash."_qs + row.id;
    DocMenuEntry e;
    e.id = row.id;
    e.title = text(language, prefix + u".title"_qs, t.title);
    e.subtext = text(language, prefix + u".description"_qs, t.subtext);
    e.group = text(language, prefix + u".group"_qs, t.group);
    e.icon = row.icon;
    e.aliases = aliases()[row.id];
    const BT type = row.type;
    e.action = [insert, type] {
        // Copied to the stack for the same reason as in heading: the call may destroy the closure
        // while it is still running.
        const DocSlashMenu::Insert run = insert;
        run(type, 0);
    };
    return e;
}

} // namespace

QList<DocMenuEntry> DocSlashMenu::entries(NativeAppLanguage language, const Insert &insert, const std::function<void()> &askAI)
{
    QList<DocMenuEntry> out;
    // An empty std::function tests false, so passing none leaves the row out.
    if (askAI) {
        DocMenuEntry ai;
        ai.id = u"askAI"_qs;
        ai.group = u"AI"_qs;
        ai.title = u"Quorrel AI"_qs;
        ai.subtext = WorkspaceCopy::t(L::docAgentMenuSubtext, language);
        ai.icon = AppIcon::Sparkle;
        ai.aliases = {u"ai"_qs, u"askai"_qs, u"ask ai"_qs, u"write"_qs, u"draft"_qs, u"agent"_qs, u"quorrel"_qs, u"quor"_qs};
        ai.action = [askAI] {
            const auto run = askAI;
            run();
        };
        out.append(ai);
    }
    for (int level = 1; level <= 4; ++level)
        out.append(heading(language, level, insert));
    // This array sets the menu order, because the hash tables keyed by the same ids have none.
    static const SlashRow rows[] = {
        {u"quote"_qs, AppIcon::Quotes, BT::quote},          {u"numbered"_qs, AppIcon::ListNumbers, BT::numberedListItem},
        {u"bullet"_qs, AppIcon::ListBullets, BT::bulletListItem}, {u"check"_qs, AppIcon::ListChecks, BT::checkListItem},
        {u"code"_qs, AppIcon::Code, BT::codeBlock},         {u"table"_qs, AppIcon::Table, BT::table},
        {u"divider"_qs, AppIcon::Minus, BT::divider},       {u"callout"_qs, AppIcon::Lightbulb, BT::callout},
        {u"toggle"_qs, AppIcon::CaretRight, BT::toggleListItem}, {u"image"_qs, AppIcon::Image, BT::image},
    };
    for (const SlashRow &row : rows)
        out.append(basic(language, row, insert));
    return out;
}

// Matches any part of the title or of an alias and keeps the menu order. "h3" reaches the third
// heading through its alias; a query of blanks returns the whole list.
QList<DocMenuEntry> DocSlashMenu::filter(const QList<DocMenuEntry> &entries, const QString &query)
{
    const QString q = DocText::trimHorizontal(query).toLower();
    if (q.isEmpty())
        return entries;
    QList<DocMenuEntry> out;
    for (const DocMenuEntry &e : entries) {
        bool hit = e.title.toLower().contains(q);
        for (qsizetype i = 0; !hit && i < e.aliases.size(); ++i)
            hit = e.aliases.at(i).toLower().contains(q);
        if (hit)
            out.append(e);
    }
    return out;
}

QList<DocMenuEntry> DocMentionMenu::entries(NativeAppLanguage language, const QString &query, const QList<DocMentionRecord> &records,
                                            const QString &createLabel, const QString &untitled,
                                            const std::function<void(const QString &)> &onCreateDoc,
                                            const std::function<void(const QUuid &)> &pick)
{
    // Two forms of the query: this one keeps its case for the create row, the lower-cased one is
    // for matching.
    const QString trimmed = DocText::trimHorizontal(query);
    const QString q = trimmed.toLower();

    // Points into the caller's list instead of copying records, so it is good only during this
    // call.
    struct Scored {
        const DocMentionRecord *record;
        int score;
    };
    QList<Scored> scored;
    scored.reserve(records.size());
    for (const DocMentionRecord &r : records) {
        const QString title = r.title.toLower();
        int score = 0;
        // With nothing typed, every titled record scores 1 and the date alone ranks them; untitled
        // ones are left out.
        if (q.isEmpty())
            score = title.isEmpty() ? 0 : 1;
        else if (title.startsWith(q))
            score = 3;
        else if (title.contains(q))
            score = 2;
        else if (r.body.toLower().contains(q))
            score = 1;
        // With the query "plan", "Planning" scores 3, "Floor plan" 2, and a record with the word
        // only in its body 1. Zero means no match.
        if (score > 0)
            scored.append({&r, score});
    }
    // Score goes before date: an undated prefix match precedes a body match from today. Being
    // stable, the sort leaves full ties in the caller's order.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score > b.score;
        // A missing date is the distant past: it sorts after every dated record.
        const auto &da = a.record->updatedAt, &db = b.record->updatedAt;
        if (da.has_value() != db.has_value())
            return da.has_value();
        // False when both dates are missing, so such records count as equal, as the sort's
        // ordering rules require.
        return da && *da > *db;
    });

    QList<DocMenuEntry> out;
    // Withheld when the top-ranked title equals the query, ignoring case. An empty query still
    // gets the row, labelled with the untitled text.
    const bool offerCreate = onCreateDoc && (scored.isEmpty() || q.isEmpty() || scored.first().record->title.toLower() != q);
    if (offerCreate) {
        DocMenuEntry c;
        c.id = createId;
        // QString::replace edits in place, so the label is copied first.
        QString label = createLabel;
        c.title = label.replace(u"{q}"_qs, trimmed.isEmpty() ? untitled : trimmed);
        c.icon = AppIcon::Plus;
        c.tint = DocMenuEntry::Tint::ink;
        c.isCreate = true;
        c.action = [onCreateDoc, trimmed] {
            // Copies: choosing the entry closes the menu, which destroys this closure.
            const auto run = onCreateDoc;
            const QString query = trimmed;
            run(query);
        };
        out.append(c);
    }
    // The cap counts records only; with the create row the menu can have nine rows.
    for (qsizetype i = 0; i < scored.size() && i < maxCandidates; ++i) {
        const DocMentionRecord &r = *scored.at(i).record;
        DocMenuEntry e;
        e.id = r.id.toString(QUuid::WithoutBraces).toUpper();
        e.title = r.title.isEmpty() ? WorkspaceCopy::t(L::docUntitled, language) : r.title;
        QStringList folders;
        for (const QString &f : r.folderNames)
            if (!f.isEmpty())
                folders.append(f);
        e.subtext = folders.join(u" · "_qs);
        static const QHash<QString, AppIcon> icons{{u"doc"_qs, AppIcon::FileDoc},   {u"link"_qs, AppIcon::Link},
                                                   {u"sticker"_qs, AppIcon::Sticker}, {u"image"_qs, AppIcon::Image},
                                                   {u"document"_qs, AppIcon::Document}, {u"table"_qs, AppIcon::Table}};
        // A kind outside the table gets the sticker icon.
        e.icon = icons.value(r.kind, AppIcon::Sticker);
        e.tint = DocMenuEntry::Tint::secondary;
        const QUuid id = r.id;
        e.action = [pick, id] {
            const auto run = pick;
            // The id is copied too, since the callback takes it by reference and the closure that
            // holds it may be gone by then.
            const QUuid item = id;
            run(item);
        };
        out.append(e);
    }
    return out;
}
