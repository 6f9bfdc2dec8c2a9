/*
 * Shows the document's headings as a foldable list in a side panel that narrows to a strip.
 * Changes in the editor queue a rebuild, which takes the heading tree, flattens its unfolded part
 * into rows and hands them to the painted list. Clicks and screen reader actions leave the list as
 * the same two signals, one to fold a heading and one to go to it. Which headings are folded and
 * whether the panel is open is kept in the editor, so a click changes the editor first and the
 * panel follows its signal.
 */
#include "DocHeadingOutline.h"
#include "DesignSystem/PaintedPartAccessible.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "DocDocEditor.h"
#include "DocEditorHooks.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEasingCurve>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>

using BlockType = DocBlockModel::BlockType;

namespace {

constexpr int kColumnTop = 12;
constexpr int kColumnSide = 10;
constexpr int kColumnBottom = 24;
constexpr int kHeaderHeight = 20;
constexpr int kHeaderSpacing = 8;
constexpr int kCaretSize = 18;
constexpr int kCaretSpacing = 2;
constexpr int kFoldSize = 20;
constexpr int kFoldTop = 12;
constexpr int kFoldTrailing = 10;
constexpr int kLabelPadX = 6;
constexpr int kLabelPadY = 3;
constexpr int kHoverRadius = 8;
constexpr int kOpenDurationMs = 220;

// Walks the tree depth first, so rows come out in document order. A folded heading gets its row,
// still marked as having children so the caret stays, but what is below it is left out: a folded A
// with child B, followed by C, gives A and C.
void appendRows(const QList<DocOutlineNode> &nodes, const QSet<QUuid> &collapsed, QList<DocHeadingOutline::Row> &out)
{
    for (const DocOutlineNode &node : nodes) {
        const bool folded = collapsed.contains(node.id);
        out.append({node.id, node.level, node.rowDepth, node.text, !node.children.isEmpty(), folded});
        if (!folded) appendRows(node.children, collapsed, out);
    }
}

// Accepts null, since a changed block may no longer be in the document.
bool isHeading(const DocBlockModel *block)
{
    return block && block->type == BlockType::heading;
}

// The button that narrows and widens the panel.
class FoldButton : public KitButton {
public:
    explicit FoldButton(QWidget *parent) : KitButton(parent)
    {
        setFixedSize(kFoldSize, kFoldSize);
        setFocusPolicy(Qt::TabFocus);
        connect(this, &KitButton::hoveringChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kHoverRadius, kHoverRadius);
        if (isHovering()) p.fillPath(shape, DS::hover().current());
        IconRenderer::paint(p, QRectF(rect()), AppIcon::SidebarSimple, 14,
                            (isHovering() ? DS::ink() : DS::tertiary()).current());
        paintFocusRing(p, shape);
    }
};

// The painted rows as buttons for screen readers: one child per row, pressed
// to go to the heading; rows with sub-headings also offer the fold.
class OutlineRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Names a row by its index, so after the rows change the same object speaks for whatever row
    // is now there.
    OutlineRowAccessible(DocOutlineList *list, int row) : m_list(list), m_row(row) {}
    // A screen reader can hold this object longer than the row or the list exists; the other
    // methods ask here before they read the row.
    bool isValid() const override { return m_list && m_row < m_list->rows().size(); }
    // A painted row has no QObject behind it.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_list); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name) return {};
        return DocOutlineList::labelText(m_list->rows().at(m_row));
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid()) return {};
        // The label's area without the caret, grown to whole pixels.
        const QRect r = m_list->labelRect(m_row).toAlignedRect();
        return QRect(m_list->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid() || !m_list->isVisible()) s.invisible = true;
        // The fold states are set just for headings with sub-headings; other rows have nothing to
        // open.
        if (isValid() && m_list->rows().at(m_row).hasChildren) {
            const bool folded = m_list->rows().at(m_row).collapsed;
            s.expandable = true;
            s.collapsed = folded;
            s.expanded = !folded;
        }
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the actions through this call; without it the row would be read out but could
        // not be pressed.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        QStringList names{pressAction()};
        if (isValid() && m_list->rows().at(m_row).hasChildren) names << toggleAction();
        return names;
    }
    QString localizedActionDescription(const QString &name) const override
    {
        return name == toggleAction() ? copy(L::docOutlineSection) : QAccessibleActionInterface::localizedActionDescription(name);
    }
    // Emits the list's own signals, so an action takes the same way as a mouse click. The id is
    // copied out first, because the answer to a signal may replace the rows.
    void doAction(const QString &name) override
    {
        if (!isValid()) return;
        const QUuid id = m_list->rows().at(m_row).id;
        if (name == pressAction()) emit m_list->activateRequested(id);
        else if (name == toggleAction()) emit m_list->toggleRequested(id);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<DocOutlineList> m_list;
    int m_row;
};

