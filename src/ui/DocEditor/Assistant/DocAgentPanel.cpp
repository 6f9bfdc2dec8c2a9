/*
 * Shows the document assistant's card and turns what is typed and pressed in it into calls on a
 * DocAgentSession. The session owns the state: its changed signal runs refresh(), which shows or
 * hides the rows built once in the constructor to suit the phase, then fits the height. In the
 * other direction, each edit of the field looks for an "@" query and refills the mention list, and
 * a pick takes the typed token out and runs the entry's action. That list is a sibling of the
 * card, so the panel itself has to place, hide and delete it. The width comes from outside through
 * setPanelWidth(), and the height follows from it.
 */
#include "DocAgentPanel.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/KitIconButton.h"
#include "DesignSystem/LoadingDots.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/ViewUtilities.h"
#include "DocEditor/Menus/DocMenuList.h"
#include "Documents/Helpers/DocTextTrim.h"
#include "Store/UnsavedWork.h"
#include "Texts/AppCopy.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString t(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

QLabel *plainLabel(QWidget *parent, qreal size, QFont::Weight weight, const ThemedColor &colour)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(DS::font(size, weight));
    Kit::followThemeColor(label, QPalette::WindowText, colour);
    return label;
}

// A text button drawn plain (the discard link) or as a small bordered button.
class PanelButton : public KitButton {
public:
    enum class Look { link, bordered, prominent };
    PanelButton(const QString &title, Look look, QWidget *parent) : KitButton(parent), m_look(look)
    {
        setText(title);
        const QFont f = font();
        const int w = QFontMetrics(DS::font(13, look == Look::prominent ? GeneratedFontWeights::semibold : GeneratedFontWeights::regular))
                          .horizontalAdvance(title);
        // A title 40 wide gives a link of 40 by 20, a bordered button of 64 by 26 and a prominent
        // one of 83 by 26, where the extra 19 is the icon's 13 and a gap of 6. The size is fixed
        // here from the first title, so a later setText() needs a new width, as refresh() sets for
        // the status button.
        setFixedSize(w + (look == Look::link ? 0 : 24) + (look == Look::prominent ? 19 : 0), look == Look::link ? 20 : 26);
        Q_UNUSED(f);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Inset by half a pixel so that the outline, 1 wide and centred on the path, fills whole
        // pixels instead of blurring over two.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        QColor fg = DS::ink().resolve(dark);
        if (m_look == Look::prominent) {
            p.fillPath(shape, DS::action().resolve(dark));
            fg = DS::onAction().resolve(dark);
            // Set after the fill, so a disabled button keeps its full background and only the icon
            // and the text fade.
            if (!isEnabled())
                p.setOpacity(0.5);
        } else if (m_look == Look::bordered) {
            if (isHovering())
                p.fillPath(shape, DS::hover().resolve(dark));
            p.setPen(QPen(DS::lineStrong().resolve(dark), 1));
            p.drawPath(shape);
        } else {
            fg = DS::secondary().resolve(dark);
        }
        QFont f = DS::font(13, m_look == Look::prominent ? GeneratedFontWeights::semibold : GeneratedFontWeights::regular);
        f.setUnderline(m_look == Look::link);
        p.setFont(f);
        p.setPen(fg);
        if (m_look == Look::prominent) {
            const QRectF iconRect(12, (height() - 13) / 2.0, 13, 13);
            IconRenderer::paint(p, iconRect, AppIcon::Send, 13, fg);
            // The icon ends at 25 and the text starts at 31. In a button 83 wide that leaves 52:
            // the title's 40 and the 12 of the right margin.
            p.drawText(QRectF(iconRect.right() + 6, 0, width() - iconRect.right() - 6, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        } else {
            p.drawText(rect(), Qt::AlignCenter, text());
        }
        // Full opacity again, or a half-transparent setting would carry over to the focus ring.
        p.setOpacity(1);
        paintFocusRing(p, shape);
    }

private:
    Look m_look;
};

// One reference: "@ title ×", removes the reference when pressed.
class ReferenceChip : public KitButton {
public:
    ReferenceChip(const QString &title, QWidget *parent) : KitButton(parent)
    {
        setText(u"@ "_qs + title);
        setToolTip(title);
        // Measured as the painter elides it (fractional advances, rounded up), so a
        // title that fits is never cut by a rounding.
        const qreal advance = QFontMetricsF(DS::font(10, GeneratedFontWeights::medium)).horizontalAdvance(text());
        const int w = std::min(200, int(std::ceil(advance)));
        // The text, 8 of padding at either end, a gap of 2 and the cross of 9. An advance of 50.3
        // counts as 51 and makes a chip 78 wide; a long title stops at 200, so no chip is wider
        // than 227.
        setFixedSize(w + 16 + 2 + 9, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = Theme::shared().isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        QColor bg = DS::agentAccent().resolve(dark);
        // Scales the token's own alpha instead of replacing it, so a colour that is already
        // translucent gets fainter still.
        bg.setAlphaF(bg.alphaF() * 0.14);
        p.fillPath(shape, bg);
        const QFont f = DS::font(10, GeneratedFontWeights::medium);
        p.setFont(f);
        p.setPen(DS::ink().resolve(dark));
        // Takes off exactly what the constructor added, so 78 gives back 51. The two sums have to
        // change together, or titles that fit would be elided.
        const QRectF textRect(8, 0, width() - 16 - 11, height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(f).elidedText(text(), Qt::ElideRight, textRect.width()));
        IconRenderer::paint(p, QRectF(width() - 8 - 9, (height() - 9) / 2.0, 9, 9), AppIcon::Close, 9, DS::tertiary().resolve(dark));
        paintFocusRing(p, shape);
    }
};

} // namespace

// Builds the rows once and leaves it to refresh() to decide which of them show. The unsaved-work
// tracker is optional; without it nothing typed here is reported.
DocAgentPanel::DocAgentPanel(DocAgentSession &session, Records records, QWidget *parent, UnsavedWork *unsaved)
    : QWidget(parent), m_session(session), m_records(std::move(records))
{
    if (unsaved)
        m_unsaved = new TypedUnsaved(*unsaved, this);
    m_shadow = new ShadowUnderlay(this);
    m_shadow->setToken(ShadowToken{QColor(0, 0, 0, int(0.14 * 255)), 18, 6});
    m_shadow->setCornerRadius(12);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    // The card's size is set here, not by the layout: the layout's own minimum
    // would shrink it to its contents' width.
    column->setSizeConstraint(QLayout::SetNoConstraint);

    // Header.
    m_header = new QWidget(this);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    auto *sparkle = new AppIconView(AppIcon::Sparkle, 13, m_header);
    sparkle->setColor(DS::ink());
    header->addWidget(sparkle);
    auto *title = plainLabel(m_header, 15, GeneratedFontWeights::semibold, DS::ink());
    title->setText(t(L::docAgentTitle));
    header->addWidget(title);
    header->addStretch(1);
    auto *close = new KitIconButton(AppIcon::Close, 13, QSize(20, 20), DS::tertiary(), m_header);
    close->setToolTip(t(L::docAgentClose));
    close->setAccessibleName(t(L::docAgentClose));
    connect(close, &QAbstractButton::clicked, this, [this] { m_session.closePanel(); });
    header->addWidget(close);
    column->addWidget(m_header);

    // Prompt.
    m_prompt = new QWidget(this);
    auto *prompt = new QVBoxLayout(m_prompt);
    prompt->setContentsMargins(0, 0, 0, 0);
    prompt->setSpacing(8);
    m_field = new QLineEdit(m_prompt);
    m_field->setFont(DS::font(13));
    m_field->setFrame(false);
    m_field->setPlaceholderText(t(m_session.selection().isEmpty() ? L::docAgentPrompt : L::docAgentPromptSelection));
    // The panel is at most 320 wide, where the longer prompts do not fit: the whole sentence is in the tooltip.
    m_field->setToolTip(m_field->placeholderText());
    // A screen reader names the field by what it asks for, as the chat's composer is named.
    m_field->setAccessibleName(m_field->placeholderText());
    prompt->addWidget(m_field);
    m_chips = new QWidget(m_prompt);
    m_chipsRow = new QHBoxLayout(m_chips);
    m_chipsRow->setContentsMargins(0, 0, 0, 0);
    m_chipsRow->setSpacing(6);
    // This stretch stays the row's last item. rebuildChips() relies on it: it clears the row down
    // to one item and inserts the chips in front.
    m_chipsRow->addStretch(1);
    prompt->addWidget(m_chips);
    auto *writeRow = new QHBoxLayout();
    writeRow->addStretch(1);
    m_write = new PanelButton(t(L::docAgentWrite), PanelButton::Look::prominent, m_prompt);
    writeRow->addWidget(m_write);
    prompt->addLayout(writeRow);
    column->addWidget(m_prompt);
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        // Blank text cannot be sent by the button. The button also starts disabled further down,
        // because an empty new field emits no textChanged to do it here.
        m_write->setEnabled(!m_field->text().trimmed().isEmpty());
        syncMention();
    });
    connect(m_field, &QLineEdit::returnPressed, this, &DocAgentPanel::submit);
    connect(m_write, &QAbstractButton::clicked, this, &DocAgentPanel::submit);
    auto *commandReturn = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Works while the keyboard focus is on the card or on something inside it, and leaves the same
    // keys alone elsewhere in the window.
    commandReturn->setContext(Qt::WidgetWithChildrenShortcut);
    connect(commandReturn, &QShortcut::activated, this, [this] {
        // The shortcut does not pass through the button, so it has to ask for the button's state
        // itself.
        if (m_write->isEnabled())
            submit();
    });
    m_write->setEnabled(false);

