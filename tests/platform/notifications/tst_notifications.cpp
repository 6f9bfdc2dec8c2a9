/*
 * Runs the notification manager against a fake D-Bus server on a private bus, with a clock moved
 * by hand, so reminders fall due without real waiting. sync() turns items into pending requests,
 * advancing the clock makes due ones call Notify on the server, and the ids it returns end up in
 * deliveredIds(). Bus and server last for the whole run, while clock and manager are new for each
 * test and the server's records are emptied. Anything that crosses the bus needs the event loop,
 * hence the QTRY checks on it.
 */
#include "Platform/NativeNotifications.h"
#include "Support/Clock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include "PrivateSessionBus.h"
#include <QtTest>

using namespace std::chrono_literals;

// Stands in for the desktop's notification server on a private session bus.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One recorded Notify call. Notify fills it by position, so the order of the fields has to
    // match the list built there.
    struct Call {
        QString appName, appIcon, summary, body;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Call> calls;
    QList<uint> closed;
    // What GetCapabilities answers. A test that needs another set changes it before its sync(),
    // and init() puts this default back.
    QStringList capabilities{QStringLiteral("body")};

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // The parameter types form the D-Bus signature that callers must match, so the two that are
    // not recorded still have to stay, in this order.
    uint Notify(const QString &appName, uint, const QString &appIcon, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &hints, int timeout)
    {
        calls.append({appName, appIcon, summary, body, hints, timeout});
        // The call is already in the list here, so the first id is 101 and the second 102.
        // Numbering starts again in each test because init() empties the list.
        return uint(100 + calls.size());
    }
    // Announces the closing at once and for whatever id it is given, without checking that the id
    // was ever handed out.
    void CloseNotification(uint id)
    {
        closed.append(id);
        emit NotificationClosed(id, 3);
    }

signals:
    void NotificationClosed(uint id, uint reason);
};

// Members are destroyed in reverse order of declaration, so the manager goes before the clock, and
// the clock before the server, even if cleanup() has not run.
class TestNotifications : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void copyTexts_data();
    void copyTexts();
    void leadTimeAndStatus_data();
    void leadTimeAndStatus();
    void readLaterReminderDate_data();
    void readLaterReminderDate();
    void deliversWhenDue();
    void wallClockJumpIsNoticed();
    void escapesMarkupWhereServerReadsIt();
    void resyncReplacesPending();
    void removeAllClosesDelivered();

private:
    static NativeReminderItem item(NativeReminderKind kind, QString title, std::optional<QDateTime> remindAt);

    PrivateSessionBus m_bus;
    QString m_address;
    std::unique_ptr<FakeNotificationServer> m_server;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<NativeNotificationManager> m_manager;
    // Read through the language provider, which captures this object, so a test can change the
    // language after the manager is built.
    QString m_language = QStringLiteral("en");
};

// Gives every item the same id. A test that needs two distinct items has to replace the id of one
// of them.
NativeReminderItem TestNotifications::item(NativeReminderKind kind, QString title, std::optional<QDateTime> remindAt)
{
    NativeReminderItem i;
    i.id = QUuid(QStringLiteral("5c0ffee0-aaaa-4bbb-8ccc-0123456789ab"));
    i.kind = kind;
    i.displayTitle = std::move(title);
    i.remindAt = std::move(remindAt);
    return i;
}

