// The graph's canvas: the primitives of one frame (arcs, dots, labels) and their painting,
// apart from the screen around it so the frame's cost can be read in one place.
#include "Graph/GraphView.h"

#include "Graph/GraphArcRaster.h"

#include "DesignSystem/DS.h"
#include "Graph/GraphTokens.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// The width of the label tested before it is measured; any letter is wider.
constexpr double labelSliver = 0.01;

bool hasLetterOrNumber(const QString &text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Whether a line laid out from the text draws what the painter's own drawText draws. Right-to-left
// runs and explicit direction marks are ordered by the painter on its own terms, and the length
// separator cuts what is measured; such text is drawn afresh each frame.
bool drawsAsLaidOut(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[i], text[++i]);
        if (c == 0x9c) return false;
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirPDF:
        case QChar::DirRLI:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDI: return false;
        default: break;
        }
    }
    return true;
}
} // namespace

QString GraphView::labelText(const QString &title)
{
    if (title.size() < 29) return title;
    return title.left(27) + QChar(0x2026);
}

GraphFrame GraphView::buildFrame() const
{
    GraphFrame frame;
    buildFrame(frame);
    return frame;
}

void GraphView::buildFrame(GraphFrame &frame, const std::function<void()> &beforeLabels) const
{
    frame.dots.clear();
    frame.labels.clear();
    if (!m_layout) {
        frame.arcs.clear();
        return;
    }
    const GraphTokens tokens = GraphTokens::forAppearance(m_dark);
    const auto &L = *m_layout;
    const double s = m_view.scale;
    auto toView = [&](QPointF p) { return QPointF(m_view.x + p.x() * s, m_view.y + p.y() * s); };
    auto withAlpha = [](QColor c, double a) {
        c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
        return c;
    };

    // Hover wins over selection for the node in focus; for edges the selection wins.
    const std::optional<int> focus = m_hoverNode ? m_hoverNode : m_selectedNode;
    std::vector<char> neighbourhood(m_model.nodes.size(), 0);
    if (focus) neighbourhood[size_t(*focus)] = 1;
    const std::optional<int> active = m_selectedEdge ? m_selectedEdge : m_hoverEdge;
    // Depth-scaled dot radius in view points; the focus and search matches are drawn at 8.
    auto baseRadius = [&](size_t i) { return (L.depth[i] * 0.45 + 0.7) * m_model.nodes[i].radius; };

    if (m_arcCacheScale != s || m_arcCache.size() != m_model.edges.size()) m_arcCache.resize(m_model.edges.size());
    m_arcCacheScale = s;
    // An arc left from the frame before keeps its points' buffer: a frame is thousands of them.
    frame.arcs.resize(m_model.edges.size());
    for (size_t i = 0; i < m_model.edges.size(); ++i) {
        const GraphEdge &e = m_model.edges[i];
        const auto a = size_t(e.source), b = size_t(e.target);
        GraphSurfaceArc::points({L.x[a], L.y[a], L.z[a]}, {L.x[b], L.y[b], L.z[b]}, s, m_arcCache[i]);
        const bool isActive = active && *active == int(i);
        bool lit = isActive;
        double factor = 1;
        if (focus) {
            lit = lit || e.source == *focus || e.target == *focus;
            factor = lit ? 1 : 0.12;
        } else if (!lit) {
            factor = (m_selectedEdge || m_hoverEdge) ? 0.12 : 0.28;
        }
        if (lit) neighbourhood[a] = neighbourhood[b] = 1;
        const double alpha = (e.weight * 0.65 + 0.25) * factor;
        QColor kindColor = tokens.secondary;
        if (lit) {
            switch (e.kind) {
            case GraphEdgeKind::Mention: kindColor = tokens.edgeMention; break;
            case GraphEdgeKind::Manual: kindColor = tokens.edgeManual; break;
            case GraphEdgeKind::Featured: kindColor = tokens.edgeFeatured; break;
            case GraphEdgeKind::Semantic: kindColor = tokens.edgeSemantic; break;
            case GraphEdgeKind::AiTyped: kindColor = tokens.edgeAiTyped; break;
            }
        }
        GraphFrame::Arc &arc = frame.arcs[i];
        arc.points.clear();
        arc.head.clear();
        arc.points.reserve(m_arcCache[i].size());
        for (const QPointF &p : m_arcCache[i]) arc.points.push_back(toView(p));
        arc.color = withAlpha(kindColor, alpha);
        arc.width = e.weight * 1.5 + 1 + (isActive ? 0.6 : 0);
        arc.highlighted = lit;
        if (lit && e.kind == GraphEdgeKind::Mention) {
            // The head points at the target and stops 4 points short of its dot.
            const double r = (focus && *focus == e.target) ? 8 : baseRadius(b);
            if (const auto tip = GraphSurfaceArc::arrow(arc.points, r + 4)) {
                constexpr double size = 4, spread = 0.42;
                arc.head << tip->tip
                         << tip->tip - size * QPointF(std::cos(tip->angle - spread), std::sin(tip->angle - spread))
                         << tip->tip - size * QPointF(std::cos(tip->angle + spread), std::sin(tip->angle + spread));
            }
        }
    }

    const QString needle = m_query.trimmed().toLower();
    // Each title is searched once a frame, not for its dot, its label and its radius each; it is
    // lowered once for the model, as lowering every title cost more than the rest of the nodes.
    std::vector<char> matched(m_model.nodes.size(), 0);
    if (!needle.isEmpty()) {
        if (m_lowerTitles.size() != m_model.nodes.size()) {
            m_lowerTitles.clear();
            m_lowerTitles.reserve(m_model.nodes.size());
            for (const GraphNode &node : m_model.nodes)
                m_lowerTitles.push_back(GraphViewport::searchLowered(node.title));
        }
        for (size_t i = 0; i < matched.size(); ++i) matched[i] = m_lowerTitles[i].contains(needle);
    }
    auto matches = [&](size_t i) { return matched[i] != 0; };
    const bool anyNeighbourhood = std::any_of(neighbourhood.begin(), neighbourhood.end(), [](char c) { return c; });

    // Back of the sphere first so the front covers it; the focus goes on top of all.
    std::vector<int> order(m_model.nodes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return L.depth[size_t(a)] < L.depth[size_t(b)]; });
    if (focus) {
        order.erase(std::find(order.begin(), order.end(), *focus));
        order.push_back(*focus);
    }
    // Each dot's own colour follows its id, hashed once for the model.
    if (m_dotColors.size() != m_model.nodes.size()) {
        m_dotColors.clear();
        m_dotColors.reserve(m_model.nodes.size());
        for (const GraphNode &node : m_model.nodes) m_dotColors.push_back(&GraphTokens::dotColor(node.id));
    }
    frame.dots.reserve(order.size());
    for (int i : order) {
        const auto u = size_t(i);
        const bool match = matches(u);
        const bool near = neighbourhood[u];
        const bool dimmed = anyNeighbourhood && !near && !match;
        GraphFrame::Dot dot;
        dot.node = i;
        dot.center = toView({L.x[u], L.y[u]});
        if ((focus && *focus == i) || match) {
            dot.radius = 8;
            dot.color = m_dotColors[u]->resolve(m_dark);
        } else {
            dot.radius = baseRadius(u);
            const double alpha = near ? 1 : dimmed ? 0.12 : L.depth[u] * 0.75 + 0.25;
            dot.color = withAlpha(near ? m_dotColors[u]->resolve(m_dark) : tokens.ink, alpha);
        }
        frame.dots.push_back(dot);
    }

    if (beforeLabels) beforeLabels();

    // Labels: the focus first, then front to back; a label that would overlap one
    // already placed is left out, and so are all past the limit.
    std::vector<int> candidates;
    for (size_t i = 0; i < m_model.nodes.size(); ++i)
        if ((focus && *focus == int(i)) || neighbourhood[i] || matches(i)) candidates.push_back(int(i));
    std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
        const bool fa = focus && *focus == a, fb = focus && *focus == b;
        if (fa != fb) return fa;
        return L.depth[size_t(a)] > L.depth[size_t(b)];
    });
    const QFont font = labelFont();
    if (font != m_labelShapesFont || layoutDirection() != m_labelShapesDirection) {
        m_labelShapes.clear();
        m_labelShapesFont = font;
        m_labelShapesDirection = layoutDirection();
        m_labelAdvances.clear();
    }
    const QFontMetricsF metrics(font);
    for (int i : candidates) {
        if (frame.labels.size() >= size_t(maxLabels)) break;
        const auto u = size_t(i);
        const bool isFocus = focus && *focus == i;
        const QString text = labelText(m_model.nodes[u].title);
        const double r = (isFocus || matches(u)) ? 8 : baseRadius(u);
        const QPointF c = toView({L.x[u], L.y[u]});
        auto overlapsPlaced = [&](const QRectF &rect) {
            return std::any_of(frame.labels.begin(), frame.labels.end(),
                               [&](const GraphFrame::Label &l) { return l.rect.intersects(rect); });
        };
        // A label that would overlap one already placed at a width it is sure to reach overlaps it
        // at its own, so it is left out unshaped: a new search would otherwise shape every match,
        // most of them to be dropped. The rect at the narrower width lies inside the wider one.
        if (!isFocus && !m_labelShapes.contains(text)) {
            const double least = labelWidthAtLeast(text, metrics);
            if (least > 0 && overlapsPlaced(QRectF(c.x() - least / 2, c.y() + r + 4, least, 1.5 * 11))) continue;
        }
        LabelShape shape = labelShape(text, metrics);
        const QRectF rect(c.x() - shape.width / 2, c.y() + r + 4, shape.width, 1.5 * 11);
        if (!isFocus && overlapsPlaced(rect)) continue;
        frame.labels.push_back({rect, text, i, std::move(shape.layout)});
    }
}