    // Error text (idle and error).
    m_error = plainLabel(this, 13, GeneratedFontWeights::regular, DS::danger());
    m_error->setWordWrap(true);
    column->addWidget(m_error);

    // Held back for want of the outside-AI decision: one line why, and the choice again.
    m_consentRow = new QWidget(this);
    m_consentRow->setObjectName(QStringLiteral("docAgentConsent"));
    auto *consent = new QHBoxLayout(m_consentRow);
    consent->setContentsMargins(0, 0, 0, 0);
    consent->setSpacing(8);
    QLabel *consentText = plainLabel(m_consentRow, 13, GeneratedFontWeights::regular, DS::danger());
    consentText->setWordWrap(true);
    consentText->setText(t(L::outsideAiHeld));
    m_consentButton = new PanelButton(t(L::outsideAiChoose), PanelButton::Look::bordered, m_consentRow);
    consent->addWidget(consentText, 1);
    consent->addWidget(m_consentButton, 0, Qt::AlignVCenter);
    column->addWidget(m_consentRow);
    // Passed on as the panel's own signal: the card does not open the choice itself.
    connect(m_consentButton, &QAbstractButton::clicked, this, &DocAgentPanel::outsideAiConsentWanted);

    // Status row.
    m_status = new QWidget(this);
    auto *status = new QHBoxLayout(m_status);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);
    m_spinner = new LoadingDots(15, DS::action(), m_status);
    m_check = new AppIconView(AppIcon::CheckCircle, 13, m_status);
    m_check->setColor(DS::ink());
    m_statusText = plainLabel(m_status, 13, GeneratedFontWeights::medium, DS::ink());
    m_statusAction = new PanelButton(QString(), PanelButton::Look::bordered, m_status);
    status->addWidget(m_spinner);
    status->addWidget(m_check);
    status->addWidget(m_statusText);
    status->addStretch(1);
    status->addWidget(m_statusAction);
    column->addWidget(m_status);
    // One button with two jobs: it stops while text is streaming, and otherwise sends the
    // instruction again from the field, which keeps its text while hidden. refresh() sets the
    // matching title, so the two must agree on the phases.
    connect(m_statusAction, &QAbstractButton::clicked, this, [this] {
        if (m_session.phase() == DocAgentPhase::streaming)
            m_session.stopAndDiscard();
        else
            m_session.submit(m_field->text());
    });

    // Discard and keep.
    m_readyRow = new QWidget(this);
    auto *ready = new QHBoxLayout(m_readyRow);
    ready->setContentsMargins(0, 0, 0, 0);
    m_discard = new PanelButton(t(L::docAgentDiscard), PanelButton::Look::link, m_readyRow);
    m_keep = new PanelButton(t(L::docAgentKeep), PanelButton::Look::bordered, m_readyRow);
    KitButton *keep = m_keep;
    ready->addWidget(m_discard);
    ready->addStretch(1);
    ready->addWidget(keep);
    column->addWidget(m_readyRow);
    connect(m_discard, &QAbstractButton::clicked, this, [this] { m_session.stopAndDiscard(); });
    // Keeping needs no call of its own: it closes the panel just as the header's cross does, while
    // the discard link goes through stopAndDiscard().
    connect(keep, &QAbstractButton::clicked, this, [this] { m_session.closePanel(); });

    m_fallback = plainLabel(this, 10, GeneratedFontWeights::regular, DS::tertiary());
    column->addWidget(m_fallback);

    // The list needs the parent to live in. Without one it is not made, and the methods that show
    // or hide it test for that.
    if (parent) {
        m_mentionList = new DocMenuList(parent);
        m_mentionList->hide();
        m_mentionList->setEmptyText(t(L::mentionMenuEmpty));
        m_mentionList->setListWidth(320);
        m_mentionList->setMaxHeight(240);
        connect(m_mentionList, &DocMenuList::hovered, this, [this](int i) {
            m_mentionSelected = i;
            m_mentionList->setSelectedIndex(i);
        });
        connect(m_mentionList, &DocMenuList::picked, this, &DocAgentPanel::pickMention);
    }

    connect(&m_session, &DocAgentSession::changed, this, &DocAgentPanel::refresh);
    connect(&m_session, &DocAgentSession::changed, this, &DocAgentPanel::refreshUnsaved);
    // Typing does not go through the session, so the field's own signal is needed beside the
    // session's.
    connect(m_field, &QLineEdit::textChanged, this, &DocAgentPanel::refreshUnsaved);
    // Called by hand, since the session may have been in any phase before the connection above was
    // made.
    refresh();
    m_field->setFocus(Qt::OtherFocusReason);
}

