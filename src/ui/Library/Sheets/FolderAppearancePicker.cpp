/*
 * Lets the user choose a folder's colour and emoji with a round swatch, a hue slider beside it and
 * a popover of glyphs that the swatch opens. The slider holds the hue and the picker the emoji;
 * the swatch reads both from the picker while painting, so a change to either must also repaint
 * it. Dragging or keying the slider emits hueEdited, which the picker passes on as hueChanged,
 * while setting the hue from code stays silent. Picks from the grid and the remove button go
 * through pick, which stores the emoji and closes the popover.
 */
#include "FolderAppearancePicker.h"

#include "Backend/NativeModels.h"
#include "DesignSystem/ButtonLabel.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/DropdownPanel.h"
#include "DesignSystem/Theme.h"
#include "SheetParts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kSwatch = 28;

// The round swatch: the folder's colour with its emoji on top.
class FolderSwatch : public KitButton {
public:
    // The picker is still being constructed here, so only its pointer is kept; hue and emoji are
    // asked for when painting.
    explicit FolderSwatch(FolderAppearancePicker *picker) : KitButton(picker), m_picker(picker)
    {
        setFixedSize(int(kSwatch), int(kSwatch));
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(SheetParts::text(L::folderEmoji));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel, so that the 1 px outline around the 27 px circle fills the 28 px
        // widget without being clipped.
        const QRectF circle(0.5, 0.5, kSwatch - 1, kSwatch - 1);
        p.setBrush(FolderAppearancePicker::folderColor(m_picker->hue()));
        p.setPen(QPen(DS::lineStrong().current(), 1));
        p.drawEllipse(circle);
        p.setFont(DS::font(16));
        p.setPen(DS::ink().current());
        p.drawText(QRectF(0, 1, kSwatch, kSwatch), Qt::AlignCenter,
                   FolderAppearancePicker::swatchGlyph(m_picker->emoji()));
        QPainterPath ring;
        ring.addEllipse(QRectF(rect()));
        paintFocusRing(p, ring);
    }

private:
    FolderAppearancePicker *m_picker;
};

// A borderless text button: 11 px in DS.secondary.
class PlainTextButton : public KitButton {
public:
    PlainTextButton(const QString &title, QWidget *parent) : KitButton(parent)
    {
        setText(buttonLabel(title));
        setAccessibleName(title);
        setFont(DS::font(11));
    }
    // Measures the same text that paintEvent draws, with 4 px to spare at each side and 2 px above
    // and below.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(shownText()) + 8, fm.height() + 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(DS::secondary().current());
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, shownText());
    }
};

// The colours of the band, evenly spaced. The first and last are the same red, as hue 0 and hue
// 360 are. They only paint the track: the colour a folder gets comes from folderColor.
const QList<QColor> &trackStops()
{
    static const QList<QColor> stops{
        QColor::fromRgbF(1.0, 0.231, 0.188), QColor::fromRgbF(1.0, 0.584, 0.0),   QColor::fromRgbF(1.0, 0.8, 0.0),
        QColor::fromRgbF(0.204, 0.78, 0.349), QColor::fromRgbF(0.353, 0.784, 0.98), QColor::fromRgbF(0.0, 0.478, 1.0),
        QColor::fromRgbF(0.345, 0.337, 0.839), QColor::fromRgbF(1.0, 0.176, 0.333), QColor::fromRgbF(1.0, 0.231, 0.188),
    };
    return stops;
}

} // namespace

// ---- Hue track ----

HueTrackSlider::HueTrackSlider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(SheetParts::text(L::folderColor));
}

QSize HueTrackSlider::sizeHint() const
{
    return QSize(240, height);
}

// Emits nothing, so a hue set from code does not come back as an edit; track and keyPressEvent
// emit hueEdited themselves. The value is kept as given, without clamping.
void HueTrackSlider::setHue(double hue)
{
    if (m_hue == hue)
        return;
    m_hue = hue;
    update();
}

// Turns a pointer position into whole degrees. The knob's centre travels over the width less one
// knob, so half a knob is taken off first: with 200 px of travel, an offset of 50 gives 50 * 360 /
// 200 = 90. Positions before the start give 0, those past the end 360, which is not wrapped to 0,
// so the knob stays at the right. The travel is at least 1, which avoids dividing by zero in a
// very narrow widget.
double HueTrackSlider::hueAt(qreal x, qreal width)
{
    const qreal usable = std::max<qreal>(1, std::max<qreal>(0, width - knobDiameter));
    const qreal offset = x - knobDiameter / 2;
    if (offset >= usable)
        return 360.0;
    // Scaled before dividing: (6.5 / 360) * 360 is a hair under 6.5 and would round down.
    return std::round(std::max<qreal>(offset, 0) * 360.0 / usable);
}

