#pragma once

#include "CanvasEditor/CanvasPalette.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QHBoxLayout;
class CanvasNoteBarSwatch;
class CanvasNoteBarToggle;

// The small bar floating above the selection: note colours, text size and italic, underline and bold
// for one note or text element; the colour swatches alone for a selection of notes, frames and shapes.
// It changes nothing itself: every control calls back into the surface.
class CanvasNoteBar : public QWidget {
    Q_OBJECT
public:
    struct Target {
        QString kind; // "note" or "text"
        double fontSize = 14;
        bool bold = false;
        bool italic = false;
        bool underline = false;
    };

    // Clear of the selected item's link handles, which stand 13 px out with a radius of up to 11.
    static constexpr double kGap = 28;
    static constexpr double kEdge = 12;
    static inline const QList<double> kFontSizes{12, 14, 16, 18, 20, 22, 26};

    CanvasNoteBar(QList<CanvasPalette::CanvasColor> colors, bool dark, std::function<QString(L)> t,
                  QWidget *parent = nullptr);

    std::function<void(const CanvasPalette::CanvasColor &)> onColor;
    std::function<void(double)> onFontSize;
    std::function<void()> onBold;
    std::function<void()> onItalic;
    std::function<void()> onUnderline;

    bool dark() const { return m_dark; }
    // Shows the full bar for a target, or hides it without one; `background` is a note's stored colour.
    void sync(const std::optional<Target> &target, const std::optional<QString> &background, const QRectF &screenRect,
              bool dark, const QSizeF &surface);
    void syncColors(int activeIndex, bool showNone, const QRectF &screenRect, bool dark, const QSizeF &surface);
    // Hidden, with its colours following the appearance.
    void hideBar(bool dark);

    // Above the rect by kGap; below it when that leaves less than kEdge above, yet kEdge clear of the
    // bottom. Not kept inside horizontally.
    static QPointF placement(const QSizeF &bar, const QRectF &rect, double surfaceHeight);

    // What the bar shows (tests and the accessibility tree).
    QList<bool> swatchesShown() const;
    int activeSwatch() const;
    bool sizeShown() const;
    QString sizeTitle() const;
    QStringList sizeTitles() const;
    bool separatorShown() const;
    bool styleOn(const QString &key) const;
    void chooseSize(const QString &title);
    void clickSwatch(int index);
    void clickStyle(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyChrome();
    void applyTexts();
    void rebuildSizeItems(double current);
    void applyActive(int activeIndex);
    void place(const QRectF &rect, const QSizeF &surface);

    QList<CanvasPalette::CanvasColor> m_colors;
    std::function<QString(L)> m_t;
    bool m_dark = false;
    QList<CanvasNoteBarSwatch *> m_swatches;
    QWidget *m_separator = nullptr;
    QComboBox *m_sizes = nullptr;
    QHash<QString, CanvasNoteBarToggle *> m_styles;
    bool m_syncingSizes = false;
};