void DocAgentPanel::refreshUnsaved()
{
    // Once it runs, what was typed is the assistant's; only an instruction still being written waits.
    if (m_unsaved)
        m_unsaved->setText(m_session.phase() == DocAgentPhase::idle ? m_field->text() : QString());
}

// The "@" list is the editor's child (it may reach beyond the card): it goes with the card.
DocAgentPanel::~DocAgentPanel()
{
    delete m_mentionList;
}

// Places the card under a row before its height is known, which is why the rectangle's height is
// 0. In an area of 600 by 800, a row with its left at 40 and its bottom at 100 gives x 40, y 108
// and width 320.
QRect DocAgentPanel::placement(const QSizeF &area, const QRectF &rowFrame)
{
    const qreal W = area.width(), H = area.height();
    // 8 is kept free on each side: an area 300 wide gives a card of 284 at x 8.
    const qreal width = std::clamp<qreal>(W - 16, 0, 320);
    const qreal x = std::max<qreal>(std::min(W - width - 8, rowFrame.left()), 8);
    qreal y = rowFrame.bottom() + 8;
    // Allows for a card about 140 high. With a height of 800 and a row ending at 700, y would be
    // 708 and 848 does not fit, so the card goes to 650.
    if (H < y + 140)
        y = std::max<qreal>(H - 150, 8);
    return QRect(qRound(x), qRound(y), qRound(width), 0);
}

