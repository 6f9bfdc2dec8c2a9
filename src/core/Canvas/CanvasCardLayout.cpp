/*
 * Turns text and image aspects into the heights that library cards take on the canvas.
 * CanvasCardSizer::cardHeight() picks fixed paddings by item kind, asks cappedLines() how many
 * lines a title or note fills, and adds a line height for each. cappedLines() splits at line feeds
 * and leaves the wrapping to fittingLines(), which sees fonts only through the injected measurer.
 * CanvasFontMeasurer answers from two caches, one of font metrics and one of finished
 * measurements. Image aspects come from a process-wide table that record() fills, so a card may
 * change height once its image has been recorded.
 */
#include "CanvasCardLayout.h"

#include "Support/TextUtil.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <cmath>

// Italic is ignored here because width() takes no style. Empty text still counts one line, since
// split() returns one empty piece; "a\nb" at size 10 gives 2 lines and a height of 24.
double CanvasTextMeasurer::wrappedHeight(const QString &text, double size, Weight weight, bool, double width) const
{
    int lines = 0;
    for (const QString &piece : text.split(u'\n')) {
        ++lines;
        QString line;
        for (const QString &character : TextUtil::graphemes(piece)) {
            // A line takes its first character whatever its width, so a very narrow width gives
            // one character per line.
            if (!line.isEmpty() && this->width(line + character, size, weight) > width) {
                ++lines;
                line.clear();
            }
            line += character;
        }
    }
    return lines * size * 1.2;
}

std::shared_ptr<QFontMetricsF> CanvasFontMeasurer::metrics(double size, Weight weight, bool italic) const
{
    // Weight and slant share one number: Regular 0, Semibold 2, Bold 4, plus 1 for italic.
    const QPair<double, int> key(size, int(weight) * 2 + (italic ? 1 : 0));
    std::shared_ptr<QFontMetricsF> &metrics = m_metrics[key];
    if (!metrics) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        // Qt refuses pixel sizes of zero or less, hence the floor of 1.
        font.setPixelSize(qMax(1, qRound(size)));
        font.setWeight(weight == Weight::Bold ? QFont::Bold : weight == Weight::Semibold ? QFont::DemiBold : QFont::Normal);
        font.setItalic(italic);
        metrics = std::make_shared<QFontMetricsF>(font);
    }
    return metrics;
}

template <class Measure>
double CanvasFontMeasurer::kept(Question question, Measure &&measure) const
{
    if (const auto found = m_answers.constFind(question); found != m_answers.cend()) return found.value();
    const double answer = measure();
    // Past the limit the canvas is another one, or its texts changed wholesale: start over.
    if (m_answers.size() >= kKeptAnswers) m_answers.clear();
    m_answers.insert(std::move(question), answer);
    return answer;
}

double CanvasFontMeasurer::width(const QString &text, double size, Weight weight) const
{
    // A stored width of -1 keeps one-line answers apart from wrapped ones, whose width is never
    // below 0.
    return kept({text, size, -1, int(weight) * 2}, [&] { return measuredWidth(text, size, weight); });
}

double CanvasFontMeasurer::wrappedHeight(const QString &text, double size, Weight weight, bool italic, double width) const
{
    return kept({text, size, qMax(0.0, width), int(weight) * 2 + (italic ? 1 : 0)},
                [&] { return measuredWrappedHeight(text, size, weight, italic, width); });
}

double CanvasFontMeasurer::measuredWidth(const QString &text, double size, Weight weight) const
{
    return metrics(size, weight, false)->horizontalAdvance(text);
}

double CanvasFontMeasurer::measuredWrappedHeight(const QString &text, double size, Weight weight, bool italic,
                                                 double width) const
{
    const QRectF bounds(0, 0, qMax(1.0, width), 1e9);
    return metrics(size, weight, italic)->boundingRect(bounds, Qt::TextWrapAnywhere, text).height();
}

namespace CanvasCardLayout {

namespace {
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin))) ++begin;
    while (end > begin && blank(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}
}

// Each pass takes one line off the front of rest: the words that fit, or, when not even the first
// word does, as many characters as fit. At least one character goes each time, so the loop ends
// even at a width of 0.
int fittingLines(const QString &text, double size, CanvasTextMeasurer::Weight weight, double width, int max,
                 const CanvasTextMeasurer &measurer)
{
    if (max < 1) return 0;
    if (text.isEmpty()) return 1;
    auto fits = [&](const QString &candidate) { return measurer.width(candidate, size, weight) <= width; };
    int lines = 0;
    QString rest = text;
    while (true) {
        if (fits(rest)) return lines + 1;
        QString line;
        for (const QString &word : rest.split(u' ', Qt::SkipEmptyParts)) {
            const QString attempt = line.isEmpty() ? word : line + u' ' + word;
            if (!fits(attempt)) break;
            line = attempt;
        }
        // Characters are grapheme clusters, so a line never splits one.
        qsizetype taken = 0;
        if (line.isEmpty()) {
            QStringList characters = TextUtil::graphemes(rest);
            QString candidate = rest;
            while (characters.size() > 1 && !fits(candidate)) {
                candidate.chop(characters.takeLast().size());
            }
            taken = candidate.size();
        } else {
            const QStringList characters = TextUtil::graphemes(rest);
            const qsizetype count = TextUtil::graphemeCount(line);
            for (qsizetype i = 0; i < count && i < characters.size(); ++i) taken += characters.at(i).size();
        }
        rest = trimSpacesAndTabs(rest.mid(taken));
        ++lines;
        if (rest.isEmpty()) return qMax(lines, 1);
        if (lines >= max) return max;
    }
}

