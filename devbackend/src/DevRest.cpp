/*
 * Answers table requests in the manner of PostgREST on top of SQLite. handleRest checks the table
 * and the caller, builds one DevRestEngine for that table and user, and has it turn the query
 * parameters into a selection, a WHERE text and an order before rows are touched. Names are
 * checked or quoted and written into the SQL; values travel beside it in bind lists whose order
 * must match the `?` marks. Reads, updates and deletions put the owner condition in front of the
 * filter, so the user id is bound just before the filter's values.
 */
#include "DevRest.h"

#include "DevTime.h"
#include "DevValues.h"

#include <QJsonDocument>
#include <QSet>
#include <QRegularExpression>
#include <QUrl>

namespace {
// Parameters with a meaning of their own, which filterSql passes over: `limit=5` is no condition
// on a column called limit. A column with one of these names could not be filtered by a plain
// parameter.
const QStringList kReserved = {"select", "order", "limit", "offset", "on_conflict", "columns"};

// Names cannot be bound like values, so those from the URL pass this test before they are looked
// up in the schema. The empty string fails, as a leading letter or underscore is required.
bool isIdentifier(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(s).hasMatch();
}

// Callers count on this not returning: after a failed check they go straight on to use the index
// or pointer that the check was about.
[[noreturn]] void parseFailure(const QString &what, const QString &text)
{
    throw DevError::rest(400, "PGRST100", QStringLiteral("\"failed to parse %1 (%2)\"").arg(what, text),
                         QStringLiteral("unexpected input"));
}

// Splits at commas outside parentheses and double quotes.
QStringList splitTop(const QString &s, const QString &what)
{
    // `id,notes(id,text)` gives two parts, `id` and `notes(id,text)`. Quotes and backslashes stay
    // in the parts, and unquote removes them later. Empty text gives one empty part, not an empty
    // list.
    QStringList parts;
    QString current;
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (quoted) {
            current += c;
            // The character after a backslash is taken along unseen, so an escaped quote does not
            // end the quoted stretch.
            if (c == QLatin1Char('\\') && i + 1 < s.size())
                current += s.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')')) {
            // A closing parenthesis without an opening one fails at once; a negative depth could
            // be evened out by a later `(` and pass the check at the end.
            if (--depth < 0)
                parseFailure(what, s);
        } else if (c == QLatin1Char(',') && depth == 0) {
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    if (depth != 0 || quoted)
        parseFailure(what, s);
    parts << current;
    return parts;
}

// Text without surrounding quotes comes back unchanged. Inside quotes a backslash gives way to the
// character it protects, so `"a\"b"` becomes `a"b`.
QString unquote(const QString &v)
{
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) {
        QString out;
        for (qsizetype i = 1; i + 1 < v.size(); ++i) {
            // The bound keeps a backslash right before the closing quote from skipping onto that
            // quote; such a backslash is kept as a character.
            if (v.at(i) == QLatin1Char('\\') && i + 2 < v.size())
                ++i;
            out += v.at(i);
        }
        return out;
    }
    return v;
}

// One node of a filter. A Leaf uses column, op and value; And and Or use children, which
// LogicParser never leaves empty. negate applies to both sorts.
struct Cond {
    enum Kind { Leaf, And, Or } kind = Leaf;
    bool negate = false;
    QString column;
    QString op;
    QString value;
    QList<Cond> children;
};

// Cuts at the first dot after an optional `not.`: `not.eq.1.5` gives negate, the operator `eq` and
// the value `1.5`. A second `not.` is taken for an operator, which leafSql refuses.
Cond leaf(const QString &column, const QString &expr)
{
    Cond c;
    c.column = column;
    QString rest = expr;
    if (rest.startsWith(QLatin1String("not."))) {
        c.negate = true;
        rest = rest.mid(4);
    }
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    // Covers a missing dot as well as an empty operator, as in `.5`.
    if (dot <= 0)
        parseFailure(QStringLiteral("filter"), expr);
    c.op = rest.left(dot);
    c.value = rest.mid(dot + 1);
    return c;
}

// The logic tree of or=/and= in one pass over the text: each character is read once, and the nesting is
// bounded, so neither a long nor a deep tree costs more than its length (the recursion stays shallow).
class LogicParser {
public:
    explicit LogicParser(const QString &text) : m_text(text) {}

    // The text is "(<items>)": the group of the given kind.
    Cond parse(Cond::Kind kind, bool negate)
    {
        if (!m_text.startsWith(QLatin1Char('(')))
            parseFailure(QStringLiteral("logic tree"), m_text);
        m_pos = 1;
        Cond c = group(kind, negate, 1);
        // filterSql sees no more than the first and the last character, so `(a.eq.1)(b.eq.2)` gets
        // this far and is refused here, where text is left after the matching parenthesis.
        if (m_pos != m_text.size())
            parseFailure(QStringLiteral("logic tree"), m_text);
        return c;
    }

private:
    // After the "(": items up to and with the closing ")".
    Cond group(Cond::Kind kind, bool negate, int depth)
    {
        // The outermost group has depth 1. The limit also bounds condSql, which recurses over the
        // same tree.
        if (depth > DevRestEngine::kMaxLogicDepth)
            parseFailure(QStringLiteral("logic tree"),
                         QStringLiteral("nested deeper than %1 levels").arg(DevRestEngine::kMaxLogicDepth));
        Cond c;
        c.kind = kind;
        c.negate = negate;
        for (;;) {
            // An item is read before a closing parenthesis is looked for, so `()` and a trailing
            // comma fail in item(). balancedJoin relies on groups having at least one child.
            c.children << item(depth);
            if (m_pos >= m_text.size())
                parseFailure(QStringLiteral("logic tree"), m_text);
            // item() stops in front of the comma or parenthesis that ended it; this steps over it.
            const QChar next = m_text.at(m_pos++);
            if (next == QLatin1Char(')'))
                return c;
            if (next != QLatin1Char(','))
                parseFailure(QStringLiteral("logic tree"), m_text);
        }
    }

