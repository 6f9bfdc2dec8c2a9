/*
 * Reads a rich-text document back into inline runs and supplies the font and mention format used
 * with it. Reading flattens all blocks into one string with a format index for each UTF-16 unit,
 * reduces each format to a style key, then walks the string by grapheme and starts a new run
 * wherever the key changes or a mention occurs. The custom property ids are what link writing and
 * reading: a mention or a palette colour is recognised only by them.
 */
#include "DocBlockTypography.h"

#include "Documents/DocInlineCodec.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextFragment>
#include <vector>

namespace {

// Two neighbouring stretches merge only if every field here is equal, so a new style needs a field
// both here and in the flush step of runs.
struct RunStyleKey {
    bool bold = false;
    bool italic = false;
    bool mono = false;
    bool strike = false;
    std::optional<QString> link;
    // Takes part in the comparison but is not copied to the run: text with an unnamed background
    // brush stays a run apart from its neighbours.
    bool background = false;
    bool underline = false;
    std::optional<QString> textColor;
    std::optional<QString> highlightColor;

    friend bool operator==(const RunStyleKey &, const RunStyleKey &) = default;
};

// A missing and an empty name both give none, so callers need not tell them apart.
std::optional<QString> nameProperty(const QTextCharFormat &f, int property)
{
    if (!f.hasProperty(property)) return std::nullopt;
    const QString name = f.stringProperty(property);
    if (name.isEmpty()) return std::nullopt;
    return name;
}

// HTML code, tt and pre arrive as the generic "monospace" family rather than
// as the fixed-pitch flag, so common monospaced family names count too.
bool isFixedPitch(const QTextCharFormat &f)
{
    if (f.fontFixedPitch()) return true;
    static const QStringList known = {
        QStringLiteral("monospace"), QStringLiteral("courier"), QStringLiteral("courier new"), QStringLiteral("menlo"),
        QStringLiteral("monaco"), QStringLiteral("consolas"), QStringLiteral("sf mono"), QStringLiteral("lucida console"),
        QStringLiteral("source code pro"), QStringLiteral("fira code"),
    };
    QStringList families = f.fontFamilies().toStringList();
    if (f.hasProperty(QTextFormat::FontFamily)) families.append(f.stringProperty(QTextFormat::FontFamily));
    for (const QString &family : families) {
        const QString name = family.trimmed().toLower();
        // Compared in lower case; the suffix test also accepts unlisted families whose last word
        // is "mono".
        if (known.contains(name) || name.endsWith(QLatin1String(" mono"))) return true;
    }
    return false;
}

RunStyleKey styleOf(const QTextCharFormat &f, bool monoMeansCode)
{
    RunStyleKey k;
    // Unset properties fall back to the body font: regular, upright.
    const int weight = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : int(QFont::Normal);
    // DemiBold and heavier count as bold; Medium does not.
    k.bold = weight >= QFont::DemiBold;
    k.italic = f.fontItalic();
    k.mono = monoMeansCode && isFixedPitch(f);
    k.strike = f.fontStrikeOut();
    const bool hasLink = f.isAnchor() || f.hasProperty(QTextFormat::AnchorHref);
    if (hasLink && !f.anchorHref().isEmpty()) k.link = docSafeLinkHref(f.anchorHref());
    // Links usually come underlined, so an underline on one is taken as part of the link and not
    // as a style of its own.
    k.underline = !hasLink && (f.fontUnderline() || f.underlineStyle() != QTextCharFormat::NoUnderline);
    k.background = f.hasProperty(QTextFormat::BackgroundBrush)
        || f.hasProperty(DocBlockTypography::HighlightNameProperty);
    if (f.hasProperty(QTextFormat::ForegroundBrush) || f.hasProperty(DocBlockTypography::TextColorNameProperty))
        k.textColor = nameProperty(f, DocBlockTypography::TextColorNameProperty);
    k.highlightColor = nameProperty(f, DocBlockTypography::HighlightNameProperty);
    return k;
}

} // namespace

