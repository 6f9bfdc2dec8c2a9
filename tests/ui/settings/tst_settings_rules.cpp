// The settings pages' decisions that need no widget.
#include "Settings/SettingsRules.h"

#include <QtTest>

// Checks settings decisions that are plain functions of their arguments: a case builds the input,
// calls one SettingsRules function and compares the answer. Most checks are a pair of slots, a
// _data slot that fills a table and a slot of the same name that Qt Test runs once for each row.
// Answers that can be absent are folded into a plain value first, -1 for a page and an empty
// string for a label or an address, so that an ordinary column can hold the expectation. The slots
// share no state and need no order.
class TestSettingsRules : public QObject {
    Q_OBJECT

private slots:
    void pageForRequest_data()
    {
        QTest::addColumn<SettingsNavRequest>("request");
        QTest::addColumn<int>("page"); // -1: the menu
        QTest::newRow("profile") << SettingsNavRequest::profile << int(SettingsRules::Subpage::profile);
        QTest::newRow("account") << SettingsNavRequest::account << int(SettingsRules::Subpage::account);
        QTest::newRow("root") << SettingsNavRequest::root << -1;
    }
    void pageForRequest()
    {
        QFETCH(SettingsNavRequest, request);
        QFETCH(int, page);
        const auto got = SettingsRules::pageFor(request);
        // The answer is dereferenced only when it holds a page; root gives none and has to come
        // out as -1.
        QCOMPARE(got ? int(*got) : -1, page);
    }

    void windowLabel_data()
    {
        QTest::addColumn<std::optional<qint64>>("limit");
        QTest::addColumn<std::optional<qint64>>("used");
        QTest::addColumn<std::optional<qint64>>("remaining");
        QTest::addColumn<QString>("label"); // empty: no label
        using O = std::optional<qint64>;
        // The label counts what is left, not what is used: 200 - 80 gives 120.
        QTest::newRow("used counts down") << O(200) << O(80) << O() << QStringLiteral("5-hour window: 120 / 200");
        // 100 - 130 would be -30; the figure stops at 0.
        QTest::newRow("overdrawn shows zero") << O(100) << O(130) << O() << QStringLiteral("5-hour window: 0 / 100");
        QTest::newRow("nothing used") << O(50) << O() << O() << QStringLiteral("5-hour window: 50 / 50");
        // Counting down would give 120 here, so the 7 proves that a stated remainder is taken over
        // the subtraction.
        QTest::newRow("remaining wins") << O(200) << O(80) << O(7) << QStringLiteral("5-hour window: 7 / 200");
        QTest::newRow("zero limit") << O(0) << O(0) << O() << QString();
        QTest::newRow("no limit") << O() << O(10) << O() << QString();
    }
    void windowLabel()
    {
        QFETCH(std::optional<qint64>, limit);
        QFETCH(std::optional<qint64>, used);
        QFETCH(std::optional<qint64>, remaining);
        QFETCH(QString, label);
        AgentCreditUsage usage;
        // Set apart from the window limits in the table, so a label built from this limit would
        // read 1000 and fail.
        usage.creditLimit = 1000;
        usage.windowCreditLimit = limit;
        usage.windowCreditsUsed = used;
        usage.windowCreditsRemaining = remaining;
        const auto got = SettingsRules::windowLabel(usage, NativeAppLanguage::english);
        QCOMPARE(got.value_or(QString()), label);
    }

    void windowLabelNamesItsResetTime()
    {
        AgentCreditUsage usage;
        usage.windowCreditLimit = 200;
        usage.windowCreditsUsed = 80;
        // Built as local time and handed over as UTC text; the label has to turn it back, so 14:30
        // is expected whatever zone the test runs in.
        const QDateTime reset(QDate(2026, 3, 4), QTime(14, 30), Qt::LocalTime);
        usage.windowResetAt = reset.toUTC().toString(Qt::ISODate);
        QCOMPARE(SettingsRules::windowLabel(usage, NativeAppLanguage::english).value_or(QString()),
                 QStringLiteral("5-hour window: 120 / 200 · resets 14:30"));
        // Text that is no date costs the label only its reset part; the figures stay.
        usage.windowResetAt = QStringLiteral("soon");
        QCOMPARE(SettingsRules::windowLabel(usage, NativeAppLanguage::english).value_or(QString()),
                 QStringLiteral("5-hour window: 120 / 200"));
    }

