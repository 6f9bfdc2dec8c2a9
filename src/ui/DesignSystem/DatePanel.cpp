/*
 * Builds the inside of a date dropdown and the time arithmetic behind it. The calendar changes
 * m_draft, while the hour and minute live only as text in their fields; apply() joins the draft's
 * day with those texts through parseTime() and composeTime() and passes the result to the commit
 * callback. Each change of a text runs refreshApply(), so Apply is enabled only while both texts
 * form a time. The mode decides which parts exist: the calendar is null in Time mode, and the hour
 * and minute fields are null in Date mode.
 */
#include "DatePanel.h"
#include "ButtonLabel.h"

#include "CompactButton.h"
#include "DateText.h"
#include "DS.h"
#include "DropdownPanel.h"
#include "KitIconButton.h"
#include "Support/Clock.h"
#include "Support/TextUtil.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace DatePicker {

// Converts to local time first, so the date shown can differ from the one stored in another zone:
// 23:30 UTC reads as 01:30 of the next day at two hours ahead. An invalid time is written as
// 00:00.
QString formatted(ProductDatePickerMode mode, const QDateTime &value, const QLocale &locale)
{
    const QDateTime local = value.toLocalTime();
    const QString date = DateText::format(local.date(), QStringLiteral("yMMMd"), locale);
    if (mode == ProductDatePickerMode::Date)
        return date;
    const QTime t = local.time();
    const QString time = QString::asprintf("%02d:%02d", t.isValid() ? t.hour() : 0, t.isValid() ? t.minute() : 0);
    if (mode == ProductDatePickerMode::Time)
        return time;
    return date + QStringLiteral(" \u00B7 ") + time;
}

int width(ProductDatePickerMode mode)
{
    switch (mode) {
    case ProductDatePickerMode::Date:
        return 320;
    case ProductDatePickerMode::Time:
        return 240;
    case ProductDatePickerMode::DateTime:
        break;
    }
    return 384;
}

// Walks whole graphemes, not single code units, and stops at the second digit kept: "1a2:3" gives
// "12". Running it on its own result changes nothing, which the text handler in ProductTimeField
// depends on.
QString filterTimeInput(const QString &typed)
{
    QString out;
    for (const QString &g : TextUtil::graphemes(typed)) {
        if (g.size() == 1 && g[0] >= u'0' && g[0] <= u'9')
            out.append(g);
        if (out.size() == 2)
            break;
    }
    return out;
}

namespace {
// Empty text and text that is not a number give no value, so callers can tell them from 0. A minus
// sign is accepted here, which is why parseTime() checks the lower bounds too.
std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}
} // namespace

// Stops at the ends and does not wrap around: with limit 59, "59" plus 1 stays "59", and an empty
// text minus 1 gives "00". "9" minus 1 gives "08".
QString stepTime(const QString &value, int delta, int limit)
{
    const int n = wholeNumber(value).value_or(0) + delta;
    return QString::asprintf("%02d", qBound(0, n, limit));
}

// A single digit is enough, so "7" and "5" give 07:05; an empty text gives no time.
std::optional<QTime> parseTime(const QString &hour, const QString &minute)
{
    const auto h = wholeNumber(hour);
    const auto m = wholeNumber(minute);
    if (!h || !m || *h < 0 || *h > 23 || *m < 0 || *m > 59)
        return std::nullopt;
    return QTime(*h, *m);
}

