#pragma once

#include "DesignSystem/KitButton.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class DropdownPanel;

// The hue track: a band of colours under a knob that follows the pointer. Every
// hue it writes is a whole degree from 0 to 360.
class HueTrackSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal knobDiameter = 22;
    static constexpr int height = 42;

    explicit HueTrackSlider(QWidget *parent = nullptr);

    double hue() const { return m_hue; }
    // A hue from outside is shown as it is (fractions too) until the next drag.
    void setHue(double hue);

    // The hue for a pointer at x on a slider `width` wide.
    static double hueAt(qreal x, qreal width);
    // Where the knob's leading edge sits for a hue.
    static qreal knobLeft(double hue, qreal width);
    // The hue a key gives from `hue` (arrows, Page Up and Down, Home, End), or none.
    static std::optional<double> keyedHue(double hue, int key);

    QSize sizeHint() const override;

signals:
    // Written by the user, at once on every move of a drag.
    void hueEdited(double hue);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void track(qreal x);

    double m_hue = 38;
    bool m_dragging = false;
};

// The emoji grid inside the swatch's popover: 8 glyphs a row, the bound one marked.
class FolderEmojiGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 8;
    static constexpr int column = 32;
    static constexpr int gap = 4;
    static constexpr int cell = 30;
    static constexpr int margin = 10;

    explicit FolderEmojiGrid(QWidget *parent = nullptr);
    void setSelected(const std::optional<QString> &emoji);
    // The list index under a point, or -1.
    int indexAt(const QPoint &point) const;
    QRect cellRect(int index) const;
    QSize sizeHint() const override;
    // The cell the keyboard is on; the arrows move it, Return or Space picks it.
    int current() const { return m_current; }
    void setCurrent(int index);

signals:
    void picked(const QString &emoji);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::optional<QString> m_selected;
    int m_current = 0;
};

// A folder's emoji and colour in one row: a round swatch that shows the emoji and
// opens the emoji popover, and the hue track. It holds the two values its sheet
// edits and tells each change at once.
class FolderAppearancePicker : public QWidget {
    Q_OBJECT
public:
    explicit FolderAppearancePicker(QWidget *parent = nullptr);

    const std::optional<QString> &emoji() const { return m_emoji; }
    void setEmoji(const std::optional<QString> &emoji);
    double hue() const { return m_slider->hue(); }
    void setHue(double hue);

    bool isEmojiOpen() const;
    void setEmojiOpen(bool open);
    // Picking from the popover: a glyph, or none for "No emoji"; closes the popover.
    void pick(const std::optional<QString> &emoji);

    // The colour a folder of this hue is drawn in.
    static QColor folderColor(double hue);
    // The 120 glyphs of the popover, in order.
    static const QStringList &emojiList();
    // The glyph the swatch shows: the emoji when the emoji font draws it whole, else 🙂.
    static QString swatchGlyph(const std::optional<QString> &emoji);

    KitButton *swatch() const { return m_swatch; }
    HueTrackSlider *slider() const { return m_slider; }
    FolderEmojiGrid *emojiGrid() const { return m_grid; }
    DropdownPanel *emojiPanel() const { return m_panel; }

signals:
    void emojiChanged(const std::optional<QString> &emoji);
    void hueChanged(double hue);

private:
    std::optional<QString> m_emoji;
    KitButton *m_swatch;
    HueTrackSlider *m_slider;
    FolderEmojiGrid *m_grid;
    DropdownPanel *m_panel;
};
