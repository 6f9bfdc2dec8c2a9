// The editing commands, clipboard, selection styling and sticky notes of the canvas view model.
#include "CanvasEditorVM.h"

#include "Support/Clock.h"
#include "Support/TextUtil.h"
#include "Workspace/WorkspaceRules.h"

#include <QRegularExpression>
#include <cmath>
#include <utility>

namespace {
// The box an item takes for frames and fitting: brushes by their points, connectors not at all.
std::optional<CanvasRect> boundsOf(const CanvasItem &item)
{
    // Dispatches on the payload's type at compile time. The last branch takes any kind not named
    // here, so a new kind must either have a rect or get a branch of its own, or this will not
    // compile.
    return std::visit(
        [](const auto &payload) -> std::optional<CanvasRect> {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, CanvasConnector>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, CanvasBrush>) {
                if (payload.points.isEmpty()) return std::nullopt;
                // Seeding both extremes from the first point needs a non-empty stroke, hence the
                // check above. Points (10, 5) and (4, 9) give the box x 4, y 5, width 6, height 4;
                // the line width is not added.
                double minX = payload.points.first().x, maxX = minX;
                double minY = payload.points.first().y, maxY = minY;
                for (const CanvasPoint &p : payload.points) {
                    minX = qMin(minX, p.x);
                    maxX = qMax(maxX, p.x);
                    minY = qMin(minY, p.y);
                    maxY = qMax(maxY, p.y);
                }
                return CanvasRect{minX, minY, maxX - minX, maxY - minY};
            } else {
                return payload.rect;
            }
        },
        item.payload);
}

// Items whose rect is written by moves: every kind but strokes and connectors.
std::optional<CanvasRect> movableRect(const CanvasItem &item)
{
    // A stroke does have a box from boundsOf, so it has to be refused here by name; nudge skips
    // whatever comes back empty.
    if (item.as<CanvasBrush>() || item.as<CanvasConnector>()) return std::nullopt;
    return boundsOf(item);
}

bool attachedTo(const CanvasEndpoint &end, const QSet<QString> &ids)
{
    // The kind is tested first, so an endpoint resting on a free position never counts as
    // attached.
    return end.kind == CanvasEndpoint::Kind::Id && ids.contains(end.id);
}

QStringList inModelOrder(const CanvasRenderModel &model, const QSet<QString> &ids)
{
    // Walks the model and not the set, because a QSet has no dependable order. Ids missing from
    // the model drop out, and an id that occurs twice is listed once.
    QStringList ordered;
    for (const CanvasItem &item : model.items)
        if (ids.contains(item.id()) && !ordered.contains(item.id())) ordered.append(item.id());
    return ordered;
}

QString firstCharacters(const QString &text, qsizetype count)
{
    // Size counts UTF-16 units and a character takes at least one, so a text this short cannot
    // hold more than count characters.
    if (text.size() <= count) return text;
    // Cuts between whole characters, never inside a surrogate pair. With a count of 2, an "a", an
    // emoji of two units and a "b" give 1 + 2 = 3 units, so the cut keeps the "a" and the emoji.
    qsizetype taken = 0;
    qsizetype units = 0;
    for (const QString &character : TextUtil::graphemes(text)) {
        if (taken == count) break;
        units += character.size();
        ++taken;
    }
    return text.left(units);
}

constexpr auto kNoteYellow = u"#FFF5AB";
} // namespace

// ---- Moving, deleting, frames ----

void CanvasEditorVM::move(const QStringList &ids, const QHash<QString, CanvasRect> &originals, CanvasPoint delta)
{
    // No undo snapshot is taken here; a caller that wants the move to be undoable takes one first.
    if (!canEdit()) return;
    CanvasDocModel doc(*m_doc);
    QSet<QString> touched;
    for (const QString &id : ids) {
        const auto original = originals.constFind(id);
        if (original == originals.cend()) continue;
        // Each rect is worked out from the original, not from the current one, so repeated calls
        // with a growing delta do not add up: from x 100, deltas of 5 and then 12 give 105 and
        // then 112.
        doc.setRect(id, {original->x + delta.x, original->y + delta.y, original->width, original->height});
        touched.insert(id);
    }
    finishEdit(touched);
}

