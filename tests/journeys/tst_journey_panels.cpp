#include "ChatTranscript.h"
#include "Journey.h"
#include "PanelRows.h"

#include "AgentChat/ChatTranscriptView.h"
#include "DesignSystem/Calendar.h"
#include "DesignSystem/DatePanel.h"
#include "DesignSystem/SettingsSelect.h"
#include "Library/Sheets/QuickAddSheet.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Texts/AppCopy.h"

#include <QAccessible>
#include <QTextDocument>

using namespace journey;

// The panels beside the library: a Later item and a To-do, each with a
// reminder set in the add sheet's date panel, and a chat turn that is sent,
// starts to answer and is stopped.
class JourneyPanels : public QObject {
    Q_OBJECT

    static QString en(L key) { return WorkspaceCopy::t(key, NativeAppLanguage::english); }

    // Tells the backend how to write the next answer of the chat function.
    void setStreamShape(const QString &shape)
    {
        QNetworkAccessManager network;
        QNetworkRequest hook(QUrl(m_journey.backend().url() + QStringLiteral("/__admin/stream-shape")));
        hook.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        hook.setRawHeader("x-admin-secret", m_journey.backend().adminSecret().toUtf8());
        QNetworkReply *reply = network.post(
            hook, QJsonDocument(QJsonObject{{"function", "agent-chat"}, {"shape", shape}}).toJson());
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();
    }

    // Nothing lies over the middle of the widget: a click there reaches it.
    static bool uncovered(QWidget *w)
    {
        QWidget *top = w->window()->childAt(w->mapTo(w->window(), w->rect().center()));
        return top && (top == w || w->isAncestorOf(top));
    }

    // Opens the sheet's reminder field and picks the 15th of the month `monthsAhead` after the one
    // the calendar shows, at the typed time; the date picked.
    static QDateTime pickReminder(int monthsAhead, int hour, int minute)
    {
        QDateTime picked;
        [&] {
            QVERIFY(clickNamed(en(L::reminder)));
            ProductCalendar *calendar = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((calendar = findShown<ProductCalendar>([](ProductCalendar *) { return true; })), 5000);
            const QDate month = calendar->displayedMonth().addMonths(monthsAhead);
            for (int i = 0; i < monthsAhead; ++i)
                QVERIFY(clickNamed<QWidget>(en(L::pickerNextMonth)));
            QTRY_COMPARE(calendar->displayedMonth(), month);
            const QDate day(month.year(), month.month(), 15);
            const qsizetype cell = calendar->days().indexOf(day);
            QVERIFY(cell >= 0);
            click(calendar->grid(), calendar->grid()->cellRect(int(cell)).center().toPoint());
            for (const auto &[name, value] : {std::pair{L::pickerHour, hour}, std::pair{L::pickerMinute, minute}}) {
                QLineEdit *field = findNamed<QLineEdit>(en(name));
                QVERIFY2(field, qPrintable(en(name)));
                click(field);
                key(Qt::Key_A, Qt::ControlModifier);
                type(QString::asprintf("%02d", value));
            }
            // The whole panel is on screen: the user reaches Apply without scrolling it.
            QAbstractButton *apply = findNamed<QAbstractButton>(en(L::pickerApply));
            QVERIFY2(apply, "the date panel's Apply is cut off");
            click(apply);
            QTRY_VERIFY(!findNamed<QAbstractButton>(en(L::pickerApply)));
            picked = QDateTime(day, QTime(hour, minute));
        }();
        return picked;
    }

    // The stored row of the signed-in user's read-later item or to-do with that title, or an empty object.
    QJsonObject storedItem(const QString &title)
    {
        for (const QJsonValue &row : m_journey.rows(QStringLiteral("deferred_items"),
                                                    QStringLiteral("select=id,title,url,priority,remind_at,notes")))
            if (row[QStringLiteral("title")].toString() == title)
                return row.toObject();
        return {};
    }

