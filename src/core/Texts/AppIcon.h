#pragma once

#include <QList>
#include <QString>
#include <optional>

// Every icon the interface draws. The case list lives here because records
// outside the views (digest channels) name icons; drawing is AppIconView's job.
enum class AppIcon {
    BookmarkSimple, Check, CheckSquare, Star, Notepad, Notebook, Sticker, Trash, Settings, Sync,
    Plus, Link, Image, Document, Folder, Edit, Search, Close, Filter, Sort,
    External, ArrowUpRight, ArrowUp, ArrowRight, ArrowDown, ArrowLeft, Copy, Download, Sparkle, Warning,
    Hourglass, More, Envelope, Lock, Eye, EyeSlash, Sidebar, Info, User, SignOut,
    Send, Stop, Pin, AppleLogo, CaretLeft, CaretLineLeft, CaretLineRight, CaretRight, Square, SidebarSimple,
    Circle, CheckCircle, Globe, Graph, Canvas, ChatCircle, Minus, Crosshair, Table, Lightbulb,
    Cursor, Hand, Eraser, LineSegment, FrameCorners, Undo, Redo, Fit, Expand, SquaresFour,
    Newspaper, Palette, Cpu, ChartLineUp, RocketLaunch, SoccerBall, Heartbeat, Planet, DotsSixVertical, FilePdf,
    FileDoc, FileXls, FileCsv, FileMd, Printer, FileText, LinkSimple, ImageSquare, ChalkboardSimple, PlugsConnected,
    CrownSimple, CaretDown, CaretUp, Clock, Calendar, HardDrives, ThumbsUp, ThumbsDown, TextB, TextItalic,
    TextUnderline, TextStrikethrough, TextH, TextH1, TextH2, TextH3, TextH4, TextAa, ListBullets, ListNumbers,
    ListChecks, Quotes, Code,
};

namespace AppIcons {

// Every case in declared order.
const QList<AppIcon> &all();

// The lower-camel case name ("textH2"), as stored records spell an icon.
QString caseName(AppIcon icon);
std::optional<AppIcon> fromCaseName(const QString &name);

// The icon's name in the Phosphor family, upper camel case ("GearSix", "TextH2").
QString phosphorName(AppIcon icon);

// Name of a system symbol for when no Phosphor image exists; empty when there is none.
QString fallbackSymbol(AppIcon icon);

// The Phosphor package's file stem of the icon ("gear-six"); "TextH2" is filed as "text-h-two".
QString phosphorFileStem(AppIcon icon);

} // namespace AppIcons
