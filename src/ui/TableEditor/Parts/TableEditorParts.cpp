/*
 * Puts the command bar, choice popover, column menu sections, import and export onto one table
 * editor screen and joins their signals to it. The constructor wires everything once; the sections
 * are built later, when the screen calls the factory it was given. Sections look their column up
 * by id in the session's current document instead of holding on to a field object. Edits made here
 * go through the session's mutate and are then reported with notifyChanged, in that order, while
 * the embedded editors report theirs through a changed signal tied to the same slot. File work
 * runs as coroutines started from dialog or drop callbacks.
 */
#include "TableEditorParts.h"

#include "TableChoicePopover.h"
#include "TableCommandBar.h"
#include "TableFilterEditor.h"
#include "TableFormulaEditor.h"
#include "TableImport.h"
#include "TableImportPanel.h"
#include "TableOptionEditor.h"
#include "TablePartsKit.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/DropdownPanel.h"
#include "DesignSystem/SettingsControls.h"
#include "DesignSystem/SettingsSelect.h"
#include "TableEditor/TableGridRules.h"
#include "TableEditor/TableEditorScreen.h"
#include "TableEditor/TableEditorStore.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableFormula.h"
#include "Tables/QuorTableSession.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <cmath>
#include <QVBoxLayout>

using TableParts::copy;

namespace {

// Scans the fields in document order, so the first match wins.
QJsonObject fieldById(const QJsonObject &doc, const QString &fieldId)
{
    for (const QJsonObject &f : QuorTableDoc::fields(doc))
        if (f.value(u"id").toString() == fieldId)
            return f;
    // An unknown id, such as that of a column deleted meanwhile, gives an empty object. Reading a
    // key from it gives an undefined value, so callers fall back to their defaults without a
    // separate check.
    return {};
}

// A missing or non-string formula reads as an empty text, so the two cases compare equal when
// FormulaSection looks for a change.
QString storedFormula(const QJsonObject &field)
{
    const QJsonValue f = field.value(u"formula");
    return f.isString() ? f.toString() : QString();
}

// The filter section: the editor and, while the column has a filter, "Clear filter". The
// editor reads the stored filter only when made, so clearing here makes a new one.
class FilterSection : public QWidget {
public:
    // The clear button has to exist before the first rebuild(), because rebuild() ends in
    // refresh(), which sets the button's visibility.
    FilterSection(TableEditorScreen &screen, const QString &fieldId, QWidget *parent = nullptr)
        : QWidget(parent), m_screen(screen), m_fieldId(fieldId)
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(4);
        m_clear = new TableParts::RowButton(this);
        m_clear->setText(copy(L::tableClearFilter));
        m_clear->setAccessibleName(copy(L::tableClearFilter));
        m_clear->setMinimumHeight(32);
        auto *clearLayout = new QVBoxLayout(m_clear);
        clearLayout->setContentsMargins(8, 0, 8, 0);
        auto *label = TableParts::label(copy(L::tableClearFilter), DS::caption(), DS::ink(), m_clear);
        // Without this the label, which covers the button, would be the widget under the mouse;
        // now clicks go to the button.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        clearLayout->addWidget(label);
        m_layout->addWidget(m_clear);
        connect(m_clear, &QAbstractButton::clicked, this, [this] {
            // An empty optional in place of a filter removes the column's filter.
            m_screen.session().mutate(std::nullopt,
                                      [&](QJsonObject &doc) { QuorTableDoc::setFilter(doc, m_fieldId, std::nullopt); });
            m_screen.notifyChanged();
            rebuild();
        });
        connect(&screen.session(), &QuorTableSession::revisionChanged, this, &FilterSection::refresh);
        rebuild();
    }

private:
    // Runs once from the constructor, when m_editor is still null, and again after each clearing,
    // when the old editor's inputs hold a filter that is gone.
    void rebuild()
    {
        if (m_editor)
            m_editor->deleteLater();
        QuorTableSession &session = m_screen.session();
        // The false keeps the new editor from taking the keyboard focus when it is shown.
        m_editor = new TableFilterEditor(&session, fieldById(session.document(), m_fieldId), m_fieldId, false, this);
        connect(m_editor, &TableFilterEditor::changed, &m_screen, &TableEditorScreen::notifyChanged);
        // Index 0 keeps the editor above the clear button, which was added to the layout first,
        // and above an old editor still waiting for its deletion.
        m_layout->insertWidget(0, m_editor);
        refresh();
    }
    // Also runs on every revision of the session, so the button follows filters set or removed
    // elsewhere, for example by an undo.
    void refresh()
    {
        m_clear->setVisible(QuorTableDoc::columnFilter(m_screen.session().document(), m_fieldId).has_value());
    }

