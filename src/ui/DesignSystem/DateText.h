#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QStringList>

// Locale-aware date texts and week facts through ICU: Qt cannot turn a date
// template such as "yMMMd" into the pattern a locale uses, nor name the narrow
// weekday symbols. Days are formatted as calendar days, free of time zones.
namespace DateText {

// The date written with the locale's best pattern for an ICU skeleton
// ("yMMMd", "MMMd", "yMMMM", "d", "yMMMMEEEEd").
QString format(const QDate &date, const QString &skeleton, const QLocale &locale);
// A moment in the local time zone with the locale's abbreviated date and short
// time ("Dec 16, 2026, 3:04 PM").
QString formatDateTime(const QDateTime &moment, const QLocale &locale);
// `date` relative to `now` in words, with named forms where the language has them
// ("yesterday", "in 2 hours", "now"), in the largest unit that fits.
QString relative(const QDateTime &date, const QDateTime &now, const QLocale &locale);
// The locale's pattern for a skeleton (tests and diagnostics).
QString pattern(const QString &skeleton, const QLocale &locale);
// The narrow stand-alone weekday symbols, Sunday first (7 entries; empty when ICU gives none).
QStringList narrowWeekdaySymbols(const QLocale &locale);
// The first day of the week, 1 = Sunday … 7 = Saturday.
int firstWeekday(const QLocale &locale);
// Qt's day of week (1 = Monday … 7 = Sunday) as a 1 = Sunday … 7 = Saturday number.
int weekdayNumber(const QDate &date);

} // namespace DateText
