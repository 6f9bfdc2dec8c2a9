/*
 * Shows what a search found: a row per hit, a grid of library hits supplied from outside, and the
 * blocks for an error, a search without AI and no results. Changes in the view model and the app
 * state lead to refresh(), which reads the present state anew instead of relying on what the
 * signal was about. It sets which blocks are visible, announces changed library hits and matches
 * the existing rows to the new hits by id. A row holds its own copy of a hit and opens it through
 * the view model.
 */
#include "SearchResultsView.h"

#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/KitButton.h"
#include "DesignSystem/Shadow.h"
#include "DesignSystem/Theme.h"
#include "DesignSystem/PartText.h"
#include "Texts/NativeLocalization.h"
#include "Store/NativeAppState.h"
#include "Workspace/WorkspaceVM.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

QFont chipFont()
{
    return DS::font(10, GeneratedFontWeights::semibold);
}

} // namespace

// The scope of a hit on a muted, slightly rounded plate.
class ScopeChip : public QWidget {
public:
    explicit ScopeChip(QWidget *parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }
    void setText(const QString &text)
    {
        m_text = text;
        setAccessibleName(text);
        // Both are needed: the layout has to ask for the new sizeHint(), and a text of equal width
        // changes no geometry yet still has to be repainted.
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override
    {
        // Must be the same font paintEvent() draws with, or the text would not fit. The additions
        // leave 6 px at each side and 2 px above and below.
        const QFontMetricsF fm(chipFont());
        return {qCeil(fm.horizontalAdvance(m_text)) + 12, qCeil(fm.height()) + 4};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        p.fillPath(shape, DS::surfaceMuted().current());
        p.setFont(chipFont());
        p.setPen(DS::secondary().current());
        p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }

private:
    QString m_text;
};

// ---- Row ----

SearchResultRowView::SearchResultRowView(WorkspaceVM &vm, const SmartSearchResult &result, QWidget *parent)
    : QWidget(parent), m_vm(vm)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A stop of Tab like the library's cards above it; a click opens the hit, so it takes none.
    setFocusPolicy(Qt::TabFocus);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(4);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    m_chip = new ScopeChip(this);
    chips->addWidget(m_chip);
    m_best = new PartText(chipFont(), DS::success(), this);
    m_best->setText(copy(L::bestMatch));
    chips->addWidget(m_best);
    chips->addStretch(1);
    stack->addLayout(chips);
    m_title = new PartText(DS::cardTitle(), DS::ink(), this);
    stack->addWidget(m_title);
    m_url = new PartText(DS::font(11), DS::tertiary(), this);
    stack->addWidget(m_url);
    // A sibling under the row (the row's parent is its list); follows the row's geometry.
    m_shadow = new ShadowUnderlay(this);
    m_shadow->setCornerRadius(16);
    m_shadow->setToken(ShadowToken{QColor(0, 0, 0, qRound(255 * 0.045)), 6, 2});
    // Comes last because it fills the chip, labels and address line created above.
    setResult(result);
}

// Serves both a new row and one that refresh() keeps for the same hit. A missing title leaves an
// empty line, while a missing address hides its line, so the row gets shorter and has to announce
// its new size.
void SearchResultRowView::setResult(const SmartSearchResult &result)
{
    m_result = result;
    m_chip->setText(WorkspaceVM::searchScopeLabel(result.scope, NativeLocalization::currentLanguage()));
    m_best->setVisible(result.isBestMatch);
    m_title->setText(result.record.title().value_or(QString()));
    const std::optional<QString> url = result.record.url();
    m_url->setText(url.value_or(QString()));
    m_url->setVisible(url.has_value());
    setAccessibleName(m_title->text());
    updateGeometry();
}

QString SearchResultRowView::scopeText() const
{
    return m_chip->text();
}

// Asks about visibility within the row, so the answer holds even while the list is not on screen.
bool SearchResultRowView::showsBestMatch() const
{
    return m_best->isVisibleTo(this);
}

QString SearchResultRowView::titleText() const
{
    return m_title->text();
}

// Empty when the line is hidden.
QString SearchResultRowView::urlText() const
{
    return m_url->isVisibleTo(this) ? m_url->text() : QString();
}