    TableEditorScreen &m_screen;
    QString m_fieldId;
    QVBoxLayout *m_layout;
    TableParts::RowButton *m_clear;
    // Becomes null by itself once the editor is deleted.
    QPointer<TableFilterEditor> m_editor;
};

// The formula section: a new editor whenever the field's stored formula changes (a save, an undo).
// The number format of a number column: style, decimal places, the thousands
// separator, and a preview of a sample number in the chosen format.
class NumberFormatSection : public QWidget {
public:
    // The controls are filled from the stored format first and connected last, so opening the
    // section writes nothing to the document.
    NumberFormatSection(TableEditorScreen &screen, const QString &fieldId, QWidget *parent = nullptr)
        : QWidget(parent), m_screen(screen), m_fieldId(fieldId)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(TableParts::label(copy(L::tableNumberFormat), DS::caption(), DS::secondary(), this));
        const QJsonObject format = current();
        // Any style but "general", a missing one included, is shown as "number".
        m_style = new SettingsSelect({{QStringLiteral("number"), copy(L::tableFormatNumber)},
                                      {QStringLiteral("general"), copy(L::tableFormatGeneral)}},
                                     format.value(u"style").toString() == u"general" ? QStringLiteral("general") : QStringLiteral("number"),
                                     false, copy(L::tableNumberFormat), this);
        m_style->setObjectName(QStringLiteral("numberFormatStyle"));
        m_style->setSelectorWidth(256);
        layout->addWidget(m_style);
        QList<SettingsSelectOption> places;
        // The choices 0 to 20 match the range decimalPlaces() accepts; change both together, or a
        // stored value could have no entry to select.
        for (int n = 0; n <= 20; ++n)
            places.append({n, QString::number(n)});
        m_places = new SettingsSelect(places, decimalPlaces(format), false, copy(L::tableDecimalPlaces), this);
        m_places->setObjectName(QStringLiteral("numberFormatPlaces"));
        m_places->setSelectorWidth(256);
        layout->addWidget(TableParts::label(copy(L::tableDecimalPlaces), DS::caption(), DS::secondary(), this));
        layout->addWidget(m_places);
        auto *grouping = new QWidget(this);
        auto *row = new QHBoxLayout(grouping);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(TableParts::label(copy(L::tableThousandsSeparator), DS::caption(), DS::ink(), grouping), 1);
        // A format that doesn't mention grouping counts as grouped.
        m_grouping = new SettingsSwitch(copy(L::tableThousandsSeparator), format.value(u"useGrouping").toBool(true), false, grouping);
        row->addWidget(m_grouping);
        layout->addWidget(grouping);
        m_preview = TableParts::label(QString(), DS::caption(), DS::secondary(), this);
        m_preview->setObjectName(QStringLiteral("numberFormatPreview"));
        layout->addWidget(m_preview);
        connect(m_style, &SettingsSelect::selectionChanged, this, [this] { write(); });
        connect(m_places, &SettingsSelect::selectionChanged, this, [this] { write(); });
        connect(m_grouping, &QAbstractButton::toggled, this, [this] { write(); });
        showPreview(format);
    }

