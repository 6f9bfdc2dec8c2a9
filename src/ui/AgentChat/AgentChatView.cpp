/*
 * Builds the agent chat panel on a NativeChatRoom and keeps its widgets in step with it. The
 * room's signals lead to refreshState, which reads the room's state afresh and sets the title,
 * progress line, banners and greeting from it. Seeds from the view model wait in m_pendingSeed
 * until the room is neither busy nor loading, then go out as a draft that is sent. The usage card
 * and the artifact sheet are built on demand and float outside the column layout. The view holds
 * the room through a QPointer, so handlers test it before use.
 */
#include "AgentChatView.h"

#include "AgentChat/AgentUsage.h"
#include "AgentChat/ChatMessagesModel.h"
#include "AgentChat/NativeChatRoom.h"
#include "AgentComposerView.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitIconButton.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/WindowSystem.h"
#include "DesignSystem/UsageRows.h"
#include "DesignSystem/ViewUtilities.h"
#include "Store/NativeAppState.h"
#include "Support/TextUtil.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "DesignSystem/PartText.h"
#include "Workspace/WorkspaceVM.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextDocument>
#include <utility>

namespace {

constexpr int kColumnMaxWidth = 820; // the transcript and composer stay readable on wide windows
constexpr int kUsageWidth = 320;

// Reads the language at the time of the call, so a card refreshed after a language change formats
// its month label for the new one.
bool english()
{
    return NativeLocalization::currentLanguage() == NativeAppLanguage::english;
}

} // namespace

// ---- Error banner ----

ChatErrorBanner::ChatErrorBanner(QWidget *parent) : ChatErrorBanner(QString(), parent) {}

// An empty action selects the translated retry title with its sync icon; other text gives a button
// without an icon. The click is not connected here: the owner does that through retryButton().
ChatErrorBanner::ChatErrorBanner(const QString &action, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    // The wide left margin keeps the text clear of the icon that paintEvent draws from x = 10 to x
    // = 30, leaving 6 pixels between them.
    row->setContentsMargins(36, 8, 8, 8);
    row->setSpacing(10);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText); // the error may carry the server's words
    m_label->setWordWrap(true);
    m_label->setFont(DS::bodySm());
    row->addWidget(m_label, 1);
    m_retry = action.isEmpty() ? new CompactButton(CompactButton::Kind::Secondary, AC::t(AC::Key::retry), AppIcon::Sync, this)
                               : new CompactButton(CompactButton::Kind::Secondary, action, std::nullopt, this);
    row->addWidget(m_retry, 0, Qt::AlignVCenter);
}

// A palette stores a plain colour, not a theme colour, so the danger colour is resolved again with
// each text that is set.
void ChatErrorBanner::setText(const QString &text)
{
    m_label->setText(text);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, DS::danger().current());
    m_label->setPalette(palette);
}

QString ChatErrorBanner::text() const
{
    return m_label->text();
}

void ChatErrorBanner::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, DS::dangerMuted().resolve(dark));
    // The icon is no child widget but is painted, centred on the height the wrapped text gives the
    // banner: at a height of 48 its 20-pixel box starts at y = 14.
    IconRenderer::paint(p, QRectF(10, (height() - 20) / 2.0, 20, 20), AppIcon::Warning, 15, DS::danger().resolve(dark));
}

// ---- Usage card ----

ChatUsageCard::ChatUsageCard(NativeChatRoom &room, QWidget *parent) : QWidget(parent), m_room(room)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(14, 12, 14, 12);
    m_layout->setSpacing(4);
    // The card fills itself once here, with the loading line if the room has no figures yet, and
    // is rebuilt whenever the room reports usage. Since refresh runs just from here and from the
    // room's own signal, it is not entered after the room is gone.
    connect(&room, &NativeChatRoom::usageChanged, this, &ChatUsageCard::refresh);
    refresh();
}

