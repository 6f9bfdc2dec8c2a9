#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The rules of the inner browser that need no page: which addresses a page may
// go to, and how a selection on a page becomes a sticker (its text, its title
// and a link to the very passage).
namespace BrowserCapture {

// A page may load http and https only: file:, data:, javascript:, mailto: and
// every other scheme are refused rather than handed to the desktop.
bool allowsNavigation(const QUrl &url);

// A page whose selection may be captured: http or https, and no user name or
// password in its address (it would end up in the sticker's link).
bool isCapturablePage(const QUrl &url);

// The longest selection kept, in UTF-16 units after trimming.
constexpr qsizetype selectionLimit = 10000;
// The longest quote put into a link, in UTF-16 units.
constexpr qsizetype quoteLimit = 240;
// The longest title, in user-perceived characters.
constexpr qsizetype titleLimit = 64;

// The selection trimmed of white space and line breaks; none when nothing is
// left or it is longer than selectionLimit.
std::optional<QString> selectionText(const QString &raw);

// The page address with a text-fragment directive naming `text`: the page's own
// fragment (up to any earlier directive) is kept before it; a quote over
// quoteLimit gives the address without a directive. Built as text: a URL type
// would decode the percent-encoding of characters such as "-".
std::optional<QString> passageLink(const QUrl &page, const QString &text);

// The first sentence of the first line that has text (not only white space), white space collapsed;
// cut to 63 characters and "…" when it is titleLimit + 1 or longer.
QString stickerTitle(const QString &text);

} // namespace BrowserCapture