private:
    // A missing field or a format that is not an object both end as an empty object, for which the
    // controls show number style, 2 places and grouping on.
    QJsonObject current() const
    {
        return fieldById(m_screen.session().document(), m_fieldId).value(u"numberFormat").toObject();
    }
    // Gives a whole number from 0 to 20, or else 2. A stored 3 stays 3, while 25 is out of range,
    // 2.5 differs from its floor of 2, and the text "3" is not a JSON number, so these three all
    // give 2. The range is tested before the cast, so int(n) can't overflow.
    static int decimalPlaces(const QJsonObject &format)
    {
        const QJsonValue v = format.value(u"decimalPlaces");
        const double n = v.isDouble() ? v.toDouble() : 2;
        return (n >= 0 && n <= 20 && n == std::floor(n)) ? int(n) : 2;
    }
    // Changing one control stores all three values, so a format with missing keys is complete
    // after the first edit.
    void write()
    {
        const QJsonObject format{{QStringLiteral("style"), m_style->selection().toString()},
                                 {QStringLiteral("decimalPlaces"), m_places->selection().toInt()},
                                 {QStringLiteral("useGrouping"), m_grouping->isOn()}};
        // An equal format is not written again, which avoids a document change that alters
        // nothing.
        if (format == current())
            return;
        m_screen.session().mutate(std::nullopt, [&](QJsonObject &doc) { QuorTableDoc::setNumberFormat(doc, m_fieldId, format); });
        m_screen.notifyChanged();
        showPreview(format);
    }
    // The sample has a thousands digit and four decimals, so that grouping and the number of
    // places both have something to act on.
    void showPreview(const QJsonObject &format)
    {
        m_preview->setText(copy(L::tableFormatPreview) + QStringLiteral(": ") +
                           TableGridRules::formattedNumber(QStringLiteral("1234.5678"), format));
    }

    TableEditorScreen &m_screen;
    QString m_fieldId;
    SettingsSelect *m_style;
    SettingsSelect *m_places;
    SettingsSwitch *m_grouping;
    QLabel *m_preview;
};

// Hosts the formula editor of one column. The editor lives as long as the stored formula equals
// m_identity, the text it was built from.
class FormulaSection : public QWidget {
public:
    FormulaSection(TableEditorScreen &screen, const QString &fieldId, QWidget *parent = nullptr)
        : QWidget(parent), m_screen(screen), m_fieldId(fieldId)
    {
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        // The signal comes for any revision, also for edits to other cells or columns. Comparing
        // the formula first keeps the editor, and what is being typed in it, through those.
        connect(&screen.session(), &QuorTableSession::revisionChanged, this, [this] {
            const QJsonObject field = fieldById(m_screen.session().document(), m_fieldId);
            if (storedFormula(field) != m_identity)
                rebuild();
        });
        rebuild();
    }

private:
    void rebuild()
    {
        // A save replaces the editor the keys were in: the new one takes them over, so Escape,
        // Return and Ctrl+Z still reach the menu and the table.
        QWidget *focus = QApplication::focusWidget();
        // Has to be read before m_editor is pointed at the new editor. Focus elsewhere, in another
        // section for instance, is left alone.
        const bool hadFocus = m_editor && focus && m_editor->isAncestorOf(focus);
        // A save in the editor can lead here through revisionChanged while the editor's own code
        // is still running, so it is deleted later, from the event loop, and not on the spot.
        if (m_editor)
            m_editor->deleteLater();
        QuorTableSession &session = m_screen.session();
        const QJsonObject field = fieldById(session.document(), m_fieldId);
        // Taken from the same field object the editor is built with, so the two can't disagree at
        // the next revision.
        m_identity = storedFormula(field);
        m_editor = new TableFormulaEditor(&session, field, m_fieldId, QuorTableFormulaEngine::shared(), this);
        connect(m_editor, &TableFormulaEditor::changed, &m_screen, &TableEditorScreen::notifyChanged);
        m_layout->addWidget(m_editor);
        if (hadFocus)
            m_editor->sourceField()->setFocus(Qt::OtherFocusReason);
    }

    TableEditorScreen &m_screen;
    QString m_fieldId;
    // The stored formula at the last rebuild, not the text being typed.
    QString m_identity;
    QVBoxLayout *m_layout;
    QPointer<TableFormulaEditor> m_editor;
};

} // namespace