void CanvasEditorVM::nudge(double dx, double dy)
{
    if (m_selectedIDs.isEmpty() || !canEdit()) return;
    const qint64 now = Clock::shared().monotonicMs();
    // A run of arrow presses without a pause is one step.
    if (!m_lastNudgeAtMs || now - *m_lastNudgeAtMs > kNudgeGroupMs) pushUndoSnapshot();
    // Renewed on every press, so the limit measures the pause between two presses, not the length
    // of the run. Presses at 0, 500 and 1000 ms share one step; the next at 1900 ms starts a new
    // one.
    m_lastNudgeAtMs = now;
    CanvasDocModel doc(*m_doc);
    QSet<QString> touched;
    // A selected frame takes its contents along. The rects come from the model, which finishEdit
    // brings up to date after each press, so the next press builds on this one.
    for (const QString &id : expandFrameIDs(m_selectedIDs)) {
        const CanvasItem *item = itemByID(id);
        const std::optional<CanvasRect> rect = item ? movableRect(*item) : std::nullopt;
        if (!rect) continue;
        doc.setRect(id, {rect->x + dx, rect->y + dy, rect->width, rect->height});
        touched.insert(id);
    }
    finishEdit(touched);
}

QStringList CanvasEditorVM::expandFrameIDs(const QSet<QString> &ids) const
{
    // One pass is enough for nested frames too: what lies inside an inner frame also lies inside
    // the outer one, whichever of them the model lists first.
    QSet<QString> result = ids;
    for (const CanvasItem &candidate : m_model.items) {
        const CanvasFrame *frame = candidate.as<CanvasFrame>();
        if (!frame || !result.contains(frame->id)) continue;
        const CanvasRect &f = frame->rect;
        for (const CanvasItem &item : m_model.items) {
            const std::optional<CanvasRect> b = boundsOf(item);
            // Connectors have no box, so a frame does not pull them in. Strokes can be pulled in,
            // and callers that write rects have to skip them.
            if (!b) continue;
            // The item must lie wholly inside, touching edges included: in a frame from x 0 to
            // 100, an item at x 80 fits with width 20 but not with width 21.
            if (b->x >= f.x && b->y >= f.y && b->x + b->width <= f.x + f.width && b->y + b->height <= f.y + f.height)
                result.insert(item.id());
        }
    }
    // The order of the list is that of a hash set, so callers must not read a stacking order from
    // it.
    return QStringList(result.cbegin(), result.cend());
}

QSet<QString> CanvasEditorVM::doomedWithEdges(const QSet<QString> &ids) const
{
    // Adds connectors with at least one end on a given id, since they would otherwise point at
    // something deleted. The contents of a frame are not added.
    QSet<QString> doomed = ids;
    for (const CanvasItem &item : m_model.items) {
        const CanvasConnector *connector = item.as<CanvasConnector>();
        if (connector && (attachedTo(connector->source, ids) || attachedTo(connector->target, ids)))
            doomed.insert(connector->id);
    }
    return doomed;
}

void CanvasEditorVM::removeWithEdges(const QSet<QString> &ids)
{
    // Must be read before anything is removed, while the model still shows which connectors hang
    // on the ids. The whole set then goes to finishEdit, so the connectors leave the model as
    // well. Callers have already checked that there is a document.
    const QSet<QString> doomed = doomedWithEdges(ids);
    CanvasDocModel doc(*m_doc);
    for (const QString &id : doomed) doc.remove(id);
    finishEdit(doomed);
}

void CanvasEditorVM::deleteItems(const QSet<QString> &ids)
{
    // Checked before the snapshot, so a request that deletes nothing leaves no empty undo step.
    if (ids.isEmpty() || !canEdit()) return;
    pushUndoSnapshot();
    removeWithEdges(ids);
}

void CanvasEditorVM::eraseItems(const QSet<QString> &ids)
{
    if (ids.isEmpty() || !canEdit()) return;
    // Worked out before the removal, because afterwards the attached connectors are gone from the
    // model and a selected one could no longer be recognised as deleted.
    const QSet<QString> doomed = doomedWithEdges(ids);
    removeWithEdges(ids);
    // What is gone cannot stay selected: Delete or Duplicate would act on nothing.
    if (m_selectedIDs.intersects(doomed)) {
        // The primary stays if it survived; otherwise some remaining item takes its place, or none
        // when nothing is left.
        const QSet<QString> kept = m_selectedIDs - doomed;
        const bool primaryKept = m_selectedID && kept.contains(*m_selectedID);
        setSelection(kept, primaryKept ? m_selectedID
                                       : (kept.isEmpty() ? std::nullopt : std::optional<QString>(*kept.cbegin())));
    }
}