// Converts the reset moment to local time and shows hours and minutes on the 24-hour clock. The
// empty string tells refresh to leave the line out of the legend.
QString ChatUsageCard::windowResetLabel(const AgentCreditUsage &usage)
{
    const std::optional<QDateTime> reset = agentUsageWindowResetDate(usage);
    if (!reset)
        return {};
    return AC::t(AC::Key::usageResetsAt).replace(QStringLiteral("{n}"), reset->toLocalTime().toString(QStringLiteral("HH:mm")));
}

QList<UsageRow *> ChatUsageCard::rows() const
{
    QList<UsageRow *> out;
    // Rows replaced by refresh stay children until the event loop deletes them, so the hidden ones
    // are skipped. The test is isHidden, not isVisible, because rows of a card that is itself not
    // on screen must still count.
    for (UsageRow *row : findChildren<UsageRow *>(QString(), Qt::FindDirectChildrenOnly))
        if (!row->isHidden())
            out << row;
    return out;
}

// Rebuilds the whole card from the room's last usage: clear the layout, add the title, then either
// the loading line or the rows. Nothing is kept from the earlier content, so it can run at any
// time.
void ChatUsageCard::refresh()
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deletion waits for the event loop; without hiding, the old widget would stay painted
            // beneath the new rows until then, and rows() would still report it.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over the layout item, which does not own its widget, so the two are
        // disposed of separately.
        delete item;
    }
    auto *title = new PartText(DS::cardTitle(), DS::ink(), this);
    title->setText(AC::t(AC::Key::usageTitle));
    m_layout->addWidget(title);
    const std::optional<AgentCreditUsage> usage = m_room.usage();
    if (!usage) {
        auto *loading = new PartText(DS::cardMeta(), DS::tertiary(), this);
        loading->setText(AC::t(AC::Key::loading));
        m_layout->addWidget(loading);
        adjustSize();
        return;
    }
    // An absent or zero window limit means no window row at all, which also keeps a zero limit
    // away from the fraction computed for the bar.
    if (usage->windowCreditLimit && *usage->windowCreditLimit > 0) {
        AgentCreditUsage window;
        window.creditLimit = *usage->windowCreditLimit;
        // The remaining figure is used when given, otherwise worked out from the used one: a limit
        // of 100 with 30 used leaves 70. With neither figure the window counts as untouched, at
        // 100.
        window.creditsRemaining = usage->windowCreditsRemaining.value_or(window.creditLimit - usage->windowCreditsUsed.value_or(0));
        QStringList legend;
        if (window.creditsRemaining <= 0)
            legend << AC::t(AC::Key::usageWindowFull);
        if (const QString reset = windowResetLabel(*usage); !reset.isEmpty())
            legend << reset;
        m_layout->addWidget(new UsageRow(AppIcon::Clock, AC::t(AC::Key::usageWindow), UsageFigures::creditsFigure(window),
                                         UsageFigures::creditsFraction(window), legend, true, this));
    }
    QStringList legend;
    // The question estimate appears just while credits remain and the cost per question is above
    // zero, which also guards the division: 90 credits left at 10 a question reads as 9. Once the
    // month is used up, the full notice takes its place.
    if (usage->creditsRemaining <= 0)
        legend << AC::t(AC::Key::usageMonthlyFull);
    else if (usage->questionEstimateCredits && *usage->questionEstimateCredits > 0)
        legend << AC::t(AC::Key::usageQuestions)
                      .replace(QStringLiteral("{n}"), QString::number(usage->creditsRemaining / *usage->questionEstimateCredits));
    const QDate today = QDateTime::currentDateTimeUtc().date();
    // The month's reset is taken as midnight UTC on the first of the next month. Going back to day
    // 1 before adding the month makes the result independent of the day: 17 December gives 1
    // January of the following year.
    const QDateTime nextMonth(QDate(today.year(), today.month(), 1).addMonths(1), QTime(0, 0), Qt::UTC);
    legend << AC::t(AC::Key::usageResetsOn).replace(QStringLiteral("{n}"), agentUsageMonthResetLabel(nextMonth, english()));
    m_layout->addWidget(new UsageRow(AppIcon::Sparkle, AC::t(AC::Key::usageMonthly), UsageFigures::creditsFigure(*usage),
                                     UsageFigures::creditsFraction(*usage), legend, false, this));
    // The card sits in no layout of the panel, so it has to fit its own height to the new rows.
    adjustSize();
}

