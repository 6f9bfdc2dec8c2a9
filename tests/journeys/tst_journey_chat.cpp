#include "Journey.h"
#include "LanguageChoice.h"
#include "LayoutChecks.h"

#include "AgentChat/AgentChatView.h"
#include "AgentChat/AgentComposerView.h"
#include "Texts/AppCopy.h"

#include <QPlainTextEdit>
#include <QTextDocument>

using namespace journey;

// The chat in the narrow column a document open beside it leaves, in every interface
// language: what it says before the first message (the intro, the composer's placeholder
// and the mention hint) can be read whole.
class JourneyChat : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("chat-narrow@example.com"), &error), qPrintable(error));
        QVERIFY(chooseFrom(QStringLiteral("Add"), QStringLiteral("Quor Doc")));
        QTRY_VERIFY_WITH_TIMEOUT(findNamed<QWidget>(QStringLiteral("Export as Markdown")), 15000);
    }

    void cleanupTestCase() { m_journey.stop(); }

    void firstWordsAreWhole_data()
    {
        QTest::addColumn<int>("language");
        // Last first: the chat is built in a language other than English, its field sized then.
        const QList<NativeAppLanguage> &all = NativeAppLanguage::allCases();
        for (int i = int(all.size()) - 1; i >= 0; --i)
            QTest::newRow(qPrintable(all.at(i).rawValue())) << i;
    }
    void firstWordsAreWhole()
    {
        QFETCH(int, language);
        QVERIFY(chooseLanguage(language));
        QVERIFY(clickNamed(WorkspaceCopy::t(L::navChat, NativeLocalization::currentLanguage())));
        AgentChatView *chat = nullptr;
        QTRY_VERIFY((chat = findShown<AgentChatView>([](AgentChatView *) { return true; })));
        settle(300);
        QVERIFY2(chat->width() < 420, qPrintable(QStringLiteral("the chat is %1 wide: no document beside it").arg(chat->width())));

        // The empty field shows its placeholder (what a screen reader calls it) on every line the
        // words wrap onto at its width: ink reaches down into the last line.
        QPlainTextEdit *edit = chat->composer()->editor();
        QVERIFY(edit->document()->isEmpty());
        const QString placeholder = edit->accessibleName();
        const QFontMetrics fm(edit->font());
        const int margin = int(edit->document()->documentMargin());
        const QRect room = edit->viewport()->rect().adjusted(margin, margin, -margin, 0);
        const QRect needed = fm.boundingRect(room, Qt::AlignTop | Qt::TextWordWrap, placeholder);
        // Into the lower half of the last line at least (its descent may hold no ink).
        const int reach = needed.bottom() - fm.lineSpacing() / 2;
        const QImage shot = edit->viewport()->grab().toImage();
        const QRgb ground = shot.pixel(shot.width() - 1, shot.height() - 1);
        int lowestInk = -1;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width() - 1; ++x)
                if (qGray(shot.pixel(x, y)) < qGray(ground) - 40 || qGray(shot.pixel(x, y)) > qGray(ground) + 40) {
                    lowestInk = y;
                    break;
                }
        QVERIFY2(lowestInk >= reach,
                 qPrintable(QStringLiteral("the placeholder \"%1\" wraps down to %2 px, but it is drawn down to %3 px "
                                           "of a field %4 high")
                                .arg(placeholder).arg(needed.bottom() + 1).arg(lowestInk).arg(shot.height())));

        // And no taller than that: an empty field of spare lines pushes the transcript up for nothing.
        QVERIFY2(edit->viewport()->height() <= std::max(needed.height(), fm.lineSpacing()) + 2 * margin + 2,
                 qPrintable(QStringLiteral("the empty field is %1 high for a placeholder of %2")
                                .arg(edit->viewport()->height()).arg(needed.height())));

        // Nothing the chat says is cut without its whole text at hand.
        const QStringList texts{AC::t(AC::Key::intro), AC::t(AC::Key::mentionHint)};
        QStringList cut;
        for (const layoutchecks::Finding &f : layoutchecks::check({}))
            for (const QString &text : texts)
                if (f.widget.contains(text))
                    cut << f.widget + u": " + f.what;
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }

private:
    Journey m_journey;
};

QTEST_MAIN(JourneyChat)
#include "tst_journey_chat.moc"
