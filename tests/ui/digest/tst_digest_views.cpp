// The digest screen over a store signed in to the local backend, offscreen:
// onboarding for a new account and its save, the daily issue with its date
// strip, a channel's feed, the toolbar tabs, and failures that show as such.

#include "Digest/DigestFavoriteSheet.h"
#include "Library/Sheets/FolderPickerSheet.h"
#include "Digest/DigestView.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/SettingsControls.h"
#include "DesignSystem/SettingsSelect.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Theme.h"
#include "Digest/DigestHeaderTabs.h"
#include "LocalBackendStore.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

// A sentence of the text tables in the interface language the test runs in.
static QString tableSentence(L key)
{
    // Looked up when called, so an expected sentence built from it matches the language in force
    // at that moment, whichever language the machine runs in.
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}


namespace {

// The digest requests in these tests are all POSTs to this one path and differ by the "action"
// field of the body. A failure or reply scripted for the path therefore hits whichever digest
// request comes next, whatever its action.
const QString digestPath = QStringLiteral("/functions/v1/digest-api");


// Answers every site-icon request with a picture only for addresses it was told of.
class ScriptedIcons : public RemoteImageSource {
public:
    // Addresses in the order they were asked for, repeats included, so a test can count how often
    // each one was tried.
    QStringList asked;
    // Addresses that get a picture. They are compared with the fully encoded form of the URL, so
    // they must be written that way here.
    QSet<QString> served;
    void load(const QUrl &url, int, QObject *, std::function<void(const QImage &)> done) override
    {
        asked << url.toString(QUrl::FullyEncoded);
        QImage image;
        if (served.contains(url.toString(QUrl::FullyEncoded))) {
            image = QImage(8, 8, QImage::Format_ARGB32);
            image.fill(Qt::red);
        }
        // Calls back before load() returns. An address that isn't served hands over a null image,
        // which stands for a failed download.
        done(image);
    }
};

// Builds a row with a fresh id on each call, so two rows with the same title and link are still
// different cards. The domain doubles as the source label.
DigestCardRow cardRow(const QString &title, const QString &link, const QString &domain = QStringLiteral("example.org"))
{
    DigestCardRow row;
    row.id = QUuid::createUuid();
    row.title = title;
    row.summary = QStringLiteral("A summary under the title, long enough to wrap once or twice in the card.");
    row.link = link;
    row.domain = domain;
    row.source = domain;
    return row;
}

// Lists the "action" of each digest request since the last record(), in the order the requests
// were made. Comparing the whole list therefore also proves that nothing else was asked.
QStringList actions(const LocalBackendStore &env)
{
    QStringList out;
    for (const DevHttpRequest &r : env.requests("POST", digestPath))
        out << LocalBackendStore::bodyObject(r).value("action").toString();
    return out;
}

// One notch of the wheel over a point of a window, as a user scrolls: the widget
// under the pointer gets it, and each one that ignores it hands it to its parent.
void wheelDown(QWidget *top, QPoint at)
{
    // The walk starts at the deepest child under the point and ends after the top widget itself.
    // If the point lies on no child, nothing is sent.
    for (QWidget *w = top->childAt(at); w; w = w == top ? nullptr : w->parentWidget()) {
        // Each receiver gets a new event with the point in its own coordinates. An angle of -120
        // is one wheel notch downwards, as Qt counts in eighths of a degree and a notch is 15
        // degrees.
        const QPoint local = w->mapFrom(top, at);
        QWheelEvent event(QPointF(local), QPointF(w->mapToGlobal(local)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
        if (event.isAccepted())
            break;
    }
    // Lets the scrolling and any layout it causes finish before the caller measures positions
    // again.
    QCoreApplication::processEvents();
}

// The card at the top edge of a list.
int topRow(const DigestCardList *list)
{
    // Gives -1 when no card lies at that point, for example while the list is empty.
    return list->indexAt(QPoint(list->viewport()->width() / 2, 0)).row();
}

// Scrolls a list of cards to the middle of its length, where no row starts at the edge.
bool scrollIntoList(DigestCardList *list)
{
    // Meant to be polled: it returns false until the list has been laid out and is longer than its
    // viewport. Repeating it is harmless, since the same range gives the same position: a maximum
    // of 1000 scrolls to 507.
    QScrollBar *bar = list->verticalScrollBar();
    if (bar->maximum() <= 0)
        return false;
    bar->setValue(bar->maximum() / 2 + 7);
    // Row 0 or no row at all counts as not scrolled yet, so true means at least one whole card has
    // passed above the edge.
    return topRow(list) > 0;
}

// Finds the button by its caption in the current language, as a user would. It returns null when
// the feed has no such button, so callers check before pressing.
DigestPillButton *loadMoreButton(const QWidget *feed)
{
    for (DigestPillButton *pill : feed->findChildren<DigestPillButton *>())
        if (pill->text() == copy(L::digestLoadMore))
            return pill;
    return nullptr;
}

// How many columns the onboarding's channel cards stand in.
int cardColumns(const DigestOnboarding *onboarding)
{
    // Cards in one column share their left edge, so the number of distinct x values is the number
    // of columns. Seven cards at x 0, 210 and 420 give 3.
    QSet<int> lefts;
    for (DigestChannelCard *card : onboarding->findChildren<DigestChannelCard *>())
        lefts.insert(card->x());
    return int(lefts.size());
}

} // namespace

// Runs all tests against one local backend, with a new sign-in and a new view model for each.
// Tests that expect onboarding rely on signIn() leaving an account without a subscription,
// whatever the test before it saved. Views hold a reference to the view model and live inside the
// test function, so they are gone before cleanup() drops it.
class TestDigestViews : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Points the standard data and settings locations at Qt's test directories, so a run
        // doesn't touch the user's own files. It has to come before anything opens a file there.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        // A failure here makes Qt Test skip the test functions, as none of them can work without
        // the backend.
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }
    void init()
    {
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
        m_vm->setFrontSurfaceTest([] { return false; });
        // Comes last, so the requests made while signing in don't show up in a test's list of
        // actions.
        m_env.record();
    }
    // Drops the view model before the next init() signs in again on the same store.
    void cleanup() { m_vm.reset(); }

