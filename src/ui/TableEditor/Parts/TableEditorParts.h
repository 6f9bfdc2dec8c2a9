#pragma once

#include <QObject>
#include <QPointer>

class DropdownPanel;
class QWidget;
class TableChoiceController;
class TableChoicePopoverHost;
class TableCommandBar;
class TableEditorScreen;
class TableImportController;

// Puts the table editor's parts onto a screen: the command bar, the choice
// popover of select cells, the column menu's choices, filter and formula
// sections, imports (panel, dropped and pasted files, images) and the export.
// Lives as long as the screen.
class TableEditorParts : public QObject {
    Q_OBJECT
public:
    explicit TableEditorParts(TableEditorScreen &screen);

    TableCommandBar *commandBar() const { return m_bar; }
    TableImportController *importer() const { return m_import; }
    TableChoiceController *choices() const { return m_choices; }
    DropdownPanel *importPanel() const { return m_importPanel; }

    void openImportPanel();
    void exportTable();
    // The content of a column menu section, or null where the field has none.
    QWidget *columnSection(const QString &fieldId, int section);

private:
    // The column's type; a change turns the cells over and may give a new choice field its starter choices.
    QWidget *typePicker(const QString &fieldId);

    TableEditorScreen &m_screen;
    TableCommandBar *m_bar = nullptr;
    TableImportController *m_import = nullptr;
    TableChoiceController *m_choices = nullptr;
    TableChoicePopoverHost *m_choiceHost = nullptr;
    QPointer<DropdownPanel> m_importPanel;
};