// Offers the painted rows as children of the list. Row objects are made when asked for and kept by
// index, while the count is read from the current rows.
class OutlineListAccessible : public QAccessibleWidget {
public:
    explicit OutlineListAccessible(DocOutlineList *list) : QAccessibleWidget(list, QAccessible::List) {}
    DocOutlineList *list() const { return static_cast<DocOutlineList *>(widget()); }
    int childCount() const override { return int(list()->rows().size()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        return m_children.part(index, [&] { return new OutlineRowAccessible(list(), index); });
    }
    int indexOfChild(const QAccessibleInterface *child) const override { return m_children.keyOf(child).value_or(-1); }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // A point beside both caret and label hits no row and gives no child.
        const DocOutlineList::Hit hit = list()->hitAt(list()->mapFromGlobal(QPoint(x, y)));
        return hit.row >= 0 ? child(hit.row) : nullptr;
    }

private:
    mutable PaintedParts<int> m_children;
};

// Qt calls this with class names while it looks for an interface; null leaves the object to other
// factories. The name check is what makes the cast below valid.
QAccessibleInterface *outlineFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("DocOutlineList") && object && object->isWidgetType())
        return new OutlineListAccessible(static_cast<DocOutlineList *>(object));
    return nullptr;
}

} // namespace

// MARK: - Panel

QList<DocHeadingOutline::Row> DocHeadingOutline::visibleRows(const QList<DocOutlineNode> &nodes, const QSet<QUuid> &collapsed)
{
    QList<Row> rows;
    appendRows(nodes, collapsed, rows);
    return rows;
}

