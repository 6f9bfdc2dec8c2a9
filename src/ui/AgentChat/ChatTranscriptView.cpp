/*
 * Lays out a chat thread in a scroll area and handles clicks on its links, cards and thumbs. A
 * model signal, a resize or a scroll runs relayout(), which gets row heights from a hidden message
 * widget, sets the scroll range and hands messages to the widgets near the viewport. Their
 * setMessage() swaps the text document and rebuilds the cards if the blocks differ. Clicks go the
 * other way, to the room, the view model or the link gate. The widgets hold the ChatContext by
 * reference, so it must outlive them, and text documents are shared, so their wrap width is set
 * again before each use.
 */
#include "ChatTranscriptView.h"

#include "AgentChat/ChatMessagesModel.h"
#include "AgentChat/NativeChatRoom.h"
#include "ChatMarkdown.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/KitIconButton.h"
#include "DesignSystem/LinkGate.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "DesignSystem/PartText.h"
#include "Workspace/WorkspaceVM.h"

#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>

namespace {

// The transcript's focus ring, above the messages: the transcript takes the keyboard to
// scroll through them, and shows it has it the way the kit's controls do.
class TranscriptRing : public QWidget {
public:
    explicit TranscriptRing(QWidget *view) : QWidget(view)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // The ring is a child laid over the view, so it gets none of the view's own events. The
        // filter lets it repaint on focus changes and follow the view's size, and it passes every
        // event on, so the view still handles them.
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
        else if (event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        // Only the view's own focus counts: when a button inside a message has the keyboard, the
        // transcript draws no ring.
        if (!parentWidget()->hasFocus())
            return;
        QPainter p(this);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        paintKitFocusRing(p, shape);
    }
};

constexpr int kSideMargin = 20;
// Each message widget keeps half of this above and half below its content, so neighbours end up 10
// apart. relayout() adds the full gap once more before the first row and after the last.
constexpr int kRowGap = 10;
constexpr qreal kBubbleShare = 0.8; // of the row's width, at most
constexpr qreal kBubblePadding = 10;
constexpr qreal kBubbleRadius = 14;
constexpr int kOverscan = 200; // rows this far outside the viewport keep their widgets

QString str(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

bool isUserMessage(const ChatMessage &m)
{
    return m.role == QLatin1String("user");
}

// The label of the confirming button, by what the proposal would do.
QString confirmTitle(const QString &actionType)
{
    static const QHash<QString, AC::Key> keys{
        {QStringLiteral("rename_item"), AC::Key::confirmRename},
        {QStringLiteral("move_items"), AC::Key::confirmMove},
        {QStringLiteral("edit_table"), AC::Key::confirmTableEdit},
        {QStringLiteral("create_table"), AC::Key::confirmTableCreate},
        {QStringLiteral("create_doc"), AC::Key::confirmDocCreate},
        {QStringLiteral("edit_doc"), AC::Key::editDocConfirm},
        {QStringLiteral("create_canvas"), AC::Key::confirmCanvasCreate},
        {QStringLiteral("edit_canvas"), AC::Key::confirmCanvasEdit},
        {QStringLiteral("create_sticker"), AC::Key::confirmStickerCreate},
        {QStringLiteral("edit_sticker"), AC::Key::confirmStickerEdit},
        {QStringLiteral("create_link"), AC::Key::confirmLinkCreate},
        {QStringLiteral("read_later"), AC::Key::confirmReadLater},
    };
    // An action type not in the table, or an empty one, falls back to the general confirm label.
    return AC::t(keys.value(actionType, AC::Key::confirm));
}

// A card that names a library item: its title and domain, opening the item.
class LibraryCard : public KitButton {
public:
    LibraryCard(const QString &title, const QString &domain, QWidget *parent) : KitButton(parent), m_title(title), m_domain(domain)
    {
        setAccessibleName(title);
        setFixedHeight(44);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset puts the centre of the one-pixel outline in the middle of the edge
        // pixels, so the stroke stays inside the widget and is not cut off.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(shape, (isHovering() ? DS::hover() : DS::surfaceMuted()).resolve(dark));
        p.strokePath(shape, QPen(DS::line().resolve(dark), 1));
        const QRectF icon(10, (height() - 20) / 2.0, 20, 20);
        IconRenderer::paint(p, icon, AppIcon::BookmarkSimple, 14, DS::secondary().resolve(dark));
        const QRectF text(38, 0, width() - 48, height());
        p.setFont(DS::cardTitle());
        p.setPen(DS::ink().resolve(dark));
        const QFontMetricsF fm(p.font());
        // The title may take at most 65% of the text width, which keeps room for the domain. In a
        // card 348 wide the text area is 300, so the title stops at 195 and the domain still has
        // at least 97 after the gap of 8.
        const QString title = fm.elidedText(m_title, Qt::ElideRight, text.width() * 0.65);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
        if (!m_domain.isEmpty()) {
            p.setFont(DS::cardMeta());
            p.setPen(DS::tertiary().resolve(dark));
            // fm still measures in the title's font although the painter has moved on to the
            // smaller one, which is what this needs: the domain starts where the title, as drawn,
            // ends.
            const qreal used = fm.horizontalAdvance(title) + 8;
            const QFontMetricsF mm(p.font());
            p.drawText(text.adjusted(used, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       mm.elidedText(m_domain, Qt::ElideRight, text.width() - used));
        }
        paintFocusRing(p, shape);
    }

private:
    QString m_title;
    QString m_domain;
};

// A card holding a piece the agent wrote (a draft); a click opens it in the preview sheet.
class ArtifactCard : public KitButton {
public:
    ArtifactCard(const QString &title, QWidget *parent) : KitButton(parent), m_title(title)
    {
        setAccessibleName(title);
        setFixedHeight(44);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(shape, (isHovering() ? DS::hover() : DS::agentAccentSoft()).resolve(dark));
        IconRenderer::paint(p, QRectF(10, (height() - 20) / 2.0, 20, 20), AppIcon::FileText, 14,
                            DS::agentAccentInk().resolve(dark));
        p.setFont(DS::cardTitle());
        p.setPen(DS::ink().resolve(dark));
        const QRectF text(38, 0, width() - 48, height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(p.font()).elidedText(m_title, Qt::ElideRight, text.width()));
        paintFocusRing(p, shape);
    }

private:
    QString m_title;
};

// A rating button: the outlined thumb, filled while the rating is given.
class FeedbackButton : public KitButton {
public:
    FeedbackButton(AppIcon icon, QWidget *parent) : KitButton(parent), m_icon(icon)
    {
        // Being checkable, the button flips its own state on a click before clicked() is sent.
        // ChatMessageWidget::showRating() then sets the state from the stored rating, which has
        // the last word.
        setCheckable(true);
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        if (isHovering())
            p.fillPath(shape, DS::hover().resolve(dark));
        IconRenderer::paint(p, QRectF(rect()), m_icon, 14,
                            (isChecked() ? DS::agentAccentStrong() : DS::tertiary()).resolve(dark), QFont::Normal, isChecked());
        paintFocusRing(p, shape);
    }

private:
    AppIcon m_icon;
};

// Widgets may be replaced from inside their own click: they go once the event is over.
void discard(QWidget *widget)
{
    if (!widget)
        return;
    // Hidden at once, because the widget stays a child of its parent until the event loop deletes
    // it. ChatMessageWidget::confirmations() relies on this to leave out cards that are on their
    // way out.
    widget->hide();
    widget->deleteLater();
}

} // namespace

// ---- Text ----

ChatTextView::ChatTextView(std::shared_ptr<QTextDocument> document, bool bubble, QWidget *parent)
    : QWidget(parent), m_document(std::move(document)), m_bubble(bubble)
{
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets the message's layout ask for the height at a given width. Without it the row would be
    // measured from sizeHint(), which wraps the text at 200.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChatTextView::setDocument(std::shared_ptr<QTextDocument> document)
{
    // Compares pointers, not text: the same document object means nothing to lay out again, while
    // a new object replaces the old one even if its text is equal.
    if (document == m_document)
        return;
    m_document = std::move(document);
    updateGeometry();
    update();
}

// Computes the box and, as a side effect, leaves the document wrapped for this width. The document
// may be shown by another widget too, and sizeHint() wraps it at 200, so painting and hit testing
// both call this first rather than trust the width left behind. Without a document the box is
// empty.
QRectF ChatTextView::textBox(int width) const
{
    if (!m_document)
        return {};
    if (!m_bubble) {
        m_document->setTextWidth(width);
        return QRectF(0, 0, width, m_document->size().height());
    }
    // The text is wrapped at the widest allowed width first, since idealWidth() depends on the
    // current layout, then narrowed to what it uses. At a width of 400 the limit is 320 - 20 =
    // 300; text with an ideal width of 120.3 gets 121, rounded up so its longest line does not
    // wrap again, and the bubble is 141 wide starting at 259. The floor of 40 keeps the wrap width
    // positive in a very narrow view.
    const qreal most = std::max<qreal>(40, width * kBubbleShare - 2 * kBubblePadding);
    m_document->setTextWidth(most);
    const qreal textWidth = std::min(most, std::ceil(m_document->idealWidth()));
    m_document->setTextWidth(textWidth);
    const qreal w = textWidth + 2 * kBubblePadding;
    return QRectF(width - w, 0, w, m_document->size().height() + 2 * kBubblePadding);
}

int ChatTextView::heightForWidth(int width) const
{
    return int(std::ceil(textBox(width).height()));
}

QSize ChatTextView::sizeHint() const
{
    return {200, heightForWidth(200)};
}

QString ChatTextView::linkAt(const QPoint &point) const
{
    if (!m_document)
        return {};
    // Undoes the two shifts made in paintEvent(), the box's corner and the bubble's padding, so
    // the point is in the document's own coordinates. The two must change together or links would
    // react beside their text.
    QPointF at = point - textBox(width()).topLeft();
    if (m_bubble)
        at -= QPointF(kBubblePadding, kBubblePadding);
    return ChatMarkdown::anchorAt(*m_document, at);
}

void ChatTextView::paintEvent(QPaintEvent *)
{
    if (!m_document)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = textBox(width());
    QAbstractTextDocumentLayout::PaintContext ctx;
    // The default text colour is given at paint time, so text without a colour of its own follows
    // the theme without a change to the document.
    ctx.palette.setColor(QPalette::Text, DS::ink().current());
    if (m_bubble) {
        QPainterPath shape;
        shape.addRoundedRect(box, kBubbleRadius, kBubbleRadius);
        p.fillPath(shape, DS::surfaceMuted().current());
        p.translate(box.topLeft() + QPointF(kBubblePadding, kBubblePadding));
    } else {
        p.translate(box.topLeft());
    }
    m_document->documentLayout()->draw(&p, ctx);
}

void ChatTextView::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(linkAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void ChatTextView::mousePressEvent(QMouseEvent *event)
{
    // Remembers the link under a left press; any other button clears it. The release opens a link
    // only if it ends on the same address, so pressing on one link and letting go on another, or
    // on plain text, does nothing.
    m_pressedLink = event->button() == Qt::LeftButton ? linkAt(event->position().toPoint()) : QString();
    QWidget::mousePressEvent(event);
}

void ChatTextView::mouseReleaseEvent(QMouseEvent *event)
{
    const QString link = linkAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && !link.isEmpty() && link == m_pressedLink)
        emit linkActivated(link);
    m_pressedLink.clear();
    QWidget::mouseReleaseEvent(event);
}

// ---- Proposal card ----

ConfirmationBlock::ConfirmationBlock(ChatContext &context, const QJsonObject &block, QWidget *parent)
    : QWidget(parent), m_context(context)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    // The child widgets start without text. setBlock() fills in the summary and the confirm label,
    // and the language callback at the end of the constructor sets the titles of all four buttons,
    // so both need the widgets to exist already.
    m_summary = new QLabel(this);
    m_summary->setTextFormat(Qt::PlainText); // the summary is the server's text
    m_summary->setWordWrap(true);
    m_summary->setFont(DS::bodySm());
    column->addWidget(m_summary);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_confirm = new CompactButton(CompactButton::Kind::Primary, QString(), std::nullopt, this);
    m_cancel = new CompactButton(CompactButton::Kind::Secondary, QString(), std::nullopt, this);
    m_adjust = new CompactButton(CompactButton::Kind::Secondary, QString(), std::nullopt, this);
    m_open = new CompactButton(CompactButton::Kind::Secondary, QString(), AppIcon::ArrowUpRight, this);
    m_status = new PartText(DS::metaMedium(), DS::secondary(), this);
    row->addWidget(m_status);
    row->addStretch();
    row->addWidget(m_open);
    row->addWidget(m_adjust);
    row->addWidget(m_cancel);
    row->addWidget(m_confirm);
    column->addLayout(row);

    connect(m_confirm, &QAbstractButton::clicked, this, [this] { answer(QStringLiteral("confirm")); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { answer(QStringLiteral("cancel")); });
    connect(m_adjust, &QAbstractButton::clicked, this, [this] { answer(QStringLiteral("adjust")); });
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        if (const auto id = openableItem())
            m_context.vm.openChatLibraryItem(*id);
    });
    // The signal does not say which proposal it is about, so every card refreshes and looks up its
    // own id in the room's pending set.
    connect(&m_context.room, &NativeChatRoom::pendingActionsChanged, this, &ConfirmationBlock::refresh);
    setBlock(block);
    // A proposal already shown speaks the interface language it changes to.
    Kit::followLanguage(this, [this] {
        m_confirm->setTitle(confirmTitle(str(m_block, "action_type")));
        m_cancel->setTitle(AC::t(AC::Key::cancel));
        m_adjust->setTitle(AC::t(AC::Key::adjust));
        m_open->setTitle(AC::t(AC::Key::openCreated));
        refresh();
    });
}

// Also used on a card already on screen: when an outcome arrives, rebuildCards() hands the new
// block to the existing widget, which keeps its buttons and the keyboard focus in them.
void ConfirmationBlock::setBlock(const QJsonObject &block)
{
    m_block = block;
    m_summary->setText(str(block, "summary"));
    m_confirm->setTitle(confirmTitle(str(block, "action_type")));
    refresh();
}

QString ConfirmationBlock::proposalID() const
{
    return str(m_block, "proposal_id");
}

std::optional<QUuid> ConfirmationBlock::openableItem() const
{
    // The saved item is tried first. A missing or malformed id parses to a null QUuid and the next
    // key is tried; with neither usable there is no Open button.
    for (const char *key : {"saved_library_item_id", "target_id"}) {
        const QUuid id = QUuid::fromString(str(m_block, key));
        if (!id.isNull())
            return id;
    }
    return std::nullopt;
}

QString ConfirmationBlock::statusText() const
{
    return m_status->text();
}

void ConfirmationBlock::refresh()
{
    const QString status = str(m_block, "action_status");
    // A block without a status counts as still waiting. A status that is neither pending nor one
    // of the three outcomes below hides the answer buttons and shows no text.
    const bool waiting = status.isEmpty() || status == QLatin1String("pending");
    const bool answering = m_context.room.pendingActions().contains(proposalID());
    // A button with the keyboard that is disabled (its answer travelling) or hidden (the outcome
    // in, or a reload showing the proposal open again) would pass the keyboard down the window's
    // tab chain, to the sidebar. The card holds it while its buttons change, then gives it back.
    QWidget *keyboard = window()->focusWidget();
    const bool keyboardHere = Kit::holdsKeyboard(this);
    if (keyboardHere)
        setFocus(Qt::OtherFocusReason);
    for (KitButton *b : {m_confirm, m_cancel, m_adjust}) {
        b->setVisible(waiting);
        // The buttons stay visible but disabled while an answer is on its way. A proposal without
        // an id is disabled too, since its answer could not be tracked in the pending set.
        b->setEnabled(!answering && !proposalID().isEmpty());
    }
    QString text;
    if (status == QLatin1String("completed"))
        text = AC::t(AC::Key::actionDone);
    else if (status == QLatin1String("cancelled"))
        text = AC::t(AC::Key::actionCancelled);
    else if (status == QLatin1String("failed"))
        text = AC::t(AC::Key::actionFailed);
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
    m_open->setVisible(status == QLatin1String("completed") && openableItem().has_value());
    if (keyboardHere) {
        // For example, Confirm is clicked and becomes disabled while its answer travels, so the
        // card itself keeps the keyboard. When the block comes back completed, the focus found is
        // the card's own, and it moves on to Open if that is shown. isHidden() is used because it
        // tells of a button's own state even when a parent is not on screen.
        if (keyboard != this && !keyboard->isHidden() && keyboard->isEnabled())
            keyboard->setFocus(Qt::OtherFocusReason);
        else if (!m_open->isHidden())
            m_open->setFocus(Qt::OtherFocusReason);
    }
}

void ConfirmationBlock::answer(const QString &decision)
{
    // The room ignores a second answer to a proposal while the first is on its way.
    m_context.room.action(m_block, decision);
}

void ConfirmationBlock::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, DS::surface().resolve(dark));
    p.strokePath(shape, QPen(DS::agentAccent().resolve(dark), 1));
}