void SearchResultRowView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(shape, DS::surface().current());
    if (hasFocus())
        paintKitFocusRing(p, shape);
}

void SearchResultRowView::open()
{
    // Opening the hit ends the search, which may take this row away.
    const SmartSearchResult result = m_result;
    // The local copy stays valid even if this call leads to m_result being replaced. Callers
    // finish their own work on the row before they get here.
    m_vm.openSearchResult(result);
}

void SearchResultRowView::keyPressEvent(QKeyEvent *event)
{
    if (pressesLikeAClick(event)) {
        event->accept();
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

// paintEvent() draws the ring only while the row has focus, so gaining and losing focus both need
// a repaint.
void SearchResultRowView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void SearchResultRowView::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void SearchResultRowView::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    // Accepting the press keeps it from the parent and makes the release arrive here, even when
    // the pointer has left the row.
    event->accept();
}

void SearchResultRowView::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press on this row and a left release inside it; dragging out before
    // letting go cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        open();
}

// ---- List ----

SearchResultsView::SearchResultsView(WorkspaceVM &vm, QWidget *parent) : QWidget(parent), m_vm(vm)
{
    setObjectName(QStringLiteral("SearchResults"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(14);

    m_error = new PartText(DS::font(12), DS::warning(), this);
    m_error->setText(copy(L::searchError));
    m_layout->addWidget(m_error);

    m_withoutAi = new QWidget(this);
    m_withoutAi->setObjectName(QStringLiteral("searchWithoutAi"));
    auto *withoutAi = new QHBoxLayout(m_withoutAi);
    withoutAi->setContentsMargins(0, 0, 0, 0);
    withoutAi->setSpacing(10);
    auto *withoutAiText = new PartText(DS::font(12), DS::secondary(), m_withoutAi);
    withoutAiText->setText(copy(L::outsideAiBasicSearch));
    m_withoutAiButton = new CompactButton(CompactButton::Kind::Secondary, copy(L::outsideAiChoose), std::nullopt, m_withoutAi);
    withoutAi->addWidget(withoutAiText);
    withoutAi->addWidget(m_withoutAiButton);
    withoutAi->addStretch(1);
    m_layout->addWidget(m_withoutAi);
    connect(m_withoutAiButton, &QAbstractButton::clicked, this, [this] { m_vm.appState().requestThirdPartyAiConsent(); });
    // This flag belongs to the app state and can change without any search signal, so it needs its
    // own connection.
    connect(&m_vm.appState(), &NativeAppState::librarySearchWithoutAiChanged, this, &SearchResultsView::refresh);

    m_rowsBox = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(10);
    m_layout->addWidget(m_rowsBox);

    m_empty = new QWidget(this);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 64, 0, 64);
    empty->setSpacing(6);
    m_emptyTitle = new PartText(DS::font(16, GeneratedFontWeights::semibold), DS::ink(), m_empty);
    m_emptyTitle->setText(copy(L::searchEmpty));
    m_emptyDetail = new PartText(DS::font(13), DS::secondary(), m_empty);
    empty->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    empty->addWidget(m_emptyDetail, 0, Qt::AlignHCenter);
    m_layout->addWidget(m_empty);
    m_layout->addStretch(1);

    connect(&m_vm, &WorkspaceVM::searchResultsChanged, this, &SearchResultsView::refresh);
    connect(&m_vm, &WorkspaceVM::searchStateChanged, this, &SearchResultsView::refresh);
    connect(&m_vm, &WorkspaceVM::searchQueryChanged, this, &SearchResultsView::refresh);
    connect(&m_vm, &WorkspaceVM::recordsChanged, this, &SearchResultsView::refresh);
    refresh();
}

// The layout makes the grid a child of this view, and setting another one, or null, schedules the
// earlier grid for deletion. The grid goes in just before the rows, so library hits stand above
// them. libraryHitsChanged is emitted only on a change, so a grid set later does not get the
// present hits from it.
void SearchResultsView::setLibraryGrid(QWidget *grid)
{
    if (m_grid)
        m_grid->deleteLater();
    m_grid = grid;
    if (grid)
        m_layout->insertWidget(m_layout->indexOf(m_rowsBox), grid);
    refresh();
}

bool SearchResultsView::showsError() const
{
    return m_error->isVisibleTo(this);
}

bool SearchResultsView::showsWithoutAi() const
{
    return m_withoutAi->isVisibleTo(this);
}

QAbstractButton *SearchResultsView::withoutAiButton() const
{
    return m_withoutAiButton;
}

bool SearchResultsView::showsEmpty() const
{
    return m_empty->isVisibleTo(this);
}

bool SearchResultsView::showsLibraryGrid() const
{
    return m_grid && m_grid->isVisibleTo(this);
}

QString SearchResultsView::emptyDetail() const
{
    return showsEmpty() ? m_emptyDetail->text() : QString();
}

// Read from the layout rather than from m_rows, because the hash has no order and the layout has
// the order on screen.
QList<SearchResultRowView *> SearchResultsView::rows() const
{
    QList<SearchResultRowView *> out;
    for (int i = 0; i < m_rowsLayout->count(); ++i)
        if (auto *row = qobject_cast<SearchResultRowView *>(m_rowsLayout->itemAt(i)->widget()))
            out.append(row);
    return out;
}

// Can run at any time and any number of times: it compares with what is shown and reuses what
// still fits.
void SearchResultsView::refresh()
{
    m_error->setVisible(m_vm.searchState() == SearchState::error);
    m_withoutAi->setVisible(m_vm.searchState() == SearchState::ready && m_vm.appState().librarySearchWithoutAi());

    const QList<SmartSearchResult> rowHits = m_vm.searchRowHits();
    const QList<WorkspaceRecord> libraryHits = m_vm.searchLibraryHits();
    const bool none = rowHits.isEmpty() && libraryHits.isEmpty();

    // The lambda runs only when the lists compare equal, so both have the same length and the
    // index is valid in each.
    if (libraryHits != m_libraryHits || [&] {
            // Equality leaves out the best-match mark; the grid shows it.
            for (qsizetype i = 0; i < libraryHits.size(); ++i)
                if (libraryHits.at(i).searchBestMatch != m_libraryHits.at(i).searchBestMatch)
                    return true;
            return false;
        }()) {
        // Stored before the signal, so a refresh() set off by a listener finds the same hits and
        // does not emit again.
        m_libraryHits = libraryHits;
        emit libraryHitsChanged(m_libraryHits);
    }
    if (m_grid)
        m_grid->setVisible(!libraryHits.isEmpty());

    // Rows keep their identity by hit id: a row that stays is updated, not rebuilt.
    QHash<QString, SearchResultRowView *> kept;
    // With rows A, B, C and new hits C, A, D, the loop moves C to 0 and A to 1 and builds D at 2;
    // B is left over in m_rows. As kept holds one row per id, the ids within a result list have to
    // differ.
    for (int i = 0; i < rowHits.size(); ++i) {
        const SmartSearchResult &hit = rowHits.at(i);
        // take() removes the row from m_rows, so whatever remains there after the loop belongs to
        // hits that are gone.
        SearchResultRowView *row = m_rows.take(hit.id());
        if (row)
            row->setResult(hit);
        else
            row = new SearchResultRowView(m_vm, hit, m_rowsBox);
        // Frees the old place of a kept row so that index i is its final one; for a new row, not
        // yet in the layout, it does nothing.
        m_rowsLayout->removeWidget(row);
        m_rowsLayout->insertWidget(i, row);
        kept.insert(hit.id(), row);
    }
    for (SearchResultRowView *gone : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(gone);
        // deleteLater() acts only once control is back in the event loop, so the row is hidden now
        // to vanish at once.
        gone->hide();
        gone->deleteLater(); // it may be the row whose click ended the search
    }
    m_rows = kept;
    m_rowsBox->setVisible(!rowHits.isEmpty());

    m_empty->setVisible(none);
    // The text is built from the query, so it is renewed on each run; emptyDetail() returns it
    // only while the block is shown.
    m_emptyDetail->setText(WorkspaceVM::searchEmptyDetail(m_vm.searchQuery()));
}