// The way back from hueAt, apart from its rounding: hue 90 over 200 px of travel puts the knob's
// left edge at 50. Without room to travel it stays at 0.
qreal HueTrackSlider::knobLeft(double hue, qreal width)
{
    return hue / 360.0 * std::max<qreal>(0, width - knobDiameter);
}

// The hue is stored before the signal, so a listener that reads the slider gets the new value. The
// signal goes out for each tracked position, even when the rounded hue is unchanged.
void HueTrackSlider::track(qreal x)
{
    const double hue = hueAt(x, width());
    setHue(hue);
    emit hueEdited(hue);
}

void HueTrackSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press anywhere on the widget brings the knob there; it need not hit the knob.
    m_dragging = true;
    track(event->position().x());
}

void HueTrackSlider::mouseMoveEvent(QMouseEvent *event)
{
    // The button is checked again on each move, so the flag alone cannot change the hue.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        track(event->position().x());
}

void HueTrackSlider::keyPressEvent(QKeyEvent *event)
{
    // The keys of a slider: a degree at a time, ten with Page Up and Down, the ends with Home and End.
    const std::optional<double> hue = keyedHue(m_hue, event->key());
    // Other keys, and these with a modifier, go to the base class, so that shortcuts and focus
    // movement still work.
    if (!hue || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    setHue(*hue);
    emit hueEdited(*hue);
    event->accept();
}

// Rounds first, so that steps land on whole degrees: from 12.4 the right arrow gives 13. The ends
// hold instead of wrapping: Page Up from 355 gives 360. No value means the key is not a slider
// key.
std::optional<double> HueTrackSlider::keyedHue(double hue, int key)
{
    const double whole = std::round(hue);
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        return std::max(0.0, whole - 1);
    case Qt::Key_Right:
    case Qt::Key_Up:
        return std::min(360.0, whole + 1);
    case Qt::Key_PageDown:
        return std::max(0.0, whole - 10);
    case Qt::Key_PageUp:
        return std::min(360.0, whole + 10);
    case Qt::Key_Home:
        return 0.0;
    case Qt::Key_End:
        return 360.0;
    default:
        return std::nullopt;
    }
}

void HueTrackSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal midY = height / 2.0;
    const QRectF band(0, midY - 6, w, 12);
    QLinearGradient gradient(band.topLeft(), band.topRight());
    const QList<QColor> &stops = trackStops();
    for (int i = 0; i < stops.size(); ++i)
        gradient.setColorAt(qreal(i) / (stops.size() - 1), stops.at(i));
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawRoundedRect(band, 6, 6);

    const QRectF knob(knobLeft(m_hue, w), midY - knobDiameter / 2, knobDiameter, knobDiameter);
    // A faint shadow, one pixel larger than the knob on each side and one pixel lower, drawn first
    // so that the knob covers its middle.
    p.setBrush(QColor(0, 0, 0, 20));
    p.drawEllipse(knob.translated(0, 1).adjusted(-1, -1, 1, 1));
    p.setBrush(FolderAppearancePicker::folderColor(m_hue));
    p.setPen(QPen(DS::inputBorder().current(), 3));
    // Half of the 3 px pen lies outside the path, so the inset of 1.5 keeps the ring within the
    // knob's diameter.
    p.drawEllipse(knob.adjusted(1.5, 1.5, -1.5, -1.5));
    if (hasFocus()) {
        QPainterPath ring;
        ring.addEllipse(knob);
        paintKitFocusRing(p, ring);
    }
}

// ---- Emoji grid ----

FolderEmojiGrid::FolderEmojiGrid(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The scroll area leaves its widget at the widget's own size, so the grid must set its full
    // height for there to be anything to scroll.
    setFixedSize(sizeHint());
}

void FolderEmojiGrid::setCurrent(int index)
{
    const int count = int(FolderAppearancePicker::emojiList().size());
    m_current = std::clamp(index, 0, count - 1);
    // The grid scrolls in its popover: the cell the keyboard is on stays in view.
    for (QWidget *up = parentWidget(); up; up = up->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
            // The grid is the scroll area's own widget, so cell coordinates can be passed on as
            // they are. Half a cell plus the spacing as margins brings the whole cell into view,
            // not just its centre.
            const QRect r = cellRect(m_current);
            scroll->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + gap, r.height() / 2 + margin);
            break;
        }
    update();
}

