/*
 * Draws and drives a search field in a pill, and the round button that replaces it when collapsed.
 * Typed text goes to the view model, and refresh() brings the field, its buttons and its prompt in
 * line with what the view model holds; focus is mirrored both ways. Chat mode is followed by a
 * single progress value, from which the pill's fade, the row's slide and the switch's place are
 * worked out. The pill, switch and button are positioned by hand in layoutPieces(), which has to
 * run after a change of size, collapse or progress.
 */
#include "SearchDock.h"

#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/ViewUtilities.h"
#include "DesignSystem/Glass.h"
#include "DesignSystem/KitIconButton.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/PartText.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceVM.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kOutside = 16; // padding outside the pill's outline
constexpr qreal kPillRadius = 28;

// The pill's face: the kit's glass tint under a 1 px input-border outline.
class DockPill : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kPillRadius, kPillRadius);
        p.fillPath(shape, GlassPanelBackground::fill(GlassPanelBackground::Material::Popover).current());
        QPainterPath outline;
        // Inset by half the pen's width, so the 1 px stroke lies wholly inside the widget instead
        // of being half cut off at its edge.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPillRadius, kPillRadius);
        p.strokePath(outline, QPen(DS::inputBorder().current(), 1));
    }
};

// The ask-agent face: the sparkle on a muted rounded square.
class AskAgentButton : public KitIconButton {
public:
    AskAgentButton() : KitIconButton(AppIcon::Sparkle, 13, QSize(26, 26), DS::secondary()) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The enclosing block ends this painter before the base class paints the same widget;
            // the plate is drawn first so that the icon lies on top.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 8, 8);
            p.fillPath(shape, DS::actionMuted().current());
        }
        KitIconButton::paintEvent(event);
    }
};

} // namespace

// ---- Round button ----

SearchDockButton::SearchDockButton(QWidget *parent) : KitButton(parent)
{
    setFixedSize(48, 48);
    const QString label = copy(L::searchPlaceholder);
    setToolTip(label);
    setAccessibleName(label);
}

void SearchDockButton::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    p.fillPath(circle, DS::surface().resolve(dark));
    QPainterPath ring;
    ring.addEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.strokePath(ring, QPen(DS::inputBorder().resolve(dark), 1));
    IconRenderer::paint(p, QRectF(rect()), AppIcon::Search, 20, DS::ink().resolve(dark));
    paintFocusRing(p, circle);
}

// Only the circle takes clicks, not the corners of the 48 × 48 square: (2, 2) is about 31 from the
// centre at (24, 24), beyond the radius of 24.
bool SearchDockButton::hitButton(const QPoint &pos) const
{
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    return circle.contains(QPointF(pos));
}

// ---- Dock ----

