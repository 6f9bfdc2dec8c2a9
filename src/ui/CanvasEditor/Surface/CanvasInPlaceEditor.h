#pragma once

#include <QColor>
#include <QFont>
#include <QPlainTextEdit>
#include <QSizeF>
#include <functional>
#include <optional>
#include <utility>

// The text box laid over a canvas item while its text is edited: scales its font and inset with the
// zoom, reports the size its text needs so the surface can grow it, paints an optional gradient,
// keeps the text within a length limit however it arrives, and turns Escape, the commit keys and a
// real loss of focus into callbacks.
class CanvasInPlaceEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    CanvasInPlaceEditor(const QRect &frame, const QString &placeholder, double baseFontSize, QFont::Weight baseWeight,
                        bool baseItalic, QSizeF baseInset, QWidget *parent = nullptr);

    std::function<void()> onEscape;
    std::function<void()> onCommit;
    std::function<void(double)> onContentHeightChanged;
    std::function<void(double)> onContentWidthChanged;
    std::optional<QString> mode;
    int maxLength = 0; // grapheme clusters; 0 or less: no limit
    QString originalText;
    std::optional<std::pair<QColor, QColor>> gradient; // top, bottom
    bool baseUnderline = false;

    QString placeholder() const { return placeholderText(); }
    double baseFontSize() const { return m_baseFontSize; }
    QFont::Weight baseWeight() const { return m_baseWeight; }
    bool baseItalic() const { return m_baseItalic; }
    QSizeF baseInset() const { return m_baseInset; }
    bool isCommitting() const { return m_committing; }
    double inset() const;
    bool isComposing() const { return m_composing; }

    void setTextColor(const QColor &color);
    void setBackgroundColor(const std::optional<QColor> &color);
    void applyZoom(double zoom);
    void reportWidth();
    void reportHeight();
    // Used size of the text in view points, insets included.
    QSizeF contentSize() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The part of `insert` that keeps the text within maxLength when it replaces the selection.
    QString fitted(const QString &insert) const;
    void applyFont(double zoom);

    double m_baseFontSize;
    QFont::Weight m_baseWeight;
    bool m_baseItalic;
    QSizeF m_baseInset;
    double m_zoom = 1;
    bool m_committing = false;
    bool m_composing = false;
    std::optional<QColor> m_background;
};