// Checks the zone's offset changes near the day before converting, because a wall time may exist
// twice or not at all. Wall times on both sides of a change are held as if they were UTC, so they
// can be compared directly. Only a time outside every gap and overlap is left to Qt's own
// conversion.
std::optional<QDateTime> composeTime(const QDate &day, const QTime &wall, const QTimeZone &zone)
{
    if (!day.isValid() || !wall.isValid() || !zone.isValid())
        return std::nullopt;
    // Wall-clock times compared as plain numbers, without a zone.
    const QDateTime want(day, QTime(wall.hour(), wall.minute()), Qt::UTC);
    // Look at the transitions around that day: Qt moves a skipped time on by the
    // whole gap, where the next existing minute is wanted.
    QDateTime from = want.addDays(-2);
    // The search ends at the first change more than two days after the wanted time, or at once in
    // a zone that has none; the counter bounds it in any case.
    for (int guard = 0; guard < 8; ++guard) {
        const QTimeZone::OffsetData t = zone.nextTransition(from);
        if (!t.atUtc.isValid() || t.atUtc > want.addDays(2))
            break;
        // One second before the change the old offset still applies; t itself carries the new one.
        const int before = zone.offsetFromUtc(t.atUtc.addSecs(-1));
        const QDateTime oldWall = t.atUtc.addSecs(before);
        const QDateTime newWall = t.atUtc.addSecs(t.offsetFromUtc);
        // Clocks going forward. With offsets of +1 and then +2 hours and a change at 01:00 UTC,
        // the old wall reads 02:00 and the new one 03:00; a wanted 02:30 lies between and gives
        // the change itself, 03:00 local.
        if (newWall > oldWall && want >= oldWall && want < newWall)
            return t.atUtc.toTimeZone(zone); // inside the gap
        // Clocks going back. From +2 to +1 hours at 01:00 UTC, the wall falls from 03:00 to 02:00;
        // a wanted 02:30 minus the old 2 hours is 00:30 UTC, the earlier of the two passes.
        if (newWall < oldWall && want >= newWall && want < oldWall)
            return want.addSecs(-before).toTimeZone(zone); // passed twice: the first
        // nextTransition() looks strictly after the given moment, so this moves the search
        // forward.
        from = t.atUtc;
    }
    const QDateTime plain(day, QTime(wall.hour(), wall.minute()), zone);
    if (!plain.isValid())
        return std::nullopt;
    return plain;
}

} // namespace DatePicker

ProductTimeField::ProductTimeField(const QString &title, int limit, const CopyLookup &copy, QWidget *parent)
    : QWidget(parent), m_limit(limit)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(4);
    m_edit = new QLineEdit;
    m_edit->setPlaceholderText(title);
    // Named as its steppers are: a screen reader says whether the hour or the minute has the keyboard.
    m_edit->setAccessibleName(title);
    m_edit->setFrame(false);
    m_edit->setAlignment(Qt::AlignCenter);
    // Qt 6.4 cannot switch on tabular digits; two centred digits hardly move.
    m_edit->setFont(DS::caption());
    // Lets eventFilter() see the edit's keys before the edit does, and its focus changes as well.
    m_edit->installEventFilter(this);
    // The edit's own background is made transparent because the rounded surface is painted by this
    // widget behind it.
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    m_edit->setPalette(pal);
    layout->addWidget(m_edit, 1);

    auto *arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    arrows->setContentsMargins(0, 0, 0, 0);
    auto *up = new KitIconButton(AppIcon::CaretUp, 12, QSize(24, 18), DS::secondary());
    auto *down = new KitIconButton(AppIcon::CaretDown, 12, QSize(24, 18), DS::secondary());
    // Clicking an arrow leaves the keyboard where it was, so typing can go on in the edit.
    up->setFocusPolicy(Qt::NoFocus);
    down->setFocusPolicy(Qt::NoFocus);
    if (copy) {
        // The field, then what the button does to it: no one language's word order.
        up->setAccessibleName(title + QStringLiteral(": ") + copy(L::stepperIncrease));
        down->setAccessibleName(title + QStringLiteral(": ") + copy(L::stepperDecrease));
    }
    connect(up, &QAbstractButton::clicked, this, [this] { step(1); });
    connect(down, &QAbstractButton::clicked, this, [this] { step(-1); });
    arrows->addWidget(up);
    arrows->addWidget(down);
    layout->addLayout(arrows);
    m_up = up;
    m_down = down;
    setFixedHeight(36);

    // textChanged also fires for setText(), so typed text, setValue() and the steppers all pass
    // the same filter and report through valueChanged. Setting the text it already has fires
    // nothing: a step at the limit is silent.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &typed) {
        const QString kept = DatePicker::filterTimeInput(typed);
        // Setting the text runs this handler again before setText() returns, and that inner run
        // emits valueChanged. Without the return the signal would go out twice: typing "123"
        // reports "12" once.
        if (kept != typed) {
            m_edit->setText(kept); // comes back here once with the kept text
            return;
        }
        update();
        emit valueChanged(kept);
    });
}