SearchDock::SearchDock(WorkspaceVM &vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    setObjectName(QStringLiteral("SearchDock"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A notice long enough to reach the middle (a longer language's) stands above the bar's buttons.
    Kit::keepClearOfNotices(this);

    m_button = new SearchDockButton(this);
    m_buttonShadow = new ShadowUnderlay(m_button);
    // Half the button's 48, which makes the shadow round like the button.
    m_buttonShadow->setCornerRadius(24);
    m_buttonShadow->setToken(ShadowToken{QColor(0, 0, 0, qRound(255 * 0.14)), 20, 12});
    connect(m_button, &QAbstractButton::clicked, this, &SearchDock::expandRequested);

    m_pill = new DockPill(this);
    auto *row = new QHBoxLayout(m_pill);
    m_row = row;
    // The 80 at the left keeps room for the chat switch, which is a child of the pill but not part
    // of this row.
    row->setContentsMargins(80, 0, 16, 0);
    row->setSpacing(8);
    auto *searchIcon = new AppIconView(AppIcon::Search, 14, m_pill);
    searchIcon->setColor(DS::secondary());
    m_searchIcon = searchIcon;
    row->addWidget(m_searchIcon, 0, Qt::AlignVCenter);
    m_edit = new QLineEdit(m_pill);
    m_edit->setFrame(false);
    m_edit->setFont(DS::font(13));
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // A style-sheeted field keeps the colours it was polished with: its text follows the theme here.
    auto tint = [edit = m_edit] {
        edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                                .arg(DS::ink().current().name(QColor::HexArgb)));
        QPalette p = edit->palette();
        p.setColor(QPalette::PlaceholderText, DS::tertiary().current());
        edit->setPalette(p);
    };
    tint();
    // With m_edit as the context object, the connection ends together with the field the lambda
    // points to.
    connect(&Theme::shared(), &Theme::changed, m_edit, tint);
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1, Qt::AlignVCenter);
    m_ask = new AskAgentButton;
    m_ask->setParent(m_pill);
    row->addWidget(m_ask, 0, Qt::AlignVCenter);
    m_clear = new KitIconButton(AppIcon::Close, 11, QSize(22, 22), DS::tertiary(), m_pill);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    m_hint = new PartText(DS::font(10, GeneratedFontWeights::semibold), DS::tertiary(), m_pill);
    row->addWidget(m_hint, 0, Qt::AlignVCenter);
    m_toggle = new ChatModeTrack(copy(L::chatMode), 28, 16, m_pill);
    // The switch sits at the pill's leading end: Tab meets it before the field.
    QWidget::setTabOrder(m_toggle, m_edit);
    QWidget::setTabOrder(m_edit, m_ask);
    QWidget::setTabOrder(m_ask, m_clear);
    applyTexts();
    m_pillOpacity = new QGraphicsOpacityEffect(m_pill);
    m_pillOpacity->setOpacity(1);
    m_pillOpacity->setEnabled(false); // drawn directly until a fade needs it
    m_pill->setGraphicsEffect(m_pillOpacity);
    // The switch slides across, the row slides left and the pill fades, on one spring.
    m_chatMotion = MotionTween::spring(this, 0.22, 0.85, [this](qreal p) { applyChatProgress(p); });

    // textEdited reports the user's edits only, not setText(), so refresh() can write the query
    // into the field without sending it back.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) { m_vm.setSearchQuery(text); });
    connect(m_ask, &QAbstractButton::clicked, this, [this] { m_vm.submitSearchToAgent(); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_vm.setSearchQuery(QString()); });
    connect(m_toggle, &QAbstractButton::clicked, this, [this] {
        if (m_vm.chatMode())
            m_vm.closeChat();
        else
            m_vm.openChat(QString());
    });

    connect(&m_vm, &WorkspaceVM::searchQueryChanged, this, &SearchDock::refresh);
    connect(&m_vm, &WorkspaceVM::sectionChanged, this, &SearchDock::refresh);
    connect(&m_vm, &WorkspaceVM::chatModeChanged, this, [this] { refreshChatMode(true); });
    // The hasFocus() tests stop a loop: a focus change in the field is reported by eventFilter()
    // to the same flag this reacts to.
    connect(&m_vm, &WorkspaceVM::searchFieldFocusedChanged, this, [this] {
        if (m_vm.searchFieldFocused() && !m_edit->hasFocus())
            focusField();
        else if (!m_vm.searchFieldFocused() && m_edit->hasFocus())
            m_edit->clearFocus();
    });
    refresh();
    refreshChatMode(false);
    // m_collapsed is already false here, so this sets visibility and layout and returns before any
    // fade.
    setCollapsed(false);
}

void SearchDock::applyTexts()
{
    const QString search = copy(L::searchPlaceholder);
    m_button->setToolTip(search);
    m_button->setAccessibleName(search);
    m_ask->setToolTip(copy(L::askQuorrel));
    m_ask->setAccessibleName(copy(L::askQuorrel));
    m_clear->setToolTip(copy(L::close));
    m_clear->setAccessibleName(copy(L::close));
    m_hint->setText(copy(L::searchHint));
    m_toggle->setToolTip(copy(L::chatMode));
    m_toggle->setAccessibleName(copy(L::chatMode));
}

void SearchDock::changeEvent(QEvent *event)
{
    // The prompt depends on the section as well as the language, so it is set by refresh() and not
    // by applyTexts().
    if (event->type() == QEvent::LanguageChange) {
        applyTexts();
        refresh();
        layoutPieces();
    }
    QWidget::changeEvent(event);
}

// Swaps pill and button at once, then fades in the one that appears over 200 ms. A repeated value
// still updates visibility and layout but starts no fade. Expanding in chat mode starts none
// either: the fade would end at opacity 1 and bring back a pill that chat mode holds at 0.
void SearchDock::setCollapsed(bool collapsed)
{
    const bool changed = m_collapsed != collapsed;
    m_collapsed = collapsed;
    m_button->setVisible(collapsed);
    m_pill->setVisible(!collapsed);
    layoutPieces();
    updateGeometry();
    if (!changed)
        return;
    // The one that comes in fades in; the pill fades through its own effect, which chat mode also drives.
    if (!collapsed && m_vm.chatMode())
        return;
    QGraphicsOpacityEffect *effect = m_pillOpacity;
    if (collapsed) {
        // Setting an effect deletes the one the button had before, so each collapse starts with a
        // fresh effect.
        effect = new QGraphicsOpacityEffect(m_button);
        m_button->setGraphicsEffect(effect);
    }
    effect->setEnabled(true);
    effect->setOpacity(0);
    // The effect can be deleted while its fade still runs, for instance by the next collapse; the
    // guard then turns the remaining steps into no-ops.
    QPointer<QGraphicsOpacityEffect> guard(effect);
    Motion::animateLinear(effect, 0.0, 1.0, 200, [guard](const QVariant &v) {
        if (!guard)
            return;
        guard->setOpacity(v.toReal());
        if (v.toReal() >= 1.0)
            guard->setEnabled(false); // drawn directly again
    });
}

void SearchDock::focusField()
{
    // The pill is hidden while collapsed, so a caller has to expand the dock first.
    if (m_collapsed)
        return;
    m_edit->setFocus(Qt::ShortcutFocusReason);
}

// isVisibleTo() asks about the pill within the dock, so the answer does not depend on the dock
// itself being on screen.
bool SearchDock::pillInteractive() const
{
    return m_pill->isVisibleTo(this) && m_pill->isEnabled();
}

// The outside padding is counted on both sides: 48 + 32 = 80 wide when collapsed, 560 + 32 = 592
// when expanded.
QSize SearchDock::sizeHint() const
{
    if (m_collapsed)
        return {48 + 2 * kOutside, 48};
    return {kPillMaxWidth + 2 * kOutside, kPillHeight};
}

void SearchDock::refresh()
{
    const bool showing = m_vm.searchShowing();
    m_ask->setVisible(showing);
    m_clear->setVisible(showing);
    m_hint->setVisible(!showing);
    // The field has no caption: what it shows while empty is also what it is called.
    const QString prompt = copy(m_vm.section() == WorkspaceSection::graph ? L::graphSearch : L::searchPlaceholder);
    m_edit->setPlaceholderText(prompt);
    m_edit->setAccessibleName(prompt);
    // Written only when it differs, because setText() moves the cursor to the end and would
    // disturb typing in the middle of the text.
    if (m_edit->text() != m_vm.searchQuery())
        m_edit->setText(m_vm.searchQuery());
}

void SearchDock::refreshChatMode(bool animated)
{
    const bool on = m_vm.chatMode();
    m_toggle->setChatOn(on);
    m_searchIcon->setVisible(on);
    // While the chat is on the pill ignores the pointer and the keyboard alike.
    m_pill->setEnabled(!on);
    if (on && m_edit->hasFocus())
        m_edit->clearFocus();
    // The constructor passes false here, so a dock created while the chat is on does not ask for a
    // slide at its start.
    m_chatMotion->moveTo(on ? 1.0 : 0.0, animated);
}

void SearchDock::applyChatProgress(qreal progress)
{
    m_chatProgress = progress;
    // The spring passes its end a little: the opacity stays within 0…1, the slides follow it.
    const qreal opacity = qBound<qreal>(0, 1 - progress, 1);
    m_pillOpacity->setOpacity(opacity);
    m_pillOpacity->setEnabled(opacity < 1); // drawn directly when whole
    const int shift = qRound(kRowShift * progress);
    m_row->setContentsMargins(80 - shift, 0, 16 + shift, 0);
    layoutPieces();
}

// A full pill of 560 gives 480, which takes the switch from x = 8 to x = 488. A pill narrower than
// 80 gives 0, so the switch never moves to the left of its start.
int SearchDock::switchShift() const
{
    return qMax(0, m_pill->width() - 80);
}

void SearchDock::layoutPieces()
{
    // The pill shrinks before it loses its padding: a dock 1000 wide gives 560 at x = 220, one 400
    // wide gives 368 at x = 16.
    const int pillWidth = qMax(0, qMin(kPillMaxWidth, width() - 2 * kOutside));
    m_pill->setGeometry((width() - pillWidth) / 2, (height() - kPillHeight) / 2, pillWidth, kPillHeight);
    // Must follow the pill's setGeometry(), since switchShift() reads the pill's width. The
    // coordinates are the pill's own, with 8 px above and below the switch.
    m_toggle->setGeometry(8 + qRound(switchShift() * m_chatProgress), 8, m_toggle->sizeHint().width(),
                          kPillHeight - 16);
    m_button->move((width() - m_button->width()) / 2, (height() - m_button->height()) / 2);
}

void SearchDock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPieces();
}

// Return and Escape are consumed here, so the field does not see them. Escape clears the query but
// leaves the focus where it is. Focus events are only reported to the view model and still reach
// the field, which needs them for its cursor.
bool SearchDock::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                m_vm.submitSearchField();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                m_vm.setSearchQuery(QString());
                return true;
            }
            break;
        }
        case QEvent::FocusIn: m_vm.setSearchFieldFocused(true); break;
        case QEvent::FocusOut: m_vm.setSearchFieldFocused(false); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
