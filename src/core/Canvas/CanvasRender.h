#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <variant>

// The drawable value model of a canvas, read out of its document by CanvasDocModel::project.
// Every record compares field by field; doubles compare as numbers (NaN equals nothing), so a
// redraw is skipped only when nothing changed.

struct CanvasPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const CanvasPoint &, const CanvasPoint &) = default;
};

struct CanvasRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // Malformed texts read as this rect.
    static constexpr double kDefaultWidth = 160;
    static constexpr double kDefaultHeight = 96;

    // "[x,y,w,h]" as other clients of the schema write it, with or without fractional digits.
    static CanvasRect parse(const std::optional<QString> &text);
    // Shortest exact text of each number; integral values keep one fractional digit ("120.0").
    QString text() const;
    static QString numberText(double value);

    friend bool operator==(const CanvasRect &, const CanvasRect &) = default;
};

// One end of a connector: attached to an item (optionally pinned to one of its sides) or free.
struct CanvasEndpoint {
    enum class Kind { Id, Position };
    Kind kind = Kind::Position;
    QString id;
    std::optional<QString> side;
    CanvasPoint position;

    static CanvasEndpoint attached(const QString &id, std::optional<QString> side = std::nullopt)
    {
        return {Kind::Id, id, std::move(side), {}};
    }
    static CanvasEndpoint free(CanvasPoint point) { return {Kind::Position, {}, std::nullopt, point}; }

    friend bool operator==(const CanvasEndpoint &a, const CanvasEndpoint &b)
    {
        if (a.kind != b.kind) return false;
        return a.kind == Kind::Id ? (a.id == b.id && a.side == b.side) : a.position == b.position;
    }
};

struct CanvasNote {
    QString id;
    CanvasRect rect;
    QString background;
    QString index;
    QString title;
    double fontSize = 14;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QList<QString> paragraphs;
    friend bool operator==(const CanvasNote &, const CanvasNote &) = default;
};

struct CanvasFrame {
    QString id;
    CanvasRect rect;
    QString title;
    QString index;
    QString background;
    friend bool operator==(const CanvasFrame &, const CanvasFrame &) = default;
};

struct CanvasItemCardBlock {
    QString id;
    CanvasRect rect;
    QString index;
    QString itemID;
    friend bool operator==(const CanvasItemCardBlock &, const CanvasItemCardBlock &) = default;
};

struct CanvasShape {
    QString id;
    CanvasRect rect;
    QString index;
    QString shapeType;
    QString fillColor;
    QString strokeColor;
    double strokeWidth = 2;
    double radius = 0;
    double rotate = 0;
    bool filled = true;
    friend bool operator==(const CanvasShape &, const CanvasShape &) = default;
};

struct CanvasTextElement {
    QString id;
    CanvasRect rect;
    QString index;
    QString text;
    double fontSize = 20;
    QString color;
    double rotate = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QString flavour;
    friend bool operator==(const CanvasTextElement &, const CanvasTextElement &) = default;
};

struct CanvasBrush {
    QString id;
    QString index;
    QList<CanvasPoint> points;
    QString color;
    double lineWidth = 4;
    friend bool operator==(const CanvasBrush &, const CanvasBrush &) = default;
};

struct CanvasConnector {
    QString id;
    QString index;
    CanvasEndpoint source;
    CanvasEndpoint target;
    int mode = 0; // 0 straight, 1 elbow, 2 curve
    QString stroke;
    double strokeWidth = 2;
    QString text;
    friend bool operator==(const CanvasConnector &, const CanvasConnector &) = default;
};

struct CanvasItem {
    using Payload = std::variant<CanvasNote, CanvasFrame, CanvasItemCardBlock, CanvasShape, CanvasTextElement,
                                 CanvasBrush, CanvasConnector>;
    Payload payload;

    const QString &id() const;
    const QString &index() const;
    template <typename T> const T *as() const { return std::get_if<T>(&payload); }

    friend bool operator==(const CanvasItem &, const CanvasItem &) = default;
};

struct CanvasRenderModel {
    QList<CanvasItem> items; // drawing order, back to front
    QString title;

    // First item with the id; connectors are passed over, a stroke gives the box of its points.
    std::optional<CanvasRect> rectOf(const QString &id) const;

    friend bool operator==(const CanvasRenderModel &, const CanvasRenderModel &) = default;
};
