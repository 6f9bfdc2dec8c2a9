/*
 * Builds a settings page that explains how to connect outside AI clients and lists the grants they
 * hold, with a way to revoke each. The constructor lays out the fixed sections once and leaves an
 * empty placeholder among them for the changing rows. load() and revoke() are coroutines that call
 * the backend client and report through setState(), which stores the flags and queues a single
 * showState(). That method builds new rows from m_busy, m_error and m_listing and swaps them for
 * the old ones, carrying keyboard focus and Tab order across.
 */
#include "Settings/AIConnectionsPage.h"

#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/DateText.h"
#include "DesignSystem/LoadingDots.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/ViewUtilities.h"
#include "Store/NativeAppState.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The label starts without a parent; the layout it is added to gives it one. Plain text is forced
// because grant and folder names pass through here, and QLabel would otherwise render a name that
// looks like markup as rich text.
QLabel *textLabel(const QString &text, int pixelSize, const ThemedColor &color, QFont::Weight weight = QFont::Normal)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(DS::font(pixelSize, weight));
    Kit::followThemeColor(label, QPalette::WindowText, color);
    return label;
}

QLabel *headline(const QString &text)
{
    return textLabel(text, 13, DS::ink(), QFont::DemiBold);
}

// A thin rule between the parts of a card.
QWidget *divider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    // A child widget leaves its background unpainted by default; without this the Window colour
    // set below would not show.
    line->setAutoFillBackground(true);
    Kit::followThemeColor(line, QPalette::Window, DS::line());
    return line;
}

// The rounded, bordered frame of a section's content.
class ConnectionCard : public QWidget {
public:
    ConnectionCard()
    {
        auto *shadow = new ShadowUnderlay(this);
        // The alpha works out as 255 * 0.045 = 11.475, rounded to 11.
        shadow->setToken(ShadowToken{QColor(0, 0, 0, qRound(255 * 0.045)), 6, 2});
        shadow->setCornerRadius(16);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(12);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half pixel inset centres the 1 px pen on whole pixels: in a card 100 px wide the
        // outline runs from 0.5 to 99.5, so the border is neither clipped nor smeared over two
        // pixels. The radius has to match the shadow's corner radius.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
        // Filled before it is stroked, so that the fill does not cover the inner half of the
        // border.
        p.fillPath(shape, DS::surface().current());
        p.setPen(QPen(DS::line().current(), 1));
        p.drawPath(shape);
    }
};

// Stacks the children top to bottom. Adding them to the layout makes the frame their parent, so
// they are deleted together with it.
QWidget *card(const QList<QWidget *> &children)
{
    auto *frame = new ConnectionCard;
    for (QWidget *child : children)
        frame->layout()->addWidget(child);
    return frame;
}

