#include "Journey.h"
#include "LayoutChecks.h"

#include "Sidebar/SidebarFooter.h"
#include "Store/NativeAppState.h"
#include "Texts/AppCopy.h"

using namespace journey;

// Signing in and out as a user does it, and coming back in through the links the
// backend mails.
class JourneySignIn : public QObject {
    Q_OBJECT

    static QString en(L key) { return WorkspaceCopy::t(key, NativeAppLanguage::english); }

    // The address a password-reset mail links to, followed as the browser does: the
    // backend answers with the app's own link, which carries the new session.
    static QUrl passwordResetReturn(Journey &journey, const QString &email)
    {
        QNetworkAccessManager network;
        QNetworkRequest hook(QUrl(journey.backend().url() + QStringLiteral("/__admin/recovery-link")));
        hook.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        hook.setRawHeader("x-admin-secret", journey.backend().adminSecret().toUtf8());
        QNetworkReply *reply = network.post(
            hook, QJsonDocument(QJsonObject{{"email", email}, {"redirect_to", "com.quorrel.quorrel://login-callback"}}).toJson());
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return {};
        reply->deleteLater();
        const QUrl mailed(QJsonDocument::fromJson(reply->readAll()).object().value("action_link").toString());
        QNetworkRequest follow(mailed);
        follow.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *verified = network.get(follow);
        if (!QTest::qWaitFor([&] { return verified->isFinished(); }, 10000))
            return {};
        verified->deleteLater();
        return QUrl::fromEncoded(verified->rawHeader("Location"));
    }