QString ProductTimeField::value() const
{
    return m_edit->text();
}

void ProductTimeField::setValue(const QString &value)
{
    m_edit->setText(value);
}

void ProductTimeField::step(int delta)
{
    setValue(DatePicker::stepTime(value(), delta, m_limit));
}

QSize ProductTimeField::sizeHint() const
{
    return {88, 36};
}

bool ProductTimeField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                // Returning true keeps the arrow key from the edit after the step is made.
                step(key->key() == Qt::Key_Up ? 1 : -1);
                return true;
            }
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // The border is drawn by this widget and not by the edit, so the edit's focus change
            // has to repaint it.
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ProductTimeField::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPalette pal = m_edit->palette();
    // The palette is set only when the scheme's text colour differs. Setting it asks for a
    // repaint, so doing it on every paint would keep the widget painting.
    if (pal.color(QPalette::Text) != DS::ink().resolve(dark)) {
        pal.setColor(QPalette::Text, DS::ink().resolve(dark));
        pal.setColor(QPalette::PlaceholderText, DS::tertiary().resolve(dark));
        m_edit->setPalette(pal);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(shape, DS::surface().resolve(dark));
    QPainterPath border;
    border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    p.strokePath(border, QPen((m_edit->hasFocus() ? DS::action() : DS::inputBorder()).resolve(dark), 1));
}

DatePanelApplyButton::DatePanelApplyButton(const QString &title, QWidget *parent) : KitButton(parent)
{
    setText(buttonLabel(title));
    setFont(DS::font(12, GeneratedFontWeights::semibold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DatePanelApplyButton::sizeHint() const
{
    return {120, 36};
}

void DatePanelApplyButton::paintEvent(QPaintEvent *)
{
    const bool dark = Theme::shared().isDark();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(shape, (isEnabled() ? DS::ink() : DS::surfaceMuted()).resolve(dark));
    p.setPen((isEnabled() ? DS::onAction() : DS::tertiary()).resolve(dark));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, shownText());
    paintFocusRing(p, shape);
}

namespace {
class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), DS::line().current()); }
};
} // namespace

ProductDatePanel::ProductDatePanel(ProductDatePickerMode mode, CopyLookup copy, const QDateTime &draft,
                                   Commit onCommit, QWidget *parent)
    : QWidget(parent), m_mode(mode), m_copy(std::move(copy)), m_draft(draft), m_onCommit(std::move(onCommit)),
      m_zone(QTimeZone::systemTimeZone())
{
    // Without a lookup the labels fall back to rawValue(key).
    const auto t = [this](L key) { return m_copy ? m_copy(key) : rawValue(key); };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    if (mode != ProductDatePickerMode::Time) {
        m_calendar = new ProductCalendar(draft, m_copy);
        layout->addWidget(m_calendar);
        // Only the draft moves here; the hour and minute texts stay, so picking another day keeps
        // the time typed.
        connect(m_calendar, &ProductCalendar::draftChanged, this, [this](const QDateTime &d) {
            m_draft = d;
            emit draftChanged(d);
        });
    }
    if (mode != ProductDatePickerMode::Date) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        m_hour = new ProductTimeField(t(L::pickerHour), 23, m_copy);
        m_minute = new ProductTimeField(t(L::pickerMinute), 59, m_copy);
        auto *colon = new QLabel(QStringLiteral(":"));
        colon->setFont(DS::caption());
        QPalette pal = colon->palette();
        pal.setColor(QPalette::WindowText, DS::tertiary().current());
        colon->setPalette(pal);
        row->addStretch(1);
        row->addWidget(m_hour);
        row->addWidget(colon);
        row->addWidget(m_minute);
        row->addStretch(1);
        layout->addLayout(row);
        connect(m_hour, &ProductTimeField::valueChanged, this, &ProductDatePanel::refreshApply);
        connect(m_minute, &ProductTimeField::valueChanged, this, &ProductDatePanel::refreshApply);
    }
    layout->addWidget(new Divider);
    auto *buttons = new QHBoxLayout;
    m_clear = new CompactButton(CompactButton::Kind::Secondary, t(L::pickerClear));
    m_now = new CompactButton(CompactButton::Kind::Secondary,
                              t(mode == ProductDatePickerMode::Date ? L::pickerToday : L::pickerNow));
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    buttons->addWidget(m_now);
    layout->addLayout(buttons);
    m_apply = new DatePanelApplyButton(t(L::pickerApply));
    layout->addWidget(m_apply);
    connect(m_clear, &QAbstractButton::clicked, this, &ProductDatePanel::clear);
    connect(m_now, &QAbstractButton::clicked, this, &ProductDatePanel::setToNow);
    connect(m_apply, &QAbstractButton::clicked, this, &ProductDatePanel::apply);
    // Runs after m_apply exists, since filling the texts triggers refreshApply(). The hour is set
    // while the minute is still empty, so Apply is briefly disabled until the second text arrives.
    updateTime(m_draft);
    refreshApply();
}

