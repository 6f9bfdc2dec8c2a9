/*
 * Builds the graph's filter panel and the card that describes the selected node or edge, with the
 * chip layout, chips and plate buttons they are made of. In the panel a control's handler copies
 * the current filters, changes the copy and hands it to edit, which writes it back to the controls
 * through setFilters and then emits filtersEdited if it differs from before. The card is filled
 * from outside by showNode, showEdge and clear, and reports only a press of its open button.
 * Plates, chips and icons' backgrounds resolve their colours while painting, so a change of
 * appearance needs just a repaint there, while labels keep a palette that is set again.
 */
#include "Graph/GraphPanels.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/Cards.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/FocusRings.h"
#include "DesignSystem/KindVisuals.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/Theme.h"
#include "Texts/AppCopy.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace {

bool isDark() { return Theme::shared().isDark(); }

QLabel *textLabel(const QString &text, qreal px, QFont::Weight weight, const ThemedColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText); // titles are user data
    l->setFont(DS::font(px, weight));
    // Both colours are resolved now and held by value, because the lambda runs again long after
    // the ThemedColor reference passed in may have gone.
    auto apply = [l, light = color.resolve(false), dark = color.resolve(true)] {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, isDark() ? dark : light);
        l->setPalette(p);
    };
    // The signal below comes only with a later change, so the first colour has to be set by hand.
    apply();
    // The label follows the appearance on its own; the panels are built once per screen.
    QObject::connect(&Theme::shared(), &Theme::changed, l, apply);
    return l;
}

// The path is inset by half a pixel so that the 1-wide pen centred on it fills whole edge pixels:
// on a plate 100 wide it runs from 0.5 to 99.5, and the stroke covers 0 to 1 and 99 to 100. An
// invalid border colour means no stroke. Antialiasing stays on afterwards, and the callers' later
// rounded fills rely on it.
void paintPlate(QPainter &p, const QRectF &r, qreal radius, const QColor &fill, const QColor &border)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(path, fill);
    if (border.isValid()) p.strokePath(path, QPen(border, 1));
}

// A borderless plate button with a centred title.
class PlateButton : public QAbstractButton {
public:
    PlateButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        // paintEvent asks underMouse, so the button must be repainted when the pointer enters or
        // leaves; this attribute makes Qt do that.
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override
    {
        // Measured in the font paintEvent draws with, plus 12 on either side; a title 40.2 wide
        // gives 41 + 24 = 65. Change both fonts together.
        return {int(std::ceil(QFontMetricsF(DS::font(12, QFont::DemiBold)).horizontalAdvance(text()))) + 24, 32};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool hover = underMouse();
        paintPlate(p, rect(), 8, hover ? DS::hover().resolve(isDark()) : QColor(Qt::transparent),
                   DS::line().resolve(isDark()));
        p.setFont(DS::font(12, QFont::DemiBold));
        p.setPen((hover ? DS::ink() : DS::secondary()).resolve(isDark()));
        p.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 8, 8);
            paintKitFocusRing(p, shape);
        }
    }
};

} // namespace

// The enum's number is the index, so the keys must stand in the enum's order, and a new kind needs
// its key here: the array's operator[] does not check the range.
QString graphKindLabel(GraphEdgeKind kind, NativeAppLanguage language)
{
    static const std::array<L, 5> keys{L::graphEdgeMention, L::graphEdgeManual, L::graphEdgeFeatured,
                                       L::graphEdgeSemantic, L::graphEdgeAiTyped};
    return WorkspaceCopy::t(keys[size_t(kind)], language);
}

// Indexed by the enum's number as above; the word table in showNode follows the same order and has
// to change with this one.
QString graphKindLabel(GraphNodeKind kind, NativeAppLanguage language)
{
    static const std::array<L, 7> keys{L::addDoc,      L::addLink,    L::addSticker, L::addImage,
                                       L::addDocument, L::typeCanvas, L::typeTable};
    return WorkspaceCopy::t(keys[size_t(kind)], language);
}