void CanvasEditorVM::deleteSelected()
{
    if (m_selectedIDs.isEmpty() || !canEdit()) return;
    deleteItems(m_selectedIDs);
    setSelection({}, std::nullopt);
}

// ---- Strokes, connectors, creation ----

void CanvasEditorVM::addBrushStroke(const QList<CanvasPoint> &points, double lineWidth)
{
    // A single point makes no line, so a mere click with the pen adds neither a stroke nor an undo
    // step.
    if (points.size() < 2 || !canEdit()) return;
    pushUndoSnapshot();
    finishEdit({CanvasDocModel(*m_doc).createBrushStroke(points, lineWidth)});
}

void CanvasEditorVM::addConnector(const CanvasEndpoint &source, const CanvasEndpoint &target)
{
    if (!canEdit()) return;
    pushUndoSnapshot();
    CanvasDocModel doc(*m_doc);
    doc.ensureElementsMap();
    finishEdit({doc.createConnector(source, target)});
}

void CanvasEditorVM::reconnectConnector(const QString &id, const QString &which, const CanvasEndpoint &endpoint)
{
    const CanvasItem *item = itemByID(id);
    const CanvasConnector *connector = item ? item->as<CanvasConnector>() : nullptr;
    if (!connector) return;
    // Any value other than "source" means the target end. The write below uses the same rule, so
    // the end compared is the end changed.
    const CanvasEndpoint &current = which == u"source" ? connector->source : connector->target;
    if (current.kind == CanvasEndpoint::Kind::Position && endpoint.kind == CanvasEndpoint::Kind::Position) {
        // A free end dropped less than half a unit from where it was counts as unmoved: from (10,
        // 10) to (10.3, 10.3) is about 0.42, so nothing is written and no undo step appears.
        if (std::hypot(current.position.x - endpoint.position.x, current.position.y - endpoint.position.y) < 0.5) return;
    } else if (current == endpoint) {
        return;
    }
    if (!canEdit()) return;
    pushUndoSnapshot();
    CanvasDocModel(*m_doc).setConnectorEndpoint(id, which == u"source" ? QStringLiteral("source") : QStringLiteral("target"),
                                                endpoint);
    finishEdit({id});
}

std::optional<QString> CanvasEditorVM::createStickyNote(const CanvasRect &rect)
{
    if (!canEdit()) return std::nullopt;
    pushUndoSnapshot();
    const QString id = CanvasDocModel(*m_doc).createNote(rect, QString::fromUtf16(kNoteYellow), QString(), QString());
    finishEdit({id});
    return id;
}

std::optional<QString> CanvasEditorVM::createTextElement(const CanvasRect &rect)
{
    if (!canEdit()) return std::nullopt;
    pushUndoSnapshot();
    const QString id = CanvasDocModel(*m_doc).createTextElement(rect, QString());
    finishEdit({id});
    // Read after the snapshot was pushed, so the depth includes the creation step: with 3 steps
    // before, it records 4. applyText compares against it to tell whether that step is still the
    // latest.
    m_freshText = std::pair(id, m_undoStack.size());
    return id;
}

std::optional<QString> CanvasEditorVM::createFrame(const CanvasRect &rect, const QString &title)
{
    if (!canEdit()) return std::nullopt;
    pushUndoSnapshot();
    const QString id = CanvasDocModel(*m_doc).createFrame(rect, title);
    finishEdit({id});
    return id;
}

// ---- Text ----

