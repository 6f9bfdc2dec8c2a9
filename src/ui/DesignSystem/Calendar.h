#pragma once

#include "Texts/AppCopy.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QWidget>
#include <functional>
#include <optional>

// A text lookup by key, as the caller's interface language gives it.
using CopyLookup = std::function<QString(L)>;

// The arithmetic of the month grid, free of widgets.
namespace CalendarGrid {

constexpr int kCells = 42;

QDate monthStart(const QDate &date);
// 42 days from the first weekday on or before the first of `month`.
// firstWeekday: 1 = Sunday … 7 = Saturday.
QList<QDate> days(const QDate &month, int firstWeekday);
// The symbols (Sunday first) rotated to start with the first weekday.
QStringList weekdays(const QStringList &sundayFirst, int firstWeekday);

} // namespace CalendarGrid

// The locale of the current interface language.
QLocale interfaceLocale();

class CalendarGridView;

// The month calendar: a title with two arrow buttons, the weekday row and a
// grid of 42 days that edits one date, in the interface language.
class ProductCalendar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QDateTime draft READ draft WRITE setDraft NOTIFY draftChanged)
public:
    ProductCalendar(const QDateTime &draft, CopyLookup copy, QWidget *parent = nullptr);

    QDateTime draft() const { return m_draft; }
    // A change from outside brings the draft's month into view and drops any navigation.
    void setDraft(const QDateTime &draft);

    QDate displayedMonth() const;
    QList<QDate> days() const;
    QStringList weekdaySymbols() const;
    QString monthTitle() const;
    std::optional<QDate> focusedDay() const { return m_focusedDay; }

    // The month arrows: −1 or +1; the draft stays.
    void navigate(int deltaMonths);
    // A click on a day, or Return/Space on the focused one.
    void activate(const QDate &day);
    // An arrow key on the focused day: moves focus, never the draft.
    void moveFocus(int deltaDays);

    struct CellLook {
        QColor text;
        QColor background; // transparent for none
    };
    enum class CellState { Selected, Outside, Today, Plain };
    CellState cellState(const QDate &day) const;
    CellLook cellLook(const QDate &day, bool dark) const;

    QWidget *previousButton() const { return m_prev; }
    QWidget *nextButton() const { return m_next; }
    CalendarGridView *grid() const { return m_grid; }

signals:
    void draftChanged(const QDateTime &draft);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class CalendarGridView;
    QDate today() const;

    QDateTime m_draft;
    CopyLookup m_copy;
    std::optional<QDate> m_month;
    std::optional<QDate> m_focusedDay;
    QWidget *m_prev = nullptr;
    QWidget *m_next = nullptr;
    CalendarGridView *m_grid = nullptr;
};

// The weekday row and the day cells; holds keyboard focus for the days.
class CalendarGridView : public QWidget {
    Q_OBJECT
public:
    explicit CalendarGridView(ProductCalendar *calendar);

    QRectF cellRect(int index) const; // index into ProductCalendar::days()
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    ProductCalendar *m_calendar;
};
