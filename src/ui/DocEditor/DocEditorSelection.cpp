// Selection across blocks: made by a drag that leaves its block or by Select
// All, copied and replaced from the block runs, so blocks without a live view
// (scrolled away, images, tables) never make a copy come out empty.
#include "DocDocEditor.h"

#include "DocEditorText.h"
#include "Documents/DocInlineCodec.h"
#include "Documents/Helpers/DocClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>
#include <climits>

using T = DocBlockModel::BlockType;

namespace {

// The text a block shows in its text view, in storage units; none for blocks
// that show no text.
bool hasTextView(const DocBlockModel &b)
{
    return b.type != T::image && b.type != T::divider && b.type != T::table;
}

qsizetype textLength(const DocBlockModel &b)
{
    return b.type == T::codeBlock ? b.code.size() : docStorageUnitCount(b.inline_);
}

} // namespace

void DocDocEditor::blockMouseDown()
{
    setDocSelection(std::nullopt);
    setFormatSelection(std::nullopt);
}

void DocDocEditor::finishDocSelection(const QUuid &blockID, qsizetype start, const QPoint &windowPoint)
{
    const int o = indexOfBlock(blockID);
    if (o < 0) return;
    DocBlockTextHandle *origin = m_docTextViews.view(blockID);
    if (!origin || !origin->textWidget() || !origin->textWidget()->window()) return;
    QWidget *originWidget = origin->textWidget();
    QWidget *window = originWidget->window();
    const QPoint local = originWidget->mapFrom(window, windowPoint);
    if (local.y() >= 0 && local.y() < originWidget->height()) return; // inside or beside its own block
    const bool below = local.y() >= originWidget->height();

    DocBlockTextHandle *target = nullptr;
    int targetIndex = -1;
    QRect targetRect;
    int best = INT_MAX;
    const auto consider = [&](int k) {
        DocBlockTextHandle *view = m_docTextViews.view(m_blocks[k]->id);
        if (!view || !view->textWidget() || view->textWidget()->window() != window) return;
        const QRect visible = view->textWidget()->visibleRegion().boundingRect();
        if (visible.isEmpty()) return;
        const QRect inWindow(view->textWidget()->mapTo(window, visible.topLeft()), visible.size());
        int distance = 0;
        if (windowPoint.y() < inWindow.top())
            distance = inWindow.top() - windowPoint.y();
        else if (windowPoint.y() > inWindow.bottom())
            distance = windowPoint.y() - inWindow.bottom();
        if (distance < best) {
            best = distance;
            target = view;
            targetIndex = k;
            targetRect = inWindow;
        }
    };
    // Document order with a strict comparison: ties go to the earlier block.
    if (below)
        for (int k = o + 1; k < m_blocks.size(); ++k) consider(k);
    else
        for (int k = 0; k < o; ++k) consider(k);
    if (!target) return;
    const qsizetype length = textLength(*m_blocks[targetIndex]);
    qsizetype offset;
    if (windowPoint.y() < targetRect.top())
        offset = 0;
    else if (windowPoint.y() > targetRect.bottom())
        offset = length;
    else
        offset = std::min(length, target->offsetAt(target->textWidget()->mapFrom(window, windowPoint)));
    const DocSelectionPoint a{o, start}, b{targetIndex, offset};
    setDocSelection(o < targetIndex ? DocDocSelection{a, b} : DocDocSelection{b, a});
    origin->collapseSelection(start);
    queueFormatSelection(blockID, origin);
}

void DocDocEditor::selectAllDoc()
{
    if (m_blocks.isEmpty()) return;
    DocBlockTextHandle *active = m_activeBlockId ? m_docTextViews.view(*m_activeBlockId) : nullptr;
    if (active) active->collapseSelection(0);
    setDocSelection(DocDocSelection{{0, 0}, {int(m_blocks.size()) - 1, LLONG_MAX}});
    if (active) queueFormatSelection(*m_activeBlockId, active);
}

std::optional<QString> DocDocEditor::crossBlockSelectionText() const
{
    if (!m_docSelection) return std::nullopt;
    const int first = std::min(m_docSelection->low.index, m_docSelection->high.index);
    const int last = std::max(m_docSelection->low.index, m_docSelection->high.index);
    if (first < 0 || last >= m_blocks.size()) return std::nullopt;
    const auto mention = [this](const QString &itemId) { return u'@' + mentionDisplay(itemId).title; };
    QStringList pieces;
    for (int k = first; k <= last; ++k) {
        const DocBlockModel &b = *m_blocks[k];
        if (!hasTextView(b)) continue; // images, dividers and tables carry no text to copy
        const qsizetype length = textLength(b);
        const qsizetype from = k == first ? std::clamp<qsizetype>(m_docSelection->low.offset, 0, length) : 0;
        const qsizetype to = k == last ? std::clamp<qsizetype>(m_docSelection->high.offset, 0, length) : length;
        if (b.type == T::codeBlock)
            pieces.append(b.code.mid(from, std::max<qsizetype>(0, to - from)));
        else
            pieces.append(DocEditorText::slice(b.inline_, from, to, mention));
    }
    return pieces.join(u'\n');
}

