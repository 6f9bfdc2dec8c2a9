#pragma once

#include "CanvasLibrary.h"

#include <QFont>
#include <QHash>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// Widths of text set on one line, and heights of text wrapped to a width; injected so that card
// and note sizing is the same arithmetic whatever fonts a machine has.
class CanvasTextMeasurer {
public:
    enum class Weight { Regular, Semibold, Bold };
    virtual ~CanvasTextMeasurer() = default;
    virtual double width(const QString &text, double size, Weight weight) const = 0;
    // The height of a text wrapped at characters (not words) to the width, each line feed
    // starting a new line. By default: lines of 1.2 x size, broken where width() overflows.
    virtual double wrappedHeight(const QString &text, double size, Weight weight, bool italic, double width) const;
};

// The system font through QFontMetricsF (needs a QGuiApplication). A projection measures every
// note's paragraphs and every card's texts, nearly all of them as they were the time before:
// answers are kept by their whole question (text, size, weight, style, width), up to kKeptAnswers.
class CanvasFontMeasurer : public CanvasTextMeasurer {
public:
    static constexpr qsizetype kKeptAnswers = 20000;

    double width(const QString &text, double size, Weight weight) const override;
    double wrappedHeight(const QString &text, double size, Weight weight, bool italic, double width) const override;
    // The same, measured afresh.
    double measuredWidth(const QString &text, double size, Weight weight) const;
    double measuredWrappedHeight(const QString &text, double size, Weight weight, bool italic, double width) const;

private:
    struct Question {
        QString text;
        double size = 0;
        double width = -1; // none for a width on one line
        int style = 0;     // weight and italic
        friend bool operator==(const Question &, const Question &) = default;
        friend size_t qHash(const Question &q, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, q.text, q.size, q.width, q.style);
        }
    };
    template <class Measure>
    double kept(Question question, Measure &&measure) const;

    std::shared_ptr<class QFontMetricsF> metrics(double size, Weight weight, bool italic) const;
    mutable QHash<QPair<double, int>, std::shared_ptr<class QFontMetricsF>> m_metrics;
    mutable QHash<Question, double> m_answers;
};

namespace CanvasCardLayout {

constexpr double kCardWidth = 280;
constexpr double kTextWidth = 248;
constexpr double kImageMinHeight = 132;
constexpr double kImageMaxHeight = 360;
constexpr double kTallAspect = 0.25;
constexpr double kUnknownAspect = 4.0 / 3.0;
constexpr double kMinCardHeight = 76;
constexpr double kDefaultCardHeight = 246;

// Lines a text takes when wrapped by words at the width (words wider than a line are broken by
// characters), at most max.
int fittingLines(const QString &text, double size, CanvasTextMeasurer::Weight weight, double width, int max,
                 const CanvasTextMeasurer &measurer);
// Lines of a text with line feeds, each piece at least one line, at most max in all.
int cappedLines(const QString &text, double size, CanvasTextMeasurer::Weight weight, int max,
                const CanvasTextMeasurer &measurer);

} // namespace CanvasCardLayout

// Aspects (width / height) of card images as the surface loads them, for the life of the process.
namespace CanvasTileAspects {
std::optional<double> tileAspect(const std::optional<QUrl> &url);
void record(const QUrl &url, double width, double height);
} // namespace CanvasTileAspects

// The height a library item's card needs, worked out afresh at each projection from the item's
// kind, title, note and image aspect.
class CanvasCardSizer {
public:
    using TileAspect = std::function<std::optional<double>(const std::optional<QUrl> &)>;

    CanvasCardSizer(const CanvasLibrary &library, const CanvasTextMeasurer &measurer,
                    TileAspect tileAspect = CanvasTileAspects::tileAspect)
        : m_library(library), m_measurer(measurer), m_tileAspect(std::move(tileAspect))
    {
    }

    // Nothing for a text that is not a UUID or an item not in the library.
    std::optional<double> cardHeight(const QString &itemID) const;
    // The item's "user_note" metadata, untrimmed; empty when there is none.
    QString itemUserNote(const QString &itemID) const;

private:
    const CanvasLibrary &m_library;
    const CanvasTextMeasurer &m_measurer;
    TileAspect m_tileAspect;
};