    Cond item(int depth)
    {
        skipSpaces();
        // The prefixes include the opening parenthesis, so a column named `or` can still be used
        // in a condition: `or.eq.1` matches none of them. The `not.` forms negate a whole group,
        // while a single condition is negated after its column, as in `id.not.eq.5`.
        static const struct { const char *prefix; Cond::Kind kind; bool negate; } groups[] = {
            {"not.and(", Cond::And, true}, {"not.or(", Cond::Or, true}, {"and(", Cond::And, false}, {"or(", Cond::Or, false}};
        for (const auto &g : groups) {
            const QLatin1String prefix(g.prefix);
            if (QStringView(m_text).mid(m_pos).startsWith(prefix)) {
                m_pos += prefix.size();
                Cond c = group(g.kind, g.negate, depth + 1);
                skipSpaces();
                return c;
            }
        }
        // A condition runs to the next comma or closing parenthesis of the group, past the parentheses of
        // an in-list and anything quoted.
        const qsizetype start = m_pos;
        // In `id.in.(1,2),name.eq.a)` the comma between 1 and 2 lies inside parentheses and is
        // passed over; the item ends at the comma after them.
        int parens = 0;
        bool quoted = false;
        for (; m_pos < m_text.size(); ++m_pos) {
            const QChar ch = m_text.at(m_pos);
            if (quoted) {
                // A backslash as the very last character moves m_pos beyond the end, but quoted is
                // then still set and the check after the loop throws.
                if (ch == QLatin1Char('\\'))
                    ++m_pos;
                else if (ch == QLatin1Char('"'))
                    quoted = false;
            } else if (ch == QLatin1Char('"')) {
                quoted = true;
            } else if (ch == QLatin1Char('(')) {
                ++parens;
            } else if (ch == QLatin1Char(')')) {
                if (parens == 0)
                    break;
                --parens;
            } else if (ch == QLatin1Char(',') && parens == 0) {
                break;
            }
        }
        if (quoted || parens != 0)
            parseFailure(QStringLiteral("logic tree"), m_text);
        const QString text = m_text.mid(start, m_pos - start).trimmed();
        // The first dot parts the column from the rest, and leaf() then splits the operator from
        // the value: `id.not.eq.5` becomes `id` and `not.eq.5`.
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        if (dot <= 0)
            parseFailure(QStringLiteral("logic tree"), text);
        return leaf(text.left(dot), text.mid(dot + 1));
    }

    void skipSpaces()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }

    // Held by reference, so the text has to outlive the parser. filterSql uses the parser as a
    // temporary within one expression.
    const QString &m_text;
    qsizetype m_pos = 0;
};

[[noreturn]] void noColumn(const DevTable &t, const QString &column)
{
    throw DevError::rest(400, "42703", QStringLiteral("column %1.%2 does not exist").arg(t.name, column));
}

// Adds to binds exactly the values for the `?` marks in the text it returns, in the same order. A
// branch that adds a mark without a value, or the reverse, would shift the values of all
// conditions after it.
QString leafSql(const DevTable &t, const Cond &c, QVariantList &binds)
{
    if (!isIdentifier(c.column))
        parseFailure(QStringLiteral("filter"), c.column);
    const DevColumn *col = t.column(c.column);
    if (!col)
        noColumn(t, c.column);
    const QString name = DevSchema::quoted(col->name);
    QString sql;
    static const QHash<QString, QString> comparisons = {{"eq", "="}, {"neq", "<>"}, {"gt", ">"},
                                                        {"gte", ">="}, {"lt", "<"}, {"lte", "<="}};
    if (comparisons.contains(c.op)) {
        if (col->type == DevColType::Json)
            throw DevError::rest(400, "42883", QStringLiteral("operator does not exist: jsonb %1 unknown").arg(comparisons.value(c.op)));
        // A null in the column makes the comparison null, not true, so `neq.5` leaves out rows
        // without a value; `is.null` selects those.
        sql = name + QLatin1Char(' ') + comparisons.value(c.op) + QStringLiteral(" ?");
        binds << DevValues::fromText(t, *col, c.value);
    } else if (c.op == QLatin1String("like") || c.op == QLatin1String("ilike")) {
        if (col->type != DevColType::Text)
            throw DevError::rest(400, "42883", QStringLiteral("operator does not exist: %1 ~~ unknown").arg(col->name));
        // `Al*` becomes `Al%`. A `%` or `_` typed by the client works as a wildcard too, unless a
        // backslash stands before it.
        QString pattern = c.value;
        pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
        // For `ilike` both sides are lowered, so it does not depend on how the database treats
        // case in LIKE.
        sql = c.op == QLatin1String("like") ? name + QStringLiteral(" LIKE ? ESCAPE '\\'")
                                            : QStringLiteral("lower(%1) LIKE lower(?) ESCAPE '\\'").arg(name);
        binds << pattern;
    } else if (c.op == QLatin1String("in")) {
        if (!c.value.startsWith(QLatin1Char('(')) || !c.value.endsWith(QLatin1Char(')')))
            parseFailure(QStringLiteral("filter"), QStringLiteral("in.") + c.value);
        const QString inner = c.value.mid(1, c.value.size() - 2);
        // `in.()` matches no row, and negated it matches all. Without this case splitTop would
        // return one empty value, and that would be converted to the column's type.
        if (inner.trimmed().isEmpty()) {
            sql = QStringLiteral("0");
        } else {
            const QStringList values = splitTop(inner, QStringLiteral("filter"));
            if (values.size() > DevRestEngine::kMaxInValues)
                parseFailure(QStringLiteral("filter"), QStringLiteral("in. with more than %1 values").arg(DevRestEngine::kMaxInValues));
            // The list goes to the database as one value: each placeholder would cost the statement's parser
            // a look through all placeholders before it, which makes a long list take quadratic time.
            QJsonArray list;
            // Unquoting has to wait until after the split, since the quotes are what protects a
            // comma: `in.("a,b",c)` holds the two values `a,b` and `c`.
            for (const QString &v : values)
                list.append(QJsonValue::fromVariant(DevValues::fromText(t, *col, unquote(v))));
            sql = name + QStringLiteral(" IN (SELECT value FROM json_each(?))");
            binds << QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
        }
    } else if (c.op == QLatin1String("is")) {
        // Takes four words, in any case, and binds nothing. `true` and `false` are accepted for
        // Bool columns alone, which are compared with 1 and 0.
        const QString v = c.value.toLower();
        if (v == QLatin1String("null") || v == QLatin1String("unknown"))
            sql = name + QStringLiteral(" IS NULL");
        else if ((v == QLatin1String("true") || v == QLatin1String("false")) && col->type == DevColType::Bool)
            sql = name + (v == QLatin1String("true") ? QStringLiteral(" = 1") : QStringLiteral(" = 0"));
        else
            parseFailure(QStringLiteral("filter"), QStringLiteral("is.") + c.value);
    } else {
        parseFailure(QStringLiteral("filter"), c.op + QLatin1Char('.') + c.value);
    }
    // The parentheses let NOT cover the whole condition. NOT of null is null again, so a row with
    // a null in the column matches neither `eq.5` nor `not.eq.5`.
    return c.negate ? QStringLiteral("NOT (%1)").arg(sql) : QStringLiteral("(%1)").arg(sql);
}

