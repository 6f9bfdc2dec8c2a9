#include "CanvasEditorVM.h"

#include "CanvasStoreLibrary.h"
#include "Store/NativeAppState.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
class SystemPasteboard : public CanvasPasteboard {
public:
    QString text() const override
    {
        return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::clipboard()->text() : QString();
    }
    void setText(const QString &text) override
    {
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) QGuiApplication::clipboard()->setText(text);
    }
};
} // namespace

std::shared_ptr<CanvasPasteboard> CanvasPasteboard::system()
{
    return std::make_shared<SystemPasteboard>();
}

QString CanvasEditorVM::toolName(Tool tool)
{
    switch (tool) {
    case Tool::select: return QStringLiteral("select");
    case Tool::pan: return QStringLiteral("pan");
    case Tool::sticky: return QStringLiteral("sticky");
    case Tool::text: return QStringLiteral("text");
    case Tool::pen: return QStringLiteral("pen");
    case Tool::eraser: return QStringLiteral("eraser");
    case Tool::frame: return QStringLiteral("frame");
    }
    return {};
}

std::optional<CanvasEditorVM::Tool> CanvasEditorVM::toolFromName(const QString &name)
{
    for (Tool tool : allTools())
        if (toolName(tool) == name) return tool;
    return std::nullopt;
}

QList<CanvasEditorVM::Tool> CanvasEditorVM::allTools()
{
    return {Tool::select, Tool::pan, Tool::sticky, Tool::text, Tool::pen, Tool::eraser, Tool::frame};
}

CanvasEditorVM::CanvasEditorVM(QUuid canvasID, NativeAppState &appState, QObject *parent,
                               std::shared_ptr<const CanvasTextMeasurer> measurer)
    : QObject(parent), m_canvasID(canvasID), m_appState(appState), m_measurer(std::move(measurer)),
      m_pasteboard(CanvasPasteboard::system())
{
    if (!m_measurer) m_measurer = std::make_shared<CanvasFontMeasurer>();
    m_library = std::make_unique<CanvasStoreLibrary>(appState);
    m_cardSizer = std::make_unique<CanvasCardSizer>(*m_library, *m_measurer);
}

CanvasEditorVM::~CanvasEditorVM() = default;