void TestNotifications::initTestCase()
{
    m_address = m_bus.start();
    QVERIFY(!m_address.isEmpty());
    // The delivery test expects this name back, both as the desktop-entry hint and as the icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quorrel.Quorrel"));

    QDBusConnection serverBus = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-server"));
    QVERIFY(serverBus.isConnected());
    m_server = std::make_unique<FakeNotificationServer>();
    // The object is in place before the service name is taken, so a client that sees the name
    // finds something to answer it. Slots are exported to be callable, signals so that
    // NotificationClosed reaches the bus.
    QVERIFY(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), m_server.get(),
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    QVERIFY(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
}

void TestNotifications::cleanupTestCase()
{
    m_manager.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-server"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

// The manual clock is made the shared one before the manager is created, so the manager never
// starts out on another clock. Each test begins at 12:00 UTC on 1 March 2025.
void TestNotifications::init()
{
    m_clock = std::make_unique<ManualClock>(QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC));
    Clock::setShared(m_clock.get());
    // connectToBus() hands back the open connection when the name is already in use, so all tests
    // share one "client" connection until cleanupTestCase() drops it.
    m_manager = std::make_unique<NativeNotificationManager>(
        QDBusConnection::connectToBus(m_address, QStringLiteral("client")));
    // A fixed zone keeps the expected reminder times independent of the machine's own.
    m_manager->setTimeZone(QTimeZone("Europe/Berlin"));
    m_manager->setLanguageProvider([this] { return m_language; });
    m_language = QStringLiteral("en");
    m_server->calls.clear();
    m_server->closed.clear();
    m_server->capabilities = {QStringLiteral("body")};
}

// The order matters: the manager goes while its clock still exists, and the shared pointer is
// cleared before the clock it points to is destroyed.
void TestNotifications::cleanup()
{
    m_manager.reset();
    Clock::setShared(nullptr);
    m_clock.reset();
}

void TestNotifications::copyTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<QString>("expectedBody");

    const int task = int(NativeReminderKind::task);
    const int later = int(NativeReminderKind::readLater);
    const QString eighty(80, u'a');
    // Takes eight UTF-16 units: three emoji of two each and two joiners. A limit of 80 counted in
    // units would cut after ten families, not eighty.
    const QString family = QStringLiteral("👨‍👩‍👧"); // one grapheme of five code points
    QString familyTimes81;
    for (int i = 0; i < 81; ++i)
        familyTimes81 += family;
    QString familyTimes80 = familyTimes81.left(familyTimes81.size() - family.size());

    QTest::newRow("todo, English") << task << "Buy milk" << "en" << u"Quorrel · Todo"_qs
                                   << u"It\u2019s time for your todo: \u201CBuy milk\u201D"_qs;
    QTest::newRow("todo, Chinese") << task << "Buy milk" << "zh-CN" << u"Quorrel · Todo"_qs
                                   << u"到您的待办「Buy milk」时间了"_qs;
    // Blanks and line breaks around the title are dropped, leaving "A read" between the quotation
    // marks.
    QTest::newRow("later, English") << later << "  A read \n" << "en" << u"Quorrel · Later"_qs
                                    << u"Don\u2019t let this article gather dust: \u201CA read\u201D"_qs;
    QTest::newRow("later, German") << later << "  A read \n" << "de" << u"Quorrel · Later"_qs
                                   << u"Lass diesen Artikel nicht verstauben: \u201EA read\u201C"_qs;
    QTest::newRow("later, Chinese") << later << "文章" << "zh-CN" << u"Quorrel · Later"_qs
                                    << u"别让这篇文章落灰：「文章」"_qs;
    QTest::newRow("later, Traditional Chinese")
        << later << "文章" << "zh-TW" << u"Quorrel · Later"_qs << u"別讓這篇文章落灰：「文章」"_qs;
    // A title of blanks only counts as missing and is replaced by the word for its kind. The next
    // row shows that this word stays "Later" in Chinese too.
    QTest::newRow("blank todo") << task << " \n\t" << "en" << u"Quorrel · Todo"_qs
                                << u"It\u2019s time for your todo: \u201CTodo\u201D"_qs;
    QTest::newRow("blank later") << later << "" << "zh-CN" << u"Quorrel · Later"_qs << u"别让这篇文章落灰：「Later」"_qs;
    QTest::newRow("80 characters stay") << task << eighty << "en" << u"Quorrel · Todo"_qs
                                        << u"It\u2019s time for your todo: \u201C"_qs + eighty + u"\u201D";
    // The ellipsis comes on top of the 80 characters kept, so the shortened title is 81 characters
    // long.
    QTest::newRow("81 characters are cut") << task << eighty + u'b' << "en" << u"Quorrel · Todo"_qs
                                           << u"It\u2019s time for your todo: \u201C"_qs + eighty + u"\u2026\u201D";
    QTest::newRow("81 emoji clusters are cut whole")
        << task << familyTimes81 << "en" << u"Quorrel · Todo"_qs
        << u"It\u2019s time for your todo: \u201C"_qs + familyTimes80 + u"\u2026\u201D";
}

void TestNotifications::copyTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, language);
    QFETCH(QString, expectedTitle);
    QFETCH(QString, expectedBody);
    // Set after init() has built the manager, so this also relies on the provider being asked for
    // each text.
    m_language = language;
    const auto copy = m_manager->notificationCopy(item(NativeReminderKind(kind), title, std::nullopt));
    QCOMPARE(copy.title, expectedTitle);
    QCOMPARE(copy.message, expectedBody);
}