// The same for a card of known height beside the written text: below it if that fits, else above
// it, else where the simpler placement puts it. In a height of 800 with a card of 150, text from
// 300 to 600 puts the card at 608. Text from 300 to 700 puts it above, at 142. Text from 100 to
// 700 leaves room on neither side, and the card stays at 650.
QRect DocAgentPanel::placement(const QSizeF &area, const QRectF &written, int panelHeight)
{
    QRect place = placement(area, written);
    const qreal H = area.height();
    const qreal below = written.bottom() + 8;
    if (below + panelHeight <= H - 8) {
        place.moveTop(qRound(below));
        return place;
    }
    const qreal above = written.top() - 8 - panelHeight;
    if (above >= 8) place.moveTop(qRound(above));
    return place;
}

// Takes everything after the last "@" as the query, spaces included: "ask @Plan b" gives "Plan b".
// A bare "@" gives an empty string, which still counts as a query, unlike no value at all.
std::optional<QString> DocAgentPanel::mentionQuery(const QString &instruction)
{
    const qsizetype at = instruction.lastIndexOf(u'@');
    if (at < 0)
        return std::nullopt;
    const QString after = instruction.mid(at + 1);
    if (after.contains(u'\n') || after.contains(u'\r') || after.contains(QChar(0x2028)))
        return std::nullopt;
    // Since spaces do not end a query, its length has to: past 80 characters the text is taken as
    // ordinary writing.
    if (after.size() > 80)
        return std::nullopt;
    return after;
}