// ---- Message ----

ChatMessageWidget::ChatMessageWidget(ChatContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(kSideMargin, kRowGap / 2, kSideMargin, kRowGap / 2);
    m_layout->setSpacing(8);
    m_text = new ChatTextView(nullptr, false, this);
    m_layout->addWidget(m_text);
    connect(m_text, &ChatTextView::linkActivated, this, [](const QString &href) {
        // Checked here, at the click: the text came from a model.
        LinkGate::openInBrowser(QUrl(href));
    });
    m_cards = new QWidget(this);
    m_cardsLayout = new QVBoxLayout(m_cards);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(6);
    m_layout->addWidget(m_cards);
    m_feedback = new QWidget(this);
    auto *row = new QHBoxLayout(m_feedback);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_up = new FeedbackButton(AppIcon::ThumbsUp, m_feedback);
    m_down = new FeedbackButton(AppIcon::ThumbsDown, m_feedback);
    row->addWidget(m_up);
    row->addWidget(m_down);
    row->addStretch();
    m_layout->addWidget(m_feedback);
    // Answers already shown are named anew when the interface language changes.
    Kit::followLanguage(this, [this] {
        const NativeAppLanguage language = NativeLocalization::currentLanguage();
        for (auto [button, key] : {std::pair{m_up, L::chatGoodAnswer}, std::pair{m_down, L::chatBadAnswer}}) {
            button->setAccessibleName(WorkspaceCopy::t(key, language));
            button->setToolTip(button->accessibleName());
        }
    });
    connect(m_up, &QAbstractButton::clicked, this, [this] { rate(1); });
    connect(m_down, &QAbstractButton::clicked, this, [this] { rate(-1); });
}

