#include "AppIcon.h"

#include <QHash>

namespace {

// One icon with its strings as zero-terminated UTF-16 literals. No single rule links the columns,
// so each is spelled out: Settings is "settings" as a case name but "GearSix" in the family, and
// TextH1 is "TextHOne" while TextH2 stays "TextH2".
struct IconRow {
    // row() goes by position and does not read this field, but all() and fromCaseName() do. A row
    // whose icon disagrees with its position would make the two directions give different answers.
    AppIcon icon;
    // Must differ from row to row because it is the key of the reverse hash; with two alike, the
    // later row would win. Records store this spelling, so after a change the old ones name an
    // icon that is no longer found.
    const char16_t *caseName;
    // Not unique: Sort and Sidebar are both "List", and Document and FileText are both "FileText".
    // The case cannot be recovered from this name.
    const char16_t *phosphorName;
    // Cases may share a symbol, as Globe and Planet share "globe". AppleLogo, Graph and
    // DotsSixVertical have none, so callers must be ready for an empty string.
    const char16_t *fallbackSymbol;
    // Hyphenating phosphorName is not enough to get this: "GearSix" does become "gear-six", but
    // "TextHOne" is filed as "text-h-one" and "TextH2" as "text-h-two".
    const char16_t *fileStem;
};

// Declared order; the sticker's stand-in symbol is "note" (the family's own
// name for it names no system symbol).
const IconRow kRows[] = {
    {AppIcon::BookmarkSimple, u"bookmarkSimple", u"BookmarkSimple", u"bookmark", u"bookmark-simple"},
    {AppIcon::Check, u"check", u"Check", u"checkmark", u"check"},
    {AppIcon::CheckSquare, u"checkSquare", u"CheckSquare", u"checkmark.square", u"check-square"},
    {AppIcon::Star, u"star", u"Star", u"star", u"star"},
    {AppIcon::Notepad, u"notepad", u"Notepad", u"note.text", u"notepad"},
    {AppIcon::Notebook, u"notebook", u"Notebook", u"book", u"notebook"},
    {AppIcon::Sticker, u"sticker", u"Sticker", u"note", u"sticker"},
    {AppIcon::Trash, u"trash", u"Trash", u"trash", u"trash"},
    {AppIcon::Settings, u"settings", u"GearSix", u"gearshape", u"gear-six"},
    {AppIcon::Sync, u"sync", u"ArrowsClockwise", u"arrow.triangle.2.circlepath", u"arrows-clockwise"},
    {AppIcon::Plus, u"plus", u"Plus", u"plus", u"plus"},
    {AppIcon::Link, u"link", u"LinkSimple", u"link", u"link-simple"},
    {AppIcon::Image, u"image", u"ImageSquare", u"photo", u"image-square"},
    {AppIcon::Document, u"document", u"FileText", u"doc", u"file-text"},
    {AppIcon::Folder, u"folder", u"FolderSimple", u"folder", u"folder-simple"},
    {AppIcon::Edit, u"edit", u"PencilSimple", u"pencil", u"pencil-simple"},
    {AppIcon::Search, u"search", u"MagnifyingGlass", u"magnifyingglass", u"magnifying-glass"},
    {AppIcon::Close, u"close", u"X", u"xmark", u"x"},
    {AppIcon::Filter, u"filter", u"Funnel", u"line.3.horizontal.decrease", u"funnel"},
    {AppIcon::Sort, u"sort", u"List", u"arrow.up.arrow.down", u"list"},
    {AppIcon::External, u"external", u"ArrowSquareOut", u"arrow.up.right", u"arrow-square-out"},
    {AppIcon::ArrowUpRight, u"arrowUpRight", u"ArrowUpRight", u"arrow.up.right", u"arrow-up-right"},
    {AppIcon::ArrowUp, u"arrowUp", u"ArrowUp", u"arrow.up", u"arrow-up"},
    {AppIcon::ArrowRight, u"arrowRight", u"ArrowRight", u"arrow.right", u"arrow-right"},
    {AppIcon::ArrowDown, u"arrowDown", u"ArrowDown", u"arrow.down", u"arrow-down"},
    {AppIcon::ArrowLeft, u"arrowLeft", u"ArrowLeft", u"arrow.left", u"arrow-left"},
    {AppIcon::Copy, u"copy", u"Copy", u"doc.on.doc", u"copy"},
    {AppIcon::Download, u"download", u"DownloadSimple", u"square.and.arrow.down", u"download-simple"},
    {AppIcon::Sparkle, u"sparkle", u"Sparkle", u"sparkles", u"sparkle"},
    {AppIcon::Warning, u"warning", u"Warning", u"exclamationmark.triangle", u"warning"},
    {AppIcon::Hourglass, u"hourglass", u"Hourglass", u"hourglass", u"hourglass"},
    {AppIcon::More, u"more", u"DotsThree", u"ellipsis", u"dots-three"},
    {AppIcon::Envelope, u"envelope", u"EnvelopeSimple", u"envelope", u"envelope-simple"},
    {AppIcon::Lock, u"lock", u"Lock", u"lock", u"lock"},
    {AppIcon::Eye, u"eye", u"Eye", u"eye", u"eye"},
    {AppIcon::EyeSlash, u"eyeSlash", u"EyeSlash", u"eye.slash", u"eye-slash"},
    {AppIcon::Sidebar, u"sidebar", u"List", u"sidebar.left", u"list"},
    {AppIcon::Info, u"info", u"Info", u"info.circle", u"info"},
    {AppIcon::User, u"user", u"User", u"person", u"user"},
    {AppIcon::SignOut, u"signOut", u"SignOut", u"rectangle.portrait.and.arrow.right", u"sign-out"},
    {AppIcon::Send, u"send", u"PaperPlaneTilt", u"paperplane", u"paper-plane-tilt"},
    {AppIcon::Stop, u"stop", u"Stop", u"stop", u"stop"},
    {AppIcon::Pin, u"pin", u"PushPin", u"pin", u"push-pin"},
    {AppIcon::AppleLogo, u"appleLogo", u"AppleLogo", u"", u"apple-logo"},
    {AppIcon::CaretLeft, u"caretLeft", u"CaretLeft", u"chevron.left", u"caret-left"},
    {AppIcon::CaretLineLeft, u"caretLineLeft", u"CaretLineLeft", u"backward.end", u"caret-line-left"},
    {AppIcon::CaretLineRight, u"caretLineRight", u"CaretLineRight", u"forward.end", u"caret-line-right"},
    {AppIcon::CaretRight, u"caretRight", u"CaretRight", u"chevron.right", u"caret-right"},
    {AppIcon::Square, u"square", u"Square", u"square", u"square"},
    {AppIcon::SidebarSimple, u"sidebarSimple", u"SidebarSimple", u"sidebar.left", u"sidebar-simple"},
    {AppIcon::Circle, u"circle", u"Circle", u"circle", u"circle"},
    {AppIcon::CheckCircle, u"checkCircle", u"CheckCircle", u"checkmark.circle", u"check-circle"},
    {AppIcon::Globe, u"globe", u"Globe", u"globe", u"globe"},
    {AppIcon::Graph, u"graph", u"Graph", u"", u"graph"},
    {AppIcon::Canvas, u"canvas", u"ChalkboardSimple", u"chalkboard", u"chalkboard-simple"},
    {AppIcon::ChatCircle, u"chatCircle", u"ChatCircle", u"message", u"chat-circle"},
    {AppIcon::Minus, u"minus", u"Minus", u"minus", u"minus"},
    {AppIcon::Crosshair, u"crosshair", u"Crosshair", u"scope", u"crosshair"},
    {AppIcon::Table, u"table", u"Table", u"table.grid", u"table"},
    {AppIcon::Lightbulb, u"lightbulb", u"Lightbulb", u"lightbulb", u"lightbulb"},
    {AppIcon::Cursor, u"cursor", u"Cursor", u"arrow.cursor", u"cursor"},
    {AppIcon::Hand, u"hand", u"Hand", u"hand.raised", u"hand"},
    {AppIcon::Eraser, u"eraser", u"Eraser", u"eraser", u"eraser"},
    {AppIcon::LineSegment, u"lineSegment", u"LineSegment", u"line.diagonal", u"line-segment"},
    {AppIcon::FrameCorners, u"frameCorners", u"FrameCorners", u"viewfinder", u"frame-corners"},
    {AppIcon::Undo, u"undo", u"ArrowUUpLeft", u"arrow.uturn.backward", u"arrow-u-up-left"},
    {AppIcon::Redo, u"redo", u"ArrowUUpRight", u"arrow.uturn.forward", u"arrow-u-up-right"},
    {AppIcon::Fit, u"fit", u"ArrowsIn", u"arrow.down.right.and.arrow.up.left", u"arrows-in"},
    {AppIcon::Expand, u"expand", u"ArrowsOut", u"arrow.up.left.and.arrow.down.right", u"arrows-out"},
    {AppIcon::SquaresFour, u"squaresFour", u"SquaresFour", u"square.grid.2x2", u"squares-four"},
    {AppIcon::Newspaper, u"newspaper", u"Newspaper", u"newspaper.fill", u"newspaper"},
    {AppIcon::Palette, u"palette", u"Palette", u"paintpalette", u"palette"},
    {AppIcon::Cpu, u"cpu", u"Cpu", u"cpu", u"cpu"},
    {AppIcon::ChartLineUp, u"chartLineUp", u"ChartLineUp", u"chart.line.uptrend.xyaxis", u"chart-line-up"},
    {AppIcon::RocketLaunch, u"rocketLaunch", u"RocketLaunch", u"rocket", u"rocket-launch"},
    {AppIcon::SoccerBall, u"soccerBall", u"SoccerBall", u"sportscourt", u"soccer-ball"},
    {AppIcon::Heartbeat, u"heartbeat", u"Heartbeat", u"heart.text.square", u"heartbeat"},
    {AppIcon::Planet, u"planet", u"Planet", u"globe", u"planet"},
    {AppIcon::DotsSixVertical, u"dotsSixVertical", u"DotsSixVertical", u"", u"dots-six-vertical"},
    {AppIcon::FilePdf, u"filePdf", u"FilePdf", u"doc.richtext", u"file-pdf"},
    {AppIcon::FileDoc, u"fileDoc", u"FileDoc", u"doc", u"file-doc"},
    {AppIcon::FileXls, u"fileXls", u"FileXls", u"tablecells", u"file-xls"},
    {AppIcon::FileCsv, u"fileCsv", u"FileCsv", u"tablecells", u"file-csv"},
    {AppIcon::FileMd, u"fileMd", u"FileMd", u"doc.plaintext", u"file-md"},
    {AppIcon::Printer, u"printer", u"Printer", u"printer", u"printer"},
    {AppIcon::FileText, u"fileText", u"FileText", u"doc", u"file-text"},
    {AppIcon::LinkSimple, u"linkSimple", u"LinkSimple", u"link", u"link-simple"},
    {AppIcon::ImageSquare, u"imageSquare", u"ImageSquare", u"photo", u"image-square"},
    {AppIcon::ChalkboardSimple, u"chalkboardSimple", u"ChalkboardSimple", u"chalkboard", u"chalkboard-simple"},
    {AppIcon::PlugsConnected, u"plugsConnected", u"PlugsConnected", u"arrow.triangle.branch", u"plugs-connected"},
    {AppIcon::CrownSimple, u"crownSimple", u"CrownSimple", u"crown", u"crown-simple"},
    {AppIcon::CaretDown, u"caretDown", u"CaretDown", u"chevron.down", u"caret-down"},
    {AppIcon::CaretUp, u"caretUp", u"CaretUp", u"chevron.up", u"caret-up"},
    {AppIcon::Clock, u"clock", u"Clock", u"clock", u"clock"},
    {AppIcon::Calendar, u"calendar", u"Calendar", u"calendar", u"calendar"},
    {AppIcon::HardDrives, u"hardDrives", u"HardDrives", u"internaldrive", u"hard-drives"},
    {AppIcon::ThumbsUp, u"thumbsUp", u"ThumbsUp", u"hand.thumbsup", u"thumbs-up"},
    {AppIcon::ThumbsDown, u"thumbsDown", u"ThumbsDown", u"hand.thumbsdown", u"thumbs-down"},
    {AppIcon::TextB, u"textB", u"TextB", u"bold", u"text-b"},
    {AppIcon::TextItalic, u"textItalic", u"TextItalic", u"italic", u"text-italic"},
    {AppIcon::TextUnderline, u"textUnderline", u"TextUnderline", u"underline", u"text-underline"},
    {AppIcon::TextStrikethrough, u"textStrikethrough", u"TextStrikethrough", u"strikethrough", u"text-strikethrough"},
    {AppIcon::TextH, u"textH", u"TextH", u"textformat", u"text-h"},
    {AppIcon::TextH1, u"textH1", u"TextHOne", u"textformat", u"text-h-one"},
    {AppIcon::TextH2, u"textH2", u"TextH2", u"textformat.size", u"text-h-two"},
    {AppIcon::TextH3, u"textH3", u"TextHThree", u"textformat", u"text-h-three"},
    {AppIcon::TextH4, u"textH4", u"TextHFour", u"textformat", u"text-h-four"},
    {AppIcon::TextAa, u"textAa", u"TextAa", u"textformat", u"text-aa"},
    {AppIcon::ListBullets, u"listBullets", u"ListBullets", u"list.bullet", u"list-bullets"},
    {AppIcon::ListNumbers, u"listNumbers", u"ListNumbers", u"list.number", u"list-numbers"},
    {AppIcon::ListChecks, u"listChecks", u"ListChecks", u"checklist", u"list-checks"},
    {AppIcon::Quotes, u"quotes", u"Quotes", u"quote.opening", u"quotes"},
    {AppIcon::Code, u"code", u"Code", u"curlybraces", u"code"},
};

constexpr int kCount = int(sizeof(kRows) / sizeof(kRows[0]));
// Enum values start at 0 and run without gaps, so the last case plus one is the number of cases:
// Code is 112 and the table has 113 rows. Only the count is checked. Two swapped rows would still
// compile and give both icons each other's names, and a case added after Code needs this line to
// name the new last case.
static_assert(kCount == int(AppIcon::Code) + 1, "every AppIcon case needs its row");

// Finds the row by position: AppIcon::Star has the value 3 and reads kRows[3]. The index is not
// checked, so the argument must be a declared case, not an arbitrary number cast to AppIcon.
const IconRow &row(AppIcon icon)
{
    return kRows[int(icon)];
}

} // namespace