// Accepts a full date and time with seconds and a zone, and returns nullopt for anything else,
// which lets lastUsedLine() fall back to the raw text.
std::optional<QDateTime> parseInternetTime(const QString &text)
{
    // With fractional seconds first, then without; both need a zone designator.
    static const QRegularExpression shape(QStringLiteral(
        R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"), QRegularExpression::CaseInsensitiveOption);
    // Qt's ISO parser is more lenient than this pattern: it also takes a bare date, and reads a
    // time without a zone as local time. "2024-05-01T10:00:00" is therefore turned away here
    // instead of being shown shifted.
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks digits, not the calendar: "2024-02-30T10:00:00Z" matches it and is caught
    // only by the validity test below.
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    return at;
}

} // namespace

// The order of steps matters: m_status must exist before showState() replaces it, and the connect
// card must be built first so that m_connectFirst is set when the rows are put into the Tab order.
AIConnectionsPage::AIConnectionsPage(NativeAppState &store, const QString &webHost, QWidget *parent)
    : QWidget(parent), m_store(&store), m_webHost(webHost), m_language(NativeLocalization::currentLanguage())
{
    const auto t = [this](L key) { return WorkspaceCopy::t(key, m_language); };
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(14);
    m_layout->addWidget(textLabel(t(L::aiConnectionsText), 13, DS::secondary()));
    m_layout->addWidget(textLabel(t(L::aiScopeNotice), 12, DS::secondary()));
    // An empty placeholder that holds the place of the status rows in the layout; each showState()
    // replaces it with a newly built widget.
    m_status = new QWidget;
    m_layout->addWidget(m_status);
    m_layout->addWidget(section(t(L::aiConnectSection), std::nullopt, t(L::aiSetupHint), card({connectCard()})));
    m_layout->addWidget(section(t(L::aiProjectHint), std::nullopt, t(L::aiProjectHintText),
                                card({copyRow(t(L::aiProviderHint))})));
    // Called directly for the first picture; the load that follows queues its own redraw through
    // setState().
    showState();
    // The page's own load: it dies with the page.
    [](QPointer<AIConnectionsPage> page) -> QCoro::Task<void> {
        if (page)
            co_await page->load();
    }(this);
}

// Expects a bare host name: the scheme is put in front, and the path brings its own leading slash.
QString AIConnectionsPage::endpoint(const QString &webHost)
{
    return QStringLiteral("https://") + webHost + QStringLiteral("/api/library-mcp/mcp");
}

// Folder names keep the order of the grant's ids. With ids "a" and "x" and only "a" known as
// "Notes", the line starts with "Notes, x", followed by the dot and the scope note.
QString AIConnectionsPage::scopeLine(const AIConnectionGrant &grant, const QList<AIConnectionFolder> &folders,
                                     NativeAppLanguage language)
{
    if (grant.all_library)
        return WorkspaceCopy::t(L::aiAllLibrary, language);
    QStringList names;
    for (const QString &id : grant.folder_ids) {
        QString name = id;
        for (const AIConnectionFolder &folder : folders) {
            if (folder.id == id) {
                name = folder.name;
                break;
            }
        }
        names.append(name);
    }
    return names.join(QStringLiteral(", ")) + QStringLiteral(" \u00B7 ") + WorkspaceCopy::t(L::aiFolderScopeSummary, language);
}

QString AIConnectionsPage::lastUsedLine(const std::optional<QString> &lastUsedAt, NativeAppLanguage language, const QLocale &locale)
{
    if (!lastUsedAt)
        return WorkspaceCopy::t(L::aiNeverUsed, language);
    const auto at = parseInternetTime(*lastUsedAt);
    const QString when = at ? DateText::formatDateTime(*at, locale) : *lastUsedAt;
    return WorkspaceCopy::t(L::aiLastUsed, language) + QStringLiteral(": ") + when;
}

// Fetches the listing and replaces the shown one only on success. A missing store counts as a
// failure, because the listing then stays empty.
QCoro::Task<void> AIConnectionsPage::load()
{
    // The page can be destroyed while the coroutine is suspended, so no member may be touched
    // after the co_await until this pointer has been checked.
    QPointer<AIConnectionsPage> self(this);
    setState(true, false);
    std::optional<AIConnectionListing> listing;
    try {
        if (m_store)
            listing = co_await AIConnectionClient::load(*m_store);
    } catch (...) {
    }
    if (!self)
        co_return;
    // Moving from an optional leaves it engaged, so has_value() below still tells whether the
    // fetch worked.
    if (listing)
        m_listing = std::move(listing);
    // Any failure reads the same; the last good listing stays.
    setState(false, !listing.has_value());
}

// Revokes one grant and then loads the listing again, so the row changes to what the backend
// reports rather than to a local guess. The id is taken by value because it has to outlive the
// suspension.
QCoro::Task<void> AIConnectionsPage::revoke(QString id)
{
    QPointer<AIConnectionsPage> self(this);
    setState(true, false);
    // Stays false when the call throws and also when the store is gone, so both end in the same
    // error.
    bool revoked = false;
    try {
        if (m_store) {
            co_await AIConnectionClient::revoke(*m_store, id);
            revoked = true;
        }
    } catch (...) {
    }
    if (!self)
        co_return;
    if (!revoked) {
        // The listing is left as it was, and the rebuilt rows offer the grant's button again.
        setState(false, true, L::aiRevokeError);
        co_return;
    }
    // The page stays busy from the revocation into the reload, since load() sets the same flag
    // again. Nothing is touched after this await, so the page may go away during it.
    co_await load();
}

QString AIConnectionsPage::errorText() const
{
    return m_error ? WorkspaceCopy::t(m_errorText, m_language) : QString();
}

// The flags change at once while the rows follow later, so isBusy() can be ahead of what is on
// screen until stateShown is emitted. Leaving out errorText resets it to the general load error.
void AIConnectionsPage::setState(bool busy, bool error, L errorText)
{
    m_busy = busy;
    m_error = error;
    m_errorText = errorText;
    // The rows are rebuilt on the next turn: the button that started this may
    // still be inside its own click.
    if (m_showQueued)
        return;
    // Several changes within one turn share a single rebuild: busy on and off again before the
    // event loop runs gives one showState() that sees only the last values. The queued call is
    // dropped if the page is destroyed first.
    m_showQueued = true;
    QMetaObject::invokeMethod(this, [this] { showState(); }, Qt::QueuedConnection);
}

namespace {

// Lists the descendants that Tab can stop at, without the box itself. The focus policy does not
// depend on the enabled state, so disabled buttons are counted too and positions stay comparable
// between busy and idle rows.
QList<QWidget *> keyboardStops(QWidget *box)
{
    QList<QWidget *> stops;
    for (QWidget *w : box->findChildren<QWidget *>())
        if (w->focusPolicy() & Qt::TabFocus)
            stops.append(w);
    return stops;
}

} // namespace

// Replaces the status rows in a fixed order: note where the focus is, build the new rows, swap
// them in, repair the Tab order, hand the focus over, and only then drop the old rows.
void AIConnectionsPage::showState()
{
    // Cleared first, so that a state change from here on queues a new rebuild.
    m_showQueued = false;
    // The rows about to go may hold the keyboard: it stays at the same place among the new ones.
    // Waiting on the rows (no stop of theirs), it keeps the place it had; gone elsewhere, it stays there.
    QWidget *focus = QApplication::focusWidget();
    if (focus && (focus == m_status || m_status->isAncestorOf(focus))) {
        // When the focus is on the rows' container itself the index is -1, and the place
        // remembered from an earlier rebuild is kept.
        if (const qsizetype at = keyboardStops(m_status).indexOf(focus); at >= 0)
            m_focusWaits = at;
    } else {
        m_focusWaits = -1;
    }
    const auto t = [this](L key) { return WorkspaceCopy::t(key, m_language); };
    auto *status = new QWidget;
    auto *column = new QVBoxLayout(status);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    if (m_busy) {
        auto *dots = new LoadingDots(15, DS::action());
        dots->setObjectName(QStringLiteral("connectionsLoading"));
        column->addWidget(dots, 0, Qt::AlignLeft);
    }
    // Kept for the comparison with the old rows further down: the error is scrolled to only when
    // the rows being replaced did not show one.
    QWidget *errorRow = nullptr;
    if (m_error) {
        auto *row = new QWidget;
        errorRow = row;
        row->setObjectName(QStringLiteral("connectionsError"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(textLabel(errorText(), 13, DS::secondary()), 1);
        auto *retry = new CompactButton(CompactButton::Kind::Secondary, t(L::retry));
        retry->setObjectName(QStringLiteral("connectionsRetry"));
        retry->setEnabled(!m_busy);
        // Retry runs load() after a failed revocation too: it fetches the listing again and does
        // not repeat the revocation.
        connect(retry, &QAbstractButton::clicked, this, [this] {
            // The coroutine takes the page as a parameter, not a capture: parameters are copied
            // into its frame, while captures would die with the temporary lambda at the first
            // suspension.
            [](QPointer<AIConnectionsPage> page) -> QCoro::Task<void> {
                if (page)
                    co_await page->load();
            }(this);
        });
        h->addWidget(retry, 0, Qt::AlignVCenter);
        column->addWidget(row);
    }
    // Depends on the listing alone, so the grants of an earlier load stay visible while the page
    // is busy or shows an error.
    if (m_listing)
        column->addWidget(section(t(L::aiConnectedSection), int(m_listing->connections.size()), QString(),
                                  card({connectedCard(*m_listing)})));
    m_layout->replaceWidget(m_status, status);
    // Shown in its place at once (not a window of its own first), so the keyboard can wait on it.
    status->setVisible(column->count() > 0);
    // Made after the sections below them, the rows would come last to Tab: they go ahead of them.
    const QList<QWidget *> stops = keyboardStops(status);
    if (m_connectFirst && !stops.isEmpty()) {
        // Each stop is linked behind the one before it: with stops A and B the chain becomes
        // before, A, B, m_connectFirst.
        QWidget *before = m_connectFirst->previousInFocusChain();
        for (QWidget *stop : stops) {
            QWidget::setTabOrder(before, stop);
            before = stop;
        }
    }
    if (m_focusWaits >= 0) {
        QList<QWidget *> usable;
        for (QWidget *stop : stops)
            if (stop->isEnabled())
                usable.append(stop);
        if (!usable.isEmpty()) {
            // The remembered place is capped to what is left. If the third of three revoke buttons
            // was pressed (place 2) and two remain after the reload, qMin(2, 1) picks the second.
            QWidget *target = usable.at(qMin(m_focusWaits, usable.size() - 1));
            m_focusWaits = -1;
            target->setFocus(Qt::OtherFocusReason);
            reveal(target);
        } else {
            // While the buttons wait for the backend the keyboard waits on their rows.
            status->setFocus(Qt::OtherFocusReason);
        }
    }
    // A refusal is shown where the user looks, also when the page was scrolled down to the button pressed.
    if (errorRow && !m_status->findChild<QWidget *>(QStringLiteral("connectionsError")))
        reveal(errorRow);
    // Up to here m_status still means the old rows, which the focus and error tests above rely on.
    // Deletion is deferred, and hiding them keeps them from being drawn over the new rows
    // meanwhile.
    m_status->hide();
    m_status->deleteLater();
    m_status = status;
    emit stateShown();
}

// Scrolls the nearest enclosing scroll area to the widget; without such an area nothing happens.
// The widget is held weakly because another rebuild may delete it before the queued call runs.
void AIConnectionsPage::reveal(QWidget *widget)
{
    // Once the new rows have their places: the settings' scroller brings the widget into view.
    QMetaObject::invokeMethod(this, [this, shown = QPointer<QWidget>(widget)] {
        if (!shown)
            return;
        for (QWidget *w = parentWidget(); w; w = w->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(w)) {
                // Activating the layout applies pending geometry now; otherwise the scroll would
                // aim at the widget's outdated position.
                if (QWidget *content = area->widget(); content && content->layout())
                    content->layout()->activate();
                area->ensureWidgetVisible(shown);
                return;
            }
    }, Qt::QueuedConnection);
}

// Stacks a heading, an optional helper line and the content. A count of 0 is displayed as "0",
// while nullopt leaves the number out; an empty helper adds no label.
QWidget *AIConnectionsPage::section(const QString &title, std::optional<int> count, const QString &helper, QWidget *content)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(headline(title), 0, Qt::AlignBaseline);
    if (count) {
        auto *number = textLabel(QString::number(*count), 12, DS::secondary());
        number->setObjectName(QStringLiteral("sectionCount"));
        header->addWidget(number, 0, Qt::AlignBaseline);
    }
    header->addStretch(1);
    column->addLayout(header);
    if (!helper.isEmpty())
        column->addWidget(textLabel(helper, 12, DS::secondary()));
    column->addWidget(content);
    return box;
}

// Builds one entry per grant. A revoked grant stays in the list, with a note in place of its
// button.
QWidget *AIConnectionsPage::connectedCard(const AIConnectionListing &listing)
{
    const auto t = [this](L key) { return WorkspaceCopy::t(key, m_language); };
    if (listing.connections.isEmpty())
        return textLabel(t(L::aiNoConnections), 13, DS::secondary());
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const QLocale locale;
    for (const AIConnectionGrant &grant : listing.connections) {
        auto *entry = new QWidget;
        entry->setObjectName(QStringLiteral("grant"));
        entry->setProperty("grantId", grant.id);
        auto *stack = new QVBoxLayout(entry);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        stack->addWidget(headline(grant.name));
        auto *scope = textLabel(scopeLine(grant, listing.folders, m_language), 12, DS::secondary());
        scope->setObjectName(QStringLiteral("grantScope"));
        stack->addWidget(scope);
        stack->addWidget(textLabel(lastUsedLine(grant.last_used_at, m_language, locale), 11, DS::secondary()));
        if (grant.revoked_at) {
            auto *revoked = textLabel(t(L::aiRevoked), 12, DS::ink());
            revoked->setObjectName(QStringLiteral("grantRevoked"));
            stack->addWidget(revoked);
        } else {
            auto *button = new CompactButton(CompactButton::Kind::Destructive, t(L::aiRevoke));
            button->setObjectName(QStringLiteral("grantRevoke"));
            // Read once while building; the button's state changes only because setState() has the
            // rows rebuilt.
            button->setEnabled(!m_busy);
            // Every grant's button reads the same: the description says whose access it is.
            button->setAccessibleDescription(grant.name);
            // Copied for the click handler, because the grant belongs to m_listing, which a later
            // load replaces.
            const QString id = grant.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] {
                [](QPointer<AIConnectionsPage> page, QString grantId) -> QCoro::Task<void> {
                    if (page)
                        co_await page->revoke(grantId);
                }(this, id);
            });
            stack->addWidget(button, 0, Qt::AlignLeft);
        }
        column->addWidget(entry);
        column->addWidget(divider());
    }
    return box;
}