void ChatMessageWidget::setMessage(const ChatMessage &message)
{
    // relayout() hands every row near the viewport its message on each scroll step, so an
    // unchanged message must cost little: cards and rating stay as they are.
    if (m_hasMessage && message == m_message) {
        // Same message, perhaps another theme: the cache hands back the document to show.
        m_text->setDocument(m_context.documents.document(message.id, message.content, !isUserMessage(message)));
        return;
    }
    // Compared before m_message is overwritten. A change in the text alone, as while a reply
    // grows, leaves the cards in place instead of building them again.
    const bool cardsChanged = !m_hasMessage || message.blocks != m_message.blocks;
    m_message = message;
    m_hasMessage = true;
    const bool user = isUserMessage(message);
    // An unset "bubble" property reads as false, matching the view made in the constructor. That
    // first view has no document, so the first message replaces it whatever its role is; later a
    // view is kept as long as the role and document hold.
    if (user != (m_text->property("bubble").toBool()) || !m_text->document()) {
        // The kind of text view follows the role; a row keeps its role, so this is rare.
        m_layout->removeWidget(m_text);
        discard(m_text);
        m_text = new ChatTextView(nullptr, user, this);
        m_text->setProperty("bubble", user);
        // Index 0 keeps the text above the cards and the thumbs, which are already in the layout.
        m_layout->insertWidget(0, m_text);
        connect(m_text, &ChatTextView::linkActivated, this, [](const QString &href) { LinkGate::openInBrowser(QUrl(href)); });
    }
    m_text->setDocument(m_context.documents.document(message.id, message.content, !user));
    m_text->setVisible(!message.content.isEmpty());
    m_text->setAccessibleName(message.content.left(200));
    if (cardsChanged)
        rebuildCards();
    // A rating is sent under the message's id, so the row whose id is "stream" shows no thumbs,
    // nor do the user's own messages and answers without text.
    const bool stored = !user && message.id != QLatin1String("stream") && !message.content.isEmpty();
    m_feedback->setVisible(stored);
    showRating();
    // The measuring widget is never shown, so its layout hears of nothing by itself.
    m_layout->invalidate();
    updateGeometry();
}

