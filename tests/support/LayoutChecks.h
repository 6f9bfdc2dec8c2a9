#pragma once

// What a user sees go wrong in a laid-out window, read off the widgets on screen:
// a text cut (elided without its full text in a tooltip, or drawn past the edge of
// its widget), two texts drawn over each other, a control outside its window or
// under another one (a click at its centre reaches something else), a popup whose
// rows are squeezed below their size, and a menu that scrolls while the window has
// room for all of it.
//
// Texts are found where they are painted: each widget on screen is rendered on its
// own into a device that keeps every text run drawn (its characters and its box),
// so painted faces (kit buttons, settings rows, menu lists, chips) count like labels.
// The including test links Qt6::Widgets and Qt6::Gui.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTextEdit>
#include <QTextItem>
#include <QWidget>

#include <functional>

namespace layoutchecks {

// One text run as painted: its characters and its box in the painting widget's coordinates.
struct TextRun {
    QString text;
    QRectF box;
};

// A paint engine that keeps the text runs drawn through it and nothing else.
class TextRecorder final : public QPaintEngine {
public:
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform)
            m_transform = state.transform();
    }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath &) override {}
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        const QString text = item.text();
        if (text.trimmed().isEmpty())
            return;
        // Across the advance, and down the ink: a script's fallback face may have a taller
        // line box than its glyphs use, and a line box reaching past an edge cuts nothing.
        const QRectF ink = QFontMetricsF(item.font()).tightBoundingRect(text);
        const QRectF box(p.x(), p.y() + ink.top(), item.width(), ink.height());
        runs.append({text, m_transform.mapRect(box)});
    }
    Type type() const override { return QPaintEngine::User; }

    QList<TextRun> runs;

private:
    QTransform m_transform;
};

class TextRecordingDevice final : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : m_size(size) {}
    QPaintEngine *paintEngine() const override { return &m_engine; }
    QList<TextRun> &runs() { return m_engine.runs; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    mutable TextRecorder m_engine;
};

// The texts a widget paints itself (not its children's), in its own coordinates.
inline QList<TextRun> paintedTexts(QWidget *w)
{
    TextRecordingDevice device(w->size());
    w->render(&device, QPoint(), QRegion(w->rect()), QWidget::RenderFlags());
    return device.runs();
}

// Shown on screen: visible, and not inside a page stacked away or scrolled out entirely.
inline bool onScreen(const QWidget *w)
{
    return w && w->isVisible() && !w->visibleRegion().isEmpty();
}

// The part of a widget its ancestors leave in view, in window coordinates (siblings
// drawn over it are not taken off: that is what the hit test is for).
inline QRect clipInWindow(const QWidget *w)
{
    QRect clip = w->rect();
    for (const QWidget *c = w; !c->isWindow() && c->parentWidget(); c = c->parentWidget()) {
        clip.translate(c->pos());
        clip &= c->parentWidget()->rect();
    }
    return clip;
}

// Where a widget's top left corner is in its window.
inline QPoint originInWindow(const QWidget *w)
{
    QPoint at;
    for (const QWidget *c = w; !c->isWindow() && c->parentWidget(); c = c->parentWidget())
        at += c->pos();
    return at;
}

// The widget of another branch that a click at a point of `w` reaches instead, if any.
inline QWidget *coveringAt(QWidget *top, QWidget *w, QPoint inWindow)
{
    QWidget *at = top->childAt(inWindow);
    if (!at || at == w || w->isAncestorOf(at) || at->isAncestorOf(w))
        return nullptr;
    return at;
}

// Out of sight entirely: what covers its centre (a panel over the page, a full-screen
// pane) covers all of it, so the user sees none of it.
inline bool hiddenUnder(QWidget *top, QWidget *w, const QRect &clip)
{
    QWidget *at = coveringAt(top, w, clip.center());
    if (!at)
        return false;
    // The branch that covers it: climb to the child of the nearest common ancestor.
    QWidget *branch = at;
    while (branch->parentWidget() && !branch->parentWidget()->isAncestorOf(w))
        branch = branch->parentWidget();
    // A panel or a filled surface hides what is under it; a bare text over another one does not.
    const bool surface = branch->autoFillBackground() || branch->testAttribute(Qt::WA_OpaquePaintEvent) ||
                         !branch->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty();
    return surface && QRect(originInWindow(branch), branch->size()).contains(clip);
}

inline QString describe(const QWidget *w, const QString &text = {})
{
    QString out = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        out += u" #" + w->objectName();
    if (!w->accessibleName().isEmpty())
        out += u" [" + w->accessibleName() + u']';
    if (!text.isEmpty())
        out += u" \"" + text + u'"';
    return out;
}

