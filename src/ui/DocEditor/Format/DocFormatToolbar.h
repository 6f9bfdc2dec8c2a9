#pragma once

#include "Documents/DocInlineFormat.h"
#include "Texts/AppIcon.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLineEdit;
class KitButton;
class ShadowUnderlay;
class DocFormatIconButton;

// A floating card under a toolbar button, a child of the editor like the bar.
class DocFormatPopover : public QWidget {
    Q_OBJECT
public:
    explicit DocFormatPopover(QWidget *parent);
    // Hangs the card under `button`'s bottom edge, inside the parent's area.
    void showUnder(QWidget *button);

signals:
    // Escape, or a click outside the card and the button it hangs on.
    void dismissed();
    // The card showed or went, however it did.
    void shownChanged(bool shown);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QPointer<QWidget> m_button;
    ShadowUnderlay *m_shadow = nullptr;
};

// The bar over selected text: five traits, colours, ask-AI and link. Every
// change is reported as a signal; the editor applies it to the selection.
class DocFormatToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal barWidth = 241;
    static constexpr qreal barHeight = 36;

    explicit DocFormatToolbar(QWidget *parent);

    // The centre of the bar for the selected line `line` (area coordinates, y
    // downwards) in an area W × H; none when the line is out of view. `selectionBottom`
    // is where the selection's last line ends: a bar that has no room above the first
    // line goes below the last, so that it hides none of the selected lines.
    static std::optional<QPointF> barCenter(const QRectF &line, const QSizeF &area,
                                            std::optional<qreal> selectionBottom = std::nullopt);
    // The palette's keys in order, "default" first.
    static const QStringList &paletteKeys();
    // The value a swatch sets: none for "default" and for the swatch already chosen.
    static std::optional<QString> swatchValue(const QString &key, const std::optional<QString> &current);

    void setFormat(const DocRunFormat &format);
    const DocRunFormat &format() const { return m_format; }
    // Shows the bar for `line`, or hides it when the line is out of view.
    void place(const QRectF &line, const QSizeF &area, std::optional<qreal> selectionBottom = std::nullopt);

    void openLink();
    void openColors();
    bool isPopoverOpen() const;
    QLineEdit *linkField() const { return m_linkField; }
    DocFormatPopover *colorPopover() const { return m_colors; }
    DocFormatPopover *linkPopover() const { return m_link; }
    // The palette's button; shown selected while the palette is open.
    QAbstractButton *colorButton() const;

signals:
    void traitToggled(DocFormatTrait trait);
    void colorChosen(std::optional<QString> key, bool background);
    void linkSaved(const QString &link);
    void askAI();
    void popoverOpenChanged(bool open);
    // The link editor closed (saved, cancelled or dismissed).
    void linkEditorClosed();
    // The last popover closed: the text view may take the focus back (one turn later).
    void focusBackRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildColors();
    void buildLink();
    void refreshButtons();
    void refreshSwatches();
    void saveLink(const QString &text);
    void closeLink();
    void closePopover();

    DocRunFormat m_format;
    QList<DocFormatIconButton *> m_traitButtons;
    DocFormatIconButton *m_colorButton = nullptr;
    DocFormatIconButton *m_askButton = nullptr;
    DocFormatIconButton *m_linkButton = nullptr;
    DocFormatPopover *m_colors = nullptr;
    DocFormatPopover *m_link = nullptr;
    QList<KitButton *> m_textSwatches;
    QList<KitButton *> m_highlightSwatches;
    QLineEdit *m_linkField = nullptr;
    KitButton *m_removeLink = nullptr;
    ShadowUnderlay *m_shadow = nullptr;
    bool m_popoverOpen = false;
};