// Empties the layout and fills it again in block order. Blocks of a type not handled here are
// skipped, and a block with a proposal_id gets a proposal card whatever its type says.
void ChatMessageWidget::rebuildCards()
{
    // Confirmation cards keep their widget when only their outcome changed.
    QHash<QString, ConfirmationBlock *> kept;
    while (QLayoutItem *item = m_cardsLayout->takeAt(0)) {
        if (auto *c = qobject_cast<ConfirmationBlock *>(item->widget()); c && !c->proposalID().isEmpty())
            kept.insert(c->proposalID(), c);
        else
            discard(item->widget());
        // takeAt() passes the layout item to the caller but leaves its widget alone: the item is
        // deleted here, while a kept card remains a child of m_cards and can be added again.
        delete item;
    }
    for (const QJsonObject &block : std::as_const(m_message.blocks)) {
        const QString type = str(block, "type");
        if (type == QLatin1String("confirmation_card") || block.contains(u"proposal_id")) {
            // take() returns null when no card has this id and otherwise removes it from the map,
            // so what is left in the map after the loop is the cards whose proposal is gone from
            // the message.
            ConfirmationBlock *card = kept.take(str(block, "proposal_id"));
            if (card)
                card->setBlock(block);
            else
                card = new ConfirmationBlock(m_context, block, m_cards);
            m_cardsLayout->addWidget(card);
        } else if (type == QLatin1String("library_card")) {
            const QString title = str(block, "title");
            auto *card = new LibraryCard(title, str(block, "domain"), m_cards);
            const QUuid id = QUuid::fromString(str(block, "item_id"));
            // With a missing or malformed item id the card is still shown, but a click does
            // nothing.
            connect(card, &QAbstractButton::clicked, this, [this, id] {
                if (!id.isNull())
                    m_context.vm.openChatLibraryItem(id);
            });
            m_cardsLayout->addWidget(card);
        } else if (type == QLatin1String("artifact_card")) {
            const QString title = str(block, "title");
            auto *card = new ArtifactCard(title.isEmpty() ? AC::t(AC::Key::markdownDraft) : title, m_cards);
            // The block is captured by value, so the click uses the content this card was built
            // from. The preview gets the block's own title, which may be empty even though the
            // card shows the general draft label.
            connect(card, &QAbstractButton::clicked, this, [this, block, title] {
                QString content = str(block, "content");
                // Both the text and the id have a second key to fall back on. If neither id key
                // holds a valid id, the preview is opened with a null one.
                if (content.isEmpty())
                    content = str(block, "markdown");
                QUuid id = QUuid::fromString(str(block, "artifact_id"));
                if (id.isNull())
                    id = QUuid::fromString(str(block, "id"));
                m_context.room.setArtifactPreview(ChatArtifactPreview{id, title, content});
            });
            m_cardsLayout->addWidget(card);
        }
    }
    for (ConfirmationBlock *card : std::as_const(kept))
        discard(card);
    m_cards->setVisible(m_cardsLayout->count() > 0);
}

