/*
 * Holds a card grid and a row list over one shared model and shows one of them at a time. Each
 * resize or margin change goes through measure, which asks LibraryRules whether the usable width
 * calls for the other form, and showForm makes the switch. Requests raised by the shared actions
 * object are passed on as this view's own signals.
 */
#include "Library/LibraryGridView.h"

#include "DesignSystem/Theme.h"
#include "Library/LibraryListView.h"
#include "Library/LibraryMasonryView.h"
#include "Library/LibraryRules.h"
#include "Library/LibraryViewActions.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kFadeMs = 150;
// Starting partly opaque keeps the incoming form readable from its first frame.
constexpr qreal kFadeFrom = 0.65;

// Leaves at full speed and slows to a stop. The last point must be (1, 1), where an easing curve
// ends.
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace

// The model and actions are declared before the two forms, so they exist when the forms receive
// them.
LibraryGridView::LibraryGridView(WorkspaceVM &vm, QWidget *parent)
    : QWidget(parent), m_records(new LibraryRecordsModel(this)), m_actions(new LibraryViewActions(vm, this)),
      m_grid(new LibraryMasonryView(vm, m_records, m_actions, this)),
      m_list(new LibraryListView(vm, m_records, m_actions, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_grid);
    layout->addWidget(m_list);
    // Matches scrollArea, which also treats an undecided form as the list.
    m_grid->hide();
    connect(m_actions, &LibraryViewActions::imageDownloadRequested, this, &LibraryGridView::imageDownloadRequested);
    connect(m_actions, &LibraryViewActions::imageCopyRequested, this, &LibraryGridView::imageCopyRequested);
    connect(m_actions, &LibraryViewActions::moveToFolderRequested, this, &LibraryGridView::moveToFolderRequested);
}

LibraryGridView::~LibraryGridView() = default;

void LibraryGridView::setRecords(const QList<WorkspaceRecord> &records)
{
    m_records->apply(records);
}

void LibraryGridView::setScrolls(bool scrolls)
{
    m_grid->setScrolls(scrolls);
    m_list->setScrolls(scrolls);
    // When nothing scrolls, a fixed vertical policy holds the view to its size hint.
    setSizePolicy(QSizePolicy::Preferred, scrolls ? QSizePolicy::Preferred : QSizePolicy::Fixed);
}

void LibraryGridView::setContentMargins(const QMargins &margins)
{
    m_margins = margins;
    m_grid->setContentMargins(margins);
    m_list->setContentMargins(margins);
    // New margins change the usable width without a resize event.
    measure();
}

QAbstractScrollArea *LibraryGridView::scrollArea() const
{
    if (m_isList.value_or(true))
        return m_list;
    return m_grid;
}

bool LibraryGridView::isFading() const
{
    // The pointer clears itself when the finished or stopped animation is deleted.
    return !m_fade.isNull();
}

void LibraryGridView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    measure();
}

void LibraryGridView::measure()
{
    // A view 1000 wide with side margins of 20 measures 960.
    const qreal width = this->width() - m_margins.left() - m_margins.right();
    if (const auto change = LibraryRules::nextForm(m_isList, width, Theme::shared().reduceMotion()))
        showForm(change->isList, change->animated);
}

void LibraryGridView::showForm(bool isList, bool animated)
{
    // Set before formChanged goes out, so its receivers already read the new form.
    m_isList = isList;
    QWidget *incoming = isList ? static_cast<QWidget *>(m_list) : m_grid;
    QWidget *outgoing = isList ? static_cast<QWidget *>(m_grid) : m_list;
    // A fade stopped midway does not emit finished, so its cleanup never runs. The form it was
    // raising is now the outgoing one, and the next line removes its effect.
    if (m_fade)
        m_fade->stop();
    outgoing->setGraphicsEffect(nullptr);
    outgoing->hide();
    incoming->show();
    if (animated) {
        auto *effect = new QGraphicsOpacityEffect(incoming);
        effect->setOpacity(kFadeFrom);
        incoming->setGraphicsEffect(effect);
        auto *fade = new QVariantAnimation(this);
        fade->setStartValue(kFadeFrom);
        fade->setEndValue(1.0);
        fade->setDuration(kFadeMs);
        fade->setEasingCurve(easeOut());
        m_fadeOpacity = kFadeFrom;
        // The widget owns the effect and deletes it when another is set or it is cleared, so the
        // callbacks hold a guarded pointer.
        QPointer<QGraphicsOpacityEffect> guard(effect);
        connect(fade, &QVariantAnimation::valueChanged, this, [this, guard](const QVariant &value) {
            m_fadeOpacity = value.toReal();
            if (guard)
                guard->setOpacity(m_fadeOpacity);
        });
        connect(fade, &QVariantAnimation::finished, this, [this, incoming, guard] {
            m_fadeOpacity = 1;
            // At rest the form draws straight to the screen, not through an off-screen copy.
            if (guard && incoming->graphicsEffect() == guard)
                incoming->setGraphicsEffect(nullptr);
        });
        m_fade = fade;
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_fadeOpacity = 1;
    }
    // Sent at the switch itself, while an animated form is still fading up.
    emit formChanged(isList);
}
