/*
 * Answers the library's layout, look and menu questions from the values passed in, keeping no
 * state between calls. The kind string a record reports picks its card face, icon and accent, and
 * whether its menu has the image entries. The row functions build on one another: icon and accent
 * both start from listTypeStyle, with stickers branching off before it.
 */
#include "Library/LibraryRules.h"

#include "DesignSystem/Cards.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KindVisuals.h"
#include "Platform/NativeThumbnailImageLoader.h"
#include "Texts/AppCopy.h"

namespace LibraryRules {

std::optional<FormChange> nextForm(std::optional<bool> isList, qreal width, bool reduceMotion)
{
    // No form is chosen at such a width, so the first usable one still counts as the first choice.
    if (width <= 1)
        return std::nullopt;
    // The current form picks its own edge: at 575 a grid stays a grid (575 is not below 572) and a
    // list stays a list (575 is below 580). With no form yet, the grid's edge applies.
    const qreal threshold = isList.value_or(false) ? listThreshold : gridThreshold;
    const bool wantsList = width < threshold;
    if (isList && *isList == wantsList)
        return std::nullopt;
    // The first choice has no earlier form to move from, so it is never animated.
    return FormChange{wantsList, isList.has_value() && !reduceMotion};
}

Face face(const WorkspaceRecord &record)
{
    const QString kind = record.libraryKind();
    if (kind == u"image")
        return Face::image;
    if (kind == u"sticker")
        return Face::note;
    if (kind == u"document")
        return Face::document;
    if (kind == u"doc")
        return Face::doc;
    if (kind == u"canvas")
        return Face::canvas;
    if (kind == u"table")
        return Face::table;
    // Links, an empty kind and unknown kinds end here.
    return Face::web;
}

bool cardShowsEdit(Face face)
{
    return face != Face::table && face != Face::canvas;
}

bool isSelected(const WorkspaceRecord &record, const std::optional<QUuid> &selectedId, bool inLibrarySection)
{
    return inLibrarySection && selectedId && *selectedId == record.id();
}

TypeStyle listTypeStyle(const WorkspaceRecord &record)
{
    const QString kind = record.libraryKind();
    if (kind.isEmpty())
        return {AppIcon::Document, DS::secondary()};
    const LibraryTypeVisual::Style style = kind == u"document" ? LibraryTypeVisual::document(record.documentType())
                                                               : LibraryTypeVisual::kind(kind);
    return {style.icon, style.tint.value_or(DS::secondary())};
}

bool rowIsWeb(const WorkspaceRecord &record)
{
    return record.kind == WorkspaceRecord::Kind::later || record.libraryKind() == u"link";
}

bool rowPreviewIsRemote(const WorkspaceRecord &record)
{
    // A deferred image address settles the answer alone: when it is not valid, the library image
    // is not consulted.
    if (record.deferred && record.deferred->imageURL)
        return NativeThumbnailImageLoader::hasValidRemoteURL(record.deferred->imageURL);
    return record.library && NativeThumbnailImageLoader::hasValidRemoteURL(record.library->imageURL);
}

std::optional<QUrl> rowFaviconURL(const WorkspaceRecord &record)
{
    if (record.deferred && record.deferred->faviconURL)
        return record.deferred->faviconURL;
    const auto url = record.url();
    return BookmarkSourceLine::iconAddress(url ? std::optional(QUrl(*url)) : std::nullopt, std::nullopt);
}

AppIcon rowTypeIcon(const WorkspaceRecord &record)
{
    return record.libraryKind() == u"sticker" ? AppIcon::Sticker : listTypeStyle(record).icon;
}

int stickerHue(const QUuid &id)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    // QUuid writes lower-case hex, so dropping the upper-casing would change the hash and with it
    // the sticker's hue.
    const QString text = id.toString(QUuid::WithoutBraces).toUpper();
    for (const char32_t scalar : text.toUcs4()) {
        hash ^= quint64(scalar);
        hash *= 0x100000001b3ULL;
    }
    // The remainder is taken while the value is still unsigned, giving 0 to 359; narrowing to int
    // first could make the hue negative.
    return int(hash % 360);
}

std::optional<ThemedColor> rowTypeAccent(const WorkspaceRecord &record)
{
    const QString kind = record.libraryKind();
    if (kind == u"sticker") {
        const QColor c = QColor::fromHsvF(float(stickerHue(record.id())) / 360.f, 0.45f, 0.45f);
        return ThemedColor{c, c};
    }
    if (record.kind == WorkspaceRecord::Kind::later || kind == u"link")
        return std::nullopt;
    const ThemedColor accent = listTypeStyle(record).accent;
    // listTypeStyle puts the secondary colour where a kind has no tint, so meeting it here means
    // there is no accent to show.
    if (accent == DS::secondary())
        return std::nullopt;
    return accent;
}

QList<QuorrelMenuItem> menuItems(const WorkspaceRecord &record, bool showsEdit, NativeAppLanguage language,
                                 const MenuActions &actions)
{
    const auto t = [&](L key) { return WorkspaceCopy::t(key, language); };
    QList<QuorrelMenuItem> items;
    if (record.libraryKind() == u"image") {
        items << QuorrelMenuItem{t(L::downloadImage), AppIcon::Download, false, false, actions.downloadImage};
        items << QuorrelMenuItem{t(L::copyImage), AppIcon::Copy, false, false, actions.copyImage};
    }
    if (showsEdit)
        items << QuorrelMenuItem{t(L::edit), AppIcon::Edit, false, false, actions.edit};
    if (record.kind == WorkspaceRecord::Kind::library)
        items << QuorrelMenuItem{t(L::move), AppIcon::Folder, false, false, actions.move};
    items << QuorrelMenuItem{t(L::delete_), AppIcon::Trash, true, false, actions.trash};
    return items;
}

} // namespace LibraryRules