// The draft is an instant and stays the same; only its hour and minute are read again in the new
// zone.
void ProductDatePanel::setTimeZone(const QTimeZone &zone)
{
    m_zone = zone;
    updateTime(m_draft);
}

// Does not touch the hour and minute texts, so a caller that wants them to follow must call
// updateTime() as well, as setToNow() does.
void ProductDatePanel::setDraft(const QDateTime &draft)
{
    m_draft = draft;
    if (m_calendar)
        m_calendar->setDraft(draft);
    emit draftChanged(draft);
}

void ProductDatePanel::updateTime(const QDateTime &from)
{
    // Both time fields are created together, so testing one covers the other.
    if (!m_hour)
        return;
    const QTime t = from.toTimeZone(m_zone).time();
    m_hour->setValue(QString::asprintf("%02d", t.hour()));
    m_minute->setValue(QString::asprintf("%02d", t.minute()));
}

bool ProductDatePanel::canApply() const
{
    // The mode is tested first because the time fields are null in Date mode.
    return m_mode == ProductDatePickerMode::Date
           || DatePicker::parseTime(m_hour->value(), m_minute->value()).has_value();
}

void ProductDatePanel::refreshApply()
{
    if (m_apply)
        m_apply->setEnabled(canApply());
}

// The day comes from the draft and the time from the texts; the draft's own time is ignored. A
// draft of 10:15 with the texts "09" and "30" commits 09:30 on that day, and m_draft itself stays
// at 10:15.
void ProductDatePanel::apply()
{
    const QDate day = m_draft.toTimeZone(m_zone).date();
    if (m_mode == ProductDatePickerMode::Date) {
        // startOfDay() gives the first moment that exists on the day, which is later than 00:00
        // where the clocks skip midnight.
        if (m_onCommit)
            m_onCommit(day.startOfDay(m_zone));
        return;
    }
    const auto wall = DatePicker::parseTime(m_hour->value(), m_minute->value());
    // apply() is public and can be called while the button is disabled, so the texts are checked
    // again.
    if (!wall)
        return;
    const auto result = DatePicker::composeTime(day, *wall, m_zone);
    if (result && m_onCommit)
        m_onCommit(*result);
}

void ProductDatePanel::clear()
{
    if (m_onCommit)
        m_onCommit(std::nullopt);
}

void ProductDatePanel::setToNow()
{
    // The clock is read once, so the draft and the two texts describe the same moment.
    const QDateTime now = Clock::shared().now();
    setDraft(now);
    updateTime(now);
}

void ProductDatePanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintDropdownSurface(p, QRectF(rect()));
}