QCoro::Task<void> CanvasEditorVM::load() { co_return; }
QCoro::Task<void> CanvasEditorVM::refreshAfterAgentEdit() { co_return; }
QCoro::Task<void> CanvasEditorVM::reloadDiscardingLocalChanges() { co_return; }
void CanvasEditorVM::flush() {}
void CanvasEditorVM::reproject() {}
void CanvasEditorVM::reproject(const QSet<QString> &) {}
void CanvasEditorVM::setLiveRects(const QHash<QString, CanvasRect> &) {}
void CanvasEditorVM::moveLive(const QStringList &, const QHash<QString, CanvasRect> &, CanvasPoint) {}
void CanvasEditorVM::commitLiveRects() {}
void CanvasEditorVM::clearLiveRects() {}
std::optional<CanvasRect> CanvasEditorVM::displayedRect(const QString &id) const { return m_model.rectOf(id); }
void CanvasEditorVM::setTool(Tool tool) { if (tool != m_tool) { m_tool = tool; emit toolChanged(); } }
void CanvasEditorVM::setSelectedIDs(const QSet<QString> &) {}
void CanvasEditorVM::setSelection(const QSet<QString> &, const std::optional<QString> &) {}
void CanvasEditorVM::select(const std::optional<QString> &) {}
void CanvasEditorVM::selectAll() {}
void CanvasEditorVM::setEditingID(const std::optional<QString> &) {}
void CanvasEditorVM::setZoomPercent(int) {}
qint64 CanvasEditorVM::undoMemoryBytes() const { return 0; }
void CanvasEditorVM::pushUndoSnapshot() {}
void CanvasEditorVM::undo() {}
void CanvasEditorVM::redo() {}
void CanvasEditorVM::restore(const QByteArray &) {}
void CanvasEditorVM::move(const QStringList &, const QHash<QString, CanvasRect> &, CanvasPoint) {}
void CanvasEditorVM::nudge(double, double) {}
void CanvasEditorVM::deleteSelected() {}
void CanvasEditorVM::deleteItems(const QSet<QString> &) {}
void CanvasEditorVM::eraseItems(const QSet<QString> &) {}
QSet<QString> CanvasEditorVM::doomedWithEdges(const QSet<QString> &ids) const { return ids; }
QStringList CanvasEditorVM::expandFrameIDs(const QSet<QString> &ids) const { return QStringList(ids.begin(), ids.end()); }
void CanvasEditorVM::addBrushStroke(const QList<CanvasPoint> &, double) {}
void CanvasEditorVM::addConnector(const CanvasEndpoint &, const CanvasEndpoint &) {}
void CanvasEditorVM::reconnectConnector(const QString &, const QString &, const CanvasEndpoint &) {}
std::optional<QString> CanvasEditorVM::createStickyNote(const CanvasRect &) { return std::nullopt; }
std::optional<QString> CanvasEditorVM::createTextElement(const CanvasRect &) { return std::nullopt; }
std::optional<QString> CanvasEditorVM::createFrame(const CanvasRect &, const QString &) { return std::nullopt; }
void CanvasEditorVM::applyText(const QString &, const QString &) {}
void CanvasEditorVM::applyTitle(const QString &, const QString &) {}
void CanvasEditorVM::refitTextHeight(const QString &) {}
void CanvasEditorVM::refitNoteHeight(const QString &) {}
double CanvasEditorVM::textElementHeight(const CanvasTextElement &, double) const { return 46; }
double CanvasEditorVM::noteContentHeight(const CanvasNote &) const { return 140; }
void CanvasEditorVM::insertItemCard(const QString &, CanvasPoint) {}
void CanvasEditorVM::insertStickerNote(const QString &, CanvasPoint) {}
std::optional<CanvasRect> CanvasEditorVM::contentBounds(const QList<CanvasItem> &) { return std::nullopt; }
void CanvasEditorVM::setPasteboard(std::shared_ptr<CanvasPasteboard> pasteboard) { m_pasteboard = std::move(pasteboard); }
void CanvasEditorVM::copySelection() {}
void CanvasEditorVM::pasteFromPasteboard() {}
void CanvasEditorVM::pasteClipboard() {}
void CanvasEditorVM::pasteText(const QString &) {}
void CanvasEditorVM::duplicateSelection() {}
bool CanvasEditorVM::selectionColorAvailable() const { return false; }
int CanvasEditorVM::selectionColorIndex() const { return -1; }
void CanvasEditorVM::setSelectionColor(const CanvasPalette::CanvasColor &) {}
std::optional<CanvasEditorVM::TextTarget> CanvasEditorVM::selectedTextTarget() const { return std::nullopt; }
void CanvasEditorVM::setTextFontSize(double) {}
void CanvasEditorVM::toggleTextBold() {}
void CanvasEditorVM::toggleTextItalic() {}
void CanvasEditorVM::toggleTextUnderline() {}
std::optional<QString> CanvasEditorVM::itemTitle(const QString &) const { return std::nullopt; }
std::optional<QString> CanvasEditorVM::itemKind(const QString &) const { return std::nullopt; }
std::optional<QUrl> CanvasEditorVM::itemFavicon(const QString &) const { return std::nullopt; }
bool CanvasEditorVM::isItemTrashed(const QString &) const { return false; }
std::optional<double> CanvasEditorVM::cardHeight(const QString &) const { return std::nullopt; }
QString CanvasEditorVM::itemUserNote(const QString &) const { return {}; }
std::optional<QString> CanvasEditorVM::itemDocumentType(const QString &) const { return std::nullopt; }
QString CanvasEditorVM::itemSource(const QString &) const { return {}; }
QString CanvasEditorVM::itemDomain(const QString &) const { return {}; }
bool CanvasEditorVM::isImageOnlyItem(const QString &) const { return false; }
QString CanvasEditorVM::itemUpdated(const QString &) const { return {}; }
QString CanvasEditorVM::itemBody(const QString &) const { return {}; }
std::optional<QUrl> CanvasEditorVM::itemMediaURL(const QString &) const { return std::nullopt; }
void CanvasEditorVM::scheduleSave() {}
void CanvasEditorVM::titleChanged(const QString &) {}