void CanvasEditorVM::applyText(const QString &id, const QString &text)
{
    const CanvasItem *item = itemByID(id);
    const bool isNote = item && item->as<CanvasNote>();
    // The first commit of the new text uses up the mark, whatever was typed. If the text is
    // emptied later, it takes the ordinary deletion below with an undo step of its own. A commit
    // for another id leaves the mark in place.
    const std::optional<std::pair<QString, qsizetype>> fresh =
        m_freshText && m_freshText->first == id ? std::exchange(m_freshText, std::nullopt) : std::nullopt;
    if (fresh && text.trimmed().isEmpty()) {
        if (!canEdit()) return;
        // An empty text is in no projection, which the edge walk of removeWithEdges reads: it goes straight.
        CanvasDocModel(*m_doc).remove(id);
        finishEdit({id});
        // Nothing was typed: the step that made the text goes too, so Undo does not seem to do nothing.
        if (m_undoStack.size() == fresh->second) {
            m_undoStack.takeLast();
            emit undoAvailabilityChanged();
        }
        // The other selected items stay selected; the primary is cleared if it was this text.
        QSet<QString> kept = m_selectedIDs;
        kept.remove(id);
        setSelection(kept, m_selectedID == id ? std::nullopt : m_selectedID);
        return;
    }
    // A note or text left with nothing but whitespace is deleted along with its connectors, as an
    // undoable step. An emptied connector label is not caught here and is written as an empty
    // text.
    if ((isNote || (item && item->as<CanvasTextElement>())) && text.trimmed().isEmpty()) {
        if (!canEdit()) return;
        deleteItems({id});
        QSet<QString> kept = m_selectedIDs;
        kept.remove(id);
        setSelection(kept, m_selectedID == id ? std::nullopt : m_selectedID);
        return;
    }
    if (!canEdit()) return;
    CanvasDocModel doc(*m_doc);
    // Each line becomes a paragraph, empty ones included: "a", a blank line and "b" make three.
    // The other branch serves text elements and connector labels alike.
    if (isNote) doc.setNoteParagraphs(id, text.split(u'\n'));
    else doc.setTextItemText(id, text);
    // Has to come before the refit, which measures the text held in the model and would otherwise
    // fit the height to the old wording. The item pointer from above must not be used after this.
    reproject(QSet<QString>{id});
    refitTextHeight(id);
    // The refit returns without saving for a connector, so the save of a changed label depends on
    // this call.
    scheduleSave();
}

void CanvasEditorVM::applyTitle(const QString &id, const QString &title)
{
    if (!canEdit()) return;
    CanvasDocModel(*m_doc).setBlockTitle(id, title);
    finishEdit({id});
}

void CanvasEditorVM::refitTextHeight(const QString &id)
{
    const CanvasItem *item = itemByID(id);
    if (!item) return;
    if (item->as<CanvasNote>()) {
        refitNoteHeight(id);
        return;
    }
    const CanvasTextElement *text = item->as<CanvasTextElement>();
    if (!text || !canEdit()) return;
    // A copy, because the model's own rect changes only through the document. Position and width
    // stay; the height alone is fitted. No undo step is taken, so the refit belongs to the edit
    // that called for it.
    CanvasRect rect = text->rect;
    rect.height = textElementHeight(*text, rect.width);
    CanvasDocModel(*m_doc).setRect(id, rect);
    finishEdit({id});
}

void CanvasEditorVM::refitNoteHeight(const QString &noteID)
{
    const CanvasItem *item = itemByID(noteID);
    const CanvasNote *note = item ? item->as<CanvasNote>() : nullptr;
    if (!note) return;
    CanvasRect rect = note->rect;
    // The width of the note decides the wrapping, so this has to run again whenever text, font
    // size or weight changes.
    rect.height = noteContentHeight(*note);
    if (!canEdit()) return;
    CanvasDocModel(*m_doc).setRect(noteID, rect);
    finishEdit({noteID});
}

double CanvasEditorVM::textElementHeight(const CanvasTextElement &text, double width) const
{
    const double f = text.fontSize;
    const double lineHeight = 1.4 * f;
    // An empty text is measured as one space, so it still gets the height of a line.
    const double measured =
        m_measurer->wrappedHeight(text.text.isEmpty() ? QStringLiteral(" ") : text.text, f,
                                  CanvasTextMeasurer::Weight::Regular, false, width);
    // Rounds up to whole lines, then adds 0.9 of the font size as room around them. At size 20 a
    // line is 28 high; a measured 50 becomes 2 lines, and 56 + 18 gives 74.
    const double lines = qMax(1.0, std::ceil(measured / lineHeight));
    return std::ceil(lines * lineHeight + 0.9 * f);
}

