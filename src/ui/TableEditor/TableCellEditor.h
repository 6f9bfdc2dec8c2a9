#pragma once

#include "DesignSystem/EditCommands.h"

#include <QPlainTextEdit>
#include <QUrl>
#include <functional>

// The one in-cell text editor of the grid. It owns Tab, Return, Escape and
// undo while a cell is edited; every change reaches the grid at once, so
// ending an edit commits nothing more.
class TableCellEditor : public QPlainTextEdit, public EditCommandTarget {
    Q_OBJECT
public:
    explicit TableCellEditor(QWidget *parent = nullptr);

    // Starts an edit: the text, whether it is a number, whether to select it all.
    void begin(const QString &text, bool numeric, bool selectAll, const QString &label);
    void setShownText(const QString &text);
    bool isNumeric() const { return m_numeric; }

    std::function<void(const QString &text)> onEdit;
    std::function<void(bool backward, bool vertical)> onNavigate;
    std::function<void()> onCancel;
    std::function<void()> onBlur;
    std::function<void(const QString &text)> onPasteRange;
    std::function<void(const QUrl &file)> onImportFile;
    std::function<void(bool redo)> onHistory;

    // Files a paste hands to the import rather than pasting their names.
    static bool isImportableFile(const QUrl &url);

    // Undo and redo step the table's history; the rest edit the cell's text.
    bool canPerformEditCommand(EditCommand command) const override;
    bool performEditCommand(EditCommand command) override;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void changed();
    void refreshColour();
    // Centres the lines in the frame and aligns a number right, as the cell draws its text.
    void placeText();

    bool m_numeric = false;
    bool m_composing = false;
    bool m_settingText = false;
};
