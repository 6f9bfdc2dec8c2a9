#pragma once

#include "DocBlockTextView.h"

#include <QUuid>
#include <functional>

// The one live editor of a document table, laid over the focused cell; the
// other cells are painted. It edits like block text (typography, chips,
// composition, inline Markdown) but never turns into another block type, and
// hands the keys that leave a cell to the table as text commands:
// "insertTab:", "insertBacktab:", "insertNewline:", and "moveUp:", "moveDown:",
// "moveLeft:", "moveRight:" at the cell's edges. Shift, Alt or Control with
// Return put a line break into the cell.
class DocTableCellTextView : public DocBlockTextView {
    Q_OBJECT
public:
    explicit DocTableCellTextView(QWidget *parent = nullptr);

    // The table block whose cell this edits; the editor reads it when undo
    // runs while a cell holds the keyboard.
    QUuid tableId() const { return m_tableId; }
    void setTableId(const QUuid &id) { m_tableId = id; }
    void setOnNavigate(std::function<void(const QString &command)> onNavigate) { m_onNavigate = std::move(onNavigate); }

    // Runs one text command as a key would: true when the cell handled it
    // (navigation or a line break), false when the text view moves the caret.
    bool runCommand(const QString &command);
    // The command a key stands for in a cell; empty for other keys.
    static QString commandFor(const QKeyEvent &event);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool convertsBlockType() const override { return false; }
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool caretOnFirstLine() const;
    bool caretOnLastLine() const;

    QUuid m_tableId;
    std::function<void(const QString &)> m_onNavigate;
};