double CanvasEditorVM::noteContentHeight(const CanvasNote &note) const
{
    const double lineHeight = 1.4 * note.fontSize;
    const auto weight = note.bold ? CanvasTextMeasurer::Weight::Bold : CanvasTextMeasurer::Weight::Regular;
    double lines = 0;
    // The text wraps in the note's width less 28, so a note 220 wide measures at 192, the figure
    // pasteText uses directly.
    const double width = note.rect.width - 28;
    for (const QString &paragraph : note.paragraphs) {
        const double measured = m_measurer->wrappedHeight(paragraph.isEmpty() ? QStringLiteral(" ") : paragraph,
                                                          note.fontSize, weight, note.italic, width);
        // Lines may be fractional here, unlike in textElementHeight; the lower limit of one keeps
        // empty paragraphs visible as blank lines.
        lines += qMax(1.0, std::ceil(measured) / lineHeight);
    }
    // A title adds 26 to the height. At size 14, one paragraph measuring 190.3 is taken as 191,
    // which gives 219 without a title and 245 with one.
    const double raw = lineHeight * qMax(1.0, lines) + (note.title.isEmpty() ? 28 : 54);
    // Short notes stop at 140: a single line at size 14 would come to about 48.
    return qMax(140.0, double(std::round(raw)));
}

// ---- Library items on the canvas ----

void CanvasEditorVM::insertItemCard(const QString &itemID, CanvasPoint worldCenter)
{
    if (!canEdit()) {
        select(std::nullopt);
        return;
    }
    pushUndoSnapshot();
    const QString id = CanvasDocModel(*m_doc).insertItemCard(itemID, worldCenter);
    finishEdit({id});
    // Selected after finishEdit, when the new card is already in the model.
    select(id);
}

void CanvasEditorVM::insertStickerNote(const QString &itemID, CanvasPoint worldCenter)
{
    // The hue comes from the id alone: the same sticker is the same colour wherever it lands.
    const std::optional<QUuid> uuid = CanvasLibrary::parseItemID(itemID);
    // An id that does not parse as a UUID has no hue to derive, so the note falls back to the
    // yellow of ordinary sticky notes.
    const QString background =
        uuid ? CanvasPalette::colorForHue(WorkspaceRules::libraryNoteHue(*uuid)).hex : QString::fromUtf16(kNoteYellow);
    const NativeLibraryItem *item = libraryItem(itemID);
    // Trimmed before the cut, so leading blanks do not use up the 1000 characters. An id unknown
    // to the library still yields a note, with empty text and title.
    const QString body = item ? firstCharacters(item->bodyText.value_or(QString()).trimmed(), 1000) : QString();
    const QString title = item ? firstCharacters(item->title.value_or(QString()).trimmed(), 40) : QString();
    if (!canEdit()) {
        select(std::nullopt);
        return;
    }
    pushUndoSnapshot();
    CanvasDocModel doc(*m_doc);
    // Shifted by half of 220 by 140 so that the note is centred on the point: a drop at (500, 300)
    // puts its corner at (390, 230).
    const QString id = doc.createNote({worldCenter.x - 110, worldCenter.y - 70, 220, 140}, background, QString(), title);
    doc.setNoteParagraphs(id, body.split(u'\n'));
    finishEdit({id});
    select(id);
}

std::optional<CanvasRect> CanvasEditorVM::contentBounds(const QList<CanvasItem> &items)
{
    // Stays empty until the first item with a box, so a list of connectors alone gives no bounds
    // rather than a zero rect at the origin.
    std::optional<CanvasRect> united;
    for (const CanvasItem &item : items) {
        const std::optional<CanvasRect> b = boundsOf(item);
        if (!b) continue;
        if (!united) {
            united = b;
            continue;
        }
        // Edges are compared, not sizes: boxes at (0, 0) sized 10 by 10 and at (30, 5) sized 10 by
        // 20 unite to (0, 0) sized 40 by 25.
        const double minX = qMin(united->x, b->x), minY = qMin(united->y, b->y);
        const double maxX = qMax(united->x + united->width, b->x + b->width);
        const double maxY = qMax(united->y + united->height, b->y + b->height);
        united = CanvasRect{minX, minY, maxX - minX, maxY - minY};
    }
    return united;
}