    // The backend answers the next `count` requests under `path` (a trailing * takes a prefix)
    // with `status` and `body`, whatever their method.
    static bool answerNext(Journey &journey, const QString &path, int status, const QJsonObject &body, int count)
    {
        QNetworkAccessManager network;
        QNetworkRequest hook(QUrl(journey.backend().url() + QStringLiteral("/__admin/inject")));
        hook.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        hook.setRawHeader("x-admin-secret", journey.backend().adminSecret().toUtf8());
        QNetworkReply *reply = network.post(hook, QJsonDocument(QJsonObject{
            {"path", path}, {"status", status}, {"body", body}, {"count", count}}).toJson());
        const bool answered = QTest::qWaitFor([&] { return reply->isFinished(); }, 10000);
        reply->deleteLater();
        return answered && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }

private slots:
    // The session ends while a sheet is open (its own request finds the token refused and the
    // refresh too): the user is back on the sign-in page, with no sheet of the workspace left
    // over it.
    void anEndedSessionTakesTheOpenSheetAlong()
    {
        Journey journey;
        QString error;
        QVERIFY2(journey.start(&error), qPrintable(error));
        QVERIFY2(journey.signIn(QStringLiteral("expiring@example.com"), &error), qPrintable(error));

        QVERIFY(chooseFrom(en(L::add), QStringLiteral("Link")));
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = findNamed<QLineEdit>(QStringLiteral("Give it a clear title"))));
        QDialog *sheet = nullptr;
        for (QWidget *w = field; w && !sheet; w = w->parentWidget())
            sheet = qobject_cast<QDialog *>(w);
        QVERIFY(sheet);
        QPointer<QDialog> open(sheet);
        click(field);
        type(QStringLiteral("Never saved"));
        click(findNamed<QLineEdit>(QStringLiteral("https://")));
        key(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("https://example.com/expired"));

        QVERIFY(answerNext(journey, QStringLiteral("/rest/v1/*"), 401, {{"code", "PGRST301"}, {"message", "JWT expired"}}, 50));
        QVERIFY(answerNext(journey, QStringLiteral("/auth/v1/token*"), 400,
                           {{"code", 400}, {"error_code", "refresh_token_not_found"}, {"msg", "Invalid Refresh Token: Refresh Token Not Found"}}, 10));
        QVERIFY(clickNamed(QStringLiteral("Create item")));

        QTRY_COMPARE_WITH_TIMEOUT(journey.app().rootView()->currentRoute(), NativeRootView::Route::signIn, 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(!open || !open->isVisible(), "the workspace's sheet stayed open over the sign-in page", 5000);
        QVERIFY(findNamed<QAbstractButton>(QStringLiteral("Continue on the web")));
    }

    // The sign-in page from the keyboard alone: Tab reaches the button, Return presses it, the
    // keyboard goes to Cancel while the browser step runs, and back to the button after it.
    void theSignInPageTakesTheKeyboard()
    {
        Journey journey;
        QString error;
        QVERIFY2(journey.start(&error), qPrintable(error));
        const QString action = QStringLiteral("Continue on the web");
        const QString cancel = QStringLiteral("Cancel");
        const auto focused = [](const QString &name) { return QApplication::focusWidget() && named(QApplication::focusWidget(), name); };
        for (int i = 0; i < 4 && !focused(action); ++i)
            key(Qt::Key_Tab);
        QVERIFY(focused(action));

        key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(journey.browser().size(), 1, 5000);
        QVERIFY(findNamed<QAbstractButton>(cancel));
        QVERIFY2(focused(cancel), "the keyboard did not go to Cancel");

        // Return on Cancel ends the attempt; the keyboard is on the button again, which takes Space.
        key(Qt::Key_Return);
        QTRY_VERIFY(!findNamed<QAbstractButton>(cancel));
        QVERIFY2(focused(action), "the keyboard did not come back to the button");
        key(Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(journey.browser().size(), 2, 5000);
        QVERIFY(journey.browser().at(0) != journey.browser().at(1));
    }

    // Deleting the account ends on the sign-in page, which says what was deleted; the next
    // attempt to sign in takes the notice away.
    void aDeletedAccountIsConfirmedOnTheSignInPage()
    {
        Journey journey;
        QString error;
        QVERIFY2(journey.start(&error), qPrintable(error));
        QVERIFY2(journey.signIn(QStringLiteral("leaving@example.com"), &error), qPrintable(error));
        journey.app().appState()->appState()->deleteAccount();
        QTRY_COMPARE_WITH_TIMEOUT(journey.app().rootView()->currentRoute(), NativeRootView::Route::signIn, 15000);
        const QString notice = en(L::accountDeleted);
        QTRY_VERIFY2(findNamed<QLabel>(notice) && findNamed<QLabel>(notice)->isVisible(), "no notice of the deletion");
        QVERIFY(clickNamed(QStringLiteral("Continue on the web")));
        QTRY_VERIFY(!findNamed<QLabel>(notice) || !findNamed<QLabel>(notice)->isVisible());
    }

    // A user who signed out resets the password from the mail: the link opens the app, which
    // signs them in and shows their library, as any sign-in does.
    // A long address: the footer's name and the account menu's name and address are cut with an
    // ellipsis (the pill's tooltip holds the name), never clipped mid-letter or widening the menu.
    void aLongAddressIsCutWhereItShows()
    {
        Journey journey;
        QString error;
        QVERIFY2(journey.start(&error), qPrintable(error));
        const QString name = QStringLiteral("someone.with-a-rather-long-address");
        const QString email = name + QStringLiteral("@example.com");
        QVERIFY2(journey.signIn(email, &error), qPrintable(error));
        AccountPill *pill = nullptr;
        QTRY_VERIFY((pill = findShown<AccountPill>([](AccountPill *) { return true; })));
        const auto cut = [&] {
            QStringList out;
            for (const layoutchecks::Finding &f : layoutchecks::check({}))
                if (f.widget.contains(name))
                    out << f.widget + u": " + f.what;
            return out.join(u'\n');
        };
        QString found = cut();
        QVERIFY2(found.isEmpty(), qPrintable(found));
        QVERIFY(clickWhenReady([&] { return pill; }));
        QTRY_VERIFY(findShown<DropdownRow>([](DropdownRow *) { return true; }));
        settle(300);
        found = cut();
        QVERIFY2(found.isEmpty(), qPrintable(found));
        key(Qt::Key_Escape);
    }

    void aPasswordResetLinkSignsInWithTheLibrary()
    {
        Journey journey;
        QString error;
        QVERIFY2(journey.start(&error), qPrintable(error));
        const QString email = QStringLiteral("forgetful@example.com");
        QVERIFY2(journey.signIn(email, &error), qPrintable(error));

        const QString title = QStringLiteral("Kept through the reset");
        QVERIFY(chooseFrom(en(L::add), QStringLiteral("Link")));
        QLineEdit *field = nullptr;
        QTRY_VERIFY((field = findNamed<QLineEdit>(QStringLiteral("Give it a clear title"))));
        click(field);
        type(title);
        click(findNamed<QLineEdit>(QStringLiteral("https://")));
        key(Qt::Key_A, Qt::ControlModifier);
        type(QStringLiteral("https://example.com/reset"));
        QVERIFY(clickNamed(QStringLiteral("Create item")));
        QTRY_VERIFY_WITH_TIMEOUT(card(journey.window(), title).first, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!journey.rows(QStringLiteral("library_items"), QStringLiteral("select=id&title=eq.") + title).isEmpty(), 15000);

        QVERIFY(clickWhenReady([] { return findShown<AccountPill>([](AccountPill *) { return true; }); }));
        QVERIFY(clickWhenShown<DropdownRow>(en(L::signOut)));
        QTRY_COMPARE_WITH_TIMEOUT(journey.app().rootView()->currentRoute(), NativeRootView::Route::signIn, 10000);

        const QUrl back = passwordResetReturn(journey, email);
        QVERIFY2(back.fragment().contains(QStringLiteral("type=recovery")), qPrintable(back.toString()));
        journey.app().openURL(back);

        QTRY_COMPARE_WITH_TIMEOUT(journey.app().rootView()->currentRoute(), NativeRootView::Route::workspace, 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(card(journey.window(), title).first, "the library stayed empty after the reset link signed in", 15000);
        // And it is the backend's library, loaded behind what the app kept of it.
        QTRY_VERIFY_WITH_TIMEOUT(journey.app().appState()->appState()->hasLoadedInitialData(), 15000);
    }
};

QTEST_MAIN(JourneySignIn)
#include "tst_journey_signin.moc"