namespace AppIcons {

// The list is filled on the first call and then shared, so callers get a reference to the same
// list each time. It follows the table's order, which matches the enum's.
const QList<AppIcon> &all()
{
    static const QList<AppIcon> list = [] {
        QList<AppIcon> l;
        for (const IconRow &r : kRows)
            l.append(r.icon);
        return l;
    }();
    return list;
}

QString caseName(AppIcon icon) { return QString::fromUtf16(row(icon).caseName); }

// Matches the whole name exactly, including upper and lower case: "textH2" gives TextH2, while
// "TextH2" and "gear-six" give no icon.
std::optional<AppIcon> fromCaseName(const QString &name)
{
    // Initialising a static local is thread-safe in C++, and afterwards the hash is only read, so
    // concurrent lookups need no lock.
    static const QHash<QString, AppIcon> byName = [] {
        QHash<QString, AppIcon> h;
        for (const IconRow &r : kRows)
            h.insert(QString::fromUtf16(r.caseName), r.icon);
        return h;
    }();
    // The iterator tells a missing name from a found one. QHash::value() would return a zero
    // AppIcon for an unknown name, which is BookmarkSimple.
    const auto it = byName.constFind(name);
    if (it == byName.constEnd())
        return std::nullopt;
    return *it;
}

// Each call converts the literal into a new QString; nothing is cached.
QString phosphorName(AppIcon icon) { return QString::fromUtf16(row(icon).phosphorName); }
QString fallbackSymbol(AppIcon icon) { return QString::fromUtf16(row(icon).fallbackSymbol); }
QString phosphorFileStem(AppIcon icon) { return QString::fromUtf16(row(icon).fileStem); }

} // namespace AppIcons
