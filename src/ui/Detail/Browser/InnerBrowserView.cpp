/*
 * Shows a tab's pooled web page under a toolbar and turns the text selected on it into a sticker.
 * The constructor builds the widgets, takes the page from the pool, seats it in its kept view and
 * attaches the model, whose changed signal then drives refreshToolbar. A capture passes from
 * captureExcerpt through an asynchronous script to finishCapture and on to the createSticker
 * coroutine, with m_saving barring a second one meanwhile. The page, the workspace and the pane
 * itself can each go away first, so they are held through QPointer and tested before use.
 */
#include "InnerBrowserView.h"

#include "Detail/BrowserCapture.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Detail/InnerBrowserPagePool.h"
#include "InnerBrowserPage.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "InnerBrowserProfile.h"
#include "Store/NativeAppState.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceVM.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QHash>
#include <optional>

namespace {

// Sets the toolbar's fixed height and also centres the host pill in resizeEvent, so both follow a
// change here.
constexpr int toolbarHeight = 38;
// String() turns the selection object into its text; captureExcerpt refuses a result of any other
// type.
const QString selectionScript = QStringLiteral("String(window.getSelection())");

// A 24 × 24 tool button: the icon in DS.secondary, DS.tertiary when disabled.
class ToolButton : public KitButton {
public:
    ToolButton(AppIcon icon, qreal size, const QString &help, QWidget *parent)
        : KitButton(parent), m_icon(icon), m_size(size)
    {
        setFixedSize(24, 24);
        setToolTip(help);
        // The button paints an icon and no words, so a screen reader needs the help text as its
        // name.
        setAccessibleName(help);
        // paintEvent reads the hover state, so a change of it has to ask for a repaint.
        connect(this, &KitButton::hoveringChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        if (isEnabled() && isHovering())
            p.fillPath(shape, DS::hover().current());
        IconRenderer::paint(p, QRectF(rect()), m_icon, m_size,
                            (isEnabled() ? DS::secondary() : DS::tertiary()).current());
        // Painted last so that neither the hover fill nor the icon covers the ring.
        paintFocusRing(p, shape);
    }

private:
    AppIcon m_icon;
    qreal m_size;
};

// The host pill: globe and host on a muted capsule.
class HostPill : public QWidget {
public:
    explicit HostPill(QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(4);
        auto *globe = new AppIconView(AppIcon::Globe, 10, this);
        globe->setColor(DS::tertiary());
        row->addWidget(globe);
        label = new QLabel(this);
        // The host comes from a web address; plain text keeps QLabel from reading it as markup.
        label->setTextFormat(Qt::PlainText);
        label->setFont(DS::font(11));
        Kit::followThemeColor(label, QPalette::WindowText, DS::secondary());
        row->addWidget(label);
    }
    // Cuts the shown host in the middle at 320 pixels, so its start and its end both stay
    // readable; `full` keeps the uncut host.
    void setHost(const QString &host)
    {
        full = host;
        const QFontMetrics metrics(label->font());
        label->setText(metrics.elidedText(host, Qt::ElideMiddle, 320));
        adjustSize();
    }
    QLabel *label = nullptr;
    QString full;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(DS::surfaceMuted().current());
        // A radius of half the height rounds the ends fully: a pill 22 high gets 11.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
};

// Looks the language up on each call. A widget keeps the string it was given, so changeEvent and
// the banner's followLanguage callback set the texts again.
QString text(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

// A page keeps the view it was first shown in: the engine's accessibility tree of the page
// hangs from that view for the page's life, and a screen reader asking about the page after
// its view was destroyed would reach into freed memory. So the view moves from one showing
// to the next with the page, and goes just before the page does (a view outliving its page
// would reach into it). The page's view, made in `parent` on its first showing and moved
// there on the next; a view of its own without a page.
QWebEngineView *keptViewOf(QWebEnginePage *page, QWidget *parent)
{
    // Keyed by page address without owning the page; the QPointer value turns null if the view is
    // destroyed elsewhere, for instance with its pane.
    static QHash<QObject *, QPointer<QWebEngineView>> keptViews;
    // The static initialiser runs once, on the first call, so the pool's signal is connected a
    // single time however many panes open.
    static const bool viewsFollowPages = [] {
        QObject::connect(&InnerBrowserPagePool::shared(), &InnerBrowserPagePool::pageLeaving, [](QObject *leaving) {
            // The entry is taken out even when the view is not deleted here. A view that still has
            // a parent is on show in a pane and is left to that pane; only a parked one, without a
            // parent, is deleted.
            const QPointer<QWebEngineView> view = keptViews.take(leaving);
            if (view && !view->parentWidget())
                delete view.data();
        });
        return true;
    }();
    Q_UNUSED(viewsFollowPages);
    QWebEngineView *view = page ? keptViews.value(page).data() : nullptr;
    // Comparing the view's page guards against a stale entry: a new page may be allocated at the
    // address of a dead one and would otherwise find the wrong view.
    if (view && view->page() == page) {
        view->setParent(parent);
        return view;
    }
    // None yet, or an entry of a page that went without leaving the pool.
    view = new QWebEngineView(parent);
    // A view without a page has no key to be found by, so it is not recorded and goes with its
    // parent.
    if (page) {
        view->setPage(page);
        keptViews.insert(page, view);
    }
    return view;
}

} // namespace

// The order matters: build() makes the layout and the widgets that the later steps use, and the
// page must exist before its view can be looked up.
InnerBrowserView::InnerBrowserView(WorkspaceVM &vm, const QUuid &tabID, const QUrl &url, QWidget *parent)
    : QWidget(parent), m_vm(&vm), m_tabID(tabID), m_url(url)
{
    setObjectName(QStringLiteral("innerBrowser"));
    build();
    // Set before attach, so that a finished load finds the handler in place. The lambda holds its
    // own QPointer copy and does nothing once the workspace is gone.
    m_model.onTitleChange = [vm = m_vm, tabID](const QString &title) {
        if (vm)
            vm->renameTab(tabID, title);
    };
    // The tab's url is read only when its page is made: a later value never reloads it.
    QWebEngineProfile *profile = InnerBrowserProfile::forUser(vm.appState().profileUserID());
    QObject *pooled = InnerBrowserPagePool::shared().take(
        tabID, [url, profile]() -> QObject * { return InnerBrowserPage::open(url, profile); });
    // Null when the pool hands back nothing or an object that is not a web page; the pane then
    // shows an empty view and the model stays unattached.
    auto *page = qobject_cast<QWebEnginePage *>(pooled);
    m_web = keptViewOf(page, this);
    m_page = page;
    // The cast relies on build() having installed a QVBoxLayout. The stretch of 1 gives the web
    // view the height that the toolbar, banner and progress bar leave.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_web, 1);
    // Changing a widget's parent hides it, so a view moved here from an earlier showing must be
    // shown again.
    m_web->show();
    if (page)
        m_model.attach(page);
    connect(&m_model, &InnerBrowserModel::changed, this, &InnerBrowserView::refreshToolbar);
    // Anything the model signalled during attach came before the connection above, so the toolbar
    // is filled once by hand.
    refreshToolbar();
}

InnerBrowserView::~InnerBrowserView()
{
    // The page stays in the pool for the tab's next showing, and its view with it (see keptViewOf).
    // A page already let go (its tab closed) takes no view along: the view goes here, first.
    if (m_web && m_page && m_web->parentWidget() == this && InnerBrowserPagePool::shared().page(m_tabID) == m_page.data()) {
        // Without a parent the view escapes QWidget's deletion of its children and waits in
        // keptViews. The parent test above leaves alone a view that another pane has already taken
        // over.
        m_web->hide();
        m_web->setParent(nullptr);
    }
}

namespace {

// Translates the window's edit commands into engine actions. deleteSelection has no counterpart
// here, so both methods below turn it down.
std::optional<QWebEnginePage::WebAction> webAction(EditCommand command)
{
    switch (command) {
    case EditCommand::undo: return QWebEnginePage::Undo;
    case EditCommand::redo: return QWebEnginePage::Redo;
    case EditCommand::cut: return QWebEnginePage::Cut;
    case EditCommand::copy: return QWebEnginePage::Copy;
    case EditCommand::paste: return QWebEnginePage::Paste;
    case EditCommand::pasteAsPlainText: return QWebEnginePage::PasteAndMatchStyle;
    case EditCommand::selectAll: return QWebEnginePage::SelectAll;
    case EditCommand::deleteSelection: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// Tells whether the command can be sent, not whether it would have an effect: copy is offered even
// with nothing selected.
bool InnerBrowserView::canPerformEditCommand(EditCommand command) const
{
    return m_page && webAction(command).has_value();
}

bool InnerBrowserView::performEditCommand(EditCommand command)
{
    const auto action = webAction(command);
    if (!m_page || !action)
        return false;
    // The engine carries the action out itself; true means that it was triggered, not that the
    // page changed.
    m_page->triggerAction(*action);
    return true;
}

QString InnerBrowserView::captureLabel()
{
    return text(L::browserSaveSticker);
}

void InnerBrowserView::changeEvent(QEvent *event)
{
    // The toolbar speaks the new language at once, not from the tab's next showing.
    if (event->type() == QEvent::LanguageChange && m_capture) {
        m_capture->setTitle(captureLabel());
        const std::pair<QWidget *, L> helps[] = {
            {m_back, L::browserBack}, {m_forward, L::browserForward}, {m_reload, L::browserReload}, {m_external, L::external}};
        for (const auto &[button, key] : helps) {
            button->setToolTip(text(key));
            button->setAccessibleName(text(key));
        }
    }
    QWidget::changeEvent(event);
}

KitButton *InnerBrowserView::captureButton() const
{
    return m_capture;
}

// Stacks the toolbar, divider, banner and progress bar from top to bottom; the constructor adds
// the web view below them. Called once, before any other method touches the member widgets.
void InnerBrowserView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_toolbar = new QWidget(this);
    m_toolbar->setFixedHeight(toolbarHeight);
    auto *row = new QHBoxLayout(m_toolbar);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    m_back = new ToolButton(AppIcon::CaretLeft, 12, text(L::browserBack), m_toolbar);
    m_forward = new ToolButton(AppIcon::CaretRight, 12, text(L::browserForward), m_toolbar);
    m_reload = new ToolButton(AppIcon::Sync, 12, text(L::browserReload), m_toolbar);
    // The page is looked up at the click rather than captured, since it does not exist yet while
    // the toolbar is built and may be gone later.
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (auto *page = m_model.page())
            page->triggerAction(QWebEnginePage::Back);
    });
    connect(m_forward, &QAbstractButton::clicked, this, [this] {
        if (auto *page = m_model.page())
            page->triggerAction(QWebEnginePage::Forward);
    });
    connect(m_reload, &QAbstractButton::clicked, this, [this] {
        if (auto *page = m_model.page())
            page->triggerAction(QWebEnginePage::Reload);
    });
    row->addWidget(m_back);
    row->addWidget(m_forward);
    row->addWidget(m_reload);
    // The stretch keeps navigation at the left edge and pushes capture and external to the right,
    // leaving the middle for the pill.
    row->addStretch(1);
    row->addSpacing(8);
    m_capture = new CompactButton(CompactButton::Kind::Secondary, captureLabel(), std::nullopt, m_toolbar);
    m_capture->setObjectName(QStringLiteral("captureButton"));
    connect(m_capture, &QAbstractButton::clicked, this, &InnerBrowserView::captureExcerpt);
    row->addWidget(m_capture);
    m_external = new ToolButton(AppIcon::External, 14, text(L::external), m_toolbar);
    connect(m_external, &QAbstractButton::clicked, this, [this] {
        // Opens the address the page has reached; the tab's original one serves until the model
        // knows any.
        LinkGate::openInBrowser(m_model.currentURL().value_or(m_url));
    });
    row->addWidget(m_external);
    // Deliberately not added to the row: resizeEvent places it, so it is centred on the toolbar
    // rather than between the buttons.
    auto *pill = new HostPill(m_toolbar);
    m_pill = pill;
    m_host = pill->label;
    column->addWidget(m_toolbar);

    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    Kit::followThemeColor(divider, QPalette::Window, DS::line());
    column->addWidget(divider);

    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("captureBanner"));
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(8, 8, 8, 8);
    bannerRow->setSpacing(8);
    auto *saved = new QLabel(text(L::browserSavedSticker), m_banner);
    saved->setTextFormat(Qt::PlainText);
    saved->setFont(DS::font(12));
    Kit::followThemeColor(saved, QPalette::WindowText, DS::ink());
    bannerRow->addWidget(saved);
    auto *view = new CompactButton(CompactButton::Kind::Secondary, text(L::browserViewSticker),
                                   std::nullopt, m_banner);
    view->setObjectName(QStringLiteral("bannerView"));
    connect(view, &QAbstractButton::clicked, this, [this] {
        if (m_vm && m_savedSticker)
            m_vm->select(*m_savedSticker);
    });
    auto *undo = new CompactButton(CompactButton::Kind::Secondary, text(L::undo),
                                   std::nullopt, m_banner);
    undo->setObjectName(QStringLiteral("bannerUndo"));
    // The captured widgets are children of m_banner, the object the callback is registered with.
    Kit::followLanguage(m_banner, [saved, view, undo] {
        saved->setText(text(L::browserSavedSticker));
        view->setTitle(text(L::browserViewSticker));
        undo->setTitle(text(L::undo));
    });
    // Moves the new sticker to the trash, then clears the record, which hides the banner and
    // leaves nothing for a second undo to act on.
    connect(undo, &QAbstractButton::clicked, this, [this] {
        if (m_vm && m_savedSticker)
            m_vm->trash(*m_savedSticker);
        setSavedSticker(std::nullopt);
    });
    bannerRow->addWidget(view);
    bannerRow->addWidget(undo);
    bannerRow->addStretch(1);
    m_banner->hide();
    column->addWidget(m_banner);

