/*
 * Shows a search field over a list of things the typed text can open, and opens the chosen one.
 * Typing goes to the view model, whose detailTabsChanged signal leads back through syncQuery() to
 * rebuild(), so the list follows the stored text and not the field's. Arrow keys and clicks both
 * set one highlight index, and Return and clicks end in activate(). While an item is being
 * created, activation is locked and the list is dimmed.
 */
#include "BlankTabPage.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/ViewUtilities.h"
#include "DetailPanelView.h"
#include "Workspace/WorkspaceVM.h"

#include <QCoroTask>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

NativeAppLanguage language()
{
    return NativeLocalization::currentLanguage();
}

const QString returnHint = QStringLiteral("\u21A9");

} // namespace

// The rounded field: search icon and the text, its border DS.action while focused.
class BlankSearchField : public QWidget {
public:
    explicit BlankSearchField(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(40);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 0, 16, 0);
        row->setSpacing(8);
        auto *icon = new AppIconView(AppIcon::Search, 16, this);
        icon->setColor(DS::tertiary());
        row->addWidget(icon);
        edit = new QLineEdit(this);
        edit->setFrame(false);
        edit->setFont(DS::font(16));
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
        edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
        edit->setPlaceholderText(WorkspaceCopy::t(L::blankTabSearch, language()));
        edit->setAccessibleName(edit->placeholderText());
        Kit::followThemeColor(edit, QPalette::Text, DS::ink());
        Kit::followThemeColor(edit, QPalette::PlaceholderText, DS::tertiary());
        row->addWidget(edit, 1);
        // The border is painted by this widget but depends on the focus of the line edit, so a
        // focus change there has to trigger a repaint here.
        edit->installEventFilter(this);
    }
    QLineEdit *edit;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Moved in by half a pixel so that the 1 px border falls on whole pixels and is not cut
        // off at the widget's edge.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(shape, DS::surfaceMuted().current());
        p.setPen(QPen((edit->hasFocus() ? DS::action() : DS::line()).current(), 1));
        p.drawPath(shape);
    }
};

// ---- BlankTabRow ----

BlankTabRow::BlankTabRow(const DetailRules::EntryLook &look, QWidget *parent) : QWidget(parent), m_look(look)
{
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Kit::setPointingHandCursor(this);
    setAccessibleName(look.title);
}

void BlankTabRow::setHighlighted(bool highlighted)
{
    // refreshHighlight() calls this on all rows for each step; the early return leaves only the
    // rows that really change to be repainted.
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

QString BlankTabRow::hint() const
{
    return m_highlighted ? returnHint : QString();
}

QSize BlankTabRow::sizeHint() const
{
    return {200, 36};
}

void BlankTabRow::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QWidget::enterEvent(event);
}

void BlankTabRow::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QWidget::leaveEvent(event);
}

void BlankTabRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the row cancels the click, as with a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void BlankTabRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool lit = m_highlighted || m_hovering;
    if (lit) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, DS::hover().current());
    }
    qreal x = 12;
    IconRenderer::paint(p, QRectF(x, (height() - 20) / 2.0, 20, 20), m_look.icon, 16,
                        m_look.tint.value_or(DS::secondary()).current());
    // The title starts at 12 + 20 + 12 = 44. `right` is where text must stop: in a 480 px row it
    // is 468, and a highlighted row gives up the hint's width and 12 px more.
    x += 20 + 12;
    qreal right = width() - 12;
    if (m_highlighted) {
        p.setFont(DS::font(12));
        p.setPen(DS::tertiary().current());
        const int w = p.fontMetrics().horizontalAdvance(returnHint);
        p.drawText(QRectF(right - w, 0, w, height()), Qt::AlignVCenter | Qt::AlignRight, returnHint);
        right -= w + 12;
    }
    p.setFont(DS::font(14));
    p.setPen((lit ? DS::ink() : DS::secondary()).current());
    QFontMetrics fm = p.fontMetrics();
    // Never below zero, even when the row is narrower than the icon and hint together.
    const QString title = fm.elidedText(m_look.title, Qt::ElideRight, int(std::max<qreal>(0, right - x)));
    p.drawText(QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    x += fm.horizontalAdvance(title) + 12;
    // The subtitle gets only what the title left over; a title that fills the row pushes x past
    // `right`, and the subtitle is dropped.
    if (m_look.subtitle && x < right) {
        p.setFont(DS::font(12));
        p.setPen(DS::tertiary().current());
        // Metrics belong to the font they were taken with, so they are fetched again for the
        // smaller one.
        fm = p.fontMetrics();
        p.drawText(QRectF(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(*m_look.subtitle, Qt::ElideRight, int(right - x)));
    }
}

// ---- BlankTabPage ----

BlankTabPage::BlankTabPage(WorkspaceVM &vm, const QUuid &tabID, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_tabID(tabID)
{
    setObjectName(QStringLiteral("blankTabPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 0, 24, 0);
    outer->setSpacing(0);
    m_topSpace = new QWidget(this);
    m_topSpace->setFixedHeight(32);
    outer->addWidget(m_topSpace);

    auto *column = new QWidget(this);
    column->setMaximumWidth(480);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    m_fieldFrame = new BlankSearchField(column);
    m_field = m_fieldFrame->edit;
    // The field's frame already filters the same line edit. Qt asks the filter installed last
    // first, so this page sees keys before the frame does, and lets focus events through to it.
    m_field->installEventFilter(this);
    stack->addWidget(m_fieldFrame);
    auto *hint = new QLabel(WorkspaceCopy::t(L::blankTabHint, language()), column);
    hint->setTextFormat(Qt::PlainText);
    hint->setFont(DS::font(12));
    hint->setContentsMargins(4, 0, 4, 0);
    Kit::followThemeColor(hint, QPalette::WindowText, DS::tertiary());
    stack->addWidget(hint);

    m_empty = new QLabel(WorkspaceCopy::t(L::searchEmpty, language()), column);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setFont(DS::font(13));
    m_empty->setContentsMargins(4, 8, 4, 0);
    Kit::followThemeColor(m_empty, QPalette::WindowText, DS::secondary());
    stack->addWidget(m_empty);

    auto *scroll = new QScrollArea(column);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() takes ownership.
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(4);
    scroll->setWidget(m_list);
    m_list->setAutoFillBackground(false); // setWidget() turned it on
    m_dim = new QGraphicsOpacityEffect(scroll);
    m_dim->setOpacity(1);
    // An enabled effect draws the list through an offscreen image even at full opacity, so it is
    // on only while an item is being created.
    m_dim->setEnabled(false);
    scroll->setGraphicsEffect(m_dim);
    stack->addWidget(scroll, 1);

    auto *centre = new QHBoxLayout;
    centre->addStretch(1);
    // The large stretch gives the column nearly all the width until its maximum stops it; the side
    // stretches then share the rest. A page 900 px wide has 852 inside its margins: 480 for the
    // column and 186 on each side.
    centre->addWidget(column, 480);
    centre->addStretch(1);
    outer->addLayout(centre, 1);
    outer->addSpacing(32);

    // textEdited reports the user's typing only, so the setText() calls here and in syncQuery() do
    // not write back to the view model.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { m_vm.setBlankQuery(m_tabID, text); });
    connect(&vm, &WorkspaceVM::detailTabsChanged, this, &BlankTabPage::syncQuery);
    connect(&vm, &WorkspaceVM::recordsChanged, this, &BlankTabPage::rebuild);
    m_field->setText(query());
    // Must be set before rebuild(), which makes the list from m_shownQuery and not from the field.
    m_shownQuery = query();
    rebuild();
}

QString BlankTabPage::query() const
{
    for (const DetailTab &tab : m_vm.detailTabs())
        if (tab.id == m_tabID)
            return tab.blankQuery;
    return {};
}

int BlankTabPage::selectedIndex() const
{
    // m_highlight can be out of date after the records change and the list gets shorter, so
    // readers go through this instead of using it directly.
    return DetailRules::clampedHighlight(m_highlight, int(m_entries.size()));
}

void BlankTabPage::syncQuery()
{
    const auto &tabs = m_vm.detailTabs();
    if (std::none_of(tabs.cbegin(), tabs.cend(), [&](const DetailTab &t) { return t.id == m_tabID; }))
        return; // the tab closed: the panel replaces this page
    const QString q = query();
    // The signal also comes for changes to other tabs; without this check each of them would send
    // the highlight back to the top.
    if (q == m_shownQuery)
        return;
    m_shownQuery = q;
    // Set only when different, because setText() moves the cursor to the end and would disturb
    // typing in the middle of the text.
    if (m_field->text() != q)
        m_field->setText(q); // the stored text is cut to its limit
    m_highlight = 0;
    rebuild();
}

void BlankTabPage::rebuild()
{
    const QList<DetailRules::BlankTabEntry> entries = DetailRules::blankTabEntries(
        m_shownQuery, m_vm.laterRecords(), m_vm.todoRecords(), m_vm.libraryRecords(), language());
    const bool same = entries.size() == m_entries.size()
        && std::equal(entries.cbegin(), entries.cend(), m_entries.cbegin(),
                      [](const auto &a, const auto &b) { return a.id() == b.id(); });
    m_entries = entries;
    // Two empty lists also count as the same. The test for rows lets an empty result go on, so
    // that the first build still shows the "nothing found" label.
    if (same && !m_rows.isEmpty()) {
        refreshHighlight();
        return;
    }
    // Later: a row's own click may have led here.
    for (QWidget *old : std::as_const(m_rows)) {
        old->hide();
        old->deleteLater();
    }
    m_rows.clear();
    if (m_newHeader) {
        m_newHeader->hide();
        m_newHeader->deleteLater();
        m_newHeader = nullptr;
    }
    // Takes out what the layout still holds, including the stretch from the last build. Deleting a
    // layout item does not delete its widget; the rows and header were dealt with above.
    while (m_listLayout->count() > 0)
        delete m_listLayout->takeAt(0);

    const bool searching = !m_shownQuery.trimmed().isEmpty();
    bool headerPlaced = false;
    for (int i = 0; i < m_entries.size(); ++i) {
        const auto &entry = m_entries[i];
        // The header separates found items from created kinds, so it needs something above it.
        // With a record, then two created kinds, it goes before index 1; when a created kind comes
        // first, i is 0 and there is no header.
        if (searching && !headerPlaced && i > 0 && entry.kind == DetailRules::BlankTabEntry::Kind::create) {
            headerPlaced = true;
            m_newHeader = new QLabel(WorkspaceCopy::t(L::blankTabNew, language()), m_list);
            m_newHeader->setTextFormat(Qt::PlainText);
            m_newHeader->setFont(DS::font(12, GeneratedFontWeights::semibold));
            m_newHeader->setContentsMargins(12, 8, 12, 0);
            Kit::followThemeColor(m_newHeader, QPalette::WindowText, DS::tertiary());
            m_listLayout->addWidget(m_newHeader);
        }
        if (entry.kind == DetailRules::BlankTabEntry::Kind::create)
            headerPlaced = true; // only above the first created kind
        auto *row = new BlankTabRow(DetailRules::blankTabEntryLook(entry, language()), m_list);
        // The captured index stays right because a change in the entries' ids or order replaces
        // the rows.
        connect(row, &BlankTabRow::clicked, this, [this, i] { activateRow(i); });
        m_listLayout->addWidget(row);
        m_rows << row;
    }
    m_listLayout->addStretch(1);
    m_empty->setVisible(m_entries.isEmpty());
    refreshHighlight();
}

void BlankTabPage::refreshHighlight()
{
    const int selected = selectedIndex();
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setHighlighted(i == selected);
}

void BlankTabPage::move(int step)
{
    if (m_entries.isEmpty())
        return;
    m_highlight = DetailRules::movedHighlight(m_highlight, step, int(m_entries.size()));
    refreshHighlight();
}

void BlankTabPage::activateRow(int index)
{
    m_highlight = index;
    refreshHighlight();
    activate();
}

void BlankTabPage::setCreating(bool creating)
{
    m_creating = creating;
    m_dim->setOpacity(creating ? 0.5 : 1);
    m_dim->setEnabled(creating);
    // Also stops the mouse for the rows inside the list. Keys still arrive through the field,
    // which is why activate() checks m_creating itself.
    m_list->setAttribute(Qt::WA_TransparentForMouseEvents, creating);
}

void BlankTabPage::activate()
{
    if (m_entries.isEmpty() || m_creating)
        return;
    // A copy, like `vm` and `tabID` below: the actions can close this tab and take the page and
    // its entries with it.
    const DetailRules::BlankTabEntry entry = m_entries[selectedIndex()];
    WorkspaceVM *vm = &m_vm;
    const QUuid tabID = m_tabID;
    switch (entry.kind) {
    case DetailRules::BlankTabEntry::Kind::create: {
        // Locked before the coroutine is called, since it starts running at once and might unlock
        // before the call returns.
        setCreating(true);
        // The lambda captures nothing on purpose. Its parameters are kept in the coroutine's own
        // frame, while captures would die with the lambda object at the end of this block. The
        // view model is a plain pointer and must outlive the creation.
        auto run = [](QPointer<BlankTabPage> self, WorkspaceVM *vm, AddItemType type, QUuid tabID) -> QCoro::Task<void> {
            auto creating = vm->createBlankTabItem(type, tabID);
            co_await std::move(creating);
            // The page may have given way to the created item meanwhile.
            if (self)
                self->setCreating(false);
        };
        run(QPointer<BlankTabPage>(this), vm, entry.type, tabID);
        return;
    }
    case DetailRules::BlankTabEntry::Kind::link: {
        // The tab is titled with the host, or with the whole address when there is none, as for
        // about:blank.
        const QString host = entry.url.host().isEmpty() ? entry.url.toString(QUrl::FullyEncoded) : entry.url.host();
        const QUrl url = entry.url;
        // The new tab is opened before this one is closed, both in one step without animation.
        DetailMotion::withoutAnimation([vm, url, host, tabID] {
            vm->openBrowserTab(url, host, std::nullopt);
            vm->closeTab(tabID);
        });
        return;
    }
    case DetailRules::BlankTabEntry::Kind::record: {
        const WorkspaceRecord record = *entry.record;
        DetailMotion::withoutAnimation([vm, tabID, record] { vm->openBlankRecord(tabID, record); });
        return;
    }
    }
}

bool BlankTabPage::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true keeps these keys from the line edit; all others reach it as usual.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Down: move(1); return true;
        case Qt::Key_Up: move(-1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: activate(); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BlankTabPage::resizeEvent(QResizeEvent *event)
{
    // Keeps the field at about a sixth of the page's height: 610 px gives 109, while 100 px would
    // give 18 and is raised to 32.
    m_topSpace->setFixedHeight(std::max(int(height() * 0.18), 32));
    QWidget::resizeEvent(event);
}

void BlankTabPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Taken at each show, so typing works at once after coming back to the tab.
    m_field->setFocus(Qt::OtherFocusReason);
}

void BlankTabPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::surface().current());
}
