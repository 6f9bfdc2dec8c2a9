#pragma once

#include "Calendar.h"
#include "KitButton.h"

#include <QDateTime>
#include <QTimeZone>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;

// What a date control edits.
enum class ProductDatePickerMode { Date, Time, DateTime };

namespace DatePicker {

// The value as a date field shows it: the locale's "yMMMd" date, a 24-hour
// "HH:mm" time of the local clock, or both joined by " · ".
QString formatted(ProductDatePickerMode mode, const QDateTime &value, const QLocale &locale);
// How wide a field of the mode is drawn at most, and its dropdown requested: 320, 240, 384.
int width(ProductDatePickerMode mode);

// Digits only (one ASCII digit per character; a digit carrying a combining mark is no digit), at most two.
QString filterTimeInput(const QString &typed);
// The text read as a number (empty or not a number counts 0), moved by delta,
// held within 0…limit, written with two digits.
QString stepTime(const QString &value, int delta, int limit);
// Both texts whole decimal numbers, hour 0…23 and minute 0…59.
std::optional<QTime> parseTime(const QString &hour, const QString &minute);
// The instant of `wall` on `day` in `zone`, seconds 0. A wall time that the
// clocks skip gives the first minute after the gap; one they pass twice, the first.
std::optional<QDateTime> composeTime(const QDate &day, const QTime &wall, const QTimeZone &zone);

} // namespace DatePicker

// The two-digit hour or minute input with its stepper arrows.
class ProductTimeField : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY valueChanged)
public:
    ProductTimeField(const QString &title, int limit, const CopyLookup &copy, QWidget *parent = nullptr);

    QString value() const;
    void setValue(const QString &value);
    void step(int delta);
    QLineEdit *lineEdit() const { return m_edit; }
    QWidget *upArrow() const { return m_up; }
    QWidget *downArrow() const { return m_down; }

    QSize sizeHint() const override;

signals:
    void valueChanged(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_limit;
    QLineEdit *m_edit;
    QWidget *m_up;
    QWidget *m_down;
};

// The full-width Apply button of the date panel.
class DatePanelApplyButton : public KitButton {
    Q_OBJECT
public:
    explicit DatePanelApplyButton(const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The content of a date field's dropdown: calendar, hour and minute, Clear,
// Today or Now, and Apply. Edits the draft; hands a result back only on Apply
// (the value) or Clear (none).
class ProductDatePanel : public QWidget {
    Q_OBJECT
public:
    using Commit = std::function<void(std::optional<QDateTime>)>;

    ProductDatePanel(ProductDatePickerMode mode, CopyLookup copy, const QDateTime &draft, Commit onCommit,
                     QWidget *parent = nullptr);

    QDateTime draft() const { return m_draft; }
    void setDraft(const QDateTime &draft);
    bool canApply() const;
    void apply();
    void clear();
    // Today / Now: the draft and both texts to the current time; nothing is committed.
    void setToNow();

    ProductCalendar *calendar() const { return m_calendar; }
    ProductTimeField *hourField() const { return m_hour; }
    ProductTimeField *minuteField() const { return m_minute; }
    QAbstractButton *applyButton() const { return m_apply; }
    QAbstractButton *clearButton() const { return m_clear; }
    QAbstractButton *nowButton() const { return m_now; }
    // Tests pin the zone in which hours and days are read.
    void setTimeZone(const QTimeZone &zone);

signals:
    void draftChanged(const QDateTime &draft);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateTime(const QDateTime &from);
    void refreshApply();

    ProductDatePickerMode m_mode;
    CopyLookup m_copy;
    QDateTime m_draft;
    Commit m_onCommit;
    QTimeZone m_zone;
    ProductCalendar *m_calendar = nullptr;
    ProductTimeField *m_hour = nullptr;
    ProductTimeField *m_minute = nullptr;
    QAbstractButton *m_clear = nullptr;
    QAbstractButton *m_now = nullptr;
    DatePanelApplyButton *m_apply = nullptr;
};