bool DocDocEditor::copyCrossBlockSelection()
{
    if (!m_docSelection) return false;
    const int first = std::min(m_docSelection->low.index, m_docSelection->high.index);
    const int last = std::max(m_docSelection->low.index, m_docSelection->high.index);
    if (first < 0 || last >= m_blocks.size()) {
        setDocSelection(std::nullopt);
        return false;
    }
    const std::optional<QString> text = crossBlockSelectionText();
    if (!text) return false;
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        auto *data = new QMimeData;
        data->setText(*text);
        data->setData(DocClipboard::blocksMime(), DocClipboard::blocksData(DocBlockModel::toStored(crossBlockSelectionBlocks())));
        clipboard->setMimeData(data);
    }
    return true;
}

QList<DocBlockModel> DocDocEditor::crossBlockSelectionBlocks() const
{
    if (!m_docSelection) return {};
    const int first = std::min(m_docSelection->low.index, m_docSelection->high.index);
    const int last = std::max(m_docSelection->low.index, m_docSelection->high.index);
    if (first < 0 || last >= m_blocks.size()) return {};
    QList<DocBlockModel> out;
    for (int k = first; k <= last; ++k) {
        DocBlockModel b = *m_blocks[k];
        const qsizetype length = textLength(b);
        const qsizetype from = k == first ? std::clamp<qsizetype>(m_docSelection->low.offset, 0, length) : 0;
        const qsizetype to = k == last ? std::clamp<qsizetype>(m_docSelection->high.offset, 0, length) : length;
        if (b.type == T::codeBlock) {
            b.code = b.code.mid(from, std::max<qsizetype>(0, to - from));
        } else if (hasTextView(b)) {
            b.inline_ = DocEditorText::split(DocEditorText::split(b.inline_, to).first, from).second;
        }
        // The copy is pasted as new blocks beside the originals.
        b.id = QUuid::createUuid();
        out.append(std::move(b));
    }
    return out;
}

void DocDocEditor::replaceCrossBlockSelection()
{
    if (!m_docSelection) return;
    const DocDocSelection selection = *m_docSelection;
    setDocSelection(std::nullopt);
    const int first = std::min(selection.low.index, selection.high.index);
    const int last = std::max(selection.low.index, selection.high.index);
    if (first < 0 || last >= m_blocks.size()) return;
    const DocSelectionPoint &low = selection.low.index <= selection.high.index ? selection.low : selection.high;
    const DocSelectionPoint &high = selection.low.index <= selection.high.index ? selection.high : selection.low;

    DocBlockList list = m_blocks;
    DocBlockModel kept = *list[first];
    const DocBlockModel &lastBlock = *list[last];
    // The unselected rest of the last block, from its runs: it may have no view.
    DocInlineRuns tailRuns;
    QString tailCode;
    if (lastBlock.type == T::codeBlock)
        tailCode = lastBlock.code.mid(std::clamp<qsizetype>(high.offset, 0, lastBlock.code.size()));
    else if (hasTextView(lastBlock))
        tailRuns = DocEditorText::split(lastBlock.inline_, std::clamp<qsizetype>(high.offset, 0, textLength(lastBlock)))
                       .second;
    qsizetype seam = 0;
    std::optional<DocBlockModel> tailParagraph;
    if (kept.type == T::codeBlock) {
        kept.code = kept.code.left(std::clamp<qsizetype>(low.offset, 0, kept.code.size()));
        seam = kept.code.size();
        kept.code += tailCode.isEmpty() ? DocDocModel::runsPlainText(tailRuns) : tailCode;
    } else if (hasTextView(kept)) {
        DocInlineRuns head = DocEditorText::split(kept.inline_, std::clamp<qsizetype>(low.offset, 0, textLength(kept))).first;
        seam = docStorageUnitCount(head);
        if (!tailCode.isEmpty()) tailRuns = {DocInline::plain(tailCode)};
        kept.inline_ = head + tailRuns;
    } else if (!tailRuns.isEmpty() || !tailCode.isEmpty()) {
        // The first block shows no text: the rest of the last block keeps its own line.
        DocBlockModel paragraph(T::paragraph, tailCode.isEmpty() ? tailRuns : DocInlineRuns{DocInline::plain(tailCode)});
        paragraph.depth = kept.depth;
        tailParagraph = paragraph;
    }
    const QUuid keptId = kept.id;
    list[first] = std::make_shared<const DocBlockModel>(std::move(kept));
    if (last > first) list.remove(first + 1, last - first);
    if (tailParagraph) list.insert(first + 1, std::make_shared<const DocBlockModel>(*tailParagraph));
    replaceBlocks(std::move(list));
    // The key that replaced the selection came from a focused view, which keeps
    // its own text while the user edits: it shows the joined block only when
    // told to render again. The caret then moves without an edit of its own, so
    // no view reads its old text back into the block.
    bumpRenderRevision();
    setActiveBlockId(keptId);
    DocPendingEdit caret;
    caret.blockId = keptId;
    caret.caret = seam; // where the selection was, between the kept head and tail
    caret.focusOnly = true;
    setPendingEdit(caret);
    scheduleSave(false, false, true);
}