// The screen is the QObject parent, so this object and the controllers parented to it go away with
// the screen, and the plain reference m_screen is enough.
TableEditorParts::TableEditorParts(TableEditorScreen &screen) : QObject(&screen), m_screen(screen)
{
    QuorTableSession *session = &screen.session();

    m_bar = new TableCommandBar(session);
    connect(m_bar, &TableCommandBar::changed, &screen, &TableEditorScreen::notifyChanged);
    connect(m_bar, &TableCommandBar::importRequested, this, &TableEditorParts::openImportPanel);
    connect(m_bar, &TableCommandBar::exportRequested, this, &TableEditorParts::exportTable);
    screen.setCommandBar(m_bar);

    TableEditorStore *store = &screen.store();
    // The controller gets the store's import as a function and so needs no link to the store
    // itself. The store is captured as a plain pointer and belongs to the screen that also owns
    // this object.
    m_import = new TableImportController(
        session, [store](std::optional<QString> url, std::optional<QByteArray> xlsx) {
            return store->importTable(std::move(url), std::move(xlsx));
        },
        this);
    // The signal connected next reports later changes only, so the present state has to be handed
    // over once by hand.
    m_import->setReadOnly(screen.isReadOnly());
    connect(&screen, &TableEditorScreen::readOnlyChanged, m_import, &TableImportController::setReadOnly);
    connect(m_import, &TableImportController::saveRequested, &screen, [this] { m_screen.scheduleSave(false); });
    // One half of keeping panel and flag in step: when the controller drops showImport, the panel
    // closes. The other half, in openImportPanel(), drops the flag when the panel closes first.
    connect(m_import, &TableImportController::showImportChanged, this, [this] {
        if (!m_import->showImport() && m_importPanel)
            m_importPanel->dismiss();
    });

    m_choices = new TableChoiceController(session, this);
    m_choiceHost = new TableChoicePopoverHost(m_choices, this);
    connect(m_choices, &TableChoiceController::changed, &screen, &TableEditorScreen::notifyChanged);
    // Whether one or several choices can be picked is read from the field at each opening, so a
    // type change takes effect the next time. The host gets a function for opening its popup, and
    // the screen decides where the popup of that cell goes.
    screen.setChoiceCellEditor([this](const QString &recordId, const QString &fieldId, const QString &initial) {
        const QJsonObject field = fieldById(m_screen.session().document(), fieldId);
        const bool multiple = TableChoiceController::isMultiple(field);
        m_choiceHost->openWith(
            [this, recordId, fieldId](QWidget *content, const DropdownPanel::Options &options) {
                return m_screen.openCellPopup(recordId, fieldId, content, options);
            },
            recordId, fieldId, multiple, initial);
    });

    // The section travels as an int, so the header can do without the enum; columnSection() casts
    // it back.
    screen.setColumnSectionFactory(
        [this](const QString &fieldId, TableColumnSection section) { return columnSection(fieldId, int(section)); });

    // Only files on this machine are read; a remote address in a drop is not fetched.
    screen.setFileImporter([this](const QUrl &file) {
        if (!file.isLocalFile())
            return;
        // The lambda captures nothing and takes its values as parameters on purpose. A coroutine
        // keeps copies of its parameters while it is suspended, but captures would live in this
        // local lambda, which is gone once the callback returns.
        auto run = [](QPointer<TableImportController> c, QString path) -> QCoro::Task<void> {
            if (c)
                co_await c->importFile(path);
        };
        run(m_import, file.toLocalFile());
    });
    screen.setImageImporter([this](const QString &recordId, const QString &fieldId) {
        // Tested before the dialog opens, so a read-only table doesn't ask for a file it would not
        // use.
        if (m_import->readOnly())
            return;
        // The dialog may answer late, so the controller is held by a QPointer, which is null if
        // the table was closed meanwhile; the coroutine then does nothing.
        TableFileDialogs::chooseImage(&m_screen, [c = QPointer<TableImportController>(m_import), recordId,
                                                  fieldId](const QString &path) {
            auto run = [](QPointer<TableImportController> c, QString r, QString f, QString p) -> QCoro::Task<void> {
                if (c)
                    co_await c->importImage(r, f, p);
            };
            run(c, recordId, fieldId, path);
        });
    });
}

// Builds the widget anew on each call, without a parent, so the caller has to place it in its menu
// to give it an owner. The type is read at call time, which is why a type change has to reopen the
// menu.
QWidget *TableEditorParts::columnSection(const QString &fieldId, int section)
{
    const QJsonObject field = fieldById(m_screen.session().document(), fieldId);
    const QString type = QuorTableDoc::fieldType(field);
    switch (TableColumnSection(section)) {
    case TableColumnSection::choices: {
        if (type != u"select" && type != u"multiSelect")
            return nullptr;
        auto *editor = new TableOptionEditor(&m_screen.session(), fieldId);
        connect(editor, &TableOptionEditor::changed, &m_screen, &TableEditorScreen::notifyChanged);
        return editor;
    }
    // Every type but image and formula gets a filter section.
    case TableColumnSection::filter:
        if (type == u"image" || type == u"formula")
            return nullptr;
        return new FilterSection(m_screen, fieldId);
    case TableColumnSection::formula:
        if (type != u"formula")
            return nullptr;
        return new FormulaSection(m_screen, fieldId);
    case TableColumnSection::numberFormat:
        if (type != u"number")
            return nullptr;
        return new NumberFormatSection(m_screen, fieldId);
    case TableColumnSection::type:
        return typePicker(fieldId);
    default:
        return nullptr;
    }
}