// ---- Clipboard ----

void CanvasEditorVM::setPasteboard(std::shared_ptr<CanvasPasteboard> pasteboard)
{
    m_pasteboard = std::move(pasteboard);
}

void CanvasEditorVM::copySelection()
{
    if (m_selectedIDs.isEmpty()) return;
    // Kept in drawing order, so that pasted copies stack as the originals do.
    m_clipboardIDs = inModelOrder(m_model, m_selectedIDs);
    // Selected ids that the model does not show are still kept, after the ordered ones.
    for (const QString &id : std::as_const(m_selectedIDs))
        if (!m_clipboardIDs.contains(id)) m_clipboardIDs.append(id);
    // A new copy starts the offsets over, so its first paste lands 20 away from the originals.
    m_pasteCount = 0;
    QStringList texts;
    for (const QString &id : std::as_const(m_clipboardIDs)) {
        const CanvasItem *item = itemByID(id);
        if (!item) continue;
        // A note with a title gives the title alone, without its paragraphs. Kinds not tested
        // below leave this empty and add no line.
        QString text;
        if (const CanvasNote *note = item->as<CanvasNote>())
            text = note->title.isEmpty() ? note->paragraphs.join(u'\n') : note->title;
        else if (const CanvasFrame *frame = item->as<CanvasFrame>()) text = frame->title;
        else if (const CanvasTextElement *element = item->as<CanvasTextElement>()) text = element->text;
        else if (const CanvasConnector *connector = item->as<CanvasConnector>()) text = connector->text;
        if (!text.isEmpty()) texts.append(text);
    }
    const QString joined = texts.join(u'\n');
    // With no text in the selection, the pasteboard keeps what it had.
    if (!joined.isEmpty() && m_pasteboard) m_pasteboard->setText(joined);
}

void CanvasEditorVM::pasteFromPasteboard()
{
    // Items copied within the canvas take precedence over text on the pasteboard, which is read
    // when no ids are held.
    if (!m_clipboardIDs.isEmpty()) {
        pasteClipboard();
        return;
    }
    const QString text = m_pasteboard ? m_pasteboard->text() : QString();
    if (!text.isEmpty()) pasteText(text);
}

void CanvasEditorVM::pasteClipboard()
{
    if (m_clipboardIDs.isEmpty() || !canEdit()) return;
    pushUndoSnapshot();
    // Counts the pastes since the last copy, so that they fan out instead of covering each other:
    // offsets of 20, 40, 60 both across and down.
    ++m_pasteCount;
    const double offset = 20.0 * m_pasteCount;
    CanvasDocModel doc(*m_doc);
    QSet<QString> created;
    // The clipboard holds ids, not contents, so each copy shows its source as it stands at the
    // time of pasting. An id that yields no copy is passed over.
    for (const QString &id : std::as_const(m_clipboardIDs))
        if (const std::optional<QString> copy = doc.duplicate(id, offset, offset)) created.insert(*copy);
    setSelectedIDs(created);
    finishEdit(created);
    // Pasted cards and connectors reach the stored connections even while the autosave waits.
    scheduleConnectionSync();
}

void CanvasEditorVM::duplicateSelection()
{
    if (m_selectedIDs.isEmpty()) return;
    // Goes through the canvas clipboard, so a later paste repeats these items. Unlike
    // copySelection, it leaves the pasteboard text alone.
    m_clipboardIDs = inModelOrder(m_model, m_selectedIDs);
    pasteClipboard();
}