void ChatUsageCard::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(shape, DS::surfaceRaised().resolve(dark));
    // The half-pixel inset of the shape centres the one-pixel pen on the edge pixels, so the
    // border stays sharp and is not clipped.
    p.strokePath(shape, QPen(DS::line().resolve(dark), 1));
}

// ---- Artifact sheet ----

ChatArtifactSheet::ChatArtifactSheet(const ChatArtifactPreview &preview, QWidget *parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::FramelessWindowHint);
    // Decided once, before the sheet is shown, because Qt needs the translucent attribute in place
    // before the native window exists. paintEvent reads the same flag, so the painted shape and
    // the window type agree.
    m_plain = !WindowSystem::composites();
    if (!m_plain)
        setAttribute(Qt::WA_TranslucentBackground);
    resize(640, 560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *title = new PartText(DS::cardTitleMain(), DS::ink(), this);
    title->setText(preview.title.isEmpty() ? AC::t(AC::Key::markdownDraft) : preview.title);
    title->setToolTipFollowsText(true);
    header->addWidget(title, 1);
    auto *close = new KitIconButton(AppIcon::Close, 12, QSize(28, 28), DS::secondary(), this);
    close->setAccessibleName(AC::t(AC::Key::close));
    close->setToolTip(AC::t(AC::Key::close));
    // reject() emits finished, which AgentChatView uses to clear the room's preview; a way of
    // closing that skipped that signal would leave the preview set.
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content is rendered once, in the style in force when the sheet opens; a new preview gets
    // a new sheet instead of changing this one.
    std::shared_ptr<QTextDocument> doc = ChatMarkdown::render(preview.content, ChatMarkdown::currentStyle());
    m_text = new ChatTextView(doc, false);
    connect(m_text, &ChatTextView::linkActivated, this, [](const QString &href) { LinkGate::openInBrowser(QUrl(href)); });
    scroll->setWidget(m_text);
    // Without this the viewport would paint its own background over the surface drawn by the
    // sheet.
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

void ChatArtifactSheet::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // In plain mode the whole rectangle is filled instead of the path: the path is inset by half a
    // pixel, so its smoothed edge would leave the outermost pixels of an opaque window partly
    // uncovered.
    const qreal radius = m_plain ? 0 : 16;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (m_plain)
        p.fillRect(rect(), DS::surface().resolve(dark));
    else
        p.fillPath(shape, DS::surface().resolve(dark));
    p.strokePath(shape, QPen(DS::line().resolve(dark), 1));
}

// ---- The chat ----