GraphView::LabelShape GraphView::labelShape(const QString &text, const QFontMetricsF &metrics) const
{
    // Shaping a title costs more than the rest of a frame's labels together, and drawing it shaped
    // it again; a search lights the same titles frame after frame while the sphere turns. The line
    // shaped to measure a label is the one drawn, as long as the view keeps it.
    const auto found = m_labelShapes.constFind(text);
    if (found != m_labelShapes.cend()) return *found;
    if (m_labelShapes.size() >= maxLabelShapes) m_labelShapes.clear();
    LabelShape shape;
    if (drawsAsLaidOut(text)) {
        auto layout = std::make_shared<QTextLayout>(text, m_labelShapesFont);
        layout->setCacheEnabled(true);
        QTextOption option;
        option.setTextDirection(m_labelShapesDirection);
        option.setWrapMode(QTextOption::NoWrap);
        layout->setTextOption(option);
        layout->beginLayout();
        const QTextLine line = layout->createLine();
        layout->endLayout();
        // One line holding the whole text; a line separator would end it early.
        if (line.isValid() && layout->lineCount() == 1 && line.textLength() == text.size()) {
            shape.width = line.horizontalAdvance();
            shape.layout = std::move(layout);
        }
    }
    if (!shape.layout) shape.width = metrics.horizontalAdvance(text);
    m_labelShapes.insert(text, shape);
    return shape;
}