void ChatMessageWidget::rate(int rating)
{
    // A second click on the chosen rating takes it back.
    const std::optional<int> next = m_context.rating(m_message) == rating ? std::nullopt : std::optional(rating);
    // Taking a rating back stores an empty value rather than removing the entry. With thumbs up in
    // message.feedback, a second click on it inserts nullopt, and ChatContext::rating() returns
    // that; a removed entry would bring the old thumbs up back. The map must be updated before
    // showRating(), which reads it.
    m_context.ratings.insert(m_message.id, next);
    showRating();
    m_context.room.setFeedback(m_message.id, next);
}

void ChatMessageWidget::showRating()
{
    const std::optional<int> rating = m_context.rating(m_message);
    // Both buttons are set from the one rating, so at most one is checked, and choosing one clears
    // the other.
    m_up->setChecked(rating == 1);
    m_down->setChecked(rating == -1);
}

QList<ConfirmationBlock *> ChatMessageWidget::confirmations() const
{
    QList<ConfirmationBlock *> out;
    for (ConfirmationBlock *c : m_cards->findChildren<ConfirmationBlock *>(QString(), Qt::FindDirectChildrenOnly))
        if (!c->isHidden())
            out << c;
    return out;
}

int ChatMessageWidget::heightForWidth(int width) const
{
    // Asks the layout, whose total includes the margins and the spacing between visible parts. At
    // a width of 400 the text is laid out in the 360 left between the side margins.
    return m_layout->totalHeightForWidth(width);
}