    void newAccountOnboardsThenShowsTheDailyIssue()
    {
        DigestView view(*m_vm);
        view.resize(900, 700);
        // Creating the view is enough to start loading. The phase turns ready once the channels
        // and then the subscription have been answered, which the next check pins down as exactly
        // two requests in that order.
        QTRY_COMPARE(view.phase(), DigestView::Phase::ready);
        QCOMPARE(actions(m_env), (QStringList{"channels", "subscription.get"}));
        QVERIFY(!m_vm->digestChannels().isEmpty());
        QVERIFY(!m_vm->digestSubscribed());
        auto *onboarding = qobject_cast<DigestOnboarding *>(view.content());
        QVERIFY(onboarding);
        QVERIFY(onboarding->selected().isEmpty());
        // With no subscription to copy from, the form starts at hour 8 with email off. The save
        // below sends 7, so it differs from this default.
        QCOMPARE(onboarding->hour(), 8);
        QVERIFY(!onboarding->emailOn());

        view.saveSubscription({"ai", "design"}, QStringList{"in_app"}, 7);
        // The view model learns of the subscription from the save itself. By then the view has
        // already swapped the onboarding for the daily screen, which is why content() can be cast
        // right away.
        QTRY_VERIFY(m_vm->digestSubscribed());
        QCOMPARE(DigestLogic::subscribedKeys(view.subscription()), (QStringList{"ai", "design"}));
        auto *daily = qobject_cast<DigestDailyView *>(view.content());
        QVERIFY(daily);
        // The daily view loads its own issues after it appears, so its phase is waited for
        // separately from that of the surrounding view.
        QTRY_COMPARE(daily->phase(), DigestDailyView::Phase::ready);
        QVERIFY(daily->dates().size() >= 2);
        QVERIFY(daily->list()->cards()->rowCount() > 0);
        // Painting into a picture runs the paint code of the whole screen, which checks that don't
        // draw would miss.
        QVERIFY(!view.grab().isNull());
    }

    void failedSaveKeepsTheOnboardingAndSaysSo()
    {
        DigestView view(*m_vm);
        QTRY_COMPARE(view.phase(), DigestView::Phase::ready);
        auto *onboarding = qobject_cast<DigestOnboarding *>(view.content());
        QVERIFY(onboarding);
        // The service refuses an unknown channel.
        view.saveSubscription({"no-such-channel"}, QStringList{"in_app"}, 8);
        // First makes sure the save has really reached the service. Otherwise the checks below
        // would pass simply because nothing had happened yet.
        QTRY_VERIFY(actions(m_env).contains("subscription.put"));
        QTRY_VERIFY(onboarding->findChild<QLabel *>() && onboarding->isEnabled());
        // Gives the refusal time to come back and be handled. A screen wrongly switched by the
        // reply would show up in the next check.
        QTest::qWait(200);
        QCOMPARE(view.content(), onboarding);
        QVERIFY(!m_vm->digestSubscribed());
        // An account may have no subscription at all or one without channels, and both count as
        // not subscribed.
        QVERIFY(!view.subscription() || DigestLogic::subscribedKeys(view.subscription()).isEmpty());
    }

    void failedChannelsShowTheErrorWithoutAskingForTheSubscription()
    {
        // Set before the view exists, because the constructor starts loading. The failure is used
        // up by the first request, so the retry further down reaches the working service.
        m_env.failNext("POST", digestPath, 500, "down");
        DigestView view(*m_vm);
        QTRY_COMPARE(view.phase(), DigestView::Phase::error);
        // The subscription is asked for after the channels have arrived. With the channels
        // refused, that second request must not be made.
        QCOMPARE(actions(m_env), (QStringList{"channels"}));
        QVERIFY(m_vm->digestChannels().isEmpty());
        // Retry loads again.
        auto *retry = view.content()->findChild<QPushButton *>();
        QVERIFY(retry);
        retry->click();
        QTRY_COMPARE(view.phase(), DigestView::Phase::ready);
    }

    void feedTabPagesAndSwitchesChannel()
    {
        // Subscribes through the store before the view is built, so the view opens past the
        // onboarding and a channel tab can show its feed.
        QVERIFY(run(m_env.store().digestPutSubscription({"ai"}, QStringList{"in_app"}, 8)).ok());
        DigestView view(*m_vm);
        QTRY_COMPARE(view.phase(), DigestView::Phase::ready);
        m_vm->setDigestTab("ai");
        // The view follows the tab within the setDigestTab() call, so its content can be read
        // without waiting.
        auto *feed = qobject_cast<DigestFeedView *>(view.content());
        QVERIFY(feed);
        QTRY_VERIFY(!feed->pager().loading());
        const int first = feed->pager().items().size();
        QVERIFY(first > 0);
        // A cursor means the service has more to give. Without it the next page would add nothing
        // and the test could not show paging.
        QVERIFY(feed->pager().cursor());
        // Passing false asks for the following page, which is appended: the count must grow beyond
        // the first page, not start over.
        feed->loadPage(false);
        QTRY_VERIFY(!feed->pager().loading());
        QVERIFY(feed->pager().items().size() > first);
        // A channel the user has not subscribed still shows its feed, in the same view.
        m_vm->setDigestTab("design");
        // Switching channels reuses the same feed widget and only points its pager at the new key.
        // The key changes at once and the items follow later, hence the wait before looking at
        // them.
        QCOMPARE(view.content(), feed);
        QCOMPARE(feed->pager().channel(), QStringLiteral("design"));
        QTRY_VERIFY(!feed->pager().loading());
        // An item without channel keys becomes an empty list, which differs from {"design"} and so
        // fails instead of slipping through.
        for (const DigestFeedItem &item : feed->pager().items())
            QCOMPARE(item.channelKeys.value_or(QStringList{}), QStringList{"design"});
    }

