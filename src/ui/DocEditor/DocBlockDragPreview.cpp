/*
 * Draws a small card near the pointer for the block being dragged. Each drag or document change
 * runs refresh, which copies the block into m_block, sizes the widget with sizeFor and moves it;
 * paintEvent then draws from that copy alone. Measuring and painting both go through previewText,
 * previewFont and cardLines with the same width, so the card's height fits the lines drawn in it.
 * installDocDragPreview hooks the card into the editor and registers the accessibility factory.
 */
#include "DocBlockDragPreview.h"
#include "DesignSystem/PaintedPartAccessible.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Theme.h"
#include "DocDocEditor.h"
#include "DocEditorHooks.h"
#include "Documents/DocInlineCodec.h"
#include "Texts/AppCopy.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

using BlockType = DocBlockModel::BlockType;

namespace {

constexpr qreal kPadX = 12;
constexpr qreal kPadY = 8;
constexpr qreal kRadius = 8;
constexpr qreal kIconSize = 16;
constexpr qreal kIconSpacing = 8;
// The card's shadow also reaches a little past its leading and top edges.
constexpr qreal kLeadRoom = 8;
constexpr qreal kTopRoom = 8;
// Where the card sits beside the pointer.
constexpr qreal kPointerOffset = 64;

QFont imageLineFont()
{
    return DS::font(13);
}

// Height inside the padding, for the same lines paintEvent draws. Text wraps at 264 - 2 * 12 = 240
// px, which equals the content width there; changing one side alone would make lines spill out of
// the card or leave a gap.
qreal contentHeight(const DocBlockModel &block)
{
    // An image block is a single row, as tall as the taller of its icon and its text line.
    if (block.type == BlockType::image)
        return std::max(kIconSize, QFontMetricsF(imageLineFont()).height());
    const QFont font = DocDragPreview::previewFont(block);
    const int lines = int(DocDragPreview::cardLines(DocDragPreview::previewText(block, NativeLocalization::currentLanguage()),
                                                    font, DocDragPreview::cardWidth - 2 * kPadX)
                              .size());
    // The floor of one line keeps the card from shrinking to its padding if no line comes back.
    return std::max(1, lines) * QFontMetricsF(font).lineSpacing();
}

// A transient picture of a block already in the document: screen readers skip it.
class SilentAccessible : public QAccessibleWidget {
public:
    explicit SilentAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::NoRole) {}
    QAccessible::State state() const override
    {
        // The widget is visible on screen, so the base state has to be overridden to report it as
        // invisible.
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

// Qt asks with class names as strings, so the literal must match the class name exactly. Returning
// null leaves every other object to the remaining factories.
QAccessibleInterface *silentFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("DocDragPreview") && object && object->isWidgetType())
        return new SilentAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

// The card starts hidden and appears only from refresh. It listens to blocksChanged as well as the
// drag, because the dragged block can change or vanish meanwhile. A theme change needs only a
// repaint, since colours are read while painting.
DocDragPreview::DocDragPreview(DocDocEditor &editor, QWidget *overlayParent) : QWidget(overlayParent), m_editor(editor)
{
    setObjectName(u"docDragPreview"_qs);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(&editor, &DocDocEditor::blockDragChanged, this, &DocDragPreview::refresh);
    connect(&editor, &DocDocEditor::blocksChanged, this, &DocDragPreview::refresh);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// The placeholder is returned before any mark is added, so an empty checklist item shows no box. A
// checked item reading Milk becomes ☑ Milk.
QString DocDragPreview::previewText(const DocBlockModel &block, NativeAppLanguage language)
{
    const QString text = DocDocModel::runsPlainText(block.inline_);
    if (text.isEmpty()) {
        return WorkspaceCopy::t(L::docEmptyBlock, language);
    }
    switch (block.type) {
    case BlockType::checkListItem: return (block.checked ? u"☑ "_qs : u"☐ "_qs) + text;
    case BlockType::bulletListItem: return u"• "_qs + text;
    default: return text;
    }
}

QFont DocDragPreview::previewFont(const DocBlockModel &block)
{
    switch (block.type) {
    case BlockType::heading:
        if (block.level == 1) return DS::font(22, GeneratedFontWeights::semibold);
        if (block.level == 2) return DS::font(17, GeneratedFontWeights::semibold);
        // Every level other than 1 and 2 shares this size.
        return DS::font(15, GeneratedFontWeights::semibold);
    case BlockType::codeBlock: {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(13);
        return mono;
    }
    default: return DS::font(14);
    }
}

QString DocDragPreview::imageLine(const DocBlockModel &block, NativeAppLanguage language)
{
    if (!block.caption.isEmpty()) return block.caption;
    return WorkspaceCopy::t(L::addImage, language);
}

// Lays out up to two lines, then asks for a third only to learn whether text is left over.
QStringList DocDragPreview::cardLines(const QString &text, const QFont &font, qreal width)
{
    // Line breaks of the block's own text count as spaces on a two-line card.
    QString flat = text;
    flat.replace(u'\n', u' ');
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    int lastStart = 0;
    layout.beginLayout();
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Setting the width is what breaks the line, so it must come before the start and length
        // are read.
        line.setLineWidth(width);
        lastStart = line.textStart();
        lines.append(flat.mid(line.textStart(), line.textLength()));
    }
    // This has to run before endLayout, because lines can be created only while the layout is
    // open.
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    // The second line ends in an ellipsis when the text goes on.
    if (more && !lines.isEmpty())
        lines.last() = QFontMetricsF(font).elidedText(flat.mid(lastStart), Qt::ElideRight, width);
    // A wrapped line keeps the space it broke at; that is trimmed here.
    for (QString &line : lines) {
        while (line.endsWith(u' ')) line.chop(1);
    }
    return lines;
}

// The width is 8 + 264 + 24 = 296. The height adds 8 above, the padded content and 10 below, so 16
// px of content gives 8 + 32 + 10 = 50.
QSize DocDragPreview::sizeFor(const DocBlockModel &block) const
{
    const qreal card = contentHeight(block) + 2 * kPadY;
    return QSize(int(std::ceil(kLeadRoom + cardWidth + trailingRoom)), int(std::ceil(kTopRoom + card + bottomRoom)));
}

void DocDragPreview::refresh()
{
    const auto &drag = m_editor.blockDrag();
    const DocBlockModel *block = drag ? m_editor.block(drag->id) : nullptr;
    // A block deleted during its drag shows no card.
    if (!block) {
        m_block.reset();
        hide();
        return;
    }
    // Painting uses this copy, so it does not depend on the editor's block staying where it is.
    m_block = *block;
    const QSize size = sizeFor(*block);
    // The card with its shadow room is centred beside the pointer.
    const qreal spanW = cardWidth + trailingRoom;
    const qreal spanH = size.height() - kTopRoom;
    const QPointF centre(drag->location.x() + kPointerOffset, drag->location.y());
    // The drag location goes into setGeometry unconverted, so it must be in the parent's
    // coordinates. With the pointer at x = 500 the centre is 564, and the widget's left edge is
    // 564 - 144 - 8 = 412.
    const QPointF topLeft(centre.x() - spanW / 2 - kLeadRoom, centre.y() - spanH / 2 - kTopRoom);
    setGeometry(QRect(topLeft.toPoint(), size));
    show();
    // Raised on each refresh, so siblings stacked above it since then do not cover it.
    raise();
    update();
}

void DocDragPreview::paintEvent(QPaintEvent *)
{
    if (!m_block) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Takes off the room sizeFor added, which leaves the card itself. Any rounding up of the
    // height ends up inside the card.
    const QRectF card(kLeadRoom, kTopRoom, cardWidth, height() - kTopRoom - bottomRoom);
    ShadowPainter::paint(p, card, kRadius, ShadowToken{QColor::fromRgbF(0, 0, 0, 0.18f), 8, 2});
    QPainterPath shape;
    shape.addRoundedRect(card, kRadius, kRadius);
    p.fillPath(shape, DS::surface().current());
    p.setPen(QPen(DS::line().current(), 1));
    p.drawPath(shape);

    const QRectF content = card.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    p.setPen(DS::ink().current());
    if (m_block->type == BlockType::image) {
        IconRenderer::paint(p, QRectF(content.left(), content.center().y() - kIconSize / 2, kIconSize, kIconSize),
                            AppIcon::Image, kIconSize, DS::tertiary().current());
        const QFont font = imageLineFont();
        // The icon and its gap take 24 of the 240 px, leaving 216 for the line, which is elided to
        // that.
        const QRectF textRect = content.adjusted(kIconSize + kIconSpacing, 0, 0, 0);
        p.setFont(font);
        p.setPen(DS::ink().current());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(imageLine(*m_block, language), Qt::ElideRight, textRect.width()));
        return;
    }
    const QFont font = previewFont(*m_block);
    const qreal lineHeight = QFontMetricsF(font).lineSpacing();
    p.setFont(font);
    qreal y = content.top();
    // The lines are already cut to this width, so each is drawn without wrapping, one line spacing
    // below the last.
    for (const QString &line : cardLines(previewText(*m_block, language), font, content.width())) {
        p.drawText(QRectF(content.left(), y, content.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

void installDocDragPreview()
{
    installAccessibleFactoryOnce(silentFactory);
    docEditorHooks().dragPreview = [](DocDocEditor &editor, QWidget *parent) -> QWidget * {
        // The card is a child of the given parent, which deletes it.
        return new DocDragPreview(editor, parent);
    };
}