// ChipFlowLayout

ChipFlowLayout::ChipFlowLayout(qreal spacing, QWidget *parent) : QLayout(parent), m_spacing(spacing)
{
    // The size and placement code below does not read the margins, so they are kept at zero.
    setContentsMargins(0, 0, 0, 0);
}

// A layout owns its items but not the widgets in them, which belong to their parent widget. takeAt
// returns null once the list is empty, which ends the loop.
ChipFlowLayout::~ChipFlowLayout()
{
    while (QLayoutItem *item = takeAt(0)) delete item;
}

// Fills each line greedily, in order. With width 100 and spacing 6, chips of 40, 50 and 30 break
// after the second: 40 + 6 + 50 = 96 fits, 96 + 6 + 30 = 132 does not. An exact fit stays on the
// line, and a chip wider than the whole width gets a line to itself, since an empty line is never
// broken.
std::vector<ChipFlowLayout::Line> ChipFlowLayout::breakLines(const std::vector<QSizeF> &sizes, qreal width,
                                                             qreal spacing)
{
    std::vector<Line> lines;
    // Without this the push after the loop would hand back one empty line for no chips.
    if (sizes.empty()) return lines;
    Line line;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QSizeF s = sizes[i];
        if (!line.indices.empty() && line.width + spacing + s.width() > width) {
            lines.push_back(std::move(line));
            // A moved-from line has no promised contents, so it is reset before the next chip is
            // tested against it.
            line = {};
        }
        line.width = line.indices.empty() ? s.width() : line.width + spacing + s.width();
        line.height = std::max(line.height, s.height());
        line.indices.push_back(int(i));
    }
    lines.push_back(std::move(line));
    return lines;
}

void ChipFlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }
// An index out of range gives null, which is how QLayout's callers find the end.
QLayoutItem *ChipFlowLayout::itemAt(int i) const { return m_items.value(i); }
// QList's own takeAt requires a valid index, whereas a layout's must answer null for a bad one.
QLayoutItem *ChipFlowLayout::takeAt(int i) { return i >= 0 && i < m_items.size() ? m_items.takeAt(i) : nullptr; }

std::vector<QSizeF> ChipFlowLayout::sizes() const
{
    std::vector<QSizeF> out;
    for (QLayoutItem *item : m_items) out.emplace_back(item->sizeHint());
    return out;
}

// At infinite width nothing wraps, so the preferred size is a single line. The width is rounded up
// before the height is asked for, so that a lost fraction cannot push the last chip onto a second
// line.
QSize ChipFlowLayout::sizeHint() const
{
    qreal w = 0;
    for (const Line &l : breakLines(sizes(), std::numeric_limits<qreal>::infinity(), m_spacing)) w = std::max(w, l.width);
    return {int(std::ceil(w)), heightForWidth(int(std::ceil(w)))};
}

// The narrowest useful width is that of the widest chip, and the height is what wrapping at that
// width takes. Chips of 50, 30 and 30 with spacing 6 give width 50 and three lines, as 30 + 6 + 30
// is already 66.
QSize ChipFlowLayout::minimumSize() const
{
    qreal w = 0;
    for (const QSizeF &s : sizes()) w = std::max(w, s.width());
    return {int(std::ceil(w)), heightForWidth(int(std::ceil(w)))};
}

int ChipFlowLayout::heightForWidth(int width) const
{
    const auto lines = breakLines(sizes(), width, m_spacing);
    qreal h = lines.empty() ? 0 : m_spacing * qreal(lines.size() - 1);
    for (const Line &l : lines) h += l.height;
    return int(std::ceil(h));
}