// ---- Transcript ----

ChatTranscriptView::ChatTranscriptView(ChatContext &context, ChatMessagesModel &model, QWidget *parent)
    : QAbstractScrollArea(parent), m_context(context), m_model(model)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    Kit::followLanguage(this, [this] { setAccessibleName(AC::t(AC::Key::title)); });
    // Measures rows without showing them.
    m_measure = new ChatMessageWidget(context, this);
    m_measure->hide();
    (new TranscriptRing(this))->raise();

    // Only the rows named by the signal are measured again. The other heights stay valid because
    // they are kept by message id, so inserting, removing or moving rows needs just a new layout.
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &a, const QModelIndex &b) { invalidate(a.row(), b.row()); });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&model, signal, this, [this] { relayout(); });
    // Connected apart from the loop above because its signal has a different signature and cannot
    // share the list.
    connect(&model, &QAbstractItemModel::rowsMoved, this, [this] { relayout(); });
    connect(&model, &QAbstractItemModel::layoutChanged, this, [this] { relayout(); });
    connect(&model, &QAbstractItemModel::modelReset, this, [this] {
        m_heights.clear();
        relayout();
    });
    // The new layout passes every row near the viewport through setMessage(), which asks the cache
    // for its document again even if the message is unchanged.
    connect(&Theme::shared(), &Theme::changed, this, [this] {
        m_heights.clear();
        relayout();
    });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] {
        // Only the user's own scrolling unpins; growth while pinned keeps following.
        QScrollBar *bar = verticalScrollBar();
        // When this signal is sent the slider position has already moved but value() has not, so
        // the position is what must be read. Scrolling back to the very bottom pins the view
        // again. setValue() in relayout() does not send this signal, so the view's own moves never
        // change the pin.
        m_pinned = bar->sliderPosition() >= bar->maximum();
    });
    connect(&context.room, &NativeChatRoom::lastSentLocalIDChanged, this, &ChatTranscriptView::pinToBottom);
    relayout();
}

