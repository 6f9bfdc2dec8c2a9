#include "Journey.h"

#include "Digest/DigestView.h"

#include <QPointer>

using namespace journey;

// The digest as a new user meets it: the sidebar's entry, the interests picked
// on their cards, the start button, and the daily issue that follows; then a
// card's page opened beside it, which narrows the issue without loading it again.
class JourneyDigest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("digest@example.com"), &error), qPrintable(error));
    }

    void cleanupTestCase() { m_journey.stop(); }

    void firstDigest()
    {
        QVERIFY(clickNamed(QStringLiteral("Daily Digest")));
        QTRY_VERIFY_WITH_TIMEOUT(shows(QStringLiteral("Pick your interests")), 15000);
        // The cards take clicks once the page has settled under the pointer.
        QTRY_VERIFY(shows(QStringLiteral("0/3")));
        settle(300);
        QVERIFY(clickNamed(QStringLiteral("AI · Models and tools")));
        QTRY_VERIFY(shows(QStringLiteral("1/3")));
        QVERIFY(clickNamed(QStringLiteral("Design · Interfaces")));
        QTRY_VERIFY(shows(QStringLiteral("2/3")));
        QVERIFY(clickNamed(QStringLiteral("Start my digest")));

        // The issue of the day, with the tabs over it.
        DigestCardList *cards = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((cards = findShown<DigestCardList>([](DigestCardList *l) { return l->cards()->rowCount() > 0; })),
                                 15000);
        QTRY_VERIFY(findNamed<QAbstractButton>(QStringLiteral("Daily")));
        QVERIFY(!shows(QStringLiteral("Pick your interests")));
        // The tab strip and the button that reopens the interests are drawn whole, not cut to a sliver
        // by a toolbar still sized for the page before.
        settle(200);
        for (const QString &name : {QStringLiteral("Daily"), QStringLiteral("Adjust interests")}) {
            QAbstractButton *part = findNamed<QAbstractButton>(name);
            QVERIFY2(part, qPrintable(name));
            QVERIFY2(part->height() >= part->sizeHint().height(), qPrintable(name));
            QCOMPARE(part->visibleRegion().boundingRect(), part->rect());
        }

        // A card's title opens its page in the detail panel, which narrows the
        // column: the same list, its cards laid out with pictures above the text,
        // rather than a new one loading the issue again.
        QVERIFY(!cards->cardDelegate()->stacked());
        QPointer<DigestCardList> shown = cards;
        const auto titles = [](const DigestCardList *list) {
            QStringList out;
            for (const DigestCardRow &row : list->cards()->rows())
                out << row.title;
            return out;
        };
        const QStringList before = titles(cards);
        click(cards->viewport(), cards->partRect(0, DigestCardList::Part::title).center());
        DigestCardList *narrow = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((narrow = findShown<DigestCardList>([](DigestCardList *l) { return l->cardDelegate()->stacked(); })),
                                 15000);
        QCOMPARE(narrow, shown.data());
        QCOMPARE(titles(narrow), before);
    }

private:
    Journey m_journey;
};

QTEST_MAIN(JourneyDigest)
#include "tst_journey_digest.moc"