// Breaks lines with the same sizes and function as heightForWidth, so the chips end where the
// reported height says. Chips are aligned to the top of their line, and positions add up as
// fractions, cut to whole pixels only on placing.
void ChipFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const auto all = sizes();
    qreal y = rect.y();
    for (const Line &line : breakLines(all, rect.width(), m_spacing)) {
        qreal x = rect.x();
        for (int i : line.indices) {
            const QSizeF s = all[size_t(i)];
            m_items[i]->setGeometry(QRect(QPoint(int(x), int(y)), s.toSize()));
            x += s.width() + m_spacing;
        }
        y += line.height + m_spacing;
    }
}

// GraphFilterChip

GraphFilterChip::GraphFilterChip(const QString &title, QWidget *parent) : QAbstractButton(parent)
{
    setText(title);
    // A click therefore toggles the chip by itself before clicked is emitted; the panel's edit
    // then sets the state from the filters.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
}

QSize GraphFilterChip::sizeHint() const
{
    const QFontMetricsF fm(DS::font(12));
    return {int(std::ceil(fm.horizontalAdvance(text()))) + 20, int(std::ceil(fm.height())) + 8};
}

void GraphFilterChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const bool dark = isDark();
    const bool on = isChecked();
    // Being on is tested before hovering, so the pointer changes nothing on a chip that is on.
    const QColor fill = on ? DS::action().resolve(dark) : m_hovering ? DS::hover().resolve(dark) : DS::surface().resolve(dark);
    const QColor border = on ? QColor(Qt::transparent) : (m_hovering ? DS::lineStrong() : DS::line()).resolve(dark);
    paintPlate(p, rect(), height() / 2.0, fill, border);
    p.setFont(DS::font(12));
    p.setPen((on ? DS::onAction() : DS::ink()).resolve(dark));
    p.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // An "on" chip is filled with the ring's own colour; its ring is drawn in the title's.
        if (on)
            paintKitFocusRing(p, shape, DS::onAction().resolve(dark));
        else
            paintKitFocusRing(p, shape);
    }
}

void GraphFilterChip::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    update();
}

void GraphFilterChip::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

// GraphFiltersPanel