double GraphView::labelWidthAtLeast(const QString &text, const QFontMetricsF &metrics) const
{
    // Text of letters, digits, punctuation, symbols and spaces the label font holds itself is at
    // least three quarters of its characters' advances met alone: kerning and ligatures take a
    // fraction of a letter from a pair, never a quarter of the line. Marks, controls, surrogates
    // and characters from a fallback font are bounded by the sliver alone.
    double sum = 0;
    for (const QChar ch : text) {
        auto found = m_labelAdvances.constFind(ch.unicode());
        if (found == m_labelAdvances.cend()) {
            double advance = -1;
            switch (ch.category()) {
            case QChar::Letter_Uppercase:
            case QChar::Letter_Lowercase:
            case QChar::Letter_Titlecase:
            case QChar::Letter_Modifier:
            case QChar::Letter_Other:
            case QChar::Number_DecimalDigit:
            case QChar::Number_Letter:
            case QChar::Number_Other:
            case QChar::Punctuation_Connector:
            case QChar::Punctuation_Dash:
            case QChar::Punctuation_Open:
            case QChar::Punctuation_Close:
            case QChar::Punctuation_InitialQuote:
            case QChar::Punctuation_FinalQuote:
            case QChar::Punctuation_Other:
            case QChar::Symbol_Math:
            case QChar::Symbol_Currency:
            case QChar::Symbol_Modifier:
            case QChar::Symbol_Other:
            case QChar::Separator_Space:
                if (metrics.inFont(ch)) advance = std::max(0.0, metrics.horizontalAdvance(ch));
                break;
            default: break;
            }
            found = m_labelAdvances.insert(ch.unicode(), advance);
        }
        if (*found < 0) {
            sum = 0;
            break;
        }
        sum += *found;
    }
    // Text with a letter or digit is wider than the sliver whatever it holds.
    return std::max(sum * 0.75, hasLetterOrNumber(text) ? labelSliver : 0.0);
}