int cappedLines(const QString &text, double size, CanvasTextMeasurer::Weight weight, int max,
                const CanvasTextMeasurer &measurer)
{
    int used = 0;
    for (const QString &piece : text.split(u'\n')) {
        // max - used stays at least 1 after the first piece, because the loop stops once used
        // reaches max. With max 2, "a\n\nb" counts 1 for "a" and 1 for the empty piece, then stops
        // at 2.
        used += qMax(1, fittingLines(piece, size, weight, kTextWidth, max - used, measurer));
        if (used >= max) break;
    }
    return qBound(1, used, qMax(1, max));
}

} // namespace CanvasCardLayout

namespace CanvasTileAspects {
namespace {
QHash<QUrl, double> &table()
{
    static QHash<QUrl, double> aspects;
    return aspects;
}
}

// No URL and an unrecorded URL both give nothing, which cardHeight() turns into kUnknownAspect.
std::optional<double> tileAspect(const std::optional<QUrl> &url)
{
    if (!url) return std::nullopt;
    const auto found = table().constFind(*url);
    if (found == table().constEnd()) return std::nullopt;
    return *found;
}

void record(const QUrl &url, double width, double height)
{
    // The floor of 1 avoids dividing by zero, and a second record for the same URL replaces the
    // first.
    table().insert(url, width / qMax(height, 1.0));
}
} // namespace CanvasTileAspects

QString CanvasCardSizer::itemUserNote(const QString &itemID) const
{
    const std::optional<QUuid> id = CanvasLibrary::parseItemID(itemID);
    const NativeLibraryItem *item = id ? m_library.libraryItem(*id) : nullptr;
    return item ? item->metadata.value(QStringLiteral("user_note")) : QString();
}

std::optional<double> CanvasCardSizer::cardHeight(const QString &itemID) const
{
    using namespace CanvasCardLayout;
    using Weight = CanvasTextMeasurer::Weight;
    const std::optional<QUuid> id = CanvasLibrary::parseItemID(itemID);
    const NativeLibraryItem *item = id ? m_library.libraryItem(*id) : nullptr;
    if (!item) return std::nullopt;

    const QString title = item->title.value_or(QString());
    const QString note = itemUserNote(itemID);
    const bool titleIsAddress = title.isEmpty() || title.startsWith(QLatin1String("http"));
    const QString &kind = item->kind;
    const bool image = kind == u"image";
    const bool imageOnly = image && titleIsAddress && note.isEmpty();
    const bool documentLike = kind == u"document" || kind == u"doc" || kind == u"canvas" || kind == u"table";

    double height = 14;
    if (kind == u"link" || image) {
        const double aspect = m_tileAspect ? m_tileAspect(item->imageURL).value_or(kUnknownAspect) : kUnknownAspect;
        const double available = image ? kCardWidth : kTextWidth;
        // With the fallback of 4:3 an image card gets 280 / 1.333 = 210 and a link 248 / 1.333 =
        // 186. Testing for tall images first also keeps an aspect of 0 out of the division.
        const double imageHeight =
            aspect <= kTallAspect ? kImageMaxHeight : qBound(kImageMinHeight, available / aspect, kImageMaxHeight);
        if (imageOnly) return qMax(std::round(imageHeight), kMinCardHeight);
        // This replaces the starting 14 rather than adding to it.
        height = image ? imageHeight + 16 : 16 + imageHeight + 16 + 20;
    }
    if (documentLike) height += 26;
    // An image whose title is empty or starts with "http" gets no title line; for other kinds such
    // a title still takes its lines.
    if (!(image && titleIsAddress)) height += 20 * cappedLines(title, 16, Weight::Semibold, 2, m_measurer);
    if (kind == u"sticker" && !note.isEmpty()) height += 19 * cappedLines(note, 13, Weight::Regular, 10, m_measurer) + 8;
    if (documentLike) height += 24;
    if (image && !note.isEmpty()) height += 16 * cappedLines(note, 12, Weight::Regular, 4, m_measurer) + 8;
    height += 16;
    // A document with a one-line title comes to 14 + 26 + 20 + 24 + 16 = 100; a sticker with a
    // one-line title and no note comes to 50 and is raised to 76.
    return qMax(std::round(height), kMinCardHeight);
}