    void monthlyResetLabel_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("label");
        // On the first itself, at midnight, the next reset is a month away and not the same day.
        QTest::newRow("first of March") << QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC)
                                        << int(NativeAppLanguage::english) << QStringLiteral("Resets Apr 1");
        // December has to roll over to January instead of running on to a thirteenth month.
        QTest::newRow("last moment of the year") << QDateTime(QDate(2026, 12, 31), QTime(23, 59), Qt::UTC)
                                                 << int(NativeAppLanguage::english) << QStringLiteral("Resets Jan 1");
        // 23:30 on January 31 at five hours behind UTC is 04:30 on February 1 in UTC, so the next
        // first is March 1; judged locally it would be February 1.
        QTest::newRow("judged in UTC, not locally")
            << QDateTime(QDate(2026, 1, 31), QTime(23, 30), QTimeZone(-5 * 3600))
            << int(NativeAppLanguage::english) << QStringLiteral("Resets Mar 1");
        QTest::newRow("chinese") << QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC)
                                 << int(NativeAppLanguage::chinese) << QStringLiteral("4月1日 重置");
        // The day as each language writes it before the month: German with its ordinal point,
        // Portuguese with "de", French as it stands.
        QTest::newRow("german") << QDateTime(QDate(2026, 12, 31), QTime(12, 0), Qt::UTC)
                                << int(NativeAppLanguage::german) << QStringLiteral("Wird 1. Jan. zurückgesetzt");
        QTest::newRow("portuguese") << QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC)
                                    << int(NativeAppLanguage::portuguese) << QStringLiteral("Renova 1 de abr.");
        QTest::newRow("french") << QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC)
                                << int(NativeAppLanguage::french) << QStringLiteral("Réinitialisation 1 avr.");
    }
    void monthlyResetLabel()
    {
        QFETCH(QDateTime, now);
        QFETCH(int, language);
        QFETCH(QString, label);
        QCOMPARE(SettingsRules::monthlyResetLabel(now, NativeAppLanguage(NativeAppLanguage::Case(language))), label);
    }

    void retentionOptions_data()
    {
        QTest::addColumn<std::optional<qint64>>("stored");
        QTest::addColumn<QList<qint64>>("values");
        const QList<qint64> choices{7, 14, 30, 60, 90, 180};
        QTest::newRow("a choice") << std::optional<qint64>(30) << choices;
        // A stored number that is no choice joins the list in its sorted place, 45 between 30 and
        // 60, so the select can show it.
        QTest::newRow("between choices") << std::optional<qint64>(45) << QList<qint64>{7, 14, 30, 45, 60, 90, 180};
        QTest::newRow("beyond the last") << std::optional<qint64>(365) << QList<qint64>{7, 14, 30, 60, 90, 180, 365};
        QTest::newRow("nothing stored") << std::optional<qint64>() << choices;
    }
    void retentionOptions()
    {
        QFETCH(std::optional<qint64>, stored);
        QFETCH(QList<qint64>, values);
        const auto options = SettingsRules::retentionOptions(stored, NativeAppLanguage::english);
        QList<qint64> got;
        for (const auto &option : options) {
            got.append(option.value.toLongLong());
            // Checked for each option in the loop, so an added value such as 45 needs the same
            // wording as the fixed ones.
            QCOMPARE(option.label, QStringLiteral("%1 days").arg(option.value.toLongLong()));
        }
        QCOMPARE(got, values);
    }

    void siteAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("url"); // empty: nothing opens
        QTest::newRow("privacy") << "quorrel.app" << "/privacy#privacy" << "https://quorrel.app/privacy#privacy";
        QTest::newRow("terms") << "quorrel.app" << "/terms" << "https://quorrel.app/terms";
        // Without a host there must be no address at all, not one with an empty host in it.
        QTest::newRow("no host") << "" << "/terms" << "";
        // The space makes the host invalid, and the answer is again no address.
        QTest::newRow("broken host") << "quor rel" << "/terms" << "";
    }
    void siteAddress()
    {
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(QString, url);
        const auto got = SettingsRules::siteAddress(host, path);
        QCOMPARE(got ? got->toString() : QString(), url);
    }
};

// The class with Q_OBJECT stands in this .cpp, so its moc output has to be included below it or
// the program does not link.
QTEST_MAIN(TestSettingsRules)
#include "tst_settings_rules.moc"