// Terms joined in a balanced tree of parentheses: the database parses "a OR b OR c …" as a chain as deep as
// it is long, and refuses a chain of a thousand terms, whereas a balanced tree is only as deep as its log.
QString balancedJoin(const QStringList &parts, qsizetype from, qsizetype to, const QString &op)
{
    // Four terms become `((a OR b) OR (c OR d))`. The range must not be empty: with no term, mid
    // would equal from and the recursion would not end. filterSql answers an empty list itself
    // before it would get here.
    if (to - from == 1)
        return parts.at(from);
    const qsizetype mid = from + (to - from) / 2;
    return QLatin1Char('(') + balancedJoin(parts, from, mid, op) + op + balancedJoin(parts, mid, to, op) + QLatin1Char(')');
}

// The inner join returns a single term bare; this outer pair makes the result one unit in that
// case too, so that it can follow a NOT.
QString balancedJoin(const QStringList &parts, const QString &op)
{
    return QLatin1Char('(') + balancedJoin(parts, 0, parts.size(), op) + QLatin1Char(')');
}

// Children are turned into SQL from left to right, which is also the order in which they appear in
// the text, so binds stays in step with the marks.
QString condSql(const DevTable &t, const Cond &c, QVariantList &binds)
{
    if (c.kind == Cond::Leaf)
        return leafSql(t, c, binds);
    QStringList parts;
    for (const Cond &child : c.children)
        parts << condSql(t, child, binds);
    const QString joined = balancedJoin(parts, c.kind == Cond::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
    return c.negate ? QStringLiteral("NOT ") + joined : joined;
}

// `marks(3)` is `?,?,?`, one for each value of an INSERT.
QString marks(qsizetype n)
{
    QStringList m;
    for (qsizetype i = 0; i < n; ++i)
        m << QStringLiteral("?");
    return m.join(QLatin1Char(','));
}
} // namespace

DevRestEngine::DevRestEngine(DevDb &db, const DevTable &table, const QString &uid, const DevSchemaSwitches &switches)
    : m_db(db), m_table(table), m_uid(uid), m_switches(switches)
{
}

// Brings one `?` with it: a statement that uses this text has to bind m_uid at that place.
QString DevRestEngine::ownerSql() const { return DevSchema::quoted(m_table.ownerColumn) + QStringLiteral(" = ?"); }

// Reads lists such as `id,notes(id,text)`: plain names are columns, `name(...)` embeds rows of a
// related table, and an empty text stands for `*`. The selection keeps pointers into the table's
// column list, which fetch turns back into positions. A column named twice, or named beside `*`,
// is kept once.
DevRestEngine::Selection DevRestEngine::parseSelect(const QString &text) const
{
    Selection s;
    const QString wanted = text.trimmed().isEmpty() ? QStringLiteral("*") : text;
    for (const QString &raw : splitTop(wanted, QStringLiteral("select parameter"))) {
        const QString item = raw.trimmed();
        // Renamed columns and casts: the app asks for neither.
        if (item.contains(QLatin1Char(':')))
            throw DevError::unserved();
        if (item == QLatin1String("*")) {
            for (const auto &c : m_table.columns)
                if (!s.columns.contains(&c))
                    s.columns << &c;
            continue;
        }
        const qsizetype paren = item.indexOf(QLatin1Char('('));
        if (paren > 0 && item.endsWith(QLatin1Char(')'))) {
            const QString name = item.left(paren);
            if (!isIdentifier(name))
                parseFailure(QStringLiteral("select parameter"), item);
            const DevEmbed *relation = nullptr;
            // A table can be embedded if this table declares the relation; that both exist in the
            // schema is not enough.
            for (const auto &e : m_table.embeds)
                if (e.table == name)
                    relation = &e;
            if (!relation)
                throw DevError::rest(400, "PGRST200",
                                     QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                                         .arg(m_table.name, name));
            Selection::Embed embed;
            embed.relation = *relation;
            embed.table = DevSchema::table(name, m_switches);
            const QString inner = item.mid(paren + 1, item.size() - paren - 2);
            // The list in parentheses is parsed by an engine for the related table, so its names
            // are checked against that table's columns. Empty parentheses mean all of them, as an
            // empty select does.
            DevRestEngine child(m_db, *embed.table, m_uid, m_switches);
            const Selection childSel = child.parseSelect(inner);
            // fetch hands down the columns of an embed and nothing else, so an embed within an
            // embed would vanish from the answer; it is refused instead.
            if (!childSel.embeds.isEmpty())
                parseFailure(QStringLiteral("select parameter"), item);
            embed.columns = childSel.columns;
            s.embeds << embed;
            continue;
        }
        if (!isIdentifier(item))
            parseFailure(QStringLiteral("select parameter"), item);
        const DevColumn *c = m_table.column(item);
        if (!c)
            noColumn(m_table, item);
        if (!s.columns.contains(c))
            s.columns << c;
    }
    return s;
}