QFont GraphView::labelFont()
{
    return DS::font(11);
}

void GraphView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!canvasShown()) {
        p.fillRect(rect(), DS::pageBackground().resolve(m_dark));
        return;
    }
    paintCanvas(p);
}

void GraphView::paintCanvas(QPainter &p) const
{
    GraphFrame &frame = m_paintFrame;
    // The pool's threads blend the arcs and dots while this one lays the ground and places the
    // labels (a new search shapes them).
    bool layered = false;
    buildFrame(frame, [&] {
        layered = startArcsAndDots(p, frame);
        p.fillRect(rect(), DS::pageBackground().resolve(m_dark));
    });
    p.setRenderHint(QPainter::Antialiasing);
    if (layered) finishArcsAndDots(p);
    paintLabels(p, frame);

    // Fade the drawing out towards the edges; at the top it is gone before the
    // window chrome so arcs never run under the toolbar.
    const QColor ground = DS::pageBackground().resolve(m_dark);
    QColor clear = ground;
    clear.setAlpha(0);
    const double chrome = m_topInset > 0 ? m_topInset - 4 : 80;
    constexpr double fade = 16;
    auto ramp = [&](QRectF band, QPointF from, QPointF to) {
        if (band.width() <= 0 || band.height() <= 0) return;
        QLinearGradient g(from, to);
        g.setColorAt(0, ground);
        g.setColorAt(1, clear);
        fillBand(p, band, g);
    };
    const double w = width(), h = height();
    const double top = std::max(0.0, chrome - fade), bottom = 20 - fade, side = 24 - fade;
    ramp(QRectF(0, 0, w, top), {0, 0}, {0, top});
    ramp(QRectF(0, h - bottom, w, bottom), {0, h}, {0, h - bottom});
    ramp(QRectF(0, 0, side, h), {0, 0}, {side, 0});
    ramp(QRectF(w - side, 0, side, h), {w, 0}, {w - side, 0});
}

void GraphView::fillBand(QPainter &p, const QRectF &band, const QBrush &brush)
{
    // The raster engine hands a fill of a hundred rows or more to its thread pool, and waking the
    // pool costs more than filling a band of a few thousand pixels; a band is filled in strips of at
    // most 64 device rows instead, each pixel as one fill gives it. Strips need their seams on
    // whole device rows: at a fractional scale, or off whole points, a band is filled at once.
    const QTransform device = p.deviceTransform();
    const double scale = device.m22();
    const bool wholeRows = device.type() <= QTransform::TxScale && scale >= 1 && scale == std::floor(scale)
                           && device.dy() == std::floor(device.dy());
    const double strip = wholeRows ? std::floor(64 / scale) : 0;
    if (strip < 1 || band.top() != std::floor(band.top()) || band.bottom() != std::floor(band.bottom())) {
        p.fillRect(band, brush);
        return;
    }
    for (double y = band.top(); y < band.bottom(); y += strip)
        p.fillRect(QRectF(band.left(), y, band.width(), std::min(strip, band.bottom() - y)), brush);
}