// The client commands and the bare address are all made from one endpoint() value, so they cannot
// disagree. Its first copyRow() call supplies m_connectFirst.
QWidget *AIConnectionsPage::connectCard()
{
    const auto t = [this](L key) { return WorkspaceCopy::t(key, m_language); };
    const QString url = endpoint(m_webHost);
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(headline(QStringLiteral("Codex")));
    column->addWidget(copyRow(QStringLiteral("codex mcp add quorrel --url ") + url));
    column->addWidget(copyRow(QStringLiteral("codex mcp login quorrel")));
    column->addWidget(textLabel(t(L::aiVerifyCodex), 12, DS::secondary()));
    column->addWidget(divider());
    column->addWidget(headline(QStringLiteral("Claude Code")));
    column->addWidget(copyRow(QStringLiteral("claude mcp add --transport http quorrel ") + url));
    column->addWidget(textLabel(t(L::aiClaudeAuth), 12, DS::secondary()));
    column->addWidget(divider());
    column->addWidget(headline(t(L::aiTryIt)));
    column->addWidget(copyRow(t(L::aiTestPrompt)));
    column->addWidget(textLabel(t(L::aiTroubleshoot), 12, DS::secondary()));
    column->addWidget(divider());
    column->addWidget(headline(QStringLiteral("MCP URL")));
    column->addWidget(copyRow(url));
    return box;
}

