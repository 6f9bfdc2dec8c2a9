/*
 * Decides which addresses the inner browser may load or capture, and derives a sticker's text,
 * link and title from a selection. The functions keep no state and report unusable input as an
 * empty optional.
 */
#include "BrowserCapture.h"

#include "Support/TextUtil.h"

#include <QRegularExpression>

namespace BrowserCapture {

namespace {

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Turns each run of Unicode white space, line breaks included, into one space and drops it at both
// ends.
QString collapsed(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.split(space, Qt::SkipEmptyParts).join(u' ');
}

QString trimmedOfSpacesAndTabs(QString text)
{
    qsizetype start = 0;
    while (start < text.size() && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    qsizetype end = text.size();
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

bool allowsNavigation(const QUrl &url)
{
    return url.isValid() && isWebScheme(url);
}

bool isCapturablePage(const QUrl &url)
{
    return url.isValid() && isWebScheme(url) && url.userName().isEmpty() && url.password().isEmpty();
}

std::optional<QString> selectionText(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty() || text.size() > selectionLimit)
        return std::nullopt;
    return text;
}

std::optional<QString> passageLink(const QUrl &page, const QString &text)
{
    if (!page.isValid())
        return std::nullopt;
    QString base = page.hasFragment() ? page.fragment(QUrl::FullyEncoded) : QString();
    // An earlier directive is cut off so that two never stand in one link: "intro:~:text=old"
    // leaves "intro".
    if (const qsizetype directive = base.indexOf(QStringLiteral(":~:")); directive >= 0)
        base.truncate(directive);
    const QString quote = collapsed(text);
    QString fragment = base;
    // The hyphen is encoded too, as it has a meaning of its own in a text directive: "a-b" becomes
    // "a%2Db".
    if (quote.size() <= quoteLimit)
        fragment += QStringLiteral(":~:text=") + QString::fromLatin1(QUrl::toPercentEncoding(quote, {}, "-"));
    const QString address = page.toString(QUrl::RemoveFragment | QUrl::FullyEncoded);
    if (address.isEmpty())
        return std::nullopt;
    // No bare # is left when the page had no fragment and the quote was too long.
    return fragment.isEmpty() ? address : address + u'#' + fragment;
}

QString stickerTitle(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("[\\n\\x{000B}\\x{000C}\\r\\x{0085}\\x{2028}\\x{2029}]"));
    QString line;
    for (const QString &piece : text.split(lineBreak))
        if (!piece.trimmed().isEmpty()) {
            line = piece;
            break;
        }
    QString title = collapsed(line);
    // A full stop counts only before white space or the end, so "Version 1.5 is out. More" gives
    // "Version 1.5 is out."; the full-width marks need nothing after them.
    static const QRegularExpression sentence(QStringLiteral("^.+?(?:[。！？]|[.!?](?=\\s|$))"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    if (const auto match = sentence.match(title); match.hasMatch())
        title = match.captured(0);
    // Spaces left at the cut are trimmed, so the ellipsis follows a word directly.
    if (TextUtil::graphemeCount(title) > titleLimit)
        title = trimmedOfSpacesAndTabs(TextUtil::graphemeLeft(title, titleLimit - 1)) + QChar(0x2026);
    return title;
}

} // namespace BrowserCapture