void GraphView::paintLabels(QPainter &p, const GraphFrame &frame) const
{
    const QFont font = labelFont();
    p.setFont(font);
    p.setPen(GraphTokens::forAppearance(m_dark).ink);
    const QFontMetricsF metrics(font);
    // Kept lines were shaped in the label font at the screen's resolution and in the view's
    // direction; a painter that would lay text out otherwise draws it afresh. Text kept has no
    // right-to-left letters, so a direction taken from the text itself is left to right.
    auto leftToRight = [](Qt::LayoutDirection d) { return d != Qt::RightToLeft; };
    const bool sameDirection = p.layoutDirection() == m_labelShapesDirection
                               || (leftToRight(p.layoutDirection()) && leftToRight(m_labelShapesDirection));
    const bool kept = sameDirection && p.device() && QFontMetricsF(font, p.device()).fontDpi() == metrics.fontDpi();
    for (const auto &label : frame.labels) {
        // Plain text, never markup; the baseline sits the label font's ascent below the top
        // whatever fallback font a line takes its height from.
        const QPointF baseline = label.rect.topLeft() + QPointF(0, metrics.ascent());
        if (kept && label.layout && label.layout->font() == font) {
            const QTextLine line = label.layout->lineAt(0);
            line.draw(&p, baseline - QPointF(0, line.ascent()));
        } else {
            p.drawText(baseline, label.text);
        }
    }
}

bool GraphView::startArcsAndDots(QPainter &p, const GraphFrame &frame) const
{
    // The arcs go into a layer of the device's pixels, blended there segment by segment, and the
    // layer onto the ground at once: the painter's own lines cost several frames at a thousand arcs,
    // most of it setting up each short segment and blending one-pixel spans. Source-over in the
    // layer and then of the layer gives each pixel what drawing the arcs in place gives it. The dots
    // follow them into the layer, as each of the painter's ellipses cost a path of its own. Both are
    // gathered into one batch whose strips of rows the painting thread shares with a few others.
    if (frame.arcs.empty() && frame.dots.empty()) return false;
    const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1.0;
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (pixels.isEmpty()) return false;
    if (m_arcLayer.size() != pixels) {
        m_arcLayer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_arcLayer.fill(Qt::transparent);
        m_arcLayerDirty = QRect();
    } else if (!m_arcLayerDirty.isEmpty()) {
        // Only what the last frame drew needs clearing.
        for (int y = m_arcLayerDirty.top(); y <= m_arcLayerDirty.bottom(); ++y)
            std::fill_n(reinterpret_cast<quint32 *>(m_arcLayer.scanLine(y)) + m_arcLayerDirty.left(),
                        m_arcLayerDirty.width(), 0u);
    }
    m_arcLayer.setDevicePixelRatio(1);
    QRectF reach;
    std::unique_ptr<QPainter> heads; // opened for the first lit mention's arrow head
    for (const auto &arc : frame.arcs) {
        const double width = arc.width * dpr;
        const QRectF box = m_arcBatch.addPolyline(arc.points, width, qPremultiply(arc.color.rgba()), dpr);
        if (arc.points.size() >= 2) reach |= box.adjusted(-width - 2, -width - 2, width + 2, width + 2);
        if (!arc.head.isEmpty()) {
            // The head covers the arcs before it and lies under those after.
            m_arcBatch.blendInto(m_arcLayer);
            if (!heads) {
                heads = std::make_unique<QPainter>(&m_arcLayer);
                heads->setRenderHint(QPainter::Antialiasing);
                heads->scale(dpr, dpr);
                heads->setPen(Qt::NoPen);
            }
            heads->setBrush(arc.color);
            heads->drawPolygon(arc.head, Qt::WindingFill);
            reach |= QRectF(arc.head.boundingRect().topLeft() * dpr, arc.head.boundingRect().bottomRight() * dpr)
                         .adjusted(-2, -2, 2, 2);
        }
    }
    heads.reset();
    for (const auto &dot : frame.dots) {
        const double radius = dot.radius * dpr;
        m_arcBatch.addDisc(dot.center * dpr, radius, qPremultiply(dot.color.rgba()));
        reach |= QRectF(dot.center * dpr - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)).adjusted(-2, -2, 2, 2);
    }
    m_arcLayerDirty = reach.toAlignedRect() & m_arcLayer.rect();
    m_arcBatch.start(m_arcLayer);
    return true;
}

void GraphView::finishArcsAndDots(QPainter &p) const
{
    m_arcBatch.finish();
    if (m_arcLayerDirty.isEmpty()) return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatio() : 1.0;
    m_arcLayer.setDevicePixelRatio(dpr);
    p.drawImage(QRectF(QPointF(m_arcLayerDirty.topLeft()) / dpr, QSizeF(m_arcLayerDirty.size()) / dpr), m_arcLayer,
                QRectF(m_arcLayerDirty));
}
