/*
 * Shows the import panel, with a link field, a file button and an error line, and opens the file
 * dialogs for imports, images and exports. The panel keeps no import state of its own: typed text
 * goes to the controller, and the signals of controller and session bring it back through refresh.
 * Imports are started as coroutines that nobody waits for, and their results show up through those
 * same signals. The dialog functions return at once and hand the chosen path to a callback.
 */
#include "TableImportPanel.h"

#include "TableImport.h"
#include "TablePartsKit.h"

#include "DesignSystem/DS.h"
#include "DesignSystem/ViewUtilities.h"
#include "DesignSystem/Theme.h"
#include "Tables/QuorTableSession.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

using TableParts::copy;

TableImportPanel::TableImportPanel(TableImportController *controller, QuorTableSession *session, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_session(session)
{
    setFont(DS::cardMeta());
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(8);

    v->addWidget(TableParts::label(copy(L::tableImportUrl), DS::cardMeta(), DS::secondary(), this));

    auto *linkBox = new TableParts::Surface(DS::surface(), DS::inputBorder(), 8, this);
    linkBox->setFixedHeight(36);
    auto *linkLayout = new QHBoxLayout(linkBox);
    linkLayout->setContentsMargins(12, 0, 12, 0);
    m_link = new QLineEdit(linkBox);
    m_link->setFrame(false);
    m_link->setFont(DS::cardMeta());
    m_link->setPlaceholderText(copy(L::tableUrlPlaceholder));
    m_link->setAccessibleName(copy(L::tableUrlPlaceholder));
    m_link->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    Kit::followThemeColor(m_link, QPalette::Text, DS::ink());
    linkLayout->addWidget(m_link);
    v->addWidget(linkBox);

    m_linkButton = new TableParts::ToolbarButton(copy(L::tableImportUrl), std::nullopt, this);
    v->addWidget(m_linkButton, 0, Qt::AlignLeft);

    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    Kit::followThemeColor(divider, QPalette::Window, DS::line());
    v->addWidget(divider);

    m_fileButton = new TableParts::ToolbarButton(copy(L::tableImport), std::nullopt, this);
    v->addWidget(m_fileButton, 0, Qt::AlignLeft);

    m_error = TableParts::label(QString(), DS::cardMeta(), DS::danger(), this);
    v->addWidget(m_error);

    connect(m_link, &QLineEdit::textEdited, controller, &TableImportController::setUrl);
    // Return starts the import even with an empty link: the refusal tells the user why.
    auto startLink = [this] {
        if (!m_controller)
            return;
        // The controller is a parameter, not a capture: parameters are copied into the coroutine
        // and live as long as it does, while captures would die with this lambda at the first
        // wait.
        auto run = [](QPointer<TableImportController> c) -> QCoro::Task<void> {
            if (c)
                co_await c->importURL();
        };
        run(m_controller);
    };
    connect(m_link, &QLineEdit::returnPressed, this, startLink);
    connect(m_linkButton, &QAbstractButton::clicked, this, startLink);
    connect(m_fileButton, &QAbstractButton::clicked, this, [this] {
        if (!m_controller || m_controller->importing())
            return;
        // The dialog hangs from the window, not from this panel: opening it takes the window's activation,
        // which closes and deletes the panel, and a dialog owned by the panel would go with it.
        TableFileDialogs::chooseImportFile(window(), [c = m_controller](const QString &path) {
            // Only the controller is captured, since the panel may be gone by the time a file is
            // chosen.
            if (!c)
                return;
            auto run = [](QPointer<TableImportController> c, QString path) -> QCoro::Task<void> {
                if (c)
                    co_await c->importFile(path);
            };
            run(c, path);
        });
    });
    connect(controller, &TableImportController::urlChanged, this, [this] {
        // While the user types, the field already holds the new address, and setting it again
        // would move the caret to the end. The texts differ when the address is changed elsewhere,
        // as when a successful import empties it.
        if (m_link->text() != m_controller->url())
            m_link->setText(m_controller->url());
        refresh();
    });
    connect(controller, &TableImportController::importingChanged, this, &TableImportPanel::refresh);
    connect(controller, &TableImportController::readOnlyChanged, this, &TableImportPanel::refresh);
    if (session)
        connect(session, &QuorTableSession::errorChanged, this, &TableImportPanel::refresh);
    // The controller outlives a closed panel, so an address typed earlier comes back. setText does
    // not emit textEdited, so nothing is sent to the controller.
    m_link->setText(controller->url());
    refresh();
}

void TableImportPanel::refresh()
{
    if (!m_controller)
        return;
    const bool blocked = m_controller->importing() || m_controller->readOnly();
    // An address made only of spaces counts as empty and leaves the button disabled.
    m_linkButton->setEnabled(!blocked && !m_controller->url().trimmed().isEmpty());
    m_fileButton->setEnabled(!blocked);
    const QString error = m_session ? m_session->error() : QString();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

void TableImportPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The focus is set once the event loop runs again, after the showing is done. With m_link as
    // the timer's context, the call is dropped if the field is deleted first.
    QTimer::singleShot(0, m_link, [l = m_link] { l->setFocus(Qt::OtherFocusReason); });
}

void TableImportPanel::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A pen 1 wide is centred on its path, so the path is drawn in by half: at a width of 300 it
    // runs from 0.5 to 299.5 and the line stays inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, DS::surface().resolve(dark));
    p.setPen(QPen(DS::inputBorder().resolve(dark), 1));
    p.drawPath(shape);
}

namespace TableFileDialogs {

QStringList importFilters()
{
    // One string with all the patterns makes a single filter that shows every type together.
    // Numbers files can be picked although importFile does not read them; it answers them with a
    // message of their own.
    return {QStringLiteral("*.csv *.tsv *.txt *.xlsx *.xls *.numbers")};
}

QStringList imageFilters()
{
    return {QStringLiteral("*.jpg *.jpeg *.png *.gif *.webp")};
}

namespace {

void openFile(QWidget *parent, const QStringList &filters, std::function<void(const QString &)> onFile)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(filters);
    // Cancelling does not emit fileSelected, so the callback then never runs, and a caller must
    // not count on it for tidying up.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [onFile](const QString &path) {
        if (!path.isEmpty())
            onFile(path);
    });
    // open returns at once, so the dialog lives on after this function and deletes itself when
    // closed.
    dialog->open();
}

} // namespace

void chooseImportFile(QWidget *parent, std::function<void(const QString &)> onFile)
{
    openFile(parent, importFilters(), std::move(onFile));
}

void chooseImage(QWidget *parent, std::function<void(const QString &)> onFile)
{
    openFile(parent, imageFilters(), std::move(onFile));
}

void chooseExportPath(QWidget *parent, const QString &suggestedName, std::function<void(const QString &)> onPath)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Allows a name that does not exist yet, as a new export needs.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({QStringLiteral("*.csv")});
    // Added when the typed name has no suffix: "report" is saved as "report.csv".
    dialog->setDefaultSuffix(QStringLiteral("csv"));
    dialog->selectFile(suggestedName);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [onPath](const QString &path) {
        if (!path.isEmpty())
            onPath(path);
    });
    dialog->open();
}

} // namespace TableFileDialogs
