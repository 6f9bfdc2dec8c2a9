/*
 * Holds one replaceable factory each for the table and canvas editors and builds an editor on
 * request. The make functions try the registered factory first and fall back to a placeholder
 * widget showing the record's title and the editor's name.
 */
#include "DetailEditorHosts.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/ViewUtilities.h"

#include <QLabel>
#include <QVBoxLayout>

namespace DetailEditorHosts {

namespace {
// The function-local static is built on first use, so a factory can be registered during static
// initialisation, whatever order the source files are initialised in.
Factory &tableFactory()
{
    static Factory factory;
    return factory;
}
Factory &canvasFactory()
{
    static Factory factory;
    return factory;
}
} // namespace

void setTableEditorFactory(Factory factory)
{
    // Affects later requests only; editors already made stay. An empty factory brings the
    // placeholder back.
    tableFactory() = std::move(factory);
}

void setCanvasEditorFactory(Factory factory)
{
    canvasFactory() = std::move(factory);
}

QWidget *makeTableEditor(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
{
    // Calling an empty std::function would throw, hence the test. A factory that returns null also
    // ends at the placeholder.
    if (tableFactory())
        if (QWidget *editor = tableFactory()(vm, record, parent))
            return editor;
    return new DetailEditorPlaceholder(QStringLiteral("Table editor"), record, parent);
}

QWidget *makeCanvasEditor(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent)
{
    if (canvasFactory())
        if (QWidget *editor = canvasFactory()(vm, record, parent))
            return editor;
    return new DetailEditorPlaceholder(QStringLiteral("Canvas editor"), record, parent);
}

} // namespace DetailEditorHosts

DetailEditorPlaceholder::DetailEditorPlaceholder(const QString &editorName, const WorkspaceRecord &record,
                                                 QWidget *parent)
    : QWidget(parent), m_editorName(editorName)
{
    setObjectName(QStringLiteral("detailEditorPlaceholder"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(6);
    auto *title = new QLabel(record.title().value_or(QString()), this);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(DS::font(18, GeneratedFontWeights::semibold));
    Kit::followThemeColor(title, QPalette::WindowText, DS::ink());
    auto *name = new QLabel(editorName + QStringLiteral(" (placeholder)"), this);
    name->setTextFormat(Qt::PlainText);
    name->setFont(DS::font(12));
    Kit::followThemeColor(name, QPalette::WindowText, DS::tertiary());
    layout->addWidget(title);
    layout->addWidget(name);
    layout->addStretch(1);
}