    m_progress = new QProgressBar(this);
    m_progress->setFixedHeight(2);
    m_progress->setTextVisible(false);
    // The model's fraction is scaled to thousandths: 0.5 becomes 500.
    m_progress->setRange(0, 1000);
    m_progress->hide();
    column->addWidget(m_progress);

    // paintEvent fetches the surface colour at each painting, so a theme change needs only a
    // repaint.
    connect(&Theme::shared(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Prefers the host of the page's current address, then that of the tab's url; an address without a
// host is shown whole, so the pill still has something to say.
QString InnerBrowserView::hostText() const
{
    if (const auto &current = m_model.currentURL(); current && !current->host().isEmpty())
        return current->host();
    if (!m_url.host().isEmpty())
        return m_url.host();
    return m_url.toString();
}

void InnerBrowserView::refreshToolbar()
{
    m_back->setEnabled(m_model.canGoBack());
    m_forward->setEnabled(m_model.canGoForward());
    static_cast<HostPill *>(m_pill)->setHost(hostText());
    m_progress->setVisible(m_model.isLoading());
    // At least 0.05, that is 50 of 1000, so that a load which has just begun already shows a
    // sliver of bar.
    m_progress->setValue(int(std::max(0.05, m_model.progress()) * 1000));
    // A new host changes the pill's width without resizing the pane, so the pill is placed again;
    // null marks this as no real event.
    resizeEvent(nullptr);
}

void InnerBrowserView::resizeEvent(QResizeEvent *event)
{
    if (event)
        QWidget::resizeEvent(event);
    // A resize can arrive before build() has made the pill.
    if (!m_pill)
        return;
    // The pill stands in the middle of the toolbar, over the row.
    m_pill->adjustSize();
    const QSize size = m_pill->sizeHint();
    // With a toolbar 600 wide and a pill of 100 by 22, the pill lands at x 250 and y 8.
    m_pill->setGeometry((m_toolbar->width() - size.width()) / 2, (toolbarHeight - size.height()) / 2, size.width(),
                        size.height());
    m_pill->raise();
}

void InnerBrowserView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), DS::surface().current());
}

// Flag and button change together. The flag is needed as well because captureExcerpt is public and
// can be called without the button.
void InnerBrowserView::setSaving(bool saving)
{
    m_saving = saving;
    m_capture->setEnabled(!saving);
}

// The record and the banner's visibility go together: the banner's buttons act on m_savedSticker,
// and no record means no banner.
void InnerBrowserView::setSavedSticker(const std::optional<WorkspaceRecord> &record)
{
    m_savedSticker = record;
    m_banner->setVisible(record.has_value());
}

LibrarySheet *InnerBrowserView::selectionAlert() const
{
    return m_alert;
}

// Ends the capture before looking at the alert, so the button works again even when a notice is
// already open; a second notice is not stacked on it.
void InnerBrowserView::refuse()
{
    setSaving(false);
    if (m_alert)
        return;
    auto *alert = new NoticeSheet(QString(), text(L::browserSelectTextFirst), window());
    // Closing deletes the sheet, which resets the m_alert QPointer and lets the next refusal open
    // a new one.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = alert;
    alert->open();
}

// Returns before the selection is known: the script answers through the callback, and saving stays
// on until refuse, finishCapture or createSticker turns it off.
void InnerBrowserView::captureExcerpt()
{
    if (m_saving)
        return;
    setSaving(true);
    QWebEnginePage *page = m_model.page();
    // Copied now and carried along, so the sticker's link keeps this address even if the page
    // navigates before the script answers.
    const QUrl address = page ? page->url() : QUrl();
    // A user name or password would land in the sticker's link: nothing runs in such a page.
    if (!page || address.isEmpty() || !BrowserCapture::isCapturablePage(address)) {
        refuse();
        return;
    }
    // Run apart from the page's own scripts, which could replace getSelection.
    page->runJavaScript(selectionScript, QWebEngineScript::ApplicationWorld,
                        [self = QPointer<InnerBrowserView>(this), address](const QVariant &result) {
                            // The pane may be destroyed before the engine calls back.
                            if (!self)
                                return;
                            if (result.typeId() != QMetaType::QString) {
                                self->refuse();
                                return;
                            }
                            self->finishCapture(result.toString(), address);
                        });
}

void InnerBrowserView::finishCapture(const QString &raw, const QUrl &page)
{
    const auto selection = BrowserCapture::selectionText(raw);
    // A blank selection and one over the length limit both end here and show the same notice.
    if (!selection) {
        refuse();
        return;
    }
    const auto link = BrowserCapture::passageLink(page, *selection);
    // Ends quietly, without a notice, but still has to release the capture button.
    if (!link || !m_vm) {
        setSaving(false);
        return;
    }
    // The sticker goes to the active folder, else to the first in the list; with no folder at all
    // a toast reports the failure and nothing is created.
    std::optional<FavoriteFolder> folder = m_vm->activeFolder();
    if (!folder && !m_vm->appState().folders().isEmpty())
        folder = m_vm->appState().folders().first();
    if (!folder) {
        m_vm->showToast(text(L::dataError));
        setSaving(false);
        return;
    }
    // The task is not awaited. Saving stays on, and createSticker switches it off once the store
    // has answered.
    createSticker(QPointer<InnerBrowserView>(this), m_vm, folder->id, BrowserCapture::stickerTitle(*selection), *selection,
                  *link);
}

// Static and given copies and QPointers, because the store's answer can come after the pane or the
// workspace is gone; references or `this` could dangle across the co_await.
QCoro::Task<void> InnerBrowserView::createSticker(QPointer<InnerBrowserView> self, QPointer<WorkspaceVM> vm,
                                                  QUuid folderID, QString title, QString text, QString link)
{
    if (!vm)
        co_return;
    const std::optional<NativeLibraryItem> item =
        co_await vm->appState().createLibrarySticker(folderID, title, text, link);
    // Tested again, since the workspace may have gone during the wait.
    if (!vm)
        co_return;
    if (!item) {
        const auto message = vm->appState().errorMessage();
        // The store's own message is preferred if it has any words. The leading :: is needed
        // because the parameter `text` hides the function of that name.
        vm->showToast(message && !message->isEmpty() ? *message : ::text(L::dataError));
    }
    // The tab may have closed while the store answered; the sticker stays saved.
    if (!self)
        co_return;
    // The banner appears only for a sticker that was really created, while the button is released
    // after a failure too.
    if (item)
        self->setSavedSticker(WorkspaceRecord::ofLibrary(*item, {folderID}));
    self->setSaving(false);
}