void CanvasEditorVM::pasteText(const QString &text)
{
    // Carriage return and line feed split separately, so a Windows line end produces an extra
    // empty line, which the blank test below drops.
    static const QRegularExpression lineBreak(QStringLiteral("\\r|\\n|\\x{000B}|\\x{000C}|\\x{0085}|\\x{2028}|\\x{2029}"));
    QStringList lines;
    for (const QString &line : text.split(lineBreak)) {
        const bool blank = std::all_of(line.cbegin(), line.cend(), [](QChar c) { return c == u' ' || c == u'\t'; });
        if (!blank) lines.append(line);
    }
    if (lines.isEmpty() || !canEdit()) return;
    pushUndoSnapshot();
    // The middle of the view becomes the top left corner of the first note, not the centre of the
    // whole group.
    const CanvasPoint origin = viewportProvider ? viewportProvider().center : CanvasPoint{};
    constexpr int kColumns = 3;
    constexpr double kWidth = 220;
    CanvasDocModel doc(*m_doc);
    QSet<QString> created;
    double y = origin.y;
    double rowHeight = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype column = i % kColumns;
        // A new row starts below the tallest note of the row just finished. The fifth line (i = 4)
        // lands in column 1, at x + 220, one row height down.
        if (i > 0 && column == 0) {
            y += rowHeight;
            rowHeight = 0;
        }
        const QString noteText = firstCharacters(lines.at(i), 1000);
        const double measured =
            m_measurer->wrappedHeight(noteText, 14, CanvasTextMeasurer::Weight::Regular, false, 192);
        // Follows noteContentHeight for an untitled note: the measured text plus 28, at least 140.
        // A measured 150.2 gives 151 + 28 = 179.
        const double height = qMax(140.0, std::ceil(measured) + 28);
        rowHeight = qMax(rowHeight, height);
        created.insert(doc.createNote({origin.x + double(column) * kWidth, y, kWidth, height},
                                      QString::fromUtf16(kNoteYellow), noteText, QString()));
    }
    finishEdit(created);
    setSelectedIDs(created);
    // Comes after the selection is set, because the command refers to the selection, here the new
    // notes.
    if (zoomCommander) zoomCommander(ZoomCommand::selection());
}

// ---- Selection styling ----

bool CanvasEditorVM::selectionColorAvailable() const
{
    // One colourable item is enough; setSelectionColor passes over the others in a mixed
    // selection.
    for (const QString &id : m_selectedIDs) {
        const CanvasItem *item = itemByID(id);
        if (item && (item->as<CanvasNote>() || item->as<CanvasFrame>() || item->as<CanvasShape>())) return true;
    }
    return false;
}

int CanvasEditorVM::selectionColorIndex() const
{
    std::optional<int> candidate;
    for (const CanvasItem &item : m_model.items) {
        if (!m_selectedIDs.contains(item.id())) continue;
        QString colour;
        if (const CanvasNote *note = item.as<CanvasNote>()) colour = note->background;
        else if (const CanvasFrame *frame = item.as<CanvasFrame>()) colour = frame->background;
        else if (const CanvasShape *shape = item.as<CanvasShape>()) colour = shape->fillColor;
        else continue;
        // Palette indices are compared, not the stored texts, because setSelectionColor writes a
        // hex value into notes but a token into frames and shapes. Differing indices, or nothing
        // colourable, give -1.
        const int index = CanvasPalette::colorIndex(colour);
        if (!candidate) candidate = index;
        else if (*candidate != index) return -1;
    }
    return candidate.value_or(-1);
}

void CanvasEditorVM::writeBlockValue(const QString &id, const QString &key, const YAny &value)
{
    // Writes nothing if the document has no such block. The undo step, the reprojection and the
    // save are left to the caller.
    if (YType *map = CanvasDocModel(*m_doc).block(id)) m_doc->mapSet(map, key, value);
}

void CanvasEditorVM::setSelectionColor(const CanvasPalette::CanvasColor &color)
{
    if (m_selectedIDs.isEmpty()) return;
    // Sorted by kind because each is written differently: notes and frames are blocks, while a
    // shape is an element with its own colour key.
    QStringList notes, shapes, frames;
    for (const CanvasItem &item : m_model.items) {
        if (!m_selectedIDs.contains(item.id())) continue;
        if (item.as<CanvasNote>()) notes.append(item.id());
        else if (item.as<CanvasShape>()) shapes.append(item.id());
        else if (item.as<CanvasFrame>()) frames.append(item.id());
    }
    // Decided before the snapshot, so choosing a colour for connectors or strokes alone leaves no
    // undo step.
    if ((notes.isEmpty() && shapes.isEmpty() && frames.isEmpty()) || !canEdit()) return;
    pushUndoSnapshot();
    CanvasDocModel doc(*m_doc);
    // Notes keep the literal colour; frames and shapes the token the drawing resolves per appearance.
    for (const QString &id : notes) writeBlockValue(id, QStringLiteral("prop:background"), YAny::fromString(color.hex));
    for (const QString &id : shapes)
        if (YType *element = doc.element(id)) m_doc->mapSet(element, QStringLiteral("fillColor"), YAny::fromString(color.shape));
    for (const QString &id : frames) writeBlockValue(id, QStringLiteral("prop:background"), YAny::fromString(color.shape));
    QSet<QString> touched(notes.cbegin(), notes.cend());
    touched.unite(QSet<QString>(shapes.cbegin(), shapes.cend()));
    touched.unite(QSet<QString>(frames.cbegin(), frames.cend()));
    finishEdit(touched);
}