// Shows the types in the order of the list below, each entry joining the type name stored in the
// document with its label.
QWidget *TableEditorParts::typePicker(const QString &fieldId)
{
    static const QList<QPair<QString, L>> types{
        {QStringLiteral("text"), L::tableTypeText},         {QStringLiteral("number"), L::tableTypeNumber},
        {QStringLiteral("select"), L::tableTypeSelect},     {QStringLiteral("multiSelect"), L::tableTypeMultiSelect},
        {QStringLiteral("checkbox"), L::tableTypeCheckbox}, {QStringLiteral("date"), L::tableTypeDate},
        {QStringLiteral("url"), L::tableTypeUrl},           {QStringLiteral("phone"), L::tableTypePhone},
        {QStringLiteral("email"), L::tableTypeEmail},       {QStringLiteral("image"), L::tableTypeImage},
        {QStringLiteral("formula"), L::tableTypeFormula}};
    QList<SettingsSelectOption> options;
    for (const auto &[type, key] : types)
        options.append({type, copy(key)});
    const QJsonObject field = fieldById(m_screen.session().document(), fieldId);
    auto *select = new SettingsSelect(options, QuorTableDoc::fieldType(field), false, std::nullopt);
    select->setSelectorWidth(256);
    // Captures the field's id and not the field, since the document may have changed by the time a
    // type is picked.
    connect(select, &SettingsSelect::selectionChanged, this, [this, fieldId](const QVariant &value) {
        const QString type = value.toString();
        // A field that becomes a choice field with no texts to draw from starts with these names.
        const QStringList starters =
            TableOptionEditor::starterOptionNames(fieldById(m_screen.session().document(), fieldId));
        // The starter names are worked out above, from the field as it was before this change.
        m_screen.session().mutate(std::nullopt, [&](QJsonObject &doc) {
            QuorTableDoc::changeType(doc, fieldId, type, starters);
        });
        m_screen.notifyChanged();
        // The menu's other sections depend on the type: it opens again, built for the new one.
        QPointer<TableEditorScreen> screen(&m_screen);
        // The signal is still being sent by the select inside the open menu. Waiting for the event
        // loop lets it finish before the menu, and the select with it, is replaced.
        QTimer::singleShot(0, this, [screen, fieldId] {
            if (screen)
                screen->openColumnMenu(fieldId, TableColumnSection::type);
        });
    });
    return select;
}

// Works as a toggle: a call while the panel exists closes it.
void TableEditorParts::openImportPanel()
{
    if (m_importPanel) {
        m_importPanel->dismiss();
        return;
    }
    auto *content = new TableImportPanel(m_import, &m_screen.session());
    DropdownPanel::Options options;
    options.width = 320;
    options.maxHeight = 256;
    options.gap = 8;
    options.hasWindowShadow = true;
    options.takesKey = true;
    auto *panel = new DropdownPanel(m_bar->importAnchor(), content, options, this);
    m_importPanel = panel;
    // Runs however the panel was closed. Deleting it also empties the QPointer m_importPanel,
    // which lets the next call build a fresh panel. The deletion is deferred because the panel is
    // the sender of this signal.
    connect(panel, &DropdownPanel::presentedChanged, this, [this, panel](bool presented) {
        if (presented)
            return;
        m_import->setShowImport(false);
        panel->deleteLater();
    });
    // Raising the flag doesn't disturb the new panel, because the handler for showImportChanged
    // acts only when the flag is down.
    m_import->setShowImport(true);
    panel->setPresented(true);
}

// The file name offered comes from the table's title. The work starts only when the dialog calls
// back with a path, under the same QPointer and parameter rules as the imports.
void TableEditorParts::exportTable()
{
    TableFileDialogs::chooseExportPath(&m_screen, TableImportController::suggestedExportName(m_screen.session().title()),
                                       [c = QPointer<TableImportController>(m_import)](const QString &path) {
                                           auto run = [](QPointer<TableImportController> c,
                                                         QString path) -> QCoro::Task<void> {
                                               if (c)
                                                   co_await c->exportCSV(path);
                                           };
                                           run(c, path);
                                       });
}
