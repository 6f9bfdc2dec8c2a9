#pragma once

#include "DesignSystem/GeneratedColors.h"

#include <QLayout>
#include <QList>
#include <QSizeF>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class KitIconButton;

// The colour names a choice may carry, in the order new choices cycle through them.
const QStringList &tableChoicePalette();
// The interface colour of a choice's colour name; any unknown name (case matters) is gray.
const ThemedColor &tableChoiceAccent(const QString &name);
// The colour's name as the user reads it, in the current language; unknown names read as gray.
QString tableChoiceColorLabel(const QString &name);

// Lays its items left to right and starts a new row when the next one would
// pass the right edge. Items keep their ideal size: one wider than the row sits
// alone and runs past the edge rather than being squeezed.
class WrapLayout : public QLayout {
public:
    explicit WrapLayout(int spacing, QWidget *parent = nullptr);
    ~WrapLayout() override;

    struct Arrangement {
        QList<QRectF> frames; // one per size, relative to the layout's top-left corner
        QSizeF size;
    };
    // No width: one row, and the width includes one trailing spacing.
    static Arrangement arrange(const QList<QSizeF> &sizes, std::optional<qreal> width, qreal spacing);

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QSizeF> itemSizes() const;
    QList<QLayoutItem *> m_items;
};

// One choice as a tinted pill; with both a remove label and an action it
// carries a small remove button.
class TableChoiceChip : public QWidget {
    Q_OBJECT
public:
    TableChoiceChip(const QString &text, const ThemedColor &accent, std::optional<QString> removeLabel = std::nullopt,
                    std::function<void()> onRemove = {}, QWidget *parent = nullptr);

    bool hasRemoveButton() const { return m_remove != nullptr; }
    KitIconButton *removeButton() const { return m_remove; }
    QString text() const { return m_text; }

    // The chip's size for a text, without and with a remove button (painted cells measure with it).
    static QSizeF measure(const QString &text, bool removable);
    // Paints a chip into `rect` (the grid paints its cells instead of hosting widgets);
    // with `texts`, its text is drawn from the grid's shaped texts.
    static void paint(class QPainter &painter, const QRectF &rect, const QString &text, const ThemedColor &accent,
                      bool dark, class TableGridTextCache *texts = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_text;
    ThemedColor m_accent;
    KitIconButton *m_remove = nullptr;
};