// Joins all filters with AND, and a key given twice counts twice: `age=gte.10&age=lt.20` makes a
// range. The values are appended to binds, and count receives the number of conditions, which
// handleRest needs because the returned text is never empty.
QString DevRestEngine::filterSql(const QList<QPair<QString, QString>> &items, QVariantList &binds, int *count) const
{
    QStringList parts;
    int n = 0;
    for (const auto &[key, value] : items) {
        if (kReserved.contains(key))
            continue;
        if (key == QLatin1String("or") || key == QLatin1String("and") || key == QLatin1String("not.or") ||
            key == QLatin1String("not.and")) {
            // `not.or` becomes the kind `or` with negate set: four characters are cut off.
            const bool negate = key.startsWith(QLatin1String("not."));
            const QString kind = negate ? key.mid(4) : key;
            if (!value.startsWith(QLatin1Char('(')) || !value.endsWith(QLatin1Char(')')))
                parseFailure(QStringLiteral("logic tree"), value);
            parts << condSql(m_table, LogicParser(value).parse(kind == QLatin1String("and") ? Cond::And : Cond::Or, negate), binds);
        } else {
            parts << condSql(m_table, leaf(key, value), binds);
        }
        ++n;
    }
    if (count)
        *count = n;
    // An in-list counts as one value here however long it is, as it is bound as one JSON text; its
    // length has its own limit in leafSql.
    if (binds.size() > kMaxFilterValues)
        parseFailure(QStringLiteral("filter"), QStringLiteral("more than %1 values").arg(kMaxFilterValues));
    // `1` is true for every row, so the text always fits into the `AND (...)` of the statements
    // built around it.
    return parts.isEmpty() ? QStringLiteral("1") : balancedJoin(parts, QStringLiteral(" AND "));
}

// Turns `name.desc` into `name DESC NULLS FIRST, rowid ASC`, with the name quoted. Words after the
// column may come in either order, and the last one of a kind wins; an unknown word is an error.
QString DevRestEngine::orderSql(const QString &text) const
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("rowid ASC");
    QStringList terms;
    QSet<QString> ordered;
    for (const QString &raw : text.split(QLatin1Char(','))) {
        const QStringList bits = raw.trimmed().split(QLatin1Char('.'));
        const QString column = bits.value(0);
        if (!isIdentifier(column))
            parseFailure(QStringLiteral("order"), text);
        if (!m_table.column(column))
            noColumn(m_table, column);
        bool desc = false;
        QString nulls;
        for (qsizetype i = 1; i < bits.size(); ++i) {
            const QString b = bits.at(i);
            if (b == QLatin1String("asc"))
                desc = false;
            else if (b == QLatin1String("desc"))
                desc = true;
            else if (b == QLatin1String("nullsfirst"))
                nulls = QStringLiteral("NULLS FIRST");
            else if (b == QLatin1String("nullslast"))
                nulls = QStringLiteral("NULLS LAST");
            else
                parseFailure(QStringLiteral("order"), text);
        }
        // Same defaults as the hosted database: nulls sort as if larger than any value.
        if (nulls.isEmpty())
            nulls = desc ? QStringLiteral("NULLS FIRST") : QStringLiteral("NULLS LAST");
        // A column already ordered by decides nothing more: each is kept once, so the terms never outnumber
        // the table's columns, however long the list.
        if (!ordered.contains(column)) {
            ordered.insert(column);
            terms << QStringLiteral("%1 %2 %3").arg(DevSchema::quoted(column), desc ? "DESC" : "ASC", nulls);
        }
    }
    // The rowid settles ties, so rows with equal values keep a fixed order and pages cut by limit
    // and offset neither repeat nor skip one.
    terms << QStringLiteral("rowid ASC");
    return terms.join(QStringLiteral(", "));
}

QJsonArray DevRestEngine::fetch(const Selection &selection, const QString &where, const QVariantList &binds,
                                const QString &order, qint64 limit, qint64 offset) const
{
    // All columns are read in schema order, not just the selected ones. That way a column's place
    // in the schema is its place in the row, and an embed finds its parent column even when the
    // client did not select it.
    QStringList cols;
    for (const auto &c : m_table.columns)
        cols << DevSchema::quoted(c.name);
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 AND (%4) ORDER BY %5")
                      .arg(cols.join(QLatin1Char(',')), DevSchema::quoted(m_table.name), ownerSql(), where,
                           order.isEmpty() ? QStringLiteral("rowid ASC") : order);
    // Follows the marks in the statement: owner first, then the filter's values, then limit and
    // offset.
    QVariantList all{m_uid};
    all << binds;
    // SQLite takes OFFSET only together with LIMIT, and a negative limit there means none, so an
    // offset alone is sent as `LIMIT -1 OFFSET n`.
    if (limit >= 0 || offset > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        all << (limit >= 0 ? limit : qint64(-1)) << offset;
    }
    QJsonArray out;
    for (const QVariantList &row : m_db.rows(sql, all)) {
        QJsonObject obj;
        // The distance of the pointer from the start of the column list is the position in the
        // row. This holds as long as the selection was parsed for this same table.
        for (const DevColumn *c : selection.columns)
            obj.insert(c->name, DevValues::toJson(*c, row.value(int(c - m_table.columns.constData()))));
        for (const auto &embed : selection.embeds) {
            // Runs one more query for each row and embed. The child engine adds its own owner
            // condition with the same user id, so an embed shows no rows of others. A null key
            // equals nothing and gives an empty array.
            const DevColumn *parentCol = m_table.column(embed.relation.parentColumn);
            const QVariant key = row.value(int(parentCol - m_table.columns.constData()));
            DevRestEngine child(m_db, *embed.table, m_uid, m_switches);
            Selection childSel;
            childSel.columns = embed.columns;
            obj.insert(embed.relation.table,
                       child.fetch(childSel, DevSchema::quoted(embed.relation.childColumn) + QStringLiteral(" = ?"),
                                   {key}));
        }
        out.append(obj);
    }
    return out;
}

// Reads the rows one at a time so that the answer keeps the order of the given rowids, which is
// the order of writing. It goes through fetch, so the owner condition applies here too, and a
// rowid that yields no row is left out.
QJsonArray DevRestEngine::fetchRowids(const Selection &selection, const QList<qint64> &rowids) const
{
    QJsonArray out;
    for (qint64 id : rowids) {
        const QJsonArray one = fetch(selection, QStringLiteral("rowid = ?"), {id});
        if (!one.isEmpty())
            out.append(one.first());
    }
    return out;
}

// Takes the same filter text and values as fetch but no limit, so the number covers all pages.
qint64 DevRestEngine::count(const QString &where, const QVariantList &binds) const
{
    QVariantList all{m_uid};
    all << binds;
    return m_db
        .scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 AND (%3)").arg(DevSchema::quoted(m_table.name), ownerSql(), where),
                all)
        .toLongLong();
}