// Removes the last "@" followed by the query: "Use @Plan" with "Plan" leaves "Use " for the
// trimming. No value means the text does not hold that token, and pickMention() then changes
// nothing.
std::optional<QString> DocAgentPanel::removingMention(const QString &instruction, const QString &query)
{
    const QString token = u"@"_qs + query;
    const qsizetype at = instruction.lastIndexOf(token);
    if (at < 0)
        return std::nullopt;
    return DocText::trimHorizontal(QString(instruction).remove(at, token.size()));
}

QAbstractButton *DocAgentPanel::consentButton() const
{
    return m_consentButton;
}

// A negative width counts as 0. The height is worked out again at once, because wrapped lines
// depend on the width.
void DocAgentPanel::setPanelWidth(int width)
{
    m_panelWidth = std::max(0, width);
    fitHeight();
}

void DocAgentPanel::fitHeight()
{
    QLayout *column = layout();
    if (!column)
        return;
    // Brings the layout up to date first, so that rows just shown or hidden are counted in the
    // sizes read below.
    column->activate();
    // The error and consent texts wrap, so a narrower card needs more height. The layout's minimum
    // is the floor in either case.
    const int height = column->hasHeightForWidth() ? column->heightForWidth(m_panelWidth) : column->sizeHint().height();
    setFixedSize(m_panelWidth, std::max(height, column->minimumSize().height()));
}

bool DocAgentPanel::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A row shown or hidden (the phase, an error, the references) changes the height.
    if (event->type() == QEvent::LayoutRequest)
        fitHeight();
    return handled;
}