DocHeadingOutline::DocHeadingOutline(DocDocEditor &editor, std::function<void(const QUuid &)> scrollTo, QWidget *parent)
    : QWidget(parent), m_editor(editor), m_scrollTo(std::move(scrollTo))
{
    setObjectName(u"docHeadingOutline"_qs);
    // The width comes from setFixedWidth alone, so the layout must not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    m_column = new QWidget(this);
    m_header = new QLabel(copy(L::docOutline).toUpper(), m_column);
    m_header->setTextFormat(Qt::PlainText);
    QFont headerFont = DS::font(11, GeneratedFontWeights::semibold);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.44);
    m_header->setFont(headerFont);
    Kit::followThemeColor(m_header, QPalette::WindowText, DS::tertiary());
    m_scroll = new QScrollArea(m_column);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new DocOutlineList;
    m_scroll->setWidget(m_list);
    // Must come after setWidget, which turns the background fill of its widget on.
    m_list->setAutoFillBackground(false);
    // The list sizes itself: setRows gives its height and placeChildren its width.
    m_scroll->setWidgetResizable(false);

    m_fold = new FoldButton(this);
    m_fold->setAccessibleName(copy(L::docOutlineFold));
    m_fold->setToolTip(copy(L::docOutlineFold));
    // Changes the editor's state; the panel moves when outlineOpenChanged comes back.
    connect(m_fold, &QAbstractButton::clicked, this, [this] { m_editor.setOutlineOpen(!m_editor.outlineOpen()); });

    m_widthAnimation = new QVariantAnimation(this);
    m_widthAnimation->setDuration(kOpenDurationMs);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Starts and ends gently. The last point has to be (1, 1), where an easing curve ends.
    curve.addCubicBezierSegment(QPointF(0.4, 0), QPointF(0.2, 1), QPointF(1, 1));
    m_widthAnimation->setEasingCurve(curve);
    // A new fixed width at each step makes the surrounding layout move along with the panel.
    connect(m_widthAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setFixedWidth(value.toInt()); });

    connect(m_list, &DocOutlineList::toggleRequested, &editor, [this](const QUuid &id) { m_editor.toggleHeading(id); });
    connect(m_list, &DocOutlineList::activateRequested, this, &DocHeadingOutline::activate);
    connect(&editor, &DocDocEditor::blocksChanged, this, &DocHeadingOutline::queueRebuild);
    connect(&editor, &DocDocEditor::loadStateChanged, this, &DocHeadingOutline::queueRebuild);
    // m_nodeIds still holds the headings of the last rebuild, which is how a block that has just
    // stopped being a heading is noticed; isHeading finds the new ones.
    connect(&editor, &DocDocEditor::blockChanged, this, [this](const QUuid &id) {
        // Typing in a paragraph leaves the outline alone; a heading's text or a
        // block turning into or out of a heading does not.
        if (m_nodeIds.contains(id) || isHeading(m_editor.block(id))) queueRebuild();
    });
    // Folding leaves the tree as it is, so the kept nodes are flattened again without a rebuild.
    connect(&editor, &DocDocEditor::collapsedHeadingsChanged, this,
            [this] { m_list->setRows(visibleRows(m_nodes, m_editor.collapsedHeadings())); });
    connect(&editor, &DocDocEditor::outlineOpenChanged, this, [this] { syncOpen(true); });
    // Whether the panel shows depends on the parent's width, so its resizes are watched.
    if (parent) parent->installEventFilter(this);
    // Sets the first width at once, without an animation.
    syncOpen(false);
    rebuild();
}

int DocHeadingOutline::targetWidth() const
{
    return m_editor.outlineOpen() ? openWidth : closedWidth;
}

// Joins the changes of one turn of the event loop into a single rebuild. The timer is tied to the
// panel and is dropped if the panel goes first.
void DocHeadingOutline::queueRebuild()
{
    if (m_rebuildQueued) return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change that arrives during it can queue the next one.
        m_rebuildQueued = false;
        rebuild();
    });
}

void DocHeadingOutline::rebuild()
{
    m_nodes = DocHeadingSections(m_editor.blocks()).outline;
    // Collected from the full tree and not from the rows, so headings inside a folded section
    // count too.
    m_nodeIds.clear();
    const std::function<void(const QList<DocOutlineNode> &)> collect = [&](const QList<DocOutlineNode> &nodes) {
        for (const DocOutlineNode &n : nodes) {
            m_nodeIds.insert(n.id);
            collect(n.children);
        }
    };
    collect(m_nodes);
    m_list->setRows(visibleRows(m_nodes, m_editor.collapsedHeadings()));
    syncShown();
}

// Decides by the number of top-level headings and the width of the parent; without a parent the
// width counts as 0.
void DocHeadingOutline::syncShown()
{
    const QWidget *area = parentWidget();
    setVisible(shows(m_nodes.size(), area ? area->width() : 0));
}

void DocHeadingOutline::syncOpen(bool animate)
{
    const bool open = m_editor.outlineOpen();
    // Closed, the list can be neither clicked nor read; the strip keeps its button.
    m_column->setVisible(open);
    // A running animation would go on setting widths over the one chosen below.
    m_widthAnimation->stop();
    // With reduced motion, or while the panel is not on screen, the width jumps straight to its
    // target.
    if (!animate || Theme::shared().reduceMotion() || !isVisible()) {
        setFixedWidth(targetWidth());
        return;
    }
    // Starts from the present width, so a click during the movement turns it round without a jump.
    m_widthAnimation->setStartValue(width());
    m_widthAnimation->setEndValue(targetWidth());
    m_widthAnimation->start();
}

void DocHeadingOutline::activate(const QUuid &id)
{
    m_editor.setActiveBlockId(id);
    // Calling an empty std::function would throw, so the callback is optional.
    if (m_scrollTo) m_scrollTo(id);
}