    // A width across 600 lays the cards out anew; what the user picked, stepped
    // to, paged in and scrolled to stays, and nothing loads again.
    void crossingTheNarrowWidthKeepsTheChild_data()
    {
        QTest::addColumn<QString>("route"); // "onboarding", "daily" or a channel's key
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("onboarding, narrowing") << "onboarding" << 900 << 480;
        QTest::newRow("daily, narrowing") << "daily" << 900 << 480;
        QTest::newRow("daily, widening") << "daily" << 480 << 900;
        QTest::newRow("feed, narrowing") << "ai" << 900 << 480;
        QTest::newRow("feed, widening") << "ai" << 480 << 900;
    }
    void crossingTheNarrowWidthKeepsTheChild()
    {
        QFETCH(QString, route);
        QFETCH(int, from);
        QFETCH(int, to);
        // The daily and feed routes need a subscription, as the view would otherwise open on the
        // onboarding. The onboarding route must go without one for the same reason.
        if (route != u"onboarding")
            QVERIFY(run(m_env.store().digestPutSubscription({"ai", "design", "markets"}, QStringList{"in_app"}, 8)).ok());
        if (route != u"onboarding" && route != u"daily")
            m_vm->setDigestTab(route);
        DigestView view(*m_vm);
        // The height is kept low so that the cards overflow the list and there is something to
        // scroll.
        view.resize(from, 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.phase(), DigestView::Phase::ready);
        // Becomes null if the view destroys this child. The later checks can then tell a kept
        // widget from a rebuilt one.
        QPointer<QWidget> child = view.content();
        // Reads what the user would lose if the child were rebuilt. Each kind of content fills in
        // its own reader, and the same reader runs before and after the resize.
        std::function<QVariantList()> state;
        DigestCardList *list = nullptr;
        if (auto *onboarding = qobject_cast<DigestOnboarding *>(child)) {
            onboarding->card("ai")->click();
            onboarding->card("markets")->click();
            // The selection made by the two clicks, plus the delivery choices, which have no list
            // to scroll.
            state = [onboarding] { return QVariantList{onboarding->selected(), onboarding->emailOn(), onboarding->hour()}; };
        } else if (auto *daily = qobject_cast<DigestDailyView *>(child)) {
            QTRY_COMPARE(daily->phase(), DigestDailyView::Phase::ready);
            daily->jump(1);
            // Waits for the issue that was stepped to, so that no reply is outstanding that could
            // change the state or count as a new request later.
            QTRY_VERIFY(daily->digest() && daily->digest()->issueDate == daily->dates().at(1));
            list = daily->list();
            state = [daily] { return QVariantList{daily->index(), daily->digest()->issueDate, topRow(daily->list())}; };
        } else if (auto *feed = qobject_cast<DigestFeedView *>(child)) {
            QTRY_VERIFY(!feed->pager().loading());
            // Pages in a second time, so the state covers more than a fresh load would bring back.
            // A rebuilt feed would hold fewer items and a different cursor.
            feed->loadPage(false);
            QTRY_VERIFY(!feed->pager().loading());
            list = feed->list();
            state = [feed] {
                return QVariantList{feed->pager().items().size(), feed->pager().cursor().value_or(QString()), topRow(feed->list())};
            };
        }
        // Still empty if the content was none of the three known kinds, which would otherwise let
        // the test end without checking anything.
        QVERIFY(state);
        // Polled because the list gets its scroll range only after its rows have been laid out.
        if (list)
            QTRY_VERIFY(scrollIntoList(list));
        const QVariantList before = state();
        // Starts the request log afresh, so the empty list expected at the end covers just the
        // time after the resize.
        m_env.record();

        view.resize(to, 420);
        QTest::qWait(150); // a second load would be under way by now
        QCOMPARE(view.content(), child.data());
        QVERIFY(child);
        QCOMPARE(state(), before);
        if (list) {
            // Laid out for the new width: each card as tall as its pieces there.
            QCOMPARE(list->cardDelegate()->stacked(), to < 600);
            for (int row = 0; row < list->cards()->rowCount(); ++row) {
                // Compares the row as the list placed it with a geometry computed anew for this
                // width. Row heights left over from the old width would differ here.
                const QRect item = list->visualRect(list->cards()->index(row));
                QCOMPARE(item.width(), list->viewport()->width());
                QCOMPARE(item.height(), digestCardGeometry(list->cards()->rows().at(row), item.width(), to < 600).height);
            }
        }
        QCOMPARE(actions(m_env), QStringList{});
    }

    // The channel grid stands in as many columns as the window's width holds, and
    // the page is never held wider than the window by the columns it had. Widths
    // after the first come one straight after another, as a window manager may
    // deliver them, with no chance for the grid to settle in between.
    void onboardingGridFollowsTheWindowWidth_data()
    {
        // With at least 16 pixels kept free on each side, a width of 480 leaves at most 448,
        // enough for two cards of 200. A width of 400 leaves at most 368, enough for one.
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("shown"); // columns at the first width
        QTest::addColumn<int>("columns"); // columns at the last
        QTest::newRow("narrowing to two") << QList<int>{900, 480} << 3 << 2;
        QTest::newRow("narrowing to one") << QList<int>{900, 400} << 3 << 1;
        QTest::newRow("widening to three") << QList<int>{480, 900} << 2 << 3;
        QTest::newRow("widening and narrowing back") << QList<int>{480, 900, 480} << 2 << 2;
        QTest::newRow("narrowing and widening back") << QList<int>{900, 400, 900} << 3 << 3;
    }
    void onboardingGridFollowsTheWindowWidth()
    {
        QFETCH(QList<int>, widths);
        QFETCH(int, shown);
        QFETCH(int, columns);
        DigestView view(*m_vm);
        view.resize(widths.first(), 420);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_COMPARE(view.phase(), DigestView::Phase::ready);
        auto *onboarding = qobject_cast<DigestOnboarding *>(view.content());
        QVERIFY(onboarding);
        QTRY_COMPARE(cardColumns(onboarding), shown);

        // Resizes without returning to the event loop in between. The grid has to end up right for
        // the last width, even if it never settled for the ones before.
        for (int i = 1; i < widths.size(); ++i)
            view.resize(widths.at(i), 420);
        // The parent is the page the onboarding sits on. Cards still arranged for a wider window
        // could hold it wide by their minimum size, and then it would not come down to the
        // window's width.
        QTRY_COMPARE(onboarding->parentWidget()->width(), widths.last());
        // Every card at least 200 wide and inside the window.
        const auto fits = [&] {
            // The card's right edge is mapped into the view, so a card that is wide enough but
            // runs past the window is caught as well.
            for (DigestChannelCard *card : onboarding->findChildren<DigestChannelCard *>())
                if (card->width() < 200 || card->mapTo(&view, QPoint(card->width(), 0)).x() > widths.last())
                    return false;
            return true;
        };
        QTRY_COMPARE(cardColumns(onboarding), columns);
        QTRY_VERIFY(fits());
        // Counted a second time because waiting for fits() lets the event loop run, and a grid
        // that flips between two arrangements could have changed again.
        QCOMPARE(cardColumns(onboarding), columns);
    }