// Offsets count from the manual clock. A reminder must lie more than five seconds ahead: 5000 ms
// is refused and 5500 ms accepted, which would go wrong if the distance were cut to whole seconds.
void TestNotifications::leadTimeAndStatus_data()
{
    QTest::addColumn<qint64>("offsetMs");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("scheduled");
    QTest::newRow("5 s ahead") << qint64(5000) << true << false << false;
    QTest::newRow("6 s ahead") << qint64(6000) << true << false << true;
    QTest::newRow("5.5 s ahead") << qint64(5500) << true << false << true;
    QTest::newRow("in the past") << qint64(-60000) << true << false << false;
    // An hour ahead, so only the status can be the reason for refusing this row and the next. The
    // trashed one is still pending and is refused for its deletion date alone.
    QTest::newRow("completed") << qint64(3600000) << false << false << false;
    QTest::newRow("trashed") << qint64(3600000) << true << true << false;
}

void TestNotifications::leadTimeAndStatus()
{
    QFETCH(qint64, offsetMs);
    QFETCH(bool, pending);
    QFETCH(bool, deleted);
    QFETCH(bool, scheduled);
    auto todo = item(NativeReminderKind::task, QStringLiteral("x"), m_clock->now().addMSecs(offsetMs));
    todo.pending = pending;
    if (deleted)
        todo.deletedAt = m_clock->now();
    m_manager->sync({todo}, std::nullopt);
    QCOMPARE(m_manager->pendingRequests().size(), scheduled ? 1 : 0);
}

// Without a time of its own, a read-later item is reminded at 09:00 local time, the profile's
// number of days before the local day of its expiry. Expected values are in UTC, so the same local
// hour appears as 08:00 in winter and 07:00 in summer.
void TestNotifications::readLaterReminderDate_data()
{
    QTest::addColumn<QDateTime>("expiresAt");
    QTest::addColumn<std::optional<QDateTime>>("remindAt");
    QTest::addColumn<std::optional<NativeReminderSettings>>("profile");
    QTest::addColumn<std::optional<QDateTime>>("expected");

    const NativeReminderSettings twoDays{true, 2};
    const QDateTime afterSpringChange(QDate(2025, 3, 31), QTime(10, 0), Qt::UTC); // CEST there
    const QDateTime afterAutumnChange(QDate(2025, 10, 27), QTime(11, 0), Qt::UTC); // CET there
    // 09:00 in Berlin, whatever the offset on the day reached.
    QTest::newRow("two days back, across spring change")
        << afterSpringChange << std::optional<QDateTime>() << std::optional(twoDays)
        << std::optional(QDateTime(QDate(2025, 3, 29), QTime(8, 0), Qt::UTC));
    QTest::newRow("two days back, across autumn change")
        << afterAutumnChange << std::optional<QDateTime>() << std::optional(twoDays)
        << std::optional(QDateTime(QDate(2025, 10, 25), QTime(7, 0), Qt::UTC));
    // 23:30 UTC on 2 April is already 01:30 on 3 April in Berlin. One day back is therefore 2
    // April, where counting from the UTC day would give 1 April.
    QTest::newRow("local day differs from UTC day")
        << QDateTime(QDate(2025, 4, 2), QTime(23, 30), Qt::UTC) << std::optional<QDateTime>()
        << std::optional(NativeReminderSettings{true, 1})
        << std::optional(QDateTime(QDate(2025, 4, 2), QTime(7, 0), Qt::UTC));
    QTest::newRow("zero days: on the expiry day")
        << afterSpringChange << std::optional<QDateTime>() << std::optional(NativeReminderSettings{true, 0})
        << std::optional(QDateTime(QDate(2025, 3, 31), QTime(7, 0), Qt::UTC));
    QTest::newRow("reminders off") << afterSpringChange << std::optional<QDateTime>()
                                   << std::optional(NativeReminderSettings{false, 2}) << std::optional<QDateTime>();
    QTest::newRow("no profile") << afterSpringChange << std::optional<QDateTime>()
                                << std::optional<NativeReminderSettings>() << std::optional<QDateTime>();
    // A time set on the item itself needs neither a profile nor reminders switched on.
    const QDateTime own(QDate(2025, 3, 20), QTime(15, 30), Qt::UTC);
    QTest::newRow("own time wins, reminders off")
        << afterSpringChange << std::optional(own) << std::optional(NativeReminderSettings{false, 2})
        << std::optional(own);
    QTest::newRow("own time, no profile") << afterSpringChange << std::optional(own)
                                          << std::optional<NativeReminderSettings>() << std::optional(own);
}