// A default QFont takes the application font's traits, so size, weight, slant and pitch are set
// outright; the family stays the application's.
QFont DocBlockTypography::bodyFont()
{
    QFont f;
    f.setPointSizeF(15);
    f.setWeight(QFont::Normal);
    f.setItalic(false);
    f.setFixedPitch(false);
    return f;
}

// Only the format: it becomes a mention once applied to a U+FFFC character, the pair that runs
// looks for.
QTextCharFormat DocBlockTypography::mentionFormat(const QString &itemId)
{
    QTextCharFormat f;
    f.setObjectType(MentionObjectType);
    f.setProperty(MentionItemIdProperty, itemId);
    return f;
}

DocInlineRuns DocBlockTypography::runs(const QTextDocument &document, bool monoMeansCode)
{
    // The text with each UTF-16 unit's format, block breaks as line feeds.
    QString text;
    // Holds one index into formats for each unit of text; the two must grow in step, or later
    // lookups read the wrong style.
    std::vector<int> formatOf;
    QList<QTextCharFormat> formats;
    int lastFormat = -1;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            // A break takes the style of the text before it. After an empty block there is none,
            // so the format of the block that follows is used.
            if (lastFormat < 0) {
                formats.append(block.charFormat());
                lastFormat = int(formats.size() - 1);
            }
            text += u'\n';
            formatOf.push_back(lastFormat);
        }
        bool any = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            formats.append(fragment.charFormat());
            const int index = int(formats.size() - 1);
            QString piece = fragment.text();
            // One unit replaces one unit here, and the size is read afterwards, so the indices
            // stay aligned.
            piece.replace(QChar::LineSeparator, u'\n');
            piece.replace(QChar::ParagraphSeparator, u'\n');
            text += piece;
            formatOf.insert(formatOf.end(), size_t(piece.size()), index);
            lastFormat = index;
            any = true;
        }
        if (!any) lastFormat = -1;
    }

    DocInlineRuns out;
    std::optional<RunStyleKey> current;
    QString pending;
    auto flush = [&] {
        if (pending.isEmpty() || !current) return;
        DocInline run = DocInline::plain(pending);
        run.bold = current->bold;
        run.italic = current->italic;
        run.strike = current->strike;
        run.code = current->mono;
        run.link = current->link;
        run.underline = current->underline;
        run.textColor = current->textColor;
        run.backgroundColor = current->highlightColor;
        out.append(run);
        pending.clear();
    };

    std::vector<RunStyleKey> keys;
    keys.reserve(size_t(formats.size()));
    // Worked out once per format, not per character, and in the same order, so one index serves
    // both lists.
    for (const QTextCharFormat &f : formats) keys.push_back(styleOf(f, monoMeansCode));

    // A grapheme takes the style of its first unit, so a letter and its combining accent stay in
    // one run even when their formats differ.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // The finder gives -1 when it has no further boundary; moving on by at least one unit
        // guarantees that the loop ends.
        if (end <= start) end = start + 1;
        const QTextCharFormat &f = formats.at(formatOf[size_t(start)]);
        const QStringView cluster = QStringView(text).mid(start, end - start);
        // Both tests are needed: an embedded picture also uses this character, but without the
        // mention type it is kept as text.
        if (cluster.size() == 1 && cluster.at(0) == QChar::ObjectReplacementCharacter
            && f.objectType() == MentionObjectType) {
            // The text before the mention must go out first, or the two would swap places.
            flush();
            current.reset();
            out.append(DocInline::mention(f.stringProperty(MentionItemIdProperty)));
        } else {
            const RunStyleKey &key = keys[size_t(formatOf[size_t(start)])];
            if (!current || !(key == *current)) {
                flush();
                current = key;
            }
            pending += cluster;
        }
        start = end;
    }
    flush();
    return out;
}

// An empty result means no resource, so the layout goes on without the picture or style sheet.
QVariant DocSafeHtmlDocument::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type);
    Q_UNUSED(name);
    return {};
}