    // In a column narrower than the onboarding's cap its cards and delivery boxes keep the
    // workspace's margin from the column's edges rather than touching them.
    void onboardingKeepsAMarginInANarrowColumn_data()
    {
        // The widths cover one column, two columns and the largest case where the margin still has
        // to come from the narrow column and not from centring.
        QTest::addColumn<int>("width");
        QTest::newRow("one column of cards") << 400;
        QTest::newRow("two columns") << 480;
        QTest::newRow("just under the cap") << 730;
    }
    void onboardingKeepsAMarginInANarrowColumn()
    {
        QFETCH(int, width);
        QWidget column;
        column.resize(width, 700);
        // The view is a child filling a plain parent, so positions are measured against the column
        // that surrounds it.
        auto *view = new DigestView(*m_vm, &column);
        view->setGeometry(column.rect());
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        QTRY_COMPARE(view->phase(), DigestView::Phase::ready);
        auto *onboarding = qobject_cast<DigestOnboarding *>(view->content());
        QVERIFY(onboarding);
        // Layout requests still in the queue are carried out here, so the positions below are
        // final.
        QCoreApplication::processEvents();
        QList<QWidget *> faces;
        for (DigestChannelCard *card : onboarding->findChildren<DigestChannelCard *>())
            faces << card;
        for (QFrame *box : onboarding->findChildren<QFrame *>(QStringLiteral("digestDeliveryBox")))
            faces << box;
        // Guards the loop below, which would pass without checking anything if the cards or boxes
        // were not found.
        QVERIFY(faces.size() > 2);
        constexpr int margin = 16;
        for (QWidget *face : std::as_const(faces)) {
            const QRect at(face->mapTo(&column, QPoint(0, 0)), face->size());
            // QRect::right() is the last pixel inside the rectangle. At a width of 400 it must be
            // below 384, so at most 383, which leaves pixels 384 to 399 free: exactly 16.
            QVERIFY2(at.left() >= margin && at.right() < width - margin,
                     qPrintable(QStringLiteral("%1 at %2..%3 of %4").arg(face->accessibleName()).arg(at.left())
                                    .arg(at.right()).arg(width)));
        }
    }