void DevRestEngine::requireOwnedRef(DevDb &db, const QString &tableName, const QString &id, const QString &uid,
                                    const QString &fromTable, const QString &fromColumn)
{
    // Looked up with default switches and used without a null check: tableName has to be a table
    // that the schema knows under those defaults.
    const DevTable *t = DevSchema::table(tableName, DevSchemaSwitches{});
    // The owner is read, not put into the condition, so that two failures can be told apart: no
    // such row is 409, a row of another user is 403.
    const auto owner = db.row(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?")
                                  .arg(DevSchema::quoted(t->ownerColumn), DevSchema::quoted(t->name)),
                              {id});
    if (!owner)
        throw DevError::rest(409, "23503",
                             QStringLiteral("insert or update on table \"%1\" violates foreign key constraint \"%1_%2_fkey\"")
                                 .arg(fromTable, fromColumn),
                             QStringLiteral("Key (%1)=(%2) is not present in table \"%3\".").arg(fromColumn, id, tableName));
    if (owner->value(0).toString() != uid)
        throw DevError::rest(403, "42501",
                             QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(fromTable));
}

void DevRestEngine::checkValue(const DevColumn &column, const QVariant &value) const
{
    // A null ends the checks here: it is refused by a not-null column and otherwise meets neither
    // the allowed values, the link rule nor the reference, much as null passes CHECK and foreign
    // keys in SQL.
    if (value.isNull()) {
        if (column.notNull)
            throw DevError::rest(400, "23502",
                                 QStringLiteral("null value in column \"%1\" of relation \"%2\" violates not-null constraint")
                                     .arg(column.name, m_table.name));
        return;
    }
    const auto checkFailure = [&](const QString &constraint) {
        throw DevError::rest(400, "23514",
                             QStringLiteral("new row for relation \"%1\" violates check constraint \"%2\"")
                                 .arg(m_table.name, constraint));
    };
    if (!column.allowed.isEmpty() && !column.allowed.contains(value.toString()))
        checkFailure(m_table.name + QLatin1Char('_') + column.name + QStringLiteral("_check"));
    // A rule for this one column: the text must parse strictly as an http or https link with a
    // host.
    if (m_table.name == QLatin1String("deferred_items") && column.name == QLatin1String("url")) {
        const QUrl url(value.toString(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
            checkFailure(QStringLiteral("deferred_items_url_check"));
    }
    // Comes last since it asks the database, while the checks above need nothing but the value.
    if (!column.references.isEmpty())
        requireOwnedRef(m_db, column.references, value.toString(), m_uid, m_table.name, column.name);
}

// Makes a value for each column of the table, not just for those in the object, and fills columns
// with the names at the same positions. The order of choice is the given value, a new id, the
// current time, the fixed default, null. A key that is present keeps the defaults out, even if its
// value is null.
QVariantList DevRestEngine::rowValues(const QJsonObject &object, const QStringList &givenOrder, QStringList *columns) const
{
    Q_UNUSED(givenOrder);
    QVariantList values;
    const QString now = DevTime::nowText(); // one instant for every default of the row
    for (const DevColumn &c : m_table.columns) {
        QVariant v;
        // The owner is taken from the signed-in user in any case. A client may send the column,
        // but a value that differs from its own id is refused.
        if (c.name == m_table.ownerColumn) {
            if (object.contains(c.name)) {
                const QVariant given = DevValues::fromJson(m_table, c, object.value(c.name));
                if (given.toString() != m_uid)
                    throw DevError::rest(403, "42501",
                                         QStringLiteral("new row violates row-level security policy for table \"%1\"")
                                             .arg(m_table.name));
            }
            v = m_uid;
        } else if (object.contains(c.name)) {
            v = DevValues::fromJson(m_table, c, object.value(c.name));
        } else if (c.defaultUuid) {
            v = DevValues::newUuid();
        } else if (c.defaultNow) {
            v = now;
        } else if (!c.defaultValue.isUndefined()) {
            v = DevValues::fromJson(m_table, c, c.defaultValue);
        }
        // Runs on defaults and on absent values as well, which is how a required column missing
        // from the object is noticed.
        checkValue(c, v);
        *columns << c.name;
        values << v;
    }
    return values;
}

// Writes the objects one after the other and returns the rowids inserted or merged. Each object is
// looked up against the table as the earlier ones left it, so a key that occurs twice in one body
// counts as a duplicate the second time.
QList<qint64> DevRestEngine::insert(const QJsonArray &objects, Resolution resolution, const QStringList &onConflict)
{
    QStringList target = onConflict.isEmpty() ? m_table.primaryKey : QStringList();
    if (!onConflict.isEmpty()) {
        // Each column of the conflict target once: a name repeated adds nothing to the key.
        for (const QString &c : onConflict) {
            if (!isIdentifier(c) || !m_table.column(c))
                noColumn(m_table, c);
            if (!target.contains(c))
                target << c;
        }
        // Compared as sets, so the order of names in on_conflict does not matter. The target has
        // to be the primary key or one of the unique keys, since the lookup below reads a single
        // row and treats it as the one in conflict.
        bool matches = QSet<QString>(target.begin(), target.end()) ==
                       QSet<QString>(m_table.primaryKey.begin(), m_table.primaryKey.end());
        for (const auto &u : m_table.uniques)
            matches = matches || QSet<QString>(target.begin(), target.end()) == QSet<QString>(u.begin(), u.end());
        if (!matches)
            throw DevError::rest(400, "42P10",
                                 "there is no unique or exclusion constraint matching the ON CONFLICT specification");
    }
    QList<qint64> rowids;
    for (const QJsonValue &value : objects) {
        if (!value.isObject())
            throw DevError::rest(400, "PGRST102", "All object keys must match");
        const QJsonObject object = value.toObject();
        // rowValues walks the table's columns and would pass over an unknown key without a word,
        // so such keys are caught first.
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!m_table.column(it.key()))
                throw DevError::rest(400, "PGRST204",
                                     QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                         .arg(it.key(), m_table.name));
        QStringList columns;
        const QVariantList values = rowValues(object, {}, &columns);

        // An existing row under the conflict target.
        QStringList where;
        QVariantList keyBinds;
        bool anyNull = false;
        // A null in the key means there is no conflict: SQL holds nulls in a unique key to be
        // distinct, so the lookup is left out and the row is inserted.
        for (const QString &k : target) {
            const QVariant v = values.value(columns.indexOf(k));
            anyNull = anyNull || v.isNull();
            where << DevSchema::quoted(k) + QStringLiteral(" = ?");
            keyBinds << v;
        }
        // Searches the rows of all users on purpose, without ownerSql: a key held by someone else
        // is a conflict too. The owner comes along as the second value for the check further down.
        const auto existing = anyNull ? std::nullopt
                                      : m_db.row(QStringLiteral("SELECT rowid, %1 FROM %2 WHERE %3")
                                                     .arg(DevSchema::quoted(m_table.ownerColumn),
                                                          DevSchema::quoted(m_table.name), where.join(" AND ")),
                                                 keyBinds);
        if (existing) {
            // The skipped row is not added to rowids, so it appears neither in the answer nor in
            // the count.
            if (resolution == Resolution::Ignore)
                continue;
            if (resolution == Resolution::None) {
                QStringList shown;
                for (const auto &v : keyBinds)
                    shown << v.toString();
                throw DevError::rest(409, "23505",
                                     QStringLiteral("duplicate key value violates unique constraint \"%1_pkey\"").arg(m_table.name),
                                     QStringLiteral("Key (%1)=(%2) already exists.").arg(target.join(", "), shown.join(", ")));
            }
            if (existing->value(1).toString() != m_uid)
                throw DevError::rest(403, "42501",
                                     QStringLiteral("new row violates row-level security policy (USING expression) for table \"%1\"")
                                         .arg(m_table.name));
            QStringList sets;
            QVariantList binds;
            // Takes the keys the client sent and not the whole row, so columns it left out keep
            // their stored values and are not reset to defaults. The values come from rowValues
            // and have passed its checks.
            for (auto it = object.begin(); it != object.end(); ++it) {
                sets << DevSchema::quoted(it.key()) + QStringLiteral(" = ?");
                binds << values.value(columns.indexOf(it.key()));
            }
            if (m_table.touchesUpdatedAt && !object.contains(QStringLiteral("updated_at"))) {
                sets << QStringLiteral("\"updated_at\" = ?");
                binds << DevTime::nowText();
            }
            const qint64 rowid = existing->value(0).toLongLong();
            // An empty SET list would be invalid SQL. The row still goes into rowids and is shown
            // in the answer.
            if (!sets.isEmpty()) {
                binds << rowid;
                m_db.run(QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?").arg(DevSchema::quoted(m_table.name), sets.join(", ")),
                         binds);
            }
            rowids << rowid;
            continue;
        }
        QStringList quotedCols;
        for (const QString &c : columns)
            quotedCols << DevSchema::quoted(c);
        QSqlQuery q = m_db.run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(DevSchema::quoted(m_table.name), quotedCols.join(','), marks(values.size())),
                               values);
        // In SQLite the last insert id is the rowid, the same kind of number that the merge above
        // adds.
        rowids << q.lastInsertId().toLongLong();
    }
    return rowids;
}