void ChatTranscriptView::pinToBottom()
{
    m_pinned = true;
    relayout();
}

QList<ChatMessageWidget *> ChatTranscriptView::liveWidgets() const
{
    QList<ChatMessageWidget *> out = m_live.values();
    // The hash has no useful order, so the widgets are sorted by their position in the viewport.
    std::sort(out.begin(), out.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
    return out;
}

void ChatTranscriptView::invalidate(int first, int last)
{
    for (int row = first; row <= last && row < m_model.rowCount(); ++row)
        m_heights.remove(m_model.record(row).id);
    relayout();
}

// The key holds no width, so m_heights may only contain heights for the current one; relayout()
// clears it when the width changes, before calling this. One hidden widget measures all rows in
// turn.
int ChatTranscriptView::rowHeight(int row, int width)
{
    const ChatMessage &message = m_model.record(row);
    auto it = m_heights.constFind(message.id);
    if (it != m_heights.constEnd())
        return *it;
    m_measure->setMessage(message);
    const int h = m_measure->heightForWidth(width);
    m_heights.insert(message.id, h);
    return h;
}

void ChatTranscriptView::relayout()
{
    // Setting the scroll bar's range or value below can call scrollContentsBy(), which comes back
    // here. The nested call must return, or it would work on half-built offsets and widget maps.
    if (m_layingOut)
        return;
    m_layingOut = true;
    const int width = viewport()->width();
    if (width != m_width) {
        m_heights.clear();
        m_width = width;
    }
    const int rows = m_model.rowCount();
    m_offsets.resize(rows);
    int y = kRowGap;
    QSet<QString> ids;
    for (int row = 0; row < rows; ++row) {
        // Offsets are in content coordinates. Two rows of heights 50 and 80 start at 10 and 60 and
        // end at 140, so the total is 150; in a viewport 100 high the scroll range is 0 to 50.
        m_offsets[row] = y;
        y += rowHeight(row, width);
        ids.insert(m_model.record(row).id);
    }
    m_total = y + kRowGap;
    // The document cache and the heights are both cut down to the ids still in the model, so
    // neither grows with messages that have left the thread.
    m_context.documents.retain(ids);
    for (auto it = m_heights.begin(); it != m_heights.end();)
        it = ids.contains(it.key()) ? std::next(it) : m_heights.erase(it);

    QScrollBar *bar = verticalScrollBar();
    const int viewHeight = viewport()->height();
    bar->setPageStep(viewHeight);
    bar->setSingleStep(24);
    // The range is set before the value, because the bar clamps a value to its current range and a
    // pinned view would otherwise stop at the old bottom. The top is read after both, since a
    // shorter range may have moved it.
    bar->setRange(0, std::max(0, m_total - viewHeight));
    if (m_pinned)
        bar->setValue(bar->maximum());
    const int top = bar->value();

    QHash<QString, ChatMessageWidget *> live;
    for (int row = 0; row < rows; ++row) {
        const int rowTop = m_offsets[row];
        // A row reaches down to where the next one starts; the last one reaches the total and so
        // includes the closing gap.
        const int rowBottom = row + 1 < rows ? m_offsets[row + 1] : m_total;
        // With the top at 1000 and a viewport 600 high, rows that end above 800 or start below
        // 1800 get no widget.
        if (rowBottom < top - kOverscan || rowTop > top + viewHeight + kOverscan)
            continue;
        const ChatMessage &message = m_model.record(row);
        // Widgets are matched by message id, not by row, so one follows its message when rows are
        // inserted above it. Taking them out of m_live leaves there just the widgets no longer
        // needed, which are discarded after the loop.
        ChatMessageWidget *w = m_live.take(message.id);
        if (!w)
            w = new ChatMessageWidget(m_context, viewport());
        w->setMessage(message);
        // Positions are relative to the viewport, so each scroll step has to place every live
        // widget again.
        w->setGeometry(0, rowTop - top, width, rowBottom - rowTop);
        w->show();
        live.insert(message.id, w);
    }
    for (ChatMessageWidget *gone : std::as_const(m_live))
        discard(gone);
    m_live = std::move(live);
    m_layingOut = false;
}

void ChatTranscriptView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// The distances are ignored: relayout() places the rows from the scroll bar's value, and it also
// creates widgets for rows coming near the viewport, which shifting the existing ones would not
// do.
void ChatTranscriptView::scrollContentsBy(int, int)
{
    relayout();
}