    // "Load more" adds rows under the ones listed: the rows already there and the
    // scroll position stay as they were.
    void loadMoreKeepsTheRowsAndTheScroll()
    {
        // The feed is built on its own, without the surrounding view, and loads its first page by
        // itself.
        DigestFeedView feed(*m_vm, "ai", "AI", false);
        feed.resize(700, 420);
        feed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&feed));
        QTRY_VERIFY(!feed.pager().loading());
        DigestCardModel *cards = feed.list()->cards();
        const int first = cards->rowCount();
        // Enough rows are needed for the list to be scrolled to a point with whole cards above it.
        QVERIFY(first > 3);
        QTRY_VERIFY(scrollIntoList(feed.list()));
        const int scrolled = feed.list()->verticalScrollBar()->value();
        const int top = topRow(feed.list());
        // A persistent index follows its row through insertions but is invalidated by a model
        // reset. It staying valid below shows that the page was added and the rows were not
        // replaced.
        const QPersistentModelIndex held = cards->index(top);
        QList<QUuid> listed;
        for (const DigestCardRow &row : cards->rows())
            listed << row.id;
        DigestPillButton *more = loadMoreButton(&feed);
        QVERIFY(more && more->isVisible());
        QTest::mouseClick(more, Qt::LeftButton);
        // Waiting for loading to end is not enough, as that also holds before the request starts.
        // The larger row count shows that the new page has arrived.
        QTRY_VERIFY(!feed.pager().loading() && cards->rowCount() > first);
        // Lets the list lay out the new rows first, since that is the moment its scroll position
        // could jump.
        QCoreApplication::processEvents();
        QCOMPARE(feed.list()->verticalScrollBar()->value(), scrolled);
        QCOMPARE(topRow(feed.list()), top);
        QVERIFY(held.isValid());
        QCOMPARE(held.row(), top);
        // The old rows must keep their ids at their old places. A page put in front or a new sort
        // order would shift them.
        for (int i = 0; i < listed.size(); ++i)
            QCOMPARE(cards->rows().at(i).id, listed.at(i));
    }

    // A save the service took stands even when its reply leaves the keys out: the
    // screen keeps what was sent, asks nothing more and reports no failure.
    void saveWithoutKeysInTheReplyStands_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // When false, the save passes neither delivery nor hour, and the result is expected to
        // hold the defaults: in_app and 8.
        QTest::addColumn<bool>("given"); // delivery and hour passed along
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<qint64>("hour");
        QTest::newRow("no subscription") << QByteArray(R"({"subscription":null})") << true << QStringList{"in_app", "email"} << qint64(6);
        // This reply says paused and UTC, yet the test expects an active subscription in the usual
        // time zone. Without keys in it, nothing else from the reply may be taken over.
        QTest::newRow("subscription without keys")
            << QByteArray(R"({"subscription":{"status":"paused","timezone":"UTC"}})") << true << QStringList{"in_app", "email"} << qint64(6);
        QTest::newRow("nothing given") << QByteArray(R"({"subscription":null})") << false << QStringList{"in_app"} << qint64(8);
    }
    void saveWithoutKeysInTheReplyStands()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, given);
        QFETCH(QStringList, channels);
        QFETCH(qint64, hour);
        DigestView view(*m_vm);
        QTRY_COMPARE(view.phase(), DigestView::Phase::ready);
        // The view replaces the onboarding when the save succeeds, so the pointer must be able to
        // turn null.
        QPointer<DigestOnboarding> onboarding = qobject_cast<DigestOnboarding *>(view.content());
        QVERIFY(onboarding);
        QLabel *failure = nullptr;
        for (QLabel *label : onboarding->findChildren<QLabel *>())
            if (label->text() == copy(L::digestLoadError))
                failure = label;
        // The failure label exists from the start and is merely hidden. Finding it now means the
        // later check looks at the real label and can't pass because of a wrong text.
        QVERIFY(failure);
        DevInjection keyless;
        keyless.method = "POST";
        keyless.path = digestPath;
        keyless.status = 200;
        keyless.body = reply;
        // Set after the first load is done, so the scripted reply goes to the save and not to the
        // channels or the subscription request.
        m_env.backend().inject(keyless);
        m_env.record();
        view.saveSubscription({"ai", "science"}, given ? std::optional(channels) : std::nullopt,
                              given ? std::optional(hour) : std::nullopt);
        QTRY_VERIFY(m_vm->digestSubscribed());
        // If the onboarding is gone, its label went with it and must not be touched, so the null
        // check has to come first.
        QVERIFY(!onboarding || !failure->isVisibleTo(onboarding));
        QVERIFY(qobject_cast<DigestDailyView *>(view.content()));
        // Built in full and compared as a whole, so a field wrongly taken from the reply or left
        // empty fails too. The hour and delivery are those sent, or the defaults.
        DigestSubscription expected;
        expected.channelKeys = QStringList{"ai", "science"};
        expected.channels = channels;
        expected.deliveryHour = hour;
        expected.timezone = QStringLiteral("Asia/Shanghai");
        expected.status = QStringLiteral("active");
        QCOMPARE(view.subscription(), std::optional(expected));
        // The screen must not ask the service again to fill in what the reply left out.
        QVERIFY(!actions(m_env).contains("subscription.get"));
    }

    // In a short, narrow column the onboarding scrolls rather than crushing its
    // cards: every control, down to the start button, can be brought into view
    // whole, clear of the others, and pressed.
    void onboardingScrollsInANarrowColumn()
    {
        // The column gives the screen its size, as the workspace does.
        QWidget column;
        column.resize(420, 440);
        auto *view = new DigestView(*m_vm, &column);
        view->setGeometry(column.rect());
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        QTRY_COMPARE(view->phase(), DigestView::Phase::ready);
        auto *onboarding = qobject_cast<DigestOnboarding *>(view->content());
        QVERIFY(onboarding);
        QAbstractButton *start = onboarding->startButton();
        // A start button below the top edge shows that the page has been laid out. Before that,
        // all positions would read as zero.
        QTRY_VERIFY(start->isVisible() && start->y() > 0);
        // Reachable: as tall as its content, wholly inside the column, and what lies under its centre.
        const auto reachable = [&](QWidget *control) {
            const QRect at(control->mapTo(&column, QPoint(0, 0)), control->size());
            // childAt() returns the topmost widget at the point, so another control lying over
            // this one makes it unreachable. A hit on one of the control's own children still
            // counts.
            QWidget *hit = column.childAt(at.center());
            return control->height() >= control->sizeHint().height() && column.rect().contains(at)
                   && (hit == control || control->isAncestorOf(hit));
        };
        // Listed from top to bottom, because the loop below only scrolls down and could not come
        // back to a control it had passed.
        QList<QWidget *> controls;
        for (const DigestChannel &channel : view->channels())
            controls << onboarding->card(channel.key);
        controls << onboarding->findChild<SettingsSwitch *>() << onboarding->findChild<SettingsSelect *>() << start;
        // The start button takes no press while nothing is selected, so one channel is picked
        // before the button is reached.
        onboarding->card("ai")->click();
        for (QWidget *control : controls) {
            QVERIFY(control);
            // Turns one notch at a time until the control fits. The limit of 40 ends the loop if
            // it never does, and the check after it then names the control.
            for (int notch = 0; notch < 40 && !reachable(control); ++notch)
                wheelDown(&column, QPoint(column.width() / 2, column.height() / 2));
            QVERIFY2(reachable(control), qPrintable(control->accessibleName()));
        }
        // A real click at the button's centre, which works only if the scrolling has truly brought
        // it into view. click() would succeed even off screen.
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY(m_vm->digestSubscribed());
        QCOMPARE(DigestLogic::subscribedKeys(view->subscription()), QStringList{"ai"});
    }

    void headerTabsFollowTheViewModel()
    {
        DigestHeaderTabs tabs(*m_vm);
        // A new view model has no channels yet, and the daily tab does not depend on them.
        QCOMPARE(tabs.tabs().size(), 1); // daily alone
        QVERIFY(tabs.tabs().first()->isChecked());
        DigestChannel ai;
        ai.key = "ai";
        ai.name = "AI · Models";
        m_vm->setDigestChannels({ai});
        // The tabs are rebuilt within the setter, so the buttons have to be fetched again through
        // tabs() and not kept from before.
        QCOMPARE(tabs.tabs().size(), 2);
        // The tab shows the part of the channel name before the middle dot: "AI · Models" becomes
        // "AI".
        QCOMPARE(tabs.tabs().at(1)->text(), QStringLiteral("AI"));
        // A key that matches no channel leaves the daily tab checked, so there is still an active
        // tab.
        m_vm->setDigestTab("gone");
        QVERIFY(tabs.tabs().first()->isChecked());
        // The other direction: pressing a tab writes the channel's key to the view model, and the
        // check mark follows from that.
        tabs.tabs().at(1)->click();
        QCOMPARE(m_vm->digestTab(), QStringLiteral("ai"));
        QVERIFY(tabs.tabs().at(1)->isChecked());
        tabs.manageButton()->click();
        QVERIFY(m_vm->digestManaging());
    }

    // A theme change while the digest is open: the active tab's title takes the new appearance's
    // ink at once instead of staying dark on the dark window.
    void headerTabsFollowATheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("to dark") << true;
        QTest::newRow("to light") << false;
    }
    void headerTabsFollowATheme()
    {
        QFETCH(bool, dark);
        // Starts in the opposite appearance, so that the switch after the window is shown is a
        // real change and not the state it was created in.
        Theme::shared().setOverride(!dark);
        // The theme is shared by the whole process. The guard restores it even when a check leaves
        // the function early, so later tests don't inherit the override.
        const auto restore = qScopeGuard([] { Theme::shared().setOverride(std::nullopt); });
        QWidget window;
        window.setAutoFillBackground(true);
        auto *tabs = new DigestHeaderTabs(*m_vm, &window);
        tabs->setGeometry(0, 0, 400, 48);
        window.resize(400, 48);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Theme::shared().setOverride(dark);
        // A plain QWidget knows nothing of the theme, so its background is set by hand to the page
        // colour of the new appearance.
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, DS::pageBackground().resolve(dark));
        window.setPalette(palette);
        QCoreApplication::processEvents();
        QPushButton *daily = tabs->tabs().first();
        QVERIFY(daily->isChecked());
        // geometry() is relative to the tab's parent, while grab() wants window coordinates. The
        // shift is the difference of the two positions: a tab at 10 in its parent and at 30 in the
        // window moves by 20.
        const QImage image = window.grab(daily->geometry().translated(daily->mapTo(&window, QPoint(0, 0)) - daily->pos()))
                                 .toImage();
        // Leaves a picture for a person to look at. The result is not checked, so a failed write
        // doesn't fail the test.
        image.save(QStringLiteral("/tmp/digest-tab-%1.png").arg(dark ? "dark" : "light"));
        const QColor ink = DS::ink().resolve(dark);
        // Larger than the greatest possible distance, 3 × 255 = 765, so any pixel replaces it.
        int nearest = 1000;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Keeps the smallest sum of the red, green and blue differences. Smoothed letter
                // edges blend with the background, so the test asks for one pixel within 40 of the
                // ink and not for an exact match.
                nearest = std::min(nearest, qAbs(c.red() - ink.red()) + qAbs(c.green() - ink.green()) +
                                                qAbs(c.blue() - ink.blue()));
            }
        QVERIFY2(nearest < 40, qPrintable(QString::number(nearest)));
    }

    void readLaterShowsSavedOnlyAfterTheStoreAgrees_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("saved");
        QTest::newRow("web link") << "https://example.org/later" << true;
        QTest::newRow("no link") << "not a link" << false;
    }
    void readLaterShowsSavedOnlyAfterTheStoreAgrees()
    {
        QFETCH(QString, link);
        QFETCH(bool, saved);
        DigestCardList list(*m_vm);
        DigestCardRow row;
        row.id = QUuid::createUuid();
        row.title = QStringLiteral("Later");
        row.link = link;
        list.cards()->setRows({row});
        list.saveForLater(0);
        // Neither outcome may be read while the save is pending, so the test first waits until the
        // row has left that state.
        QTRY_VERIFY(list.cards()->later(row.id) != DigestCardModel::laterPending);
        QCOMPARE(list.cards()->later(row.id) == DigestCardModel::laterSaved, saved);
        // The toast must agree with the card's mark: shown for the saved link and absent for the
        // refused one.
        QCOMPARE(m_vm->toast() == WorkspaceCopy::t(L::digestSavedLater, NativeLocalization::currentLanguage()), saved);
    }

    void emptyIssueListAsksForNoIssue()
    {
        DevInjection empty;
        empty.method = "POST";
        empty.path = digestPath;
        empty.status = 200;
        empty.body = R"({"digests":[]})";
        // Answers the first digest request, which for a daily view built on its own is the list of
        // issues.
        m_env.backend().inject(empty);
        DigestDailyView daily(*m_vm, false);
        QTRY_COMPARE(daily.phase(), DigestDailyView::Phase::empty);
        // Gives a mistaken request for an issue time to show up before the log is compared.
        QTest::qWait(100);
        QCOMPARE(actions(m_env), QStringList{"digest.list"});
    }

    void onlyTheLatestJumpDecidesTheIssue()
    {
        DigestDailyView daily(*m_vm, false);
        QTRY_COMPARE(daily.phase(), DigestDailyView::Phase::ready);
        // Indexes 0, 1 and 2 are used below: the issue shown first and the two jumps.
        QVERIFY(daily.dates().size() >= 3);
        // The first jump's reply comes after the second's.
        DevInjection slow;
        slow.method = "POST";
        slow.path = digestPath;
        // Delays the reply to the next request, the one made by the first jump, by half a second.
        // The second jump is answered normally and so overtakes it.
        slow.delayMs = 500;
        m_env.backend().inject(slow);
        daily.jump(1);
        daily.jump(2);
        // The index moves at once with the jump, before any reply. The issue follows when its own
        // reply arrives.
        QCOMPARE(daily.index(), 2);
        QTRY_VERIFY(daily.digest() && daily.digest()->issueDate == daily.dates().at(2));
        // Longer than the 500 ms delay, so the overtaken reply has come in by now and had its
        // chance to replace the newer issue.
        QTest::qWait(800);
        // The first jump's request was really sent. Its reply is ignored on arrival, which is what
        // this test is about.
        QCOMPARE(actions(m_env).count("digest.get"), 3); // the first issue and the two jumps
        QCOMPARE(daily.digest()->issueDate, daily.dates().at(2));
        QCOMPARE(daily.index(), 2);
    }

    void titleAndSourceOpenTheLinkTheRestDoesNot()
    {
        QWidget window;
        window.resize(800, 600);
        auto *list = new DigestCardList(*m_vm, false, &window);
        list->resize(760, 560);
        list->cards()->setRows({cardRow("Title", "https://example.org/open")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        using Part = DigestCardList::Part;
        // The part rectangles are in viewport coordinates, so the clicks below can use their
        // points directly.
        const QRect title = list->partRect(0, Part::title);
        const QRect source = list->partRect(0, Part::source);
        QVERIFY(!title.isEmpty() && !source.isEmpty());
        QVERIFY(!title.intersects(source));
        // The summary, the card's empty corner and the gap below it open nothing.
        const QRect card = list->partRect(0, Part::card);
        // The points are derived from the measured parts and not fixed, so they stay on the
        // summary, the corner and the gap if the fonts change the card's layout.
        for (const QPoint &p : {QPoint(title.left() + 4, title.bottom() + 20), QPoint(card.right() - 4, card.top() + 4),
                                QPoint(card.center().x(), card.bottom() + 8)}) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
            QCOMPARE(m_vm->detailTabs().size(), 0);
        }
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, title.center());
        QCOMPARE(m_vm->detailTabs().size(), 1);
        QCOMPARE(m_vm->detailTabs().first().browserURL, std::optional<QUrl>(QUrl("https://example.org/open")));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, source.center());
        // The source opens the same link as the title, and a page that is already open is reused,
        // so the count stays at 1.
        QCOMPARE(m_vm->detailTabs().size(), 1); // the same page again
    }

    void linksOtherThanWebOpenNothing()
    {
        QWidget window;
        auto *list = new DigestCardList(*m_vm, false, &window);
        list->resize(700, 500);
        list->cards()->setRows({cardRow("Script", "javascript:alert(1)"), cardRow("File", "file:///etc/passwd")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int row : {0, 1}) {
            // Calls the action directly, so the refusal has to come from the link itself and not
            // from a click that missed its target.
            list->activate(row, DigestCardList::Part::title);
            list->activate(row, DigestCardList::Part::source);
        }
        QCOMPARE(m_vm->detailTabs().size(), 0);
    }

    void siteIconTriesCandidatesThenTheGlobe()
    {
        ScriptedIcons icons;
        // Only the third address tried for example.net has a picture, so the list must get through
        // two misses first.
        icons.served.insert("https://example.net/favicon.ico");
        // The source is shared by the whole process and is not owned by it, so it is taken out
        // again at the end, before this local object is destroyed.
        RemoteImageSource::setSiteIcons(&icons);
        QWidget window;
        auto *list = new DigestCardList(*m_vm, false, &window);
        list->resize(700, 600);
        // The first domain has spaces and capitals, the second has no picture at all, and the
        // third contains a path and a query and is therefore no host name.
        list->cards()->setRows({cardRow("Own icon", "https://example.net/a", " Example.NET "),
                                cardRow("No icon", "https://example.com/b", "example.com"),
                                cardRow("Bad domain", "https://example.com/c", "evil.example/x?y")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Candidates count from 0, so 3 means that all three have failed and the globe is shown.
        QTRY_COMPARE(list->cardDelegate()->faviconCandidate("example.com"), 3);
        // The state is looked up by the domain as the row holds it, spaces and capitals included,
        // while the addresses asked for use the lower-case name. Index 2 is the third candidate,
        // the one that was served.
        QTRY_COMPARE(list->cardDelegate()->faviconCandidate(" Example.NET "), 2);
        // Repaints could ask for the same icon again. The pause gives such repeats time to appear
        // before they are counted.
        QTest::qWait(50);
        // Each candidate once, in order, and nothing for a domain that is no host name.
        QCOMPARE(icons.asked.filter("example.net").size(), 3);
        QCOMPARE(icons.asked.filter("example.com").size(), 3);
        QVERIFY(icons.asked.filter("evil").isEmpty());
        RemoteImageSource::setSiteIcons(nullptr);
    }

    void libraryButtonSavesThroughTheSheetAndRemovesAfterTheOutcome()
    {
        // Two folders are needed, so that the one chosen below differs from the one the sheet
        // preselects.
        QVERIFY(run(m_env.store().createFolderAsync("Reading", 38, std::nullopt, std::nullopt)).value.value_or(false));
        QVERIFY(run(m_env.store().createFolderAsync("Later", 38, std::nullopt, std::nullopt)).value.value_or(false));
        QWidget window;
        window.resize(800, 600);
        auto *list = new DigestCardList(*m_vm, false, &window);
        list->resize(760, 560);
        // The card's link carries spaces; the store saves it trimmed, and the card still finds it.
        list->cards()->setRows({cardRow(" \n Saved title  ", "  https://example.org/digest-favourite ")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!list->cards()->favoritedRecord(0));

        list->toggleFavorite(0);
        // The sheet deletes itself after a successful save, and the pointer turning null is how
        // the test sees that.
        QPointer<DigestFavoriteSheet> sheet = list->favoriteSheet();
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->isVisible());
        QVERIFY(sheet->isModal());
        QCOMPARE(sheet->folderId(), std::optional<QUuid>(m_env.store().folders().first().id));
        const QUuid chosen = m_env.store().folders().last().id;
        sheet->setFolderId(chosen);
        // A second press while the first save runs starts nothing.
        sheet->save();
        // The saving state is set within save(), before any reply, and that is what blocks the
        // second press.
        QVERIFY(sheet->isSaving());
        QVERIFY(!sheet->saveButton()->isEnabled());
        sheet->save();
        QTRY_VERIFY(!sheet);
        QCOMPARE(m_vm->toast(), copy(L::sync));
        const auto saved = list->cards()->favoritedRecord(0);
        QVERIFY(saved);
        QCOMPARE(saved->title, std::optional<QString>("Saved title"));
        QCOMPARE(saved->url, QUrl("https://example.org/digest-favourite"));
        // Counts the items with this address in the whole library, as a doubled save would show up
        // there and not on the card.
        int copies = 0;
        for (const NativeLibraryItem &item : m_env.store().libraryItems())
            copies += item.url == saved->url;
        QCOMPARE(copies, 1);
        QVERIFY(list->cards()->data(list->cards()->index(0), DigestCardModel::FavoriteRole).toBool());

        // Removal: no toast until the backend answered. The store takes the item out at
        // once; a second press meanwhile neither removes again nor opens the sheet.
        m_vm->showToast(QString());
        // Moving to the trash is a PATCH of the item. Holding it back keeps the removal unfinished
        // for as long as the test needs.
        m_env.holdNext("PATCH", "/rest/v1/library_items");
        list->toggleFavorite(0);
        QVERIFY(list->removing(0));
        list->toggleFavorite(0);
        // Time for a second removal or an early toast to show up, if the repeated press had caused
        // one.
        QTest::qWait(150);
        QVERIFY(m_vm->toast() != copy(L::movedToTrash));
        QVERIFY(!list->favoriteSheet());
        int released = 0; // once the request has arrived
        // The request may not have reached the backend yet, in which case nothing is released and
        // the loop tries again. Adding up the results keeps a success from being lost in a later
        // round.
        QTRY_VERIFY((released += m_env.backend().releaseHeld()) > 0);
        QTRY_COMPARE(m_vm->toast(), copy(L::movedToTrash));
        QVERIFY(!list->removing(0));
        QVERIFY(!list->cards()->favoritedRecord(0));
    }

    void refusedRemovalSaysWhyAndStaysSaved()
    {
        QVERIFY(run(m_env.store().createFolderAsync("Reading", 38, std::nullopt, std::nullopt)).value.value_or(false));
        const QUuid folder = m_env.store().folders().first().id;
        QVERIFY(run(m_env.store().saveFavorite(QStringLiteral("https://example.org/kept"), QStringLiteral("Kept"), {folder})).value);
        DigestCardList list(*m_vm);
        list.cards()->setRows({cardRow("Kept", "https://example.org/kept")});
        QVERIFY(list.cards()->favoritedRecord(0));
        m_env.failNext("PATCH", "/rest/v1/library_items", 500, "down");
        list.toggleFavorite(0);
        QTRY_VERIFY(!m_vm->toast().isEmpty());
        QVERIFY(m_vm->toast() != copy(L::movedToTrash));
        // The store takes the item out at once and puts it back when the backend refuses, so its
        // return is waited for and not read straight away.
        QTRY_VERIFY(list.cards()->favoritedRecord(0));
    }

    void sheetWithoutFoldersWaitsForOne()
    {
        // Without a folder there is nothing to preselect, which leaves the sheet open but unable
        // to save.
        m_env.removeFolders();
        QWidget window;
        DigestFavoriteSheet sheet(*m_vm, "Title", "https://example.org/new", &window);
        sheet.open();
        QVERIFY(!sheet.folderId());
        QVERIFY(!sheet.saveButton()->isEnabled());
        sheet.save(); // does nothing without a folder
        QVERIFY(!sheet.isSaving());
        // A folder made in place is chosen at once.
        sheet.inlineCreate()->openForm();
        sheet.inlineCreate()->nameField()->setText("Fresh");
        sheet.inlineCreate()->createFolder();
        QTRY_VERIFY(sheet.folderId());
        // The new folder is the only one, so the first in the store must be the one the sheet has
        // chosen.
        QCOMPARE(*sheet.folderId(), m_env.store().folders().first().id);
        QVERIFY(sheet.saveButton()->isEnabled());
    }

    void sheetRefusalsKeepItOpen_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("backendDown");
        QTest::addColumn<QString>("shown"); // empty: the store's own sentence, whatever it is
        QTest::newRow("ftp link") << "ftp://example.org/file" << false << tableSentence(L::errWebURL);
        QTest::newRow("empty link") << "" << false << tableSentence(L::errWebURL);
        QTest::newRow("backend down") << "https://example.org/down" << true << QString();
    }
    void sheetRefusalsKeepItOpen()
    {
        QFETCH(QString, link);
        QFETCH(bool, backendDown);
        QFETCH(QString, shown);
        // A folder is needed for save() to do anything, so the refusal seen below comes from the
        // link or the backend and not from a missing choice.
        QVERIFY(run(m_env.store().createFolderAsync("Reading", 38, std::nullopt, std::nullopt)).value.value_or(false));
        QWidget window;
        auto *sheet = new DigestFavoriteSheet(*m_vm, "Title", link, &window);
        sheet->open();
        QVERIFY(sheet->folderId());
        if (backendDown)
            m_env.failNext("POST", "/rest/v1/*", 500, "down");
        m_vm->showToast(QString());
        sheet->save();
        // A bad link may be refused at once and a failing backend later. Waiting for the saving
        // state to end covers both.
        QTRY_VERIFY(!sheet->isSaving());
        QVERIFY(sheet->isVisible());
        QVERIFY(!sheet->saveErrorMessage().isEmpty());
        if (!shown.isEmpty())
            QCOMPARE(sheet->saveErrorMessage(), shown);
        QVERIFY(sheet->saveButton()->isEnabled());
        // The refusal is told inside the sheet, which stays open and can be tried again, and not
        // through a toast as well.
        QVERIFY(m_vm->toast().isEmpty());
    }

    void cancelledSheetStillToastsItsSave()
    {
        QVERIFY(run(m_env.store().createFolderAsync("Reading", 38, std::nullopt, std::nullopt)).value.value_or(false));
        QWidget window;
        QPointer<DigestFavoriteSheet> sheet = new DigestFavoriteSheet(*m_vm, "Title", "https://example.org/cancelled", &window);
        // Makes closing the sheet delete it, so the save has to finish without the object that
        // started it.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        // Holds the save back so that the sheet is certain to be cancelled while the request is
        // under way.
        m_env.holdNext("POST", "/rest/v1/*");
        sheet->save();
        sheet->cancelButton()->click();
        QTRY_VERIFY(!sheet);
        int released = 0; // once the request has arrived
        QTRY_VERIFY((released += m_env.backend().releaseHeld()) > 0);
        // Cancelling closes the sheet but doesn't call the save back. Its success is still
        // announced, from code that must not depend on the deleted sheet.
        QTRY_COMPARE(m_vm->toast(), copy(L::sync));
    }

    void onboardingHoldsAtMostThreeChannels()
    {
        QList<DigestChannel> offered;
        for (const QString &key : {"a", "b", "c", "d"}) {
            DigestChannel c;
            c.key = key;
            c.name = key.toUpper();
            offered.append(c);
        }
        // Feeds in more than the form accepts: four channels are cut to the first three in order,
        // and 24, which is no hour of the day, falls back to 8.
        DigestOnboarding onboarding(offered, DigestLogic::onboardingStart({"a", "b", "c", "d"}, {"in_app"}, 24), false);
        QCOMPARE(onboarding.selected(), (QStringList{"a", "b", "c"}));
        QCOMPARE(onboarding.hour(), 8);
        QVERIFY(!onboarding.card("d")->isEnabled());
        onboarding.card("d")->click(); // a dimmed card takes no press
        QCOMPARE(onboarding.selected(), (QStringList{"a", "b", "c"}));
        onboarding.card("b")->click();
        QCOMPARE(onboarding.selected(), (QStringList{"a", "c"}));
        // Dropping one of three makes room, so the cards dimmed by the limit can be chosen again.
        QVERIFY(onboarding.card("d")->isEnabled());
        QVERIFY(!onboarding.card("b")->isSelected());
        for (const QString &key : {"a", "c"})
            onboarding.card(key)->click();
        QVERIFY(onboarding.selected().isEmpty());
        QVERIFY(!onboarding.startButton()->isEnabled());
        // Records the signal's arguments in order: the channels, then the delivery ways. A press
        // on the disabled button must leave it empty.
        QSignalSpy submitted(&onboarding, &DigestOnboarding::submitted);
        onboarding.startButton()->click();
        QCOMPARE(submitted.size(), 0);
        onboarding.card("d")->click();
        onboarding.startButton()->click();
        QCOMPARE(submitted.size(), 1);
        QCOMPARE(submitted.first().at(0).toStringList(), QStringList{"d"});
        QCOMPARE(submitted.first().at(1).toStringList(), QStringList{"in_app"});
    }

    void feedTitlesAreText()
    {
        DigestFeedItem item;
        item.id = QUuid::createUuid();
        item.title = QStringLiteral("<img src=\"file:///etc/hostname\">x");
        item.url = QStringLiteral("https://example.org/a");
        // The title goes into the row unchanged, tags included. It is neither stripped nor
        // escaped, as it is shown as plain text.
        const DigestCardRow row = digestCardRow(item, NativeAppLanguage::fromRawValue(u"en").value());
        QCOMPARE(row.title, item.title);
        DigestFeedView feed(*m_vm, "ai", QStringLiteral("<b>bold</b>"), false);
        // QLabel guesses the format by default and would render this channel name as bold markup.
        // Each label in the feed has to be set to plain text explicitly.
        for (QLabel *label : feed.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

private:
    // Declared before the view model, which refers to its store, so that it is destroyed after it.
    LocalBackendStore m_env;
    std::unique_ptr<WorkspaceVM> m_vm;
};

// Supplies main() with an application object, which widgets need. As the Q_OBJECT class is defined
// in a source file and not a header, its generated code has to be included below.
QTEST_MAIN(TestDigestViews)
#include "tst_digest_views.moc"