// Changes the caller's rows that match the filter and returns their rowids. The patch is checked
// completely before the statement runs, so a bad key or value leaves all rows as they were.
QList<qint64> DevRestEngine::update(const QJsonObject &patch, const QString &where, const QVariantList &binds)
{
    QStringList sets;
    QVariantList setBinds;
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        const DevColumn *c = m_table.column(it.key());
        if (!c)
            throw DevError::rest(400, "PGRST204",
                                 QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                     .arg(it.key(), m_table.name));
        const QVariant v = DevValues::fromJson(m_table, *c, it.value());
        // The owner column may be sent as long as it names the caller, so a row cannot be handed
        // to another user.
        if (c->name == m_table.ownerColumn && v.toString() != m_uid)
            throw DevError::rest(403, "42501",
                                 QStringLiteral("new row violates row-level security policy for table \"%1\"").arg(m_table.name));
        checkValue(*c, v);
        sets << DevSchema::quoted(c->name) + QStringLiteral(" = ?");
        setBinds << v;
    }
    if (m_table.touchesUpdatedAt && !patch.contains(QStringLiteral("updated_at"))) {
        sets << QStringLiteral("\"updated_at\" = ?");
        setBinds << DevTime::nowText();
    }
    // The SET values come first because their marks stand before the WHERE part.
    QVariantList all = setBinds;
    all << m_uid << binds;
    QList<qint64> rowids;
    // Reached with an empty patch on a table that keeps no updated_at. Nothing is written, but the
    // matching rows are still reported as touched.
    if (sets.isEmpty()) {
        QVariantList selectBinds{m_uid};
        selectBinds << binds;
        for (const auto &r : m_db.rows(QStringLiteral("SELECT rowid FROM %1 WHERE %2 AND (%3)")
                                           .arg(DevSchema::quoted(m_table.name), ownerSql(), where),
                                       selectBinds))
            rowids << r.value(0).toLongLong();
        return rowids;
    }
    // The rowids come from the statement itself. Asking again with the same filter could miss
    // rows: after `status=eq.open` with a patch to `done`, no changed row matches any more.
    for (const auto &r : m_db.rows(QStringLiteral("UPDATE %1 SET %2 WHERE %3 AND (%4) RETURNING rowid")
                                       .arg(DevSchema::quoted(m_table.name), sets.join(", "), ownerSql(), where),
                                   all))
        rowids << r.value(0).toLongLong();
    return rowids;
}

// Reads rowids and ids before it deletes anything, since cascade needs the ids to find dependent
// rows and they are gone afterwards. For a table without an id column the list stays empty and
// cascade has nothing to do.
QList<qint64> DevRestEngine::remove(const QString &where, const QVariantList &binds)
{
    QVariantList all{m_uid};
    all << binds;
    QList<qint64> rowids;
    QStringList ids;
    const bool hasId = m_table.column(QStringLiteral("id")) != nullptr;
    for (const auto &r : m_db.rows(QStringLiteral("SELECT rowid%1 FROM %2 WHERE %3 AND (%4)")
                                       .arg(hasId ? QStringLiteral(", id") : QString(), DevSchema::quoted(m_table.name),
                                            ownerSql(), where),
                                   all)) {
        rowids << r.value(0).toLongLong();
        if (hasId)
            ids << r.value(1).toString();
    }
    for (qint64 rowid : rowids)
        m_db.run(QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(DevSchema::quoted(m_table.name)), {rowid});
    cascade(m_db, m_table.name, ids);
    return rowids;
}