void TestNotifications::readLaterReminderDate()
{
    QFETCH(QDateTime, expiresAt);
    QFETCH(std::optional<QDateTime>, remindAt);
    QFETCH(std::optional<NativeReminderSettings>, profile);
    QFETCH(std::optional<QDateTime>, expected);
    auto later = item(NativeReminderKind::readLater, QStringLiteral("x"), remindAt);
    later.expiresAt = expiresAt;
    const auto date = m_manager->reminderDate(later, profile);
    QCOMPARE(date.has_value(), expected.has_value());
    if (expected)
        QCOMPARE(date->toUTC(), expected->toUTC());

    // A to-do item has no expiry rule.
    auto todo = later;
    todo.kind = NativeReminderKind::task;
    // With the same expiry and profile, a task gets a date only if it carries its own reminder
    // time.
    QCOMPARE(m_manager->reminderDate(todo, profile).has_value(), remindAt.has_value());

    // Every expected date lies well after the clock's 1 March, so the lead time refuses none of
    // them and the count depends on the date alone.
    m_manager->sync({later}, profile);
    QCOMPARE(m_manager->pendingRequests().size(), expected ? 1 : 0);
}

void TestNotifications::deliversWhenDue()
{
    // Kept because now() moves on with the clock, while both due times count from this moment.
    const QDateTime start = m_clock->now();
    auto todo = item(NativeReminderKind::task, QStringLiteral("Call Ann"), start.addSecs(90));
    auto later = item(NativeReminderKind::readLater, QStringLiteral("Essay"), start.addSecs(30));
    later.id = QUuid(QStringLiteral("{00000000-0000-4000-8000-00000000abcd}"));
    m_manager->sync({todo, later}, std::nullopt);

    const auto pending = m_manager->pendingRequests();
    QCOMPARE(pending.size(), 2);
    // Requests keep the order of the synced list, not of their due times: the task comes first
    // although it is due a minute later. The id is written in upper case and without braces.
    QCOMPARE(pending[0].identifier, u"quorrel.notification.task.5C0FFEE0-AAAA-4BBB-8CCC-0123456789AB"_qs);
    QCOMPARE(pending[1].identifier, u"quorrel.notification.read-later.00000000-0000-4000-8000-00000000ABCD"_qs);
    QCOMPARE(pending[0].userInfo.value(u"deferred_item_id"_qs).toString(), u"5C0FFEE0-AAAA-4BBB-8CCC-0123456789AB"_qs);
    QCOMPARE(pending[0].userInfo.value(u"source"_qs).toString(), u"quorrel"_qs);

    // One second short of the first reminder, so both must still wait. The next second reaches 30
    // s exactly, which already counts as due.
    m_clock->advance(29s);
    QCOMPARE(m_manager->pendingRequests().size(), 2);
    m_clock->advance(1s);
    QTRY_COMPARE(m_server->calls.size(), 1);
    QCOMPARE(m_server->calls[0].appName, u"Quorrel"_qs);
    QCOMPARE(m_server->calls[0].summary, u"Quorrel · Later"_qs);
    QCOMPARE(m_server->calls[0].body, u"Don\u2019t let this article gather dust: \u201CEssay\u201D"_qs);
    QCOMPARE(m_server->calls[0].hints.value(u"sound-name"_qs).toString(), u"message-new-instant"_qs);
    // Named by its desktop entry, the server shows Quorrel's icon and settings for it.
    QCOMPARE(m_server->calls[0].hints.value(u"desktop-entry"_qs).toString(), u"com.quorrel.Quorrel"_qs);
    QCOMPARE(m_server->calls[0].appIcon, u"com.quorrel.Quorrel"_qs);
    QCOMPARE(m_manager->pendingRequests().size(), 1);

    // 30 s and 60 s make the 90 s of the task.
    m_clock->advance(60s);
    QTRY_COMPARE(m_server->calls.size(), 2);
    QCOMPARE(m_server->calls[1].summary, u"Quorrel · Todo"_qs);
    // The ids come from the server's replies, which can arrive after the call itself has been
    // recorded, so this has to wait as well.
    QTRY_COMPARE(m_manager->deliveredIds(), (QList<uint>{101, 102}));
    QVERIFY(m_manager->pendingRequests().isEmpty());
}

