#pragma once

#include "TablePartsKit.h"
#include "TableChoiceController.h"

#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <functional>

#include "DesignSystem/DropdownPanel.h"
#include <optional>

class DropdownPanel;
class QLineEdit;
class QVBoxLayout;
class WrapLayout;

// The choice cell's body: the cell's choices as chips, or a placeholder.
// Grids that paint their cells use paintCell; the widget form serves a cell
// that is a widget of its own.
class TableChoiceTrigger : public KitButton {
    Q_OBJECT
public:
    TableChoiceTrigger(QuorTableSession *session, const QString &recordId, const QString &fieldId,
                       QWidget *parent = nullptr);

    static void paintCell(class QPainter &painter, const QRectF &rect, const QJsonObject &field,
                          const QJsonValue &value, bool dark);
    static QString accessibleLabel(const QJsonObject &field);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QuorTableSession> m_session;
    QString m_recordId;
    QString m_fieldId;
};

// What the open popover shows: the cell's chips with the search and create
// input, the field's choices as pickable, editable and draggable rows, and the
// create row. It rebuilds its rows from the document and the controller.
class TableChoicePopover : public TableParts::Surface {
    Q_OBJECT
public:
    TableChoicePopover(TableChoiceController *controller, const QString &recordId, const QString &fieldId,
                       bool multiple, QWidget *parent = nullptr);

    QLineEdit *input() const { return m_input; }
    QLineEdit *renameInput() const { return m_renameInput; }
    // The rows' choice ids in their shown order (tests and the accessibility tree).
    QStringList shownChoiceIds() const;
    bool createRowShown() const;
    bool hintShown() const;
    QWidget *rowFor(const QString &choiceId) const { return m_rows.value(choiceId); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QJsonObject field() const;
    QJsonObject record() const;
    QStringList selected() const;
    void rebuild();
    void orderRows();
    void relayoutPanel();
    QWidget *makeRow(const QuorTableChoice &choice, int index, int count, const QStringList &selected, bool handles);
    QWidget *makeEditor(const QuorTableChoice &choice);

    QPointer<TableChoiceController> m_controller;
    QString m_recordId;
    QString m_fieldId;
    bool m_multiple;
    QWidget *m_tokenBox = nullptr;
    WrapLayout *m_tokens = nullptr;
    QLineEdit *m_input = nullptr;
    QLabel *m_hint = nullptr;
    QWidget *m_rowsBox = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    TableParts::RowButton *m_create = nullptr;
    QLabel *m_createLabel = nullptr;
    QHash<QString, QWidget *> m_rows;
    QPointer<QLineEdit> m_renameInput;
};

// Opens a cell's popover in a dropdown panel and keeps it in step with the
// controller: another cell's key, a pick that closes, or the panel closing
// itself (outside click, Escape) ends it.
class TableChoicePopoverHost : public QObject {
    Q_OBJECT
public:
    explicit TableChoicePopoverHost(TableChoiceController *controller, QObject *parent = nullptr);

    // Shows the content in a panel and gives it back (the grid anchors it to the cell).
    using Presenter = std::function<DropdownPanel *(QWidget *content, const DropdownPanel::Options &options)>;

    // `cellRect` is the cell inside `anchor` for a painted grid; none anchors to the widget itself.
    void openFor(QWidget *anchor, std::optional<QRect> cellRect, const QString &recordId, const QString &fieldId,
                 bool multiple);
    // `initial` is a typed character that opened the popover: it starts the draft.
    void openWith(const Presenter &present, const QString &recordId, const QString &fieldId, bool multiple,
                  const QString &initial = {});
    DropdownPanel *panel() const { return m_panel; }
    TableChoicePopover *popover() const { return m_popover; }

private:
    void dismiss();

    QPointer<TableChoiceController> m_controller;
    QPointer<DropdownPanel> m_panel;
    QPointer<TableChoicePopover> m_popover;
    QString m_key;
};