AgentChatView::AgentChatView(WorkspaceVM &vm, bool windowFullscreen, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_room(&vm.chatRoom()), m_windowFullscreen(windowFullscreen)
{
    setObjectName(QStringLiteral("agentChat"));
    NativeChatRoom &room = vm.chatRoom();
    // m_documents is declared before m_context, so the cache already exists here and is destroyed
    // after the context. The transcript further down needs both the context and the model, so they
    // come first.
    m_context = std::make_unique<ChatContext>(ChatContext{vm, room, m_documents});
    m_model = new ChatMessagesModel(&room, this);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 8, 16, 16);
    auto *columnHost = new QWidget(this);
    columnHost->setMaximumWidth(kColumnMaxWidth);
    outer->addWidget(columnHost);
    auto *column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 0, 0);
    m_title = new PartText(DS::cardTitleMain(), DS::ink(), columnHost);
    m_title->setToolTipFollowsText(true);
    header->addWidget(m_title, 1);
    m_usageButton = new KitIconButton(AppIcon::ChartLineUp, 15, QSize(30, 30), DS::secondary(), columnHost);
    m_usageButton->setAccessibleName(AC::t(AC::Key::usageTitle));
    m_usageButton->setToolTip(AC::t(AC::Key::usageTitle));
    header->addWidget(m_usageButton);
    m_newChat = new KitIconButton(AppIcon::Plus, 15, QSize(30, 30), DS::secondary(), columnHost);
    m_newChat->setAccessibleName(AC::t(AC::Key::newChat));
    m_newChat->setToolTip(AC::t(AC::Key::newChat));
    header->addWidget(m_newChat);
    column->addLayout(header);

    m_transcript = new ChatTranscriptView(*m_context, *m_model, columnHost);
    column->addWidget(m_transcript, 1);
    // The greeting is laid over the transcript and belongs to no layout; refreshState and
    // resizeEvent copy the viewport's geometry to it.
    m_empty = new QWidget(m_transcript);
    // The greeting wraps where the column is narrow: it lets no pointer through, so a tooltip
    // could never give back what a cut line left out.
    const auto greeting = [this](const QFont &font, const ThemedColor &color) {
        auto *label = new QLabel(m_empty);
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        Kit::followThemeColor(label, QPalette::WindowText, color);
        return label;
    };
    QLabel *emptyTitle = greeting(DS::pageTitle(), DS::ink());
    QLabel *emptyIntro = greeting(DS::pageIntro(), DS::secondary());
    {
        auto *emptyColumn = new QVBoxLayout(m_empty);
        emptyColumn->setContentsMargins(16, 0, 16, 0);
        emptyColumn->addStretch();
        emptyColumn->addWidget(emptyTitle);
        emptyColumn->addWidget(emptyIntro);
        emptyColumn->addStretch();
        m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    m_progress = new PartText(DS::caption(), DS::secondary(), columnHost);
    m_progress->setObjectName(QStringLiteral("chatProgress"));
    column->addWidget(m_progress);
    m_error = new ChatErrorBanner(columnHost);
    column->addWidget(m_error);
    const NativeAppLanguage language = NativeLocalization::currentLanguage();
    // The same banner class serves the consent notice. Its text is fixed apart from the language,
    // while the error banner's text comes from the room in refreshState.
    m_consent = new ChatErrorBanner(WorkspaceCopy::t(L::outsideAiChoose, language), columnHost);
    m_consent->setObjectName(QStringLiteral("chatConsentBanner"));
    m_consent->setText(WorkspaceCopy::t(L::outsideAiHeld, language));
    m_consent->hide();
    column->addWidget(m_consent);
    m_composer = new AgentComposerView(vm, room, columnHost);
    column->addWidget(m_composer);

    // Every text of the chat follows the interface language, whenever it changes.
    Kit::followLanguage(this, [this, emptyTitle, emptyIntro] {
        m_usageButton->setAccessibleName(AC::t(AC::Key::usageTitle));
        m_usageButton->setToolTip(AC::t(AC::Key::usageTitle));
        m_newChat->setAccessibleName(AC::t(AC::Key::newChat));
        m_newChat->setToolTip(AC::t(AC::Key::newChat));
        emptyTitle->setText(AC::t(AC::Key::title));
        emptyIntro->setText(AC::t(AC::Key::intro));
        const NativeAppLanguage language = NativeLocalization::currentLanguage();
        m_error->retryButton()->setTitle(AC::t(AC::Key::retry));
        m_consent->retryButton()->setTitle(WorkspaceCopy::t(L::outsideAiChoose, language));
        m_consent->setText(WorkspaceCopy::t(L::outsideAiHeld, language));
        // The title and progress line may be showing interface texts as fallbacks, so they are
        // worked out again too.
        refreshState();
    });

    connect(m_newChat, &QAbstractButton::clicked, this, [this] {
        if (m_room)
            m_room->newChat();
    });
    connect(m_error->retryButton(), &QAbstractButton::clicked, this, [this] {
        if (m_room)
            m_room->retry();
    });
    // The button just asks for the decision again. The banner goes away when the room reports that
    // it no longer waits for consent, which leads back to refreshState.
    connect(m_consent->retryButton(), &QAbstractButton::clicked, this, [this] { m_vm.appState().requestThirdPartyAiConsent(); });
    connect(m_usageButton, &QAbstractButton::clicked, this, &AgentChatView::toggleUsage);
    connect(m_composer, &AgentComposerView::escapePressed, this, [this] {
        if (m_usage)
            m_usage->hide();
    });
    // One slot serves all these signals because a single change can touch several widgets:
    // loading, for instance, affects both the progress line and the greeting.
    for (auto signal : {&NativeChatRoom::busyChanged, &NativeChatRoom::loadingChanged, &NativeChatRoom::errorChanged,
                        &NativeChatRoom::progressChanged, &NativeChatRoom::threadTitleChanged, &NativeChatRoom::messagesChanged,
                        &NativeChatRoom::waitingForConsentChanged})
        connect(&room, signal, this, &AgentChatView::refreshState);
    // Queued: the room announces idle from inside stop() and the end of a turn, before it
    // has finished tidying up; a turn started right there would be cancelled with the old one.
    connect(&room, &NativeChatRoom::busyChanged, this, &AgentChatView::sendPendingSeed, Qt::QueuedConnection);
    connect(&room, &NativeChatRoom::loadingChanged, this, &AgentChatView::sendPendingSeed, Qt::QueuedConnection);
    connect(&room, &NativeChatRoom::artifactPreviewChanged, this, &AgentChatView::refreshPreview);
    // A thread read again carries its stored ratings.
    connect(&room, &NativeChatRoom::loadingChanged, this, [this] {
        // The signal also comes when loading ends; the test limits the clearing to the start, so
        // the ratings are not wiped again after the thread has been read.
        if (m_room && m_room->loading())
            m_context->ratings.clear();
    });
    connect(&vm, &WorkspaceVM::chatSeedTokenChanged, this, &AgentChatView::seedArrived);
    connect(&vm, &WorkspaceVM::chatModeChanged, this, &AgentChatView::chatModeChanged);

    // What the view does when it first appears: the session as the token, then the thread list.
    room.useSessionOf(&vm.appState());
    room.loadHistory();
    // The connection above hears later changes only, so the mode as it stands now is applied by
    // hand.
    chatModeChanged();
    // Built by the chat mode a seed turned on: that seed is already waiting.
    if (vm.chatSeedToken() > 0)
        seedArrived();
    refreshState();
}