std::optional<CanvasEditorVM::TextTarget> CanvasEditorVM::selectedTextTarget() const
{
    // Styling works on exactly one item; with several selected there is no target, and the font
    // size and toggle commands do nothing.
    if (m_selectedIDs.size() != 1) return std::nullopt;
    const CanvasItem *item = itemByID(*m_selectedIDs.cbegin());
    if (!item) return std::nullopt;
    if (const CanvasNote *note = item->as<CanvasNote>())
        return TextTarget{note->id, QStringLiteral("note"), note->fontSize, note->bold, note->italic, note->underline};
    if (const CanvasTextElement *text = item->as<CanvasTextElement>())
        return TextTarget{text->id, QStringLiteral("text"), text->fontSize, text->bold, text->italic, text->underline};
    return std::nullopt;
}

void CanvasEditorVM::setTextFontSize(double size)
{
    const std::optional<TextTarget> target = selectedTextTarget();
    // Choosing the size already in effect adds no undo step; the small tolerance absorbs rounding
    // from the scale that texts store.
    if (!target || std::abs(target->fontSize - size) <= 0.001) return;
    if (m_doc) {
        pushUndoSnapshot();
        // A note stores the size itself, a text element a scale relative to 20: size 30 is written
        // as 1.5.
        if (target->kind == u"note") writeBlockValue(target->id, QStringLiteral("prop:fontSize"), YAny::fromDouble(size));
        else writeBlockValue(target->id, QStringLiteral("prop:scale"), YAny::fromDouble(size / 20));
        finishEdit({target->id});
    }
    // Needs the reprojection done by finishEdit above, since the refit reads the font size from
    // the model.
    refitTextHeight(target->id);
    emit textStyleChanged();
}

void CanvasEditorVM::toggleTextBold()
{
    // The target is a copy of the style from before the change, so it stays valid while finishEdit
    // renews the model.
    const std::optional<TextTarget> target = selectedTextTarget();
    if (!target) return;
    if (m_doc) {
        pushUndoSnapshot();
        // A text element's italic and bold are written together, in that order, so the one not
        // being toggled is passed on unchanged.
        if (target->kind == u"note") writeBlockValue(target->id, QStringLiteral("prop:bold"), YAny::fromBool(!target->bold));
        else CanvasDocModel(*m_doc).setTextItemStyle(target->id, target->italic, !target->bold);
        finishEdit({target->id});
    }
    // Bold letters can wrap differently, and noteContentHeight measures with the weight, so the
    // note's height may change.
    refitTextHeight(target->id);
    emit textStyleChanged();
}

void CanvasEditorVM::toggleTextItalic()
{
    const std::optional<TextTarget> target = selectedTextTarget();
    if (!target) return;
    if (m_doc) {
        pushUndoSnapshot();
        if (target->kind == u"note")
            writeBlockValue(target->id, QStringLiteral("prop:italic"), YAny::fromBool(!target->italic));
        else CanvasDocModel(*m_doc).setTextItemStyle(target->id, !target->italic, target->bold);
        finishEdit({target->id});
    }
    refitTextHeight(target->id);
    emit textStyleChanged();
}

void CanvasEditorVM::toggleTextUnderline()
{
    const std::optional<TextTarget> target = selectedTextTarget();
    if (!target) return;
    if (m_doc) {
        pushUndoSnapshot();
        // Both kinds keep the underline under the same key, so no case is needed here.
        writeBlockValue(target->id, QStringLiteral("prop:underline"), YAny::fromBool(!target->underline));
        finishEdit({target->id});
    }
    // No refit, unlike the other toggles: neither height calculation takes the underline into
    // account.
    emit textStyleChanged();
}
