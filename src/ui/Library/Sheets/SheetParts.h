#pragma once

#include "DesignSystem/GeneratedColors.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/KitIconButton.h"
#include "Texts/AppCopy.h"

#include <QDialog>
#include <QLineEdit>
#include <QPointer>

class QAbstractButton;
class QLabel;

// What every library sheet shares: the window-modal dialog on DS.surface, the
// caption over a field, the 36 × 36 close square, the rounded text field and the
// error line under the fields.
namespace SheetParts {

// A text of the tables in the current interface language.
QString text(L key);
// A caption over a field: 11 px medium in DS.secondary.
QLabel *caption(const QString &text, QWidget *parent);
// A plain-text label in a token colour.
QLabel *label(const QString &text, qreal pixelSize, QFont::Weight weight, const ThemedColor &color, QWidget *parent);
// The error line a sheet shows when the store refused: DS.danger, wrapped, hidden while empty.
QLabel *errorLine(QWidget *parent);
void showError(QLabel *line, const QString &text);

} // namespace SheetParts

// A library sheet: window-modal, opened with open(), painted on DS.surface at a
// fixed width, as high as its content needs at that width (its layout takes no size
// constraint of its own: one would size the sheet to its content's width). Escape rejects (QDialog's own handling); Return clicks the
// button that has the keyboard, else the primary button while it is enabled, unless the focused field takes Return itself.
class LibrarySheet : public QDialog {
    Q_OBJECT
public:
    LibrarySheet(int width, QWidget *parent);

    // Fields that act on Return themselves (the inline folder name) carry this property.
    static constexpr const char *ownsReturnProperty = "quorrelOwnsReturn";
    // The button Return clicks (the footer's trailing one); null before the footer is made.
    QAbstractButton *primaryButton() const { return m_primary; }

protected:
    void setPrimaryButton(QAbstractButton *button) { m_primary = button; }
    // The footer row: Cancel (which rejects) and `primary` at the trailing end; `primary`
    // becomes the button Return clicks. Returns the Cancel button.
    QAbstractButton *addFooter(class QBoxLayout *layout, QAbstractButton *primary);
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fitHeight();

    int m_width;
    QPointer<QAbstractButton> m_primary;
};

// The header's close square: AppIcon.close at 16 in DS.secondary, the whole 36 × 36 clickable.
class SheetCloseButton : public KitIconButton {
    Q_OBJECT
public:
    explicit SheetCloseButton(const QString &accessibleName, QWidget *parent = nullptr);
};

// A badge of an icon and a short text on DS.surfaceMuted (the kind of the sheet).
class SheetChip : public QWidget {
    Q_OBJECT
public:
    SheetChip(AppIcon icon, const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    QString m_text;
};

// A filled action button: icon and 12 px medium title on one colour, radius 12.
class SheetFilledButton : public KitButton {
    Q_OBJECT
public:
    SheetFilledButton(AppIcon icon, const QString &title, ThemedColor fill, ThemedColor disabledFill,
                      ThemedColor foreground, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    ThemedColor m_fill;
    ThemedColor m_disabledFill;
    ThemedColor m_foreground;
};

// A single-line field on a rounded fill, without the platform's frame.
class SheetTextField : public QLineEdit {
    Q_OBJECT
public:
    struct Style {
        ThemedColor fill;
        qreal radius = 12;
        int padding = 10;
        int height = 0; // 0: from the font and padding
        bool focusBorder = false; // the folder editor's 1 px border and outer ring
    };
    SheetTextField(const QString &placeholder, Style style, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    Style m_style;
};