    UnsavedWork &unsaved() { return UnsavedWork::of(*m_journey.app().appState()->appState()); }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("reader@example.com"), &error), qPrintable(error));
    }

    void cleanupTestCase() { m_journey.stop(); }

    // The panel's Add opens the sheet; the reminder is picked in the date panel
    // (next month's 15th, a typed time, Apply) and the backend keeps it.
    void addWithAReminder_data()
    {
        QTest::addColumn<int>("entryKey"); // the sidebar entry, as a text key
        QTest::addColumn<QString>("itemType");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::newRow("Later") << int(L::navLater) << "read_later" << "Long read" << "https://example.com/long" << 9 << 30;
        QTest::newRow("To-do") << int(L::navTodo) << "task" << "Call the framer" << QString() << 17 << 5;
    }
    void addWithAReminder()
    {
        QFETCH(int, entryKey);
        const L entry = L(entryKey);
        QFETCH(QString, itemType);
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(int, hour);
        QFETCH(int, minute);

        QVERIFY(clickNamed(en(entry)));
        QTRY_VERIFY_WITH_TIMEOUT(openPanel(), 10000);
        // A "+" looked up while the panel still comes in can lie under the library's toolbar: the
        // user clicks it once it has come to rest.
        QVERIFY2(clickWhenShownIn([] { return openPanel(); }, en(L::add)), qPrintable(namesOnScreen()));

        QLineEdit *titleField = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((titleField = findNamed<QLineEdit>(en(L::titlePlaceholder))), 10000);
        click(titleField);
        type(title);
        if (!url.isEmpty()) {
            QLineEdit *urlField = findNamed<QLineEdit>(en(L::urlPlaceholder));
            QVERIFY(urlField);
            click(urlField);
            type(url);
        }

        // The reminder: next month's 15th at the typed time.
        const QDateTime reminder = pickReminder(1, hour, minute);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(clickNamed(en(L::create)));

        // The backend keeps the item with its reminder; the panel lists it.
        QJsonObject stored;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QJsonValue &row : m_journey.rows(QStringLiteral("deferred_items"),
                                                            QStringLiteral("select=title,item_type,remind_at")))
                    if (row[QStringLiteral("title")].toString() == title) {
                        stored = row.toObject();
                        return true;
                    }
                return false;
            }(),
            10000);
        QCOMPARE(stored.value(QStringLiteral("item_type")).toString(), itemType);
        QCOMPARE(QDateTime::fromString(stored.value(QStringLiteral("remind_at")).toString(), Qt::ISODate), reminder);
        // The panel lists it; one that closed with the sheet the user opens again. The panel
        // closes behind the sheet 0.4 s after the pointer rests outside it: look once that close
        // has had its time, or it lands after the look and the entry's click below reopens it.
        QTest::qWait(1000);
        const auto listed = [&] {
            DeferredPanelView *shown = openPanel();
            if (!shown)
                return false;
            const QAbstractItemModel *model = shown->list()->model();
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->index(row, 0).data(Qt::DisplayRole).toString() == title)
                    return true;
            return false;
        };
        if (!QTest::qWaitFor(listed, 5000) && !openPanel())
            QVERIFY(clickNamed(en(entry)));
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 10000);

        // The entry closes what it opened.
        QVERIFY(clickNamed(en(entry)));
        QTRY_VERIFY_WITH_TIMEOUT(!openPanel(), 10000);
    }

    // An item is edited after it was made: Edit in its menu opens its tab, the tab's Edit the
    // sheet with the item's values; what is typed waits as unsaved work until the backend has it,
    // Escape leaves the item as it was and Save stores the new title, address, reminder and priority.
    void editAfterCreation_data()
    {
        QTest::addColumn<int>("entryKey");
        QTest::addColumn<bool>("todo");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("newTitle");
        QTest::addColumn<QString>("newUrl");
        QTest::newRow("Later") << int(L::navLater) << false << "Slow article" << "https://example.com/slow"
                               << "Slow article, part two" << "https://example.org/two";
        QTest::newRow("To-do") << int(L::navTodo) << true << "Water the fern" << QString()
                               << "Water the ferns" << "https://plants.example/fern";
    }
    void editAfterCreation()
    {
        QFETCH(int, entryKey);
        const L entry = L(entryKey);
        QFETCH(bool, todo);
        QFETCH(QString, title);
        QFETCH(QString, url);
        QFETCH(QString, newTitle);
        QFETCH(QString, newUrl);

        NativeAppState &store = *m_journey.app().appState()->appState();
        const bool made = QCoro::waitFor(
            todo ? store.createTaskAsync(title, url, QStringLiteral("a note"), TaskPriority::normal, std::nullopt)
                 : store.createReadLaterAsync(title, url, QStringLiteral("a note"), TaskPriority::normal, std::nullopt));
        QVERIFY(made);
        QTRY_VERIFY_WITH_TIMEOUT(!storedItem(title).isEmpty(), 10000);

        const RowFinder row = panelRow(title);
        const auto sheet = [] {
            return findShown<QuickAddSheet>([](QuickAddSheet *s) { return s->editedRecord().has_value(); });
        };
        const auto openSheet = [&] {
            QVERIFY2(clickWhenReady([] { return findObject<QAbstractButton>(QStringLiteral("editButton")); }),
                     "the item's tab offers no Edit");
            QTRY_VERIFY_WITH_TIMEOUT(sheet(), 5000);
        };
        if (!openPanel())
            QVERIFY(clickNamed(en(entry)));
        QTRY_VERIFY_WITH_TIMEOUT(openPanel(), 10000);
        QVERIFY(chooseInRowMenu(row, en(L::edit)));
        openSheet();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(sheet()->titleField()->text(), title);
        QCOMPARE(sheet()->urlField()->text(), url);
        QCOMPARE(sheet()->notesEdit()->toPlainText(), QStringLiteral("a note"));

        // One keystroke is unsaved work; Escape drops it and the item stays as it was.
        const int waiting = unsaved().count();
        click(sheet()->titleField());
        key(Qt::Key_End);
        type(QStringLiteral("!"));
        QCOMPARE(unsaved().count(), waiting + 1);
        key(Qt::Key_Escape);
        QTRY_VERIFY(!sheet());
        QCOMPARE(unsaved().count(), waiting);
        QCOMPARE(storedItem(title).value(QStringLiteral("title")).toString(), title);

        // The new values, saved.
        openSheet();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(sheet()->titleField()->text(), title);
        click(sheet()->titleField());
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Backspace);
        QCOMPARE(unsaved().count(), waiting + 1);
        if (todo) {
            // A to-do needs its title: the refusal stays under the fields with what was typed.
            QVERIFY(clickNamed(en(L::save)));
            QTRY_COMPARE(sheet()->errorText(), en(L::errTaskTitleRequired));
            QCOMPARE(unsaved().count(), waiting + 1);
        }
        type(newTitle);
        click(sheet()->urlField());
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Backspace);
        // A read-later item is its address: without one there is nothing to save.
        QCOMPARE(sheet()->createButton()->isEnabled(), todo);
        type(newUrl);
        QVERIFY(sheet()->createButton()->isEnabled());
        const QDateTime reminder = pickReminder(2, 8, 45);
        if (QTest::currentTestFailed())
            return;
        if (todo) {
            SettingsSelect *priority = sheet()->prioritySelect();
            QVERIFY(priority);
            click(priority);
            QTRY_VERIFY(priority->isOpen());
            key(Qt::Key_End); // High priority
            key(Qt::Key_Return);
            QTRY_VERIFY(!priority->isOpen());
        }
        QVERIFY(clickNamed(en(L::save)));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet(), 10000);
        QCOMPARE(unsaved().count(), waiting);
        const QJsonObject stored = storedItem(newTitle);
        QVERIFY2(!stored.isEmpty(), "the new title never reached the backend");
        QCOMPARE(stored.value(QStringLiteral("url")).toString(), newUrl);
        QCOMPARE(QDateTime::fromString(stored.value(QStringLiteral("remind_at")).toString(), Qt::ISODate), reminder);
        QCOMPARE(stored.value(QStringLiteral("priority")).toString(), todo ? QStringLiteral("high") : QStringLiteral("normal"));
        QCOMPARE(stored.value(QStringLiteral("notes")).toString(), QStringLiteral("a note"));
        QVERIFY(storedItem(title).isEmpty());

        if (openPanel())
            QVERIFY(clickNamed(en(entry)));
        QTRY_VERIFY_WITH_TIMEOUT(!openPanel(), 10000);
    }

    // The panel's Filter is one control: a screen reader finds one button, named, and the
    // pointer over it lights it as it lights the toolbar's.
    void theFilterIsOneButtonThatAnswersThePointer()
    {
        QVERIFY(clickNamed(en(L::navLater)));
        DeferredPanelView *panel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((panel = openPanel()), 10000);
        QWidget *filter = nullptr;
        QTRY_VERIFY((filter = findShown<QAbstractButton>([&](QAbstractButton *b) {
                         return panel->isAncestorOf(b) && named(b, en(L::filter));
                     })));
        QStringList unnamed;
        for (QAbstractButton *inner : filter->findChildren<QAbstractButton *>()) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(inner);
            if (inner->isVisible() && a && a->text(QAccessible::Name).isEmpty())
                unnamed << describe(inner);
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u", ")));

        QTRY_VERIFY(uncovered(filter));
        const QImage resting = looks(filter);
        moveTo(filter);
        QTRY_VERIFY2(looks(filter) != resting, "the Filter does not change under the pointer");

        QVERIFY(clickNamed(en(L::navLater)));
        QTRY_VERIFY_WITH_TIMEOUT(!openPanel(), 10000);
    }

    // A message goes out with Return; the answer starts to stream in and the
    // send button is Stop; Stop ends the turn where it was, and Send is back.
    void chatSendAndStop()
    {
        setStreamShape(QStringLiteral("hold_reply"));
        QVERIFY(clickNamed(en(L::navChat)));
        QPlainTextEdit *input = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((input = findShown<QPlainTextEdit>([](QPlainTextEdit *e) {
                                      return e->accessibleName() == AC::t(AC::Key::placeholder);
                                  })),
                                 10000);
        click(input);
        type(QStringLiteral("Anything about otters"));
        key(Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(findNamed<QAbstractButton>(AC::t(AC::Key::stop)), 10000);
        // The answer has begun on screen below the question.
        QTRY_VERIFY_WITH_TIMEOUT(chatTranscript().size() == 2 && chatTranscript().last().startsWith(QStringLiteral("I could not")), 15000);
        QCOMPARE(chatTranscript().first(), QStringLiteral("Anything about otters"));

        // A toast of the last step may still lie over the button: the user waits until it is uncovered.
        QAbstractButton *stop = findNamed<QAbstractButton>(AC::t(AC::Key::stop));
        QVERIFY(stop);
        QTRY_VERIFY_WITH_TIMEOUT(uncovered(stop), 15000);
        click(stop);
        QTRY_VERIFY_WITH_TIMEOUT(findNamed<QAbstractButton>(AC::t(AC::Key::send)), 15000);
        QVERIFY(!findNamed<QAbstractButton>(AC::t(AC::Key::stop)));
        // What was said before the stop stays; the rest of the answer never comes.
        QTRY_VERIFY_WITH_TIMEOUT(chatTranscript().size() == 2, 10000);
        QVERIFY(chatTranscript().last().startsWith(QStringLiteral("I could not")));
        QVERIFY(!chatTranscript().last().contains(QStringLiteral("ask again")));
        QVERIFY(!findObject<QWidget>(QStringLiteral("chatProgress")));
        const QJsonArray runs = m_journey.rows(QStringLiteral("agent_runs"), QStringLiteral("select=status"));
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first()[QStringLiteral("status")].toString(), QStringLiteral("cancelled"));
    }

private:
    Journey m_journey;
};

QTEST_MAIN(JourneyPanels)
#include "tst_journey_panels.moc"
