#include "ChatTranscript.h"
#include "Journey.h"

#include "AgentChat/ChatTranscriptView.h"
#include "Shell/ChatConsentSheet.h"
#include "Texts/AppCopy.h"

#include <QTextDocument>

using namespace journey;

// A new account that answers Not now to sharing with outside AI providers: its chat message goes
// nowhere and stays in the composer, the chat says why and offers the choice again, and agreeing
// there sends the message as it was typed.
class JourneyConsent : public QObject {
    Q_OBJECT

    static QString en(L key) { return WorkspaceCopy::t(key, NativeAppLanguage::english); }

    static QPlainTextEdit *composer()
    {
        return findShown<QPlainTextEdit>([](QPlainTextEdit *e) { return e->accessibleName() == AC::t(AC::Key::placeholder); });
    }

    QJsonArray storedDecision()
    {
        return m_journey.rows(QStringLiteral("user_consents"), QStringLiteral("select=granted&consent_key=eq.third_party_ai"));
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("not-now@example.com"), &error, false), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(storedDecision(), (QJsonArray{QJsonObject{{"granted", false}}}), 5000);
    }

    void cleanupTestCase() { m_journey.stop(); }

    void declinedChatSendsNothing()
    {
        QVERIFY(clickNamed(en(L::navChat)));
        QPlainTextEdit *input = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((input = composer()), 10000);
        click(input);
        type(QStringLiteral("Which fruits did I save"));
        key(Qt::Key_Return);

        QWidget *banner = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((banner = findObject<QWidget>(QStringLiteral("chatConsentBanner"))), 5000);
        QVERIFY(showsPart(en(L::outsideAiHeld)));
        settle(500);
        // Nothing reached the chat function, and nothing typed was taken away.
        QCOMPARE(m_journey.rows(QStringLiteral("agent_messages"), QStringLiteral("select=id")).size(), 0);
        QVERIFY(chatTranscript().isEmpty());
        QCOMPARE(composer()->toPlainText(), QStringLiteral("Which fruits did I save"));
    }

    // The sheet holds the keyboard while it is open: Tab and Shift+Tab from its first control go
    // round its own controls only, and every stop shows that it has the keyboard. Escape leaves
    // it without an answer, and the held message stays held.
    void sheetKeepsTheKeyboard_data()
    {
        QTest::addColumn<bool>("backwards");
        QTest::newRow("Tab") << false;
        QTest::newRow("Shift+Tab") << true;
    }

    void sheetKeepsTheKeyboard()
    {
        QFETCH(bool, backwards);
        QVERIFY(clickNamed(en(L::outsideAiChoose)));
        ChatConsentSheet *sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = findShown<ChatConsentSheet>([](ChatConsentSheet *) { return true; })), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), sheet->agreeBox(), 3000);
        settle(300);
        QStringList faults;
        const QList<QWidget *> stops = tabRound(backwards ? Qt::ShiftModifier : Qt::NoModifier, &faults);
        QStringList walked;
        for (QWidget *w : stops)
            walked << describe(w);
        const QString trail = walked.join(QStringLiteral(" → "));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"; ") + QStringLiteral("\nwalked: ") + trail));
        for (QWidget *w : stops)
            QVERIFY2(sheet->isAncestorOf(w), qPrintable(QStringLiteral("a stop outside the sheet: ") + trail));
        // The box, the notice's link and Not now (Agree is off until the box is ticked).
        QVERIFY2(stops.size() == 3 && stops.contains(sheet->agreeBox()) && stops.contains(sheet->agreeText()) &&
                     stops.contains(sheet->declineButton()),
                 qPrintable(trail));
        key(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(en(L::consentAgree)), 5000);
        QVERIFY(findObject<QWidget>(QStringLiteral("chatConsentBanner")));
        QCOMPARE(storedDecision(), (QJsonArray{QJsonObject{{"granted", false}}}));
    }

    void agreeingThereSendsWhatWasTyped()
    {
        QVERIFY(clickNamed(en(L::outsideAiChoose)));
        QTRY_VERIFY_WITH_TIMEOUT(shows(en(L::consentAgree)), 5000);
        QAbstractButton *agree = findNamed<QAbstractButton>(en(L::consentAgree));
        QVERIFY(agree && !agree->isEnabled());
        QVERIFY(clickNamed(en(L::privacyConsent)));
        QVERIFY(agree->isEnabled());
        click(agree);
        QTRY_VERIFY_WITH_TIMEOUT(!shows(en(L::consentAgree)), 10000);
        QCOMPARE(storedDecision(), (QJsonArray{QJsonObject{{"granted", true}}}));

        // The held message went out as typed and was answered; the composer is empty for the next one.
        QTRY_VERIFY_WITH_TIMEOUT(chatTranscript().size() == 2, 15000);
        QCOMPARE(chatTranscript().first(), QStringLiteral("Which fruits did I save"));
        QTRY_VERIFY_WITH_TIMEOUT(!findObject<QWidget>(QStringLiteral("chatProgress")), 15000);
        settle(300);
        QCOMPARE(chatTranscript().size(), 2);
        QCOMPARE(m_journey.rows(QStringLiteral("agent_messages"), QStringLiteral("select=id")).size(), 2);
        QVERIFY(!findObject<QWidget>(QStringLiteral("chatConsentBanner")));
        QVERIFY(composer()->toPlainText().isEmpty());
    }

    // The question about improving the chat comes while the app runs, once the third turn has
    // been answered, not only at the next sign-in; Not now is stored as the user's answer.
    void tuningQuestionAfterTheThirdTurn()
    {
        const QStringList questions{QStringLiteral("Which vegetables did I save"), QStringLiteral("And which nuts")};
        for (int i = 0; i < questions.size(); ++i) {
            QVERIFY(!shows(en(L::consentTitle)));
            click(composer());
            type(questions.at(i));
            key(Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(chatTranscript().size() == 4 + 2 * i, 15000);
            QTRY_VERIFY_WITH_TIMEOUT(!findObject<QWidget>(QStringLiteral("chatProgress")), 15000);
        }
        settle(500);
        QVERIFY(shows(en(L::consentTitle)));
        QVERIFY(clickNamed(en(L::consentDecline)));
        QTRY_VERIFY_WITH_TIMEOUT(!shows(en(L::consentTitle)), 10000);
        QCOMPARE(m_journey.rows(QStringLiteral("user_consents"), QStringLiteral("select=granted&consent_key=eq.agent_chat_tuning")),
                 (QJsonArray{QJsonObject{{"granted", false}}}));
    }

private:
    Journey m_journey;
};

QTEST_MAIN(JourneyConsent)
#include "tst_journey_consent.moc"