// Deletes what refers to rows that the caller has already deleted, then what refers to those rows,
// and so on. The columns' references in the schema say where to look.
void DevRestEngine::cascade(DevDb &db, const QString &tableName, const QStringList &ids)
{
    // A work list, not recursion: rows that name rows of their own table (folders in folders) form chains
    // as deep as a user makes them.
    QList<QPair<QString, QStringList>> pending{{tableName, ids}};
    while (!pending.isEmpty()) {
        // Rows are deleted before their ids are queued, so a later round cannot find them again;
        // this is what ends the loop even when tables refer to each other in a circle.
        const auto [parent, parentIds] = pending.takeLast();
        if (parentIds.isEmpty())
            continue;
        const QString parentList = DevDb::idList(parentIds);
        for (const DevTable &t : DevSchema::tables()) {
            for (const DevColumn &c : t.columns) {
                if (c.references != parent)
                    continue;
                const QString table = DevSchema::quoted(t.name);
                const QString column = DevSchema::quoted(c.name);
                if (t.name == parent) {
                    // The whole subtree under the doomed rows in one query (UNION stops at a cycle).
                    QStringList subtree;
                    // With folder B in A and C in B, deleting A starts the subtree with B and then
                    // adds C. A itself is already gone.
                    for (const auto &r : db.rows(QStringLiteral("WITH RECURSIVE sub(id) AS (SELECT id FROM %1 WHERE %2 IN (SELECT value FROM json_each(?)) "
                                                                "UNION SELECT t.id FROM %1 t JOIN sub ON t.%2 = sub.id) SELECT id FROM sub")
                                                     .arg(table, column),
                                                 {parentList}))
                        subtree << r.value(0).toString();
                    db.run(QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT value FROM json_each(?))").arg(table), {DevDb::idList(subtree)});
                    // Queued for the other tables that point at these rows. When this column's
                    // turn comes again, the query finds nothing more and the empty list it queues
                    // is dropped.
                    pending.append({t.name, subtree});
                    continue;
                }
                QStringList childIds;
                // The ids have to be collected before the deletion in the next step. A table
                // without an id column queues an empty list, which ends that branch.
                if (t.column(QStringLiteral("id")))
                    for (const auto &r : db.rows(QStringLiteral("SELECT id FROM %1 WHERE %2 IN (SELECT value FROM json_each(?))").arg(table, column),
                                                 {parentList}))
                        childIds << r.value(0).toString();
                db.run(QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT value FROM json_each(?))").arg(table, column), {parentList});
                pending.append({t.name, childIds});
            }
        }
    }
}

// ---------------------------------------------------------------------------

namespace {
struct Prefer {
    QString returnMode; // representation | minimal | headers-only | empty
    DevRestEngine::Resolution resolution = DevRestEngine::Resolution::None;
    // Set for planned and estimated counts as well: both are answered with an exact one.
    bool countExact = false;
};

// Goes through all Prefer headers and their comma-separated parts. Where two parts disagree the
// last one wins, and unknown ones are passed over without an error.
Prefer parsePrefer(const DevHttpRequest &request)
{
    Prefer p;
    for (const auto &h : request.headers) {
        if (h.first != "prefer")
            continue;
        for (const QByteArray &raw : h.second.split(',')) {
            const QString token = QString::fromUtf8(raw.trimmed());
            if (token == QLatin1String("return=representation"))
                p.returnMode = QStringLiteral("representation");
            else if (token == QLatin1String("return=minimal"))
                p.returnMode = QStringLiteral("minimal");
            else if (token == QLatin1String("return=headers-only"))
                p.returnMode = QStringLiteral("headers-only");
            else if (token == QLatin1String("resolution=merge-duplicates"))
                p.resolution = DevRestEngine::Resolution::Merge;
            else if (token == QLatin1String("resolution=ignore-duplicates"))
                p.resolution = DevRestEngine::Resolution::Ignore;
            else if (token == QLatin1String("count=exact") || token == QLatin1String("count=planned") ||
                     token == QLatin1String("count=estimated"))
                p.countExact = true;
        }
    }
    return p;
}

// Returns the first match. A missing key and an empty value look the same here; hasQueryKey tells
// them apart.
QString queryValue(const QList<QPair<QString, QString>> &items, const QString &key)
{
    for (const auto &[k, v] : items)
        if (k == key)
            return v;
    return {};
}

bool hasQueryKey(const QList<QPair<QString, QString>> &items, const QString &key)
{
    for (const auto &[k, v] : items)
        if (k == key)
            return true;
    return false;
}

// Text that is empty, not a number, negative or too large for 64 bits ends in a 400. So `limit=`
// is an error, while leaving limit out means no limit.
qint64 nonNegative(const QString &text, const QString &what)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < 0)
        throw DevError::rest(400, "PGRST100", QStringLiteral("\"failed to parse %1 (%2)\"").arg(what, text));
    return n;
}

// The rows an update or a deletion touched, as a range with its count when one was asked for.
DevHttpResponse withWriteCount(DevHttpResponse response, const Prefer &prefer, qsizetype touched)
{
    if (!prefer.countExact)
        return response;
    response.setHeader("Content-Range", touched == 0 ? QByteArray("*/0")
                                                     : "0-" + QByteArray::number(touched - 1) + '/' + QByteArray::number(touched));
    return response;
}

DevHttpResponse rowsResponse(int status, const DevHttpRequest &request, const QJsonArray &rows, qint64 offset,
                             qint64 total)
{
    const bool single = request.header("accept").contains("application/vnd.pgrst.object+json");
    DevHttpResponse r;
    // The client asked for one bare object in place of an array, which works with exactly one row:
    // none and several are both a 406.
    if (single) {
        if (rows.size() != 1)
            throw DevError::rest(406, "PGRST116", "JSON object requested, multiple (or no) rows returned",
                                 QStringLiteral("The result contains %1 rows").arg(rows.size()));
        r = DevHttpResponse::json(status, rows.first());
        r.setHeader("Content-Type", "application/vnd.pgrst.object+json; charset=utf-8");
    } else {
        r = DevHttpResponse::json(status, rows);
    }
    const QString totalText = total >= 0 ? QString::number(total) : QStringLiteral("*");
    const QString range = rows.isEmpty() ? QStringLiteral("*/") + totalText
                                         : QStringLiteral("%1-%2/%3").arg(offset).arg(offset + rows.size() - 1).arg(totalText);
    r.headers.append(qMakePair(QByteArray("Content-Range"), QByteArray(range.toUtf8())));
    return r;
}
} // namespace