GraphFiltersPanel::GraphFiltersPanel(const GraphFilterState &filters, NativeAppLanguage language, QWidget *parent)
    : QWidget(parent), m_filters(filters)
{
    // Less the 16 margins on each side, this leaves 200 for the chips to wrap in.
    setFixedWidth(232);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(16);

    // Builds one titled group of chips and serves both enums, which is why the label and flip
    // functions are passed in. It captures by reference, which is fine only because it runs inside
    // this constructor; the click handler outlives it and so holds kind and flip by value.
    auto group = [&](L title, auto &chips, const auto &kinds, auto label, auto flip) {
        auto *box = new QVBoxLayout;
        box->setSpacing(6);
        QLabel *heading = textLabel(WorkspaceCopy::t(title, language), 11, QFont::DemiBold, DS::tertiary(), this);
        QFont f = heading->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
        heading->setFont(f);
        box->addWidget(heading);
        auto *flow = new ChipFlowLayout(6);
        for (auto kind : kinds) {
            auto *chip = new GraphFilterChip(label(kind, language), this);
            // Stored under the kind's number, where setFilters looks it up.
            chips[size_t(kind)] = chip;
            connect(chip, &QAbstractButton::clicked, this, [this, kind, flip] {
                // Starts from the panel's filters, not from the chip's checked state, which the
                // click has already toggled.
                GraphFilterState next = m_filters;
                flip(next, kind);
                edit(next);
            });
            flow->addWidget(chip);
        }
        box->addLayout(flow);
        column->addLayout(box);
    };
    group(L::graphEdges, m_edgeChips, allGraphEdgeKinds, qOverload<GraphEdgeKind, NativeAppLanguage>(&graphKindLabel),
          [](GraphFilterState &f, GraphEdgeKind k) { f.edgeKinds[size_t(k)] = !f.edgeKinds[size_t(k)]; });
    group(L::graphNodes, m_nodeChips, allGraphNodeKinds, qOverload<GraphNodeKind, NativeAppLanguage>(&graphKindLabel),
          [](GraphFilterState &f, GraphNodeKind k) { f.nodeKinds[size_t(k)] = !f.nodeKinds[size_t(k)]; });

    auto *orphanFlow = new ChipFlowLayout(6);
    m_orphans = new GraphFilterChip(WorkspaceCopy::t(L::graphOrphans, language), this);
    connect(m_orphans, &QAbstractButton::clicked, this, [this] {
        GraphFilterState next = m_filters;
        next.showOrphans = !next.showOrphans;
        edit(next);
    });
    orphanFlow->addWidget(m_orphans);
    column->addLayout(orphanFlow);

    auto *strength = new QVBoxLayout;
    strength->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->addWidget(textLabel(WorkspaceCopy::t(L::graphWeight, language), 12, QFont::Normal, DS::secondary(), this));
    row->addStretch(1);
    m_value = textLabel({}, 11, QFont::Normal, DS::secondary(), this);
    row->addWidget(m_value);
    strength->addLayout(row);
    // Thousandths give a continuous feel; the threshold never goes below the default.
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setAccessibleName(WorkspaceCopy::t(L::graphWeight, language));
    // Strengths 0.35 to 1.00. The range is set before the handler is connected, because it lifts
    // the slider from 0 to 350 and that would otherwise count as an edit.
    m_slider->setRange(350, 1000);
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        GraphFilterState next = m_filters;
        next.minStrength = v / 1000.0;
        edit(next);
    });
    strength->addWidget(m_slider);
    column->addLayout(strength);

    m_preset = new PlateButton(WorkspaceCopy::t(L::graphStrongOnly, language), this);
    m_preset->setMinimumHeight(30);
    // Replaces the whole filter state, not just the strength; pressed again with nothing changed,
    // it emits nothing.
    connect(m_preset, &QAbstractButton::clicked, this, [this] { edit(GraphFilterState::strongOnlyPreset()); });
    column->addWidget(m_preset);

    // Has to follow the making of the chips, the slider and the value label, as it writes to them
    // all.
    setFilters(filters);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// The slider moves in thousandths but two decimals are shown, so 0.683 reads 0.68.
QString GraphFiltersPanel::strengthText() const { return QString::asprintf("%.2f", m_filters.minStrength); }

// Never emits filtersEdited, so the receiver of that signal may call it back without a loop:
// setChecked does not emit clicked, which the chips' handlers listen to, and the slider is
// silenced.
void GraphFiltersPanel::setFilters(const GraphFilterState &filters)
{
    m_filters = filters;
    for (auto k : allGraphEdgeKinds) m_edgeChips[size_t(k)]->setChecked(filters.showsEdge(k));
    for (auto k : allGraphNodeKinds) m_nodeChips[size_t(k)]->setChecked(filters.showsNode(k));
    m_orphans->setChecked(filters.showOrphans);
    // Otherwise valueChanged would lead back into edit with the slider's clamped value: a strength
    // of 0.2 would sit at 350 and be written back as 0.35.
    const QSignalBlocker block(m_slider);
    // Rounded, since a product that falls just under a whole number would be cut to the thousandth
    // below.
    m_slider->setValue(int(std::lround(filters.minStrength * 1000)));
    m_value->setText(strengthText());
}

void GraphFiltersPanel::edit(const GraphFilterState &next)
{
    // The chips' own toggling is undone here: the screen's filters are the truth.
    const bool changed = !(next == m_filters);
    // Overwrites m_filters, so the comparison has to come before it. It runs even when nothing
    // changed, and before the signal, so the receiver finds the controls already up to date.
    setFilters(next);
    if (changed) emit filtersEdited(next);
}