inline bool isViewport(const QWidget *w)
{
    auto *area = w->parentWidget() ? qobject_cast<const QAbstractScrollArea *>(w->parentWidget()) : nullptr;
    return area && area->viewport() == w;
}

// Where the text a widget cut can be read whole: its tooltip, an ancestor's within the
// same control, or the tooltip of the item of a list it is painted in.
inline bool fullTextOffered(QWidget *w, const QRectF &box, const QString &stem)
{
    for (const QWidget *p = w; p && !p->isWindow(); p = p->parentWidget()) {
        if (p->toolTip().contains(stem))
            return true;
        if (p != w && qobject_cast<const QAbstractScrollArea *>(p))
            break;
    }
    if (isViewport(w))
        if (auto *view = qobject_cast<QAbstractItemView *>(w->parentWidget())) {
            const QModelIndex index = view->indexAt(box.center().toPoint());
            if (index.isValid() && index.data(Qt::ToolTipRole).toString().contains(stem))
                return true;
        }
    return false;
}

// Placed by a layout of its parent (directly or in a nested layout): such widgets are
// meant never to overlap; floating panels, overlays and toasts are placed by hand.
inline bool inParentLayout(const QWidget *w)
{
    const QWidget *parent = w->parentWidget();
    if (!parent || !parent->layout())
        return false;
    const std::function<bool(QLayout *)> holds = [&](QLayout *layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (item->widget() == w)
                return true;
            if (item->layout() && holds(item->layout()))
                return true;
        }
        return false;
    };
    return holds(parent->layout());
}

// Whether two texts of two widgets are laid out side by side (and so must not meet):
// the same widget, one inside the other, or both under a common parent through
// layouts all the way.
inline bool laidOutTogether(const QWidget *a, const QWidget *b)
{
    if (a == b)
        return true;
    const auto chainTo = [](const QWidget *from, const QWidget *ancestor) {
        for (const QWidget *w = from; w && w != ancestor; w = w->parentWidget())
            if (!inParentLayout(w))
                return false;
        return true;
    };
    const QWidget *common = a;
    while (common && !(common == b || common->isAncestorOf(b)))
        common = common->parentWidget();
    if (!common)
        return false;
    return chainTo(a, common) && chainTo(b, common);
}

struct Finding {
    QString widget; // class, object name, accessible name and text: what names it
    QString what;   // the kind of fault with its measures
};

struct Options {
    // Texts that end in "…" as they are written (a catalog's "Loading…"), not cut.
    QSet<QString> wholeTexts;
};