void FolderEmojiGrid::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The keyboard starts on the folder's emoji, or on the first glyph.
    const int selected = m_selected ? int(FolderAppearancePicker::emojiList().indexOf(*m_selected)) : -1;
    // No emoji, or one that is not in the list, gives -1 and starts at the first cell.
    setCurrent(selected >= 0 ? selected : 0);
}

void FolderEmojiGrid::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    // The focus ring is drawn only with focus, so the cell has to be painted again without it.
    update();
}

void FolderEmojiGrid::keyPressEvent(QKeyEvent *event)
{
    if (pressesLikeAClick(event)) {
        emit picked(FolderAppearancePicker::emojiList().at(m_current));
        event->accept();
        return;
    }
    const int count = int(FolderAppearancePicker::emojiList().size());
    // Stays -1 for keys not handled here, which then take the same way out as a step off the grid.
    int next = -1;
    // Arrow keys on the numeric keypad carry KeypadModifier and count as plain arrows.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Left: next = m_current - 1; break;
        case Qt::Key_Right: next = m_current + 1; break;
        case Qt::Key_Up: next = m_current - columns; break;
        case Qt::Key_Down: next = m_current + columns; break;
        case Qt::Key_Home: next = 0; break;
        case Qt::Key_End: next = count - 1; break;
        default: break;
        }
    }
    // Steps off either end are left to the base class and the current cell stays. Left and Right
    // run on across row ends, because the index is linear. Down from the last row, or onto a
    // missing cell of a shorter last row, goes beyond the count and is refused.
    if (next < 0 || next >= count) {
        QWidget::keyPressEvent(event);
        return;
    }
    setCurrent(next);
    event->accept();
}

// The row count is rounded up, so that a partly filled last row gets its height: 25 glyphs in 8
// columns would need (25 + 7) / 8 = 4 rows. Gaps are counted between cells only, margins on both
// sides.
QSize FolderEmojiGrid::sizeHint() const
{
    const int rows = int((FolderAppearancePicker::emojiList().size() + columns - 1) / columns);
    return QSize(2 * margin + columns * column + (columns - 1) * gap, 2 * margin + rows * cell + (rows - 1) * gap);
}

// Marks the folder's emoji without moving the keyboard's cell; focusInEvent brings the two
// together when the grid next gets the focus.
void FolderEmojiGrid::setSelected(const std::optional<QString> &emoji)
{
    m_selected = emoji;
    update();
}

// The one source of the grid's geometry: painting, hit testing and scrolling all use it, so a
// change here keeps them in step. The square cell is centred in its column.
QRect FolderEmojiGrid::cellRect(int index) const
{
    const int row = index / columns, col = index % columns;
    const int x = margin + col * (column + gap) + (column - cell) / 2;
    const int y = margin + row * (cell + gap);
    return QRect(x, y, cell, cell);
}

// Gaps and margins belong to no cell and give -1.
int FolderEmojiGrid::indexAt(const QPoint &point) const
{
    const int count = int(FolderAppearancePicker::emojiList().size());
    for (int i = 0; i < count; ++i)
        if (cellRect(i).contains(point))
            return i;
    return -1;
}

// The pick happens on release, so sliding off the cells before letting go picks nothing.
void FolderEmojiGrid::mouseReleaseEvent(QMouseEvent *event)
{
    const int index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0)
        emit picked(FolderAppearancePicker::emojiList().at(index));
}

void FolderEmojiGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(DS::font(16));
    const QStringList &list = FolderAppearancePicker::emojiList();
    for (int i = 0; i < list.size(); ++i) {
        const QRect r = cellRect(i);
        if (m_selected && *m_selected == list.at(i)) {
            p.setPen(Qt::NoPen);
            p.setBrush(DS::actionMuted().current());
            p.drawRoundedRect(r, 6, 6);
        }
        // The selected cell's fill turned the pen off, so it is set again before each glyph.
        p.setPen(DS::ink().current());
        p.drawText(r, Qt::AlignCenter, list.at(i));
        if (i == m_current && hasFocus()) {
            QPainterPath ring;
            ring.addRoundedRect(QRectF(r), 6, 6);
            paintKitFocusRing(p, ring);
        }
    }
}

// ---- Picker ----