// The room belongs to the view model, not to this view, and may live on; polling started for this
// panel must not. The pointer is null if the room was destroyed first.
AgentChatView::~AgentChatView()
{
    if (m_room)
        m_room->stopIdlePolling();
}

void AgentChatView::setWindowFullscreen(bool fullscreen)
{
    m_windowFullscreen = fullscreen;
}

// Takes a seed from the view model, trimmed, and tries to send it at once. If the room cannot take
// it, the seed stays in m_pendingSeed for the queued busy and loading signals to try again.
void AgentChatView::seedArrived()
{
    const QString seed = TextUtil::trimmed(m_vm.chatSeed());
    // An empty seed only opens the chat; it does not cancel one still waiting.
    if (seed.isEmpty())
        return;
    // A seed that finds the room busy waits for it (the newest one wins) rather than being lost.
    m_pendingSeed = seed;
    sendPendingSeed();
}

// Returning early leaves the seed where it is, so this may be called at any time and as often as
// needed.
void AgentChatView::sendPendingSeed()
{
    if (!m_room || m_pendingSeed.isEmpty() || m_room->busy() || m_room->loading())
        return;
    // The field is emptied before the room is called, so a further call set off by the room's
    // signals finds nothing and the seed is not sent twice.
    const QString seed = std::exchange(m_pendingSeed, QString());
    m_room->setDraft(seed);
    m_room->send(false);
}

void AgentChatView::chatModeChanged()
{
    if (!m_room)
        return;
    if (m_vm.chatMode())
        m_room->startIdlePolling();
    else
        m_room->stopIdlePolling();
}