void DocAgentPanel::focusField()
{
    // The field is hidden outside the idle phase, and there is nothing to focus then.
    if (m_field->isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}

// Return, the write button and the shortcut all end here. Only an open query with matches holds
// them back: an address such as "a@b" that matches no record is sent as plain text.
void DocAgentPanel::submit()
{
    if (m_mentionQuery && !m_mentionEntries.isEmpty())
        return; // the "@" list waits for a pick
    m_session.submit(m_field->text());
}

void DocAgentPanel::syncMention()
{
    m_mentionQuery = mentionQuery(m_field->text());
    // The entries are about to change, so an index from the old list would point at something
    // else. The first row is selected again.
    m_mentionSelected = 0;
    if (m_mentionQuery) {
        // The records are asked for at each edit, so the list follows the present documents. The
        // callback handed over adds the reference to the session. At most eight entries are kept,
        // the number the list's placement reckons with.
        m_mentionEntries = DocMentionMenu::entries(NativeLocalization::currentLanguage(), *m_mentionQuery, m_records ? m_records() : QList<DocMentionRecord>{},
                                                   QString(), QString(), {}, [this](const QUuid &id) { m_session.addReference(id); })
                               .mid(0, 8);
    } else {
        m_mentionEntries.clear();
    }
    placeMentionList();
}

void DocAgentPanel::placeMentionList()
{
    if (!m_mentionList)
        return;
    // The callers do not check whether the list belongs on screen; this is the one place that
    // decides. It needs a query with matches, a visible card and the idle phase.
    if (!m_mentionQuery || m_mentionEntries.isEmpty() || !isVisible() || m_session.phase() != DocAgentPhase::idle) {
        m_mentionList->hide();
        return;
    }
    m_mentionList->setEntries(m_mentionEntries, m_mentionSelected);
    // Over the prompt's bottom-leading corner, lifted by the rows it shows.
    const QPoint corner = m_prompt->mapTo(parentWidget(), QPoint(0, m_prompt->height()));
    // 28 for each row and 8 more: three rows lift the list by 92, and eight by 232, which stays
    // under its maximum height of 240.
    const int lift = int(std::min<qsizetype>(m_mentionEntries.size(), 8) * 28 + 8);
    // The position is in the parent's coordinates, as the list is its child. Near the top edge it
    // stops at 0 rather than being cut off.
    m_mentionList->move(corner.x(), std::max(0, corner.y() - lift));
    m_mentionList->show();
    // The card and the list are siblings, so the list has to be brought in front of the card it
    // overlaps.
    m_mentionList->raise();
}

void DocAgentPanel::pickMention(int index)
{
    if (index < 0 || index >= m_mentionEntries.size())
        return;
    const auto stripped = removingMention(m_field->text(), m_mentionQuery.value_or(QString()));
    if (!stripped)
        return;
    // Copied before the text changes: setText() emits textChanged, and syncMention() then replaces
    // the entries this index refers to.
    const DocMenuEntry entry = m_mentionEntries.at(index);
    m_field->setText(*stripped);
    if (entry.action)
        entry.action();
    // The new text may still hold an earlier "@". Picking the second name in "@Ann and @Bo" leaves
    // "Ann and" as a query, and the list would open again at once. Clearing it keeps the list shut
    // until the next edit.
    m_mentionQuery.reset();
    m_mentionEntries.clear();
    placeMentionList();
    m_field->setFocus(Qt::OtherFocusReason);
}

void DocAgentPanel::rebuildChips()
{
    // refresh() runs at each change of the session, while the references seldom change. Equal
    // lists keep the present chips.
    if (m_shownReferences == m_session.references())
        return;
    m_shownReferences = m_session.references();
    while (m_chipsRow->count() > 1) {
        QLayoutItem *item = m_chipsRow->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_shownReferences.size(); ++i) {
        const DocAgentReference ref = m_shownReferences.at(i);
        auto *chip = new ReferenceChip(ref.title, m_chips);
        // The id is copied into the handler, so a chip removes its own reference whatever position
        // that has by then.
        connect(chip, &QAbstractButton::clicked, this, [this, id = ref.id] { m_session.removeReference(id); });
        m_chipsRow->insertWidget(i, chip);
    }
    m_chips->setVisible(!m_shownReferences.isEmpty());
}

// Brings the whole card in line with the session, whichever part of it changed. It reads the state
// afresh and keeps no record of the phase before, so it can be called at any time.
void DocAgentPanel::refresh()
{
    const DocAgentPhase phase = m_session.phase();
    // Hiding the field that has the keyboard would pass it on down the window's tab chain (to the
    // sidebar): the card keeps it while it shows the status instead.
    if (phase != DocAgentPhase::idle && m_prompt->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    m_header->setVisible(phase == DocAgentPhase::idle);
    m_prompt->setVisible(phase == DocAgentPhase::idle);
    // The way back from the step above: if the card held the keyboard during the run, the field
    // gets it again, once the prompt is visible. Focus that has gone elsewhere in the meantime is
    // left there.
    if (phase == DocAgentPhase::idle && hasFocus())
        m_field->setFocus(Qt::OtherFocusReason);
    m_consentRow->setVisible(m_session.state().waitingForConsent && phase == DocAgentPhase::idle);
    m_error->setText(m_session.error());
    // An error text can also stand in the idle phase, so the row follows the text as well as the
    // phase. While streaming or ready it stays hidden.
    m_error->setVisible((phase == DocAgentPhase::idle || phase == DocAgentPhase::error) && !m_session.error().isEmpty());
    m_status->setVisible(phase != DocAgentPhase::idle);
    m_spinner->setVisible(phase == DocAgentPhase::streaming);
    m_check->setVisible(phase != DocAgentPhase::streaming);
    // The error phase offers the discard link alone.
    m_readyRow->setVisible(phase == DocAgentPhase::ready || phase == DocAgentPhase::error);
    m_keep->setVisible(phase == DocAgentPhase::ready);
    switch (phase) {
    case DocAgentPhase::streaming: {
        // Without a slot the status falls back to the plain writing text.
        const bool whole = m_session.slot() && m_session.slot()->wholeDoc;
        m_statusText->setText(t(whole ? L::docAgentRestructuring : L::docAgentWriting));
        m_statusAction->setText(AC::t(AC::Key::stop));
        break;
    }
    case DocAgentPhase::ready:
        m_statusText->setText(t(L::docAdded));
        m_statusAction->setText(t(L::docAgentRetry));
        break;
    case DocAgentPhase::error:
        m_statusText->setText(t(L::docGenerationFailed));
        m_statusAction->setText(t(L::docAgentRetry));
        break;
    case DocAgentPhase::idle:
        break;
    }
    // The button was built with an empty title, so its width is worked out for each new one, with
    // the same 24 of padding as a bordered button: a title 40 wide gives 64.
    m_statusAction->setFixedWidth(QFontMetrics(DS::font(13)).horizontalAdvance(m_statusAction->text()) + 24);
    m_fallback->setVisible(!m_session.fallback().isEmpty());
    m_fallback->setText(t(L::docAgentFallback) + u": "_qs + m_session.fallback());
    // Asked again here because the selection can differ from the one the card was opened with.
    m_field->setPlaceholderText(t(m_session.selection().isEmpty() ? L::docAgentPrompt : L::docAgentPromptSelection));
    // The panel is at most 320 wide, where the longer prompts do not fit: the whole sentence is in the tooltip.
    m_field->setToolTip(m_field->placeholderText());
    // A screen reader names the field by what it asks for, as the chat's composer is named.
    m_field->setAccessibleName(m_field->placeholderText());
    rebuildChips();
    // The order matters: the chips change the height, and the mention list is placed by where the
    // prompt ends up.
    fitHeight();
    placeMentionList();
    update();
}

void DocAgentPanel::keyPressEvent(QKeyEvent *event)
{
    // Escape closes the card only while an instruction is being written. During a run, or with a
    // result waiting, it goes on to the base class, so one key press does not decide about the
    // text.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_session.phase() == DocAgentPhase::idle) {
        m_session.closePanel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DocAgentPanel::hideEvent(QHideEvent *event)
{
    // Hiding the card does not hide a sibling, so the list would stay behind on its own.
    if (m_mentionList)
        m_mentionList->hide();
    QWidget::hideEvent(event);
}

void DocAgentPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // The list does not travel with the card and has to be placed again after each move.
    placeMentionList();
}

void DocAgentPanel::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The radius of 12 matches the one given to the shadow in the constructor. If they differed,
    // the shadow would show at the corners.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(shape, DS::surface().resolve(dark));
    p.setPen(QPen(DS::lineStrong().resolve(dark), 1));
    p.drawPath(shape);
}