FolderAppearancePicker::FolderAppearancePicker(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_swatch = new FolderSwatch(this);
    m_slider = new HueTrackSlider(this);
    row->addWidget(m_swatch, 0, Qt::AlignVCenter);
    row->addWidget(m_slider, 1);

    auto *content = new DropdownSurface;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 10);
    column->setSpacing(8);
    auto *scroll = new QScrollArea(content);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the bars are switched off; the wheel and ensureVisible still scroll the grid.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedSize(320, 200);
    scroll->setFocusPolicy(Qt::NoFocus); // the grid inside takes the keyboard
    scroll->viewport()->setAutoFillBackground(false);
    m_grid = new FolderEmojiGrid;
    scroll->setWidget(m_grid);
    // Must follow setWidget, which turns the background filling on for the widget it takes.
    m_grid->setAutoFillBackground(false); // the cells stand on the popover's face
    scroll->setAlignment(Qt::AlignHCenter);
    column->addWidget(scroll, 0, Qt::AlignHCenter);
    auto *none = new PlainTextButton(SheetParts::text(L::removeEmoji), content);
    column->addWidget(none, 0, Qt::AlignHCenter);

    DropdownPanel::Options options;
    options.width = 320;
    m_panel = new DropdownPanel(m_swatch, content, options, this);

    connect(m_swatch, &QAbstractButton::clicked, this, [this] { setEmojiOpen(!isEmojiOpen()); });
    connect(m_grid, &FolderEmojiGrid::picked, this, [this](const QString &glyph) { pick(glyph); });
    connect(none, &QAbstractButton::clicked, this, [this] { pick(std::nullopt); });
    // The slider already holds the new hue when this runs, so only the swatch needs repainting
    // before the change is passed on.
    connect(m_slider, &HueTrackSlider::hueEdited, this, [this](double hue) {
        m_swatch->update();
        emit hueChanged(hue);
    });
}

// An unchanged emoji returns early and emits nothing. Otherwise the grid and the swatch are
// updated before the signal, whoever made the change.
void FolderAppearancePicker::setEmoji(const std::optional<QString> &emoji)
{
    if (m_emoji == emoji)
        return;
    m_emoji = emoji;
    m_grid->setSelected(emoji);
    m_swatch->update();
    emit emojiChanged(emoji);
}

// Unlike setEmoji this tells nobody: hueChanged is emitted for the user's own edits alone.
void FolderAppearancePicker::setHue(double hue)
{
    m_slider->setHue(hue);
    m_swatch->update();
}

bool FolderAppearancePicker::isEmojiOpen() const
{
    return m_panel->isPresented();
}

void FolderAppearancePicker::setEmojiOpen(bool open)
{
    m_panel->setPresented(open);
}

// Closes the popover even when the emoji picked is the one already set. No value removes the
// emoji.
void FolderAppearancePicker::pick(const std::optional<QString> &emoji)
{
    setEmoji(emoji);
    setEmojiOpen(false);
}

// Saturation and value are fixed, so folder colours differ in hue alone. Degrees are scaled to the
// 0 to 1 that fromHsvF expects, 180 becoming 0.5, and clamped, because a value outside that range
// gives an invalid colour. 0 and 360 are the same red.
QColor FolderAppearancePicker::folderColor(double hue)
{
    return QColor::fromHsvF(float(std::clamp(hue / 360.0, 0.0, 1.0)), 0.7283236994219652f, 0.865f, 1.0f);
}

// Relies on canRenderFolderEmoji refusing a missing value, since the optional is read right after
// it. The fallback glyph is for display; the stored emoji is not touched.
QString FolderAppearancePicker::swatchGlyph(const std::optional<QString> &emoji)
{
    return canRenderFolderEmoji(emoji) ? *emoji : QString::fromUtf8("\U0001F642");
}

const QStringList &FolderAppearancePicker::emojiList()
{
    static const QStringList list = QString::fromUtf8(
        "😀 😃 😄 😁 😆 😅 😂 🤣 😊 😇 🙂 🙃 😉 😌 😍 🥰 😘 😋 😎 🤓 🥳 🤩 🤗 🤔 "
        "🫡 🤭 😴 😭 😡 🤯 👍 👎 👏 🙌 👐 🤝 🙏 💪 ✌\uFE0F 🤞 👌 🤟 🤘 👋 🫶 💅 👀 🧠 "
        "👑 💯 🔥 ❤\uFE0F 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💔 ❣\uFE0F 💕 💖 💗 💓 ✨ ⭐ 🌟 💫 🎉 🎊 "
        "🎈 🎁 🎯 🚀 💡 📚 🎨 🎵 🎧 🎤 📷 🎬 💻 📱 ⌚ 🧭 🗂\uFE0F ✅ ☕ 🍵 🍕 🍔 🍎 🍓 "
        "🥑 🧁 ⚽ 🏀 🌱 🌿 🌸 🌻 🌈 ☀\uFE0F 🌙 ☁\uFE0F ❄\uFE0F 🌊 🐥 🐶 🐱 🐼 🦊 🦁 🐸 🦋 🐝 🐳")
                                        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return list;
}