void TestNotifications::wallClockJumpIsNoticed()
{
    // The wall clock moves by an hour (clock set, or a suspend the monotonic
    // wait did not count): the reminder is shown at the next check, within a minute.
    m_manager->sync({item(NativeReminderKind::task, QStringLiteral("a"), m_clock->now().addSecs(3600))}, std::nullopt);
    // Puts the wall clock one second past the due time without letting any waiting time elapse.
    // The reminder is overdue from here on, yet stays pending through the 59 s that follow.
    m_clock->setNow(m_clock->now().addSecs(3601));
    m_clock->advance(59s);
    QCOMPARE(m_manager->pendingRequests().size(), 1);
    m_clock->advance(1s);
    QTRY_COMPARE(m_server->calls.size(), 1);
    QVERIFY(m_manager->pendingRequests().isEmpty());
}

void TestNotifications::escapesMarkupWhereServerReadsIt()
{
    // Only a server that lists "body-markup" reads tags in the body, so the title has to be
    // escaped for it. Otherwise "<b>" would turn into formatting instead of being shown as typed.
    m_server->capabilities = {QStringLiteral("body"), QStringLiteral("body-markup")};
    m_manager->sync({item(NativeReminderKind::task, QStringLiteral("<b>Tom & Jerry</b>"), m_clock->now().addSecs(10))},
                    std::nullopt);
    m_clock->advance(10s);
    QTRY_COMPARE(m_server->calls.size(), 1);
    QCOMPARE(m_server->calls[0].body, u"It\u2019s time for your todo: \u201C&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;\u201D"_qs);
}

// Syncing the same list again must neither double a request nor shift its time, since each sync
// replaces the whole pending set.
void TestNotifications::resyncReplacesPending()
{
    const auto todo = item(NativeReminderKind::task, QStringLiteral("a"), m_clock->now().addSecs(60));
    m_manager->sync({todo}, std::nullopt);
    const auto first = m_manager->pendingRequests();
    m_manager->sync({todo}, std::nullopt);
    const auto second = m_manager->pendingRequests();
    QCOMPARE(second.size(), 1);
    QCOMPARE(second[0].identifier, first[0].identifier);
    QCOMPARE(second[0].fireDate, first[0].fireDate);

    // A list that wants nothing still removes the earlier requests, and they never fire.
    m_manager->sync({}, std::nullopt);
    QVERIFY(m_manager->pendingRequests().isEmpty());
    m_clock->advance(120s);
    // Gives a delivery that was wrongly started the chance to run before the lists are checked.
    // The 120 s are well past the 60 s at which the removed request was due.
    QCoreApplication::processEvents();
    QVERIFY(m_manager->pendingRequests().isEmpty());
    QVERIFY(m_manager->deliveredIds().isEmpty());
}

// Brings about one shown and one pending notification, so that a single call has to deal with both
// kinds.
void TestNotifications::removeAllClosesDelivered()
{
    m_manager->sync({item(NativeReminderKind::task, QStringLiteral("a"), m_clock->now().addSecs(10))}, std::nullopt);
    m_clock->advance(10s);
    QTRY_COMPARE(m_manager->deliveredIds().size(), 1);
    const uint shown = m_manager->deliveredIds().first();

    auto later = item(NativeReminderKind::task, QStringLiteral("b"), m_clock->now().addSecs(3600));
    // A different id, so this is a second reminder and not the one already shown. Syncing without
    // the shown item does not stop it from being closed below.
    later.id = QUuid::createUuid();
    m_manager->sync({later}, std::nullopt);
    QCOMPARE(m_manager->pendingRequests().size(), 1);

    m_manager->removeAllNotifications();
    QVERIFY(m_manager->pendingRequests().isEmpty());
    // Exactly the id that was shown is closed; the pending request never reached the server and
    // has none to close.
    QTRY_COMPARE(m_server->closed, QList<uint>{shown});
    QVERIFY(m_manager->deliveredIds().isEmpty());
}

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