bool GraphFiltersPanel::event(QEvent *e)
{
    // The key is the panel's before any window shortcut bound to it.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier) {
            // Accepting the override makes Qt send the key on as an ordinary press, which reaches
            // keyPressEvent, instead of firing a shortcut. Escape with a modifier is left alone.
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void GraphFiltersPanel::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // The panel only asks to be closed; hiding it is left to the receiver.
        emit closeRequested();
        return;
    }
    QWidget::keyPressEvent(e);
}

void GraphFiltersPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor fill = DS::surface().resolve(isDark());
    fill.setAlphaF(0.88f);
    paintPlate(p, rect(), 12, fill, DS::lineStrong().resolve(isDark()));
    // The strength ramp under the slider.
    const QRect s = m_slider->geometry();
    // The ramp runs along x only, so the y values do not matter; both ends share one ink and
    // differ in alpha.
    QLinearGradient g(s.left(), 0, s.right(), 0);
    QColor a = DS::ink().resolve(isDark()), b = a;
    a.setAlphaF(0.22f);
    b.setAlphaF(0.85f);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    QPainterPath capsule;
    // QRect's bottom is the last row inside, so a slider at 100 with height 22 ends at 121 and the
    // ramp covers 125 to 128. It lies in the column's 16 spacing above the preset button and has
    // no place in the layout, so a smaller spacing could run it into the button.
    capsule.addRoundedRect(QRectF(s.left(), s.bottom() + 4, s.width(), 3), 1.5, 1.5);
    p.fillPath(capsule, g);
}

// GraphInspectorCard

GraphInspectorCard::GraphInspectorCard(NativeAppLanguage language, QWidget *parent)
    : QWidget(parent), m_language(language)
{
    setMaximumWidth(480);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    // Reserves the square and holds the icon; its background and the site icon are painted by the
    // card's own paintEvent.
    m_plate = new QWidget(this);
    m_plate->setFixedSize(48, 48);
    m_plateIcon = new AppIconView(AppIcon::Globe, 24, m_plate);
    // Centred by hand, as the plate has no layout: (48 - 24) / 2 = 12.
    m_plateIcon->setGeometry(12, 12, 24, 24);
    row->addWidget(m_plate);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = textLabel({}, 14, QFont::DemiBold, DS::ink(), this);
    // The text's own width is ignored, so a long title cannot widen the card.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_metadata = textLabel({}, 12, QFont::Normal, DS::secondary(), this);
    m_metadata->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_title);
    texts->addWidget(m_metadata);
    row->addLayout(texts, 1);
    m_open = new PlateButton(WorkspaceCopy::t(L::open, language), this);
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        // Empty while an edge is shown and after clear.
        if (m_item) emit openRequested(*m_item);
    });
    row->addWidget(m_open);
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
    hide();
}