bool DocHeadingOutline::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) syncShown();
    // The event is watched, not used up: the parent still gets its resize.
    return false;
}

void DocHeadingOutline::resizeEvent(QResizeEvent *)
{
    placeChildren();
}

void DocHeadingOutline::placeChildren()
{
    // The column keeps its open width and is clipped by the panel as it narrows.
    m_column->setGeometry(0, 0, openWidth, height());
    const int inner = openWidth - 2 * kColumnSide;
    m_header->setGeometry(kColumnSide, kColumnTop, inner, kHeaderHeight);
    // Gives 12 + 20 + 8 = 40. In a panel 600 high the scroll area gets 600 - 40 - 24 = 536; in a
    // very low one the height stops at 0.
    const int listTop = kColumnTop + kHeaderHeight + kHeaderSpacing;
    m_scroll->setGeometry(kColumnSide, listTop, inner, std::max(0, height() - listTop - kColumnBottom));
    m_list->resize(inner, m_list->height());
    // Placed from the panel's real width, not the column's, so the button travels with the edge
    // and stays reachable on the closed strip. It is raised because the column lies under it.
    m_fold->move(width() - kFoldTrailing - kFoldSize, kFoldTop);
    m_fold->raise();
}

void DocHeadingOutline::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The divider between the panel and the document.
    p.fillRect(QRect(width() - 1, 0, 1, height()), DS::line().current());
}

// MARK: - List

