// The digest screen over a store signed in to the local backend, offscreen:
// onboarding for a new account and its save, the daily issue with its date
// strip, a channel's feed, the toolbar tabs, and failures that show as such.

#include "Digest/DigestView.h"
#include "LocalBackendStore.h"
#include "Texts/AppCopy.h"
#include "Workspace/WorkspaceVM.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

const QString digestPath = QStringLiteral("/functions/v1/digest-api");

QStringList actions(const LocalBackendStore &env)
{
    QStringList out;
    for (const DevHttpRequest &r : env.requests("POST", digestPath))
        out << LocalBackendStore::bodyObject(r).value("action").toString();
    return out;
}

} // namespace

class TestDigestViews : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }
    void init()
    {
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
        m_vm->setFrontSurfaceTest([] { return false; });
        m_env.record();
    }
    void cleanup() { m_vm.reset(); }

    void newAccountOnboardsThenShowsTheDailyIssue()
    {
        DigestView view(*m_vm);
        view.resize(900, 700);
        QTRY_COMPARE(view.phase(), DigestView::Phase::ready);
        QCOMPARE(actions(m_env), (QStringList{"channels", "subscription.get"}));
        QVERIFY(!m_vm->digestChannels().isEmpty());
        QVERIFY(!m_vm->digestSubscribed());
        auto *onboarding = qobject_cast<DigestOnboarding *>(view.content());
        QVERIFY(onboarding);
        QVERIFY(onboarding->selected().isEmpty());
        QCOMPARE(onboarding->hour(), 8);
        QVERIFY(!onboarding->emailOn());

        view.saveSubscription({"ai", "design"}, QStringList{"in_app"}, 7);
        QTRY_VERIFY(m_vm->digestSubscribed());
        QCOMPARE(DigestLogic::subscribedKeys(view.subscription()), (QStringList{"ai", "design"}));
        auto *daily = qobject_cast<DigestDailyView *>(view.content());
        QVERIFY(daily);
        QTRY_COMPARE(daily->phase(), DigestDailyView::Phase::ready);
        QVERIFY(daily->dates().size() >= 2);
        QVERIFY(daily->list()->cards()->rowCount() > 0);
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
        QTRY_VERIFY(actions(m_env).contains("subscription.put"));
        QTRY_VERIFY(onboarding->findChild<QLabel *>() && onboarding->isEnabled());
        QTest::qWait(200);
        QCOMPARE(view.content(), onboarding);
        QVERIFY(!m_vm->digestSubscribed());
        QVERIFY(!view.subscription() || DigestLogic::subscribedKeys(view.subscription()).isEmpty());
    }

    void failedChannelsShowTheErrorWithoutAskingForTheSubscription()
    {
        m_env.failNext("POST", digestPath, 500, "down");
        DigestView view(*m_vm);
        QTRY_COMPARE(view.phase(), DigestView::Phase::error);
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
        QVERIFY(run(m_env.store().digestPutSubscription({"ai"}, QStringList{"in_app"}, 8)).ok());
        DigestView view(*m_vm);
        QTRY_COMPARE(view.phase(), DigestView::Phase::ready);
        m_vm->setDigestTab("ai");
        auto *feed = qobject_cast<DigestFeedView *>(view.content());
        QVERIFY(feed);
        QTRY_VERIFY(!feed->pager().loading());
        const int first = feed->pager().items().size();
        QVERIFY(first > 0);
        QVERIFY(feed->pager().cursor());
        feed->loadPage(false);
        QTRY_VERIFY(!feed->pager().loading());
        QVERIFY(feed->pager().items().size() > first);
        // A channel the user has not subscribed still shows its feed, in the same view.
        m_vm->setDigestTab("design");
        QCOMPARE(view.content(), feed);
        QCOMPARE(feed->pager().channel(), QStringLiteral("design"));
        QTRY_VERIFY(!feed->pager().loading());
        for (const DigestFeedItem &item : feed->pager().items())
            QCOMPARE(item.channelKeys.value_or(QStringList{}), QStringList{"design"});
    }

    void headerTabsFollowTheViewModel()
    {
        DigestHeaderTabs tabs(*m_vm);
        QCOMPARE(tabs.tabs().size(), 1); // daily alone
        QVERIFY(tabs.tabs().first()->isChecked());
        DigestChannel ai;
        ai.key = "ai";
        ai.name = "AI · Models";
        m_vm->setDigestChannels({ai});
        QCOMPARE(tabs.tabs().size(), 2);
        QCOMPARE(tabs.tabs().at(1)->text(), QStringLiteral("AI"));
        m_vm->setDigestTab("gone");
        QVERIFY(tabs.tabs().first()->isChecked());
        tabs.tabs().at(1)->click();
        QCOMPARE(m_vm->digestTab(), QStringLiteral("ai"));
        QVERIFY(tabs.tabs().at(1)->isChecked());
        tabs.manageButton()->click();
        QVERIFY(m_vm->digestManaging());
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
        QTRY_VERIFY(list.cards()->later(row.id) != DigestCardModel::laterPending);
        QCOMPARE(list.cards()->later(row.id) == DigestCardModel::laterSaved, saved);
        QCOMPARE(m_vm->toast() == WorkspaceCopy::t(L::digestSavedLater, NativeLocalization::currentLanguage()), saved);
    }

    void feedTitlesAreText()
    {
        DigestFeedItem item;
        item.id = QUuid::createUuid();
        item.title = QStringLiteral("<img src=\"file:///etc/hostname\">x");
        item.url = QStringLiteral("https://example.org/a");
        const DigestCardRow row = digestCardRow(item, NativeAppLanguage::fromRawValue(u"en").value());
        QCOMPARE(row.title, item.title);
        DigestFeedView feed(*m_vm, "ai", QStringLiteral("<b>bold</b>"), false);
        for (QLabel *label : feed.findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

private:
    LocalBackendStore m_env;
    std::unique_ptr<WorkspaceVM> m_vm;
};

QTEST_MAIN(TestDigestViews)
#include "tst_digest_views.moc"