// Shows a value and copies exactly that string. The button is also registered in m_copyButtons, so
// that copying one row can reset the label of another.
QWidget *AIConnectionsPage::copyRow(const QString &value)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("copyRow"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto *text = new QLabel(value);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    text->setFont(mono);
    h->addWidget(text, 1);
    auto *button = new CompactButton(CompactButton::Kind::Secondary, WorkspaceCopy::t(L::aiCopy, m_language));
    button->setObjectName(QStringLiteral("copyButton"));
    // The value is captured by copy: the parameter is a reference that ends with this call, while
    // the handler lives as long as the button.
    connect(button, &QAbstractButton::clicked, this, [this, value] {
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(value);
        m_copiedValue = value;
        refreshCopyButtons();
    });
    h->addWidget(button, 0, Qt::AlignTop);
    // Tested before the append below, so only the very first copy button made on the page is
    // remembered.
    if (m_copyButtons.isEmpty())
        m_connectFirst = button;
    m_copyButtons.append({value, button});
    return row;
}

// Compares values, not buttons: after copying A and then B, the row of A reads "copy" again, and
// two rows with an equal value would both read as copied. Buttons that are gone are skipped.
void AIConnectionsPage::refreshCopyButtons()
{
    for (const auto &[value, button] : std::as_const(m_copyButtons)) {
        if (auto *compact = qobject_cast<CompactButton *>(button.data()))
            compact->setTitle(WorkspaceCopy::t(value == m_copiedValue ? L::aiCopied : L::aiCopy, m_language));
    }
}