DocOutlineList::DocOutlineList(QWidget *parent) : QWidget(parent)
{
    // Without tracking, Qt reports moves just while a button is held, and rows would not light up
    // under the pointer.
    setMouseTracking(true);
    // Colours are looked up while painting, so a repaint is enough after a theme change.
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Takes over new rows and sets the height the scroll area scrolls by. Equal rows return early,
// which keeps the hover while the user types without changing a heading.
void DocOutlineList::setRows(const QList<DocHeadingOutline::Row> &rows)
{
    if (rows == m_rows) return;
    m_rows = rows;
    // The hover is kept by index, which may now mean another row; the next mouse move finds it
    // again.
    m_hover = {};
    setCursor(Qt::ArrowCursor);
    resize(width(), int(m_rows.size()) * DocHeadingOutline::rowHeight);
    // Tells a running screen reader that the list's children have changed.
    if (QAccessible::isActive()) {
        QAccessibleEvent reset(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reset);
    }
    update();
}

QString DocOutlineList::labelText(const DocHeadingOutline::Row &row)
{
    return row.text.isEmpty() ? copy(L::docUntitled) : row.text;
}

// labelRect measures with this font and paintEvent draws with it; they must agree for the text to
// fit its box.
QFont DocOutlineList::labelFont(int level)
{
    return DS::font(13, level == 1 ? GeneratedFontWeights::semibold : GeneratedFontWeights::regular);
}

// An empty rectangle for a row out of range. The caret is centred in the row's height and moved in
// by its depth, whether or not the row has a caret to draw.
QRectF DocOutlineList::caretRect(int row) const
{
    if (row < 0 || row >= m_rows.size()) return {};
    const qreal x = m_rows[row].rowDepth * DocHeadingOutline::indentStep;
    const qreal y = row * DocHeadingOutline::rowHeight + (DocHeadingOutline::rowHeight - kCaretSize) / 2.0;
    return QRectF(x, y, kCaretSize, kCaretSize);
}

QRectF DocOutlineList::labelRect(int row) const
{
    if (row < 0 || row >= m_rows.size()) return {};
    // Rows without a caret keep its space, so sibling texts line up.
    const qreal x = caretRect(row).right() + kCaretSpacing;
    const qreal h = QFontMetricsF(labelFont(m_rows[row].level)).height() + 2 * kLabelPadY;
    const qreal y = row * DocHeadingOutline::rowHeight + (DocHeadingOutline::rowHeight - h) / 2.0;
    // Reaches to the right edge of the list, so a click beyond a short text still goes to its
    // heading.
    return QRectF(x, y, std::max<qreal>(0, width() - x), h);
}

// Finds the row from the height and then the part within it. A hit carries a row just when a part
// was met, so callers can test the row alone.
DocOutlineList::Hit DocOutlineList::hitAt(const QPointF &point) const
{
    // A negative y must be turned away here: the cast to int cuts towards zero, so a point just
    // above the list would count as row 0.
    if (point.y() < 0 || point.x() < 0 || point.x() >= width()) return {};
    const int row = int(point.y() / DocHeadingOutline::rowHeight);
    if (row >= m_rows.size()) return {};
    // The caret's space in a row without sub-headings is no target.
    if (m_rows[row].hasChildren && caretRect(row).contains(point)) return {row, Part::Caret};
    if (labelRect(row).contains(point)) return {row, Part::Label};
    return {};
}

void DocOutlineList::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Paints just the rows that touch the area to be updated. With no rows the last index is -1
    // and the loop does not run.
    const int first = std::max(0, event->rect().top() / DocHeadingOutline::rowHeight);
    const int last = std::min(int(m_rows.size()) - 1, event->rect().bottom() / DocHeadingOutline::rowHeight);
    for (int i = first; i <= last; ++i) {
        const DocHeadingOutline::Row &row = m_rows[i];
        if (row.hasChildren) {
            const QRectF caret = caretRect(i);
            const bool hover = m_hover == Hit{i, Part::Caret};
            if (hover) {
                QPainterPath bg;
                bg.addRoundedRect(caret, kHoverRadius, kHoverRadius);
                p.fillPath(bg, DS::hover().current());
            }
            p.save();
            // With the origin at the caret's centre the icon turns about its own middle; restore()
            // undoes this for the label.
            p.translate(caret.center());
            // Folded points to the trailing side, open points down.
            if (!row.collapsed) p.rotate(90);
            IconRenderer::paint(p, QRectF(-6, -6, 12, 12), AppIcon::CaretRight, 12,
                                (hover ? DS::ink() : DS::tertiary()).current());
            p.restore();
        }
        const QRectF label = labelRect(i);
        const bool hover = m_hover == Hit{i, Part::Label};
        if (hover) {
            QPainterPath bg;
            bg.addRoundedRect(label, kHoverRadius, kHoverRadius);
            p.fillPath(bg, DS::hover().current());
        }
        const QFont font = labelFont(row.level);
        p.setFont(font);
        p.setPen((hover ? DS::ink() : DS::tertiary()).current());
        // The text is cut to the width inside the padding: a label 150 wide leaves 150 - 2 * 6 =
        // 138 for it.
        const QRectF text = label.adjusted(kLabelPadX, 0, -kLabelPadX, 0);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(labelText(row), Qt::ElideRight, text.width()));
    }
}

void DocOutlineList::setHover(Hit hit)
{
    // Mouse moves within the same part end here, without a repaint.
    if (hit == m_hover) return;
    m_hover = hit;
    setCursor(hit.part == Part::None ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void DocOutlineList::mouseMoveEvent(QMouseEvent *event)
{
    setHover(hitAt(event->position()));
}

void DocOutlineList::leaveEvent(QEvent *)
{
    setHover({});
}

// Acts on the release, by where the pointer is then; a release between the parts does nothing.
void DocOutlineList::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const Hit hit = hitAt(event->position());
    if (hit.row < 0) return;
    // A copy, not a reference: folding can bring new rows through setRows while the signal is
    // still being handled.
    const QUuid id = m_rows[hit.row].id;
    if (hit.part == Part::Caret) emit toggleRequested(id);
    else if (hit.part == Part::Label) emit activateRequested(id);
}

// Offers the outline to the document editor through its hooks. A call of the hook makes a new
// panel, owned by the given parent. The accessible factory is put in first, so it is in place
// before the hook can build a list.
void installDocHeadingOutline()
{
    installAccessibleFactoryOnce(outlineFactory);
    docEditorHooks().outline = [](DocDocEditor &editor, std::function<void(const QUuid &)> scrollTo,
                                  QWidget *parent) -> QWidget * {
        return new DocHeadingOutline(editor, std::move(scrollTo), parent);
    };
}