// Everything wrong in the windows on screen now.
inline QList<Finding> check(const Options &options)
{
    QList<Finding> findings;
    const auto add = [&](const QWidget *w, const QString &text, const QString &what) {
        findings.append({describe(w, text), what});
    };

    struct PlacedRun {
        QPointer<QWidget> widget;
        QString text;
        QRectF box; // window coordinates, as far as it is in view
    };

    QList<QWidget *> windows;
    for (QWidget *w : QApplication::allWidgets())
        if (w->isWindow() && w->isVisible() && w->windowType() != Qt::ToolTip)
            windows.append(w);
    for (QWidget *top : windows) {
        // Rendering may lay a widget out anew and let it replace a child: held weakly.
        QList<QPointer<QWidget>> widgets{top};
        // A window's children that are windows themselves (its sheets) are looked at as their own windows.
        for (QWidget *w : top->findChildren<QWidget *>())
            if (onScreen(w) && w->window() == top && !w->isWindow())
                widgets.append(w);

        QList<PlacedRun> placed;
        for (QWidget *w : widgets) {
            if (!w)
                continue;
            const QRect clip = clipInWindow(w);
            if (clip.isEmpty() || hiddenUnder(top, w, clip))
                continue;
            const QPoint origin = originInWindow(w);
            // A field's own typed text scrolls inside it by design, and so do the rows of a list
            // that scrolls itself (the document's slash menu): what is past the edge is scrolled to.
            const bool scrollsText = qobject_cast<QLineEdit *>(w) || isViewport(w) || w->inherits("DocMenuList");
            for (const TextRun &run : paintedTexts(w)) {
                const QString text = run.text.trimmed();
                // Cut: elided where the full text is not offered.
                if (text.endsWith(QChar(0x2026)) && !options.wholeTexts.contains(text)) {
                    const QString stem = text.chopped(1).trimmed();
                    if (!fullTextOffered(w, run.box, stem))
                        add(w, text, QStringLiteral("text cut short (elided, no tooltip with the whole text)"));
                }
                // Cut: drawn past the edge of its widget.
                const QRectF inside = QRectF(w->rect()).adjusted(-1.5, -1.5, 1.5, 1.5);
                if (!scrollsText && !inside.contains(run.box))
                    add(w, text,
                        QStringLiteral("text %1×%2 at (%3,%4) runs past its widget %5×%6")
                            .arg(run.box.width(), 0, 'f', 0)
                            .arg(run.box.height(), 0, 'f', 0)
                            .arg(run.box.x(), 0, 'f', 0)
                            .arg(run.box.y(), 0, 'f', 0)
                            .arg(w->width())
                            .arg(w->height()));
                const QRectF shown = run.box.translated(origin) & QRectF(clip);
                if (!shown.isEmpty())
                    placed.append({w, text, shown});
            }
        }

        // Two texts over each other, where they are laid out to sit apart.
        for (int i = 0; i < placed.size(); ++i)
            for (int j = i + 1; j < placed.size(); ++j) {
                const PlacedRun &a = placed.at(i);
                const PlacedRun &b = placed.at(j);
                if (!a.widget || !b.widget)
                    continue;
                const QRectF meet = a.box & b.box;
                if (meet.width() < 2 || meet.height() < 3 || !laidOutTogether(a.widget, b.widget))
                    continue;
                // A field draws its selected text a second time over the first, in the selection's colours.
                const bool redrawn = a.widget == b.widget && b.text.contains(a.text.trimmed()) | a.text.contains(b.text.trimmed()) &&
                                     meet.height() >= 0.9 * std::min(a.box.height(), b.box.height()) &&
                                     qAbs(a.box.top() - b.box.top()) < 1;
                if (redrawn)
                    continue;
                findings.append({describe(a.widget, a.text), QStringLiteral("text overlaps %1").arg(describe(b.widget, b.text))});
            }

        // Controls a click cannot reach.
        for (QWidget *w : widgets) {
            if (!w)
                continue;
            const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) ||
                                 qobject_cast<QAbstractSlider *>(w);
            if (!control || w == top || !w->isEnabled() || qobject_cast<QScrollBar *>(w) ||
                w->testAttribute(Qt::WA_TransparentForMouseEvents))
                continue;
            const QRect full(originInWindow(w), w->size());
            const QRect clip = clipInWindow(w);
            bool scrolled = false;
            for (const QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
                if (isViewport(p))
                    scrolled = true;
            if (!top->rect().contains(full) && !scrolled) {
                add(w, QString(), QStringLiteral("lies outside its window (%1,%2 %3×%4 in a window of %5×%6)")
                                      .arg(full.x()).arg(full.y()).arg(full.width()).arg(full.height())
                                      .arg(top->width()).arg(top->height()));
                continue;
            }
            const QPoint centre = full.center();
            if (!clip.contains(centre))
                continue; // scrolled partly out of view: the user scrolls to it
            QWidget *at = top->childAt(centre);
            if (!at || at == w || w->isAncestorOf(at) || hiddenUnder(top, w, clip))
                continue;
            // A popup open over the window covers it on purpose.
            bool popup = false;
            for (QWidget *p = at; p; p = p->parentWidget())
                if (p->objectName() == u"DropdownOverlay")
                    popup = true;
            if (popup)
                continue;
            add(w, QString(), QStringLiteral("is under %1 (a click at its centre reaches that)").arg(describe(at)));
        }

        // Popups: rows squeezed below their size, and a menu that scrolls with room to spare.
        for (QWidget *overlay : top->findChildren<QWidget *>(QStringLiteral("DropdownOverlay"))) {
            if (!onScreen(overlay))
                continue;
            auto *scroll = overlay->findChild<QScrollArea *>();
            QWidget *content = scroll ? scroll->widget() : nullptr;
            if (!content)
                continue;
            for (QWidget *row : content->findChildren<QWidget *>()) {
                if (!row->isVisible() || !qobject_cast<QAbstractButton *>(row))
                    continue;
                const QSize least = row->minimumSizeHint();
                const int needed = row->hasHeightForWidth() ? row->heightForWidth(row->width()) : least.height();
                if (row->height() + 1 < needed || row->width() + 1 < least.width())
                    add(row, QString(), QStringLiteral("squeezed to %1×%2 in its popup; it needs %3×%4")
                                            .arg(row->width()).arg(row->height()).arg(least.width()).arg(needed));
            }
            const int hidden = content->height() - scroll->viewport()->height();
            const int room = top->height() - 24 - scroll->height();
            if (hidden > 1 && room >= hidden)
                add(overlay, QString(), QStringLiteral("menu scrolls %1 px of entries away with %2 px of room in its window")
                                            .arg(hidden).arg(room));
        }
    }
    return findings;
}

} // namespace layoutchecks