DevHttpResponse DevBackend::handleRest(const DevHttpRequest &request, const QString &tableName, const DevCaller &caller)
{
    if (!QRegularExpression(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$")).match(tableName).hasMatch())
        throw DevError::rest(404, "PGRST125", QStringLiteral("Invalid path specified in request URL"));
    const DevTable *table = DevSchema::table(tableName, m_switches);
    if (!table)
        throw DevError::rest(404, "PGRST205",
                             QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(tableName));
    // CSV answers: the app reads JSON only.
    if (request.header("accept").contains("text/csv"))
        throw DevError::unserved();
    const auto items = devQueryItems(request.query);
    const Prefer prefer = parsePrefer(request);
    const QByteArray method = request.method;
    const bool read = method == "GET" || method == "HEAD";
    // Without sign-in a write is a 401 on any table; the next check gives a signed-in user a 403
    // where clients may not write at all.
    if (!caller.signedIn() && !read)
        throw DevError::rest(401, "42501", QStringLiteral("permission denied for table %1").arg(table->name));
    if (!read && !table->clientWrites)
        throw DevError::rest(403, "42501", QStringLiteral("permission denied for table %1").arg(table->name));

    // Anonymous reads see no rows: every row belongs to some user.
    DevRestEngine engine(m_db, *table, caller.signedIn() ? caller.uid : QStringLiteral("-"), m_switches);
    // Selection and filters are parsed for all methods, so a wrong column name fails before a
    // write begins, even where the answer will carry no rows.
    const auto selection = engine.parseSelect(queryValue(items, QStringLiteral("select")));
    QVariantList binds;
    int filterCount = 0;
    // where and binds belong together: whoever gets the text needs these values in this order.
    const QString where = engine.filterSql(items, binds, &filterCount);

    if (read) {
        const QString order = engine.orderSql(queryValue(items, QStringLiteral("order")));
        // -1 stands for no limit, so that `limit=0` can be a real limit that returns no rows.
        const qint64 limit = hasQueryKey(items, "limit") ? nonNegative(queryValue(items, "limit"), "limit") : -1;
        const qint64 offset = hasQueryKey(items, "offset") ? nonNegative(queryValue(items, "offset"), "offset") : 0;
        const qint64 total = prefer.countExact ? engine.count(where, binds) : -1;
        // With the total known, a range that starts past it is not satisfiable, and one that holds less than
        // all rows is partial content.
        if (total >= 0 && offset > total) {
            // An offset equal to the total is let through: with 5 rows, offset 5 gives an empty
            // 206 and offset 6 this 416. The error's body is used without throwing it, so that the
            // header with the total can be added.
            DevHttpResponse r = DevHttpResponse::json(
                416, DevError::rest(416, "PGRST103", "Requested range not satisfiable",
                                    QStringLiteral("An offset of %1 was requested, but there are only %2 rows.").arg(offset).arg(total))
                         .body);
            r.headers.append(qMakePair(QByteArray("Content-Range"), "*/" + QByteArray::number(total)));
            return r;
        }
        const QJsonArray rows = engine.fetch(selection, where, binds, order, limit, offset);
        // Without a count the total is -1 and the status stays 200, even if a limit cut the rows
        // short.
        const int status = total >= 0 && rows.size() < total ? 206 : 200;
        DevHttpResponse r = rowsResponse(status, request, rows, offset, total);
        // HEAD takes the whole way of a GET so that status and range come out the same, and just
        // the body is dropped.
        if (method == "HEAD")
            r.body.clear();
        return r;
    }

    const bool representation = prefer.returnMode == QLatin1String("representation");
    if (method == "POST") {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || (!doc.isObject() && !doc.isArray()))
            throw DevError::rest(400, "PGRST102", "Empty or invalid json");
        // A single object is treated as a list of one. An empty array writes nothing and is still
        // answered with 201.
        const QJsonArray objects = doc.isArray() ? doc.array() : QJsonArray{doc.object()};
        QStringList onConflict;
        const QString onConflictText = queryValue(items, QStringLiteral("on_conflict"));
        // Splitting an empty text would give one empty name, which insert refuses; an empty list
        // makes it use the primary key.
        if (!onConflictText.isEmpty())
            for (const QString &c : onConflictText.split(QLatin1Char(',')))
                onConflict << c.trimmed();
        const auto rowids = engine.insert(objects, prefer.resolution, onConflict);
        DevHttpResponse r = representation ? rowsResponse(201, request, engine.fetchRowids(selection, rowids), 0, -1)
                                           : DevHttpResponse::empty(201);
        // An insert names no range of the table: only how many rows it wrote, when asked.
        r.setHeader("Content-Range", "*/" + (prefer.countExact ? QByteArray::number(rowids.size()) : QByteArray("*")));
        return r;
    }
    if (method == "PATCH") {
        // Tested by the number of conditions, as the filter text is `1` without any. Reserved
        // parameters such as `limit` do not count, so they cannot open the way to changing all
        // rows.
        if (filterCount == 0)
            throw DevError::rest(400, "21000", "UPDATE requires a WHERE clause");
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw DevError::rest(400, "PGRST102", "Empty or invalid json");
        const auto rowids = engine.update(doc.object(), where, binds);
        DevHttpResponse r = representation ? rowsResponse(200, request, engine.fetchRowids(selection, rowids), 0, -1)
                                           : DevHttpResponse::empty(204);
        return withWriteCount(r, prefer, rowids.size());
    }
    if (method == "DELETE") {
        if (filterCount == 0)
            throw DevError::rest(400, "21000", "DELETE requires a WHERE clause");
        // The rows to be shown have to be read before remove() runs, since afterwards there is
        // nothing left to fetch by rowid.
        QJsonArray before;
        if (representation)
            before = engine.fetch(selection, where, binds, engine.orderSql({}));
        const auto rowids = engine.remove(where, binds);
        DevHttpResponse r = representation ? rowsResponse(200, request, before, 0, -1) : DevHttpResponse::empty(204);
        return withWriteCount(r, prefer, rowids.size());
    }
    throw DevError::rest(405, "PGRST117", QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(method)));
}