void GraphInspectorCard::showNode(const GraphNode &node)
{
    m_item = node.item;
    m_title->setText(node.title);
    // The label is fixed to plain text but a tooltip detects HTML by itself, so tags in a title
    // are escaped to keep them from acting as formatting.
    m_title->setToolTip(node.title.toHtmlEscaped());
    m_metadata->setText(graphKindLabel(node.kind, m_language) + QStringLiteral(" · ")
                        + WorkspaceCopy::t(L::graphConnectionsCount, m_language)
                              .replace(QStringLiteral("{n}"), QString::number(node.degree)));
    ThemedColor tint = DS::secondary();
    AppIcon icon = AppIcon::Globe;
    if (node.kind != GraphNodeKind::Link) {
        // In the enum's order. Links never reach this branch; their word only keeps the later ones
        // at the right index.
        static const std::array<const char *, 7> words{"doc", "link", "sticker", "image", "document", "canvas", "table"};
        const auto style = LibraryTypeVisual::kind(QString::fromLatin1(words[size_t(node.kind)]));
        icon = style.icon;
        if (style.tint) tint = *style.tint;
        m_plateIcon->setIconSize(24);
        m_plateIcon->setGeometry(12, 12, 24, 24);
    } else {
        // The globe until the site icon arrives, and for good when it cannot be had.
        tint = DS::tertiary();
        m_plateIcon->setIconSize(14);
        m_plateIcon->setGeometry(17, 17, 14, 14);
    }
    const std::optional<QUrl> address = node.kind == GraphNodeKind::Link
        ? BookmarkSourceLine::iconAddress(node.item.url, std::nullopt)
        : std::nullopt;
    // Selecting the same address again keeps the icon already loaded and starts no new load. A
    // different one, or none for other kinds of node, drops the old image at once.
    if (address != m_iconAddress) {
        m_iconAddress = address;
        m_siteIcon = {};
        if (address) {
            if (RemoteImageSource *source = RemoteImageSource::siteIcons()) {
                // The answer may come after the card is destroyed, so the callback holds a guarded
                // pointer and the address it was asked for.
                QPointer<GraphInspectorCard> self(this);
                source->load(*address, 48, this, [self, wanted = *address](const QImage &image) {
                    // A later selection may have moved on to another site.
                    if (!self || self->m_iconAddress != wanted || image.isNull()) return;
                    self->m_siteIcon = image;
                    // The card paints the image beneath its children, so the globe has to go for
                    // it to be seen alone.
                    self->m_plateIcon->hide();
                    self->update();
                });
            }
        }
    }
    m_plateIcon->setIcon(icon);
    m_plateIcon->setColor(tint);
    // Decided after the load was started, so an image kept from before, or delivered at once,
    // keeps the globe hidden.
    m_plateIcon->setVisible(m_siteIcon.isNull());
    m_plateTint = tint;
    m_plateMuted = node.kind == GraphNodeKind::Link;
    m_plate->setAutoFillBackground(false);
    // showEdge hides these three, so they are brought back here.
    m_plate->show();
    m_metadata->show();
    m_open->show();
    m_plate->update();
    show();
    adjustSize();
}

void GraphInspectorCard::showEdge(const GraphEdge &edge)
{
    m_item.reset();
    // With no address set, an icon still on its way fails the callback's comparison and is
    // dropped.
    m_iconAddress.reset();
    m_siteIcon = {};
    m_title->setText(graphKindLabel(edge.kind, m_language));
    m_title->setToolTip({});
    m_metadata->clear();
    m_plate->hide();
    m_metadata->hide();
    m_open->hide();
    show();
    adjustSize();
}

void GraphInspectorCard::clear()
{
    m_item.reset();
    m_iconAddress.reset();
    m_siteIcon = {};
    m_title->clear();
    m_metadata->clear();
    hide();
}

QString GraphInspectorCard::title() const { return m_title->text(); }
QString GraphInspectorCard::metadata() const { return m_metadata->text(); }

void GraphInspectorCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintPlate(p, rect(), 16, DS::surface().resolve(isDark()), DS::line().resolve(isDark()));
    // Hidden for an edge, which has no plate to paint.
    if (m_plate->isVisible()) {
        QColor c = m_plateTint.resolve(isDark());
        c.setAlphaF(0.12f);
        // Links get the solid muted surface in place of the 12 per cent tint.
        if (m_plateMuted) c = DS::surfaceMuted().resolve(isDark());
        QPainterPath path;
        path.addRoundedRect(QRectF(m_plate->geometry()), 8, 8);
        p.fillPath(path, c);
        if (!m_siteIcon.isNull()) {
            // Fitted into 24 × 24 points, keeping its shape, corners rounded by 4.
            const QSizeF fitted = QSizeF(m_siteIcon.size()).scaled(24, 24, Qt::KeepAspectRatio);
            QRectF target(QPointF(), fitted);
            target.moveCenter(QRectF(m_plate->geometry()).center());
            QPainterPath clip;
            clip.addRoundedRect(target, 4, 4);
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setClipPath(clip);
            p.drawImage(target, m_siteIcon);
            p.restore();
        }
    }
}