// Sets every widget from the room's present state and keeps no memory of what changed, so the
// order in which signals arrive does not matter.
void AgentChatView::refreshState()
{
    if (!m_room)
        return;
    const NativeChatRoom &room = *m_room;
    m_title->setText(room.threadTitle().isEmpty() ? AC::t(AC::Key::title) : room.threadTitle());
    QString progress;
    // Loading outranks a running turn, and a turn that has not named its step shows the thinking
    // text. With neither, the text is empty and the line is hidden.
    if (room.loading())
        progress = AC::t(AC::Key::loading);
    else if (room.busy())
        progress = room.progress().isEmpty() ? AC::t(AC::Key::thinking) : room.progress();
    m_progress->setText(progress);
    m_progress->setVisible(!progress.isEmpty());
    m_error->setText(room.error());
    m_error->setVisible(!room.error().isEmpty());
    m_consent->setVisible(room.waitingForConsent());
    // While a thread is loading, its message list may still be empty; the second condition keeps
    // the greeting from flashing up before the messages.
    m_empty->setVisible(room.messages().isEmpty() && !room.loading());
    m_empty->setGeometry(m_transcript->viewport()->geometry());
}

// Brings the sheet in line with the room's preview: closes it when there is none, otherwise opens
// a new sheet in place of the old one.
void AgentChatView::refreshPreview()
{
    if (!m_room)
        return;
    const std::optional<ChatArtifactPreview> preview = m_room->artifactPreview();
    if (!preview) {
        // Closing emits finished, but the handler below then finds the room without a preview and
        // does not set it again.
        if (m_sheet)
            m_sheet->close();
        return;
    }
    // The old sheet is deleted without being closed, and m_sheet moves on to the new one at once.
    // Should the old one still emit finished, the comparison in the handler fails and the new
    // preview survives.
    if (m_sheet)
        m_sheet->deleteLater();
    m_sheet = new ChatArtifactSheet(*preview, window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The captured pointer is compared, never dereferenced, so it does no harm if that sheet is
    // already gone.
    connect(m_sheet, &QDialog::finished, this, [this, sheet = m_sheet.data()] {
        // Only the sheet on screen speaks for the preview.
        if (m_room && m_sheet == sheet && m_room->artifactPreview())
            m_room->setArtifactPreview(std::nullopt);
    });
    // open() returns at once, so the room goes on working while the window-modal sheet is up.
    m_sheet->open();
}

void AgentChatView::toggleUsage()
{
    if (!m_room)
        return;
    if (m_usage && m_usage->isVisible()) {
        m_usage->hide();
        return;
    }
    if (!m_usage)
        m_usage = new ChatUsageCard(*m_room, this);
    // Figures are requested at each opening. The card shows the last known ones, or the loading
    // line, until usageChanged rebuilds it.
    m_room->loadUsage();
    // Placed before it is shown, so it does not appear elsewhere first and jump; raise() then puts
    // it above the chat column.
    placeUsage();
    m_usage->show();
    m_usage->raise();
}

void AgentChatView::placeUsage()
{
    if (!m_usage)
        return;
    m_usage->setFixedWidth(kUsageWidth);
    m_usage->adjustSize();
    // The anchor is the button's lower right corner, 6 pixels down, in this view's coordinates.
    // The card's right edge is aligned to it: an anchor at x = 700 puts the 320-wide card at 380,
    // while one at 300 would give -20 and is held at 8.
    const QPoint anchor = m_usageButton->mapTo(this, QPoint(m_usageButton->width(), m_usageButton->height() + 6));
    m_usage->move(std::max(8, anchor.x() - kUsageWidth), anchor.y());
}

void AgentChatView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Layouts move neither the greeting nor the usage card, so both are placed again by hand after
    // a resize.
    m_empty->setGeometry(m_transcript->viewport()->geometry());
    placeUsage();
}

// Handles Escape for keys that reach the panel itself. The message field reports its own Escape
// through escapePressed, which hides the card as well.
void AgentChatView::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the usage card, as it closes every floating surface.
    if (event->key() == Qt::Key_Escape && m_usage && m_usage->isVisible()) {
        m_usage->hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
