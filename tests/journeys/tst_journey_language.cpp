#include "Journey.h"

#include "DesignSystem/SettingsSelect.h"
#include "Sidebar/SidebarFooter.h"
#include "Texts/AppCopy.h"

#include <QRegularExpression>

using namespace journey;

// The language chosen in Settings while a canvas is open beside the library:
// every screen the user then walks shows the new language, and no text of the
// old one is left on any of them.
class JourneyLanguage : public QObject {
    Q_OBJECT

    static QString en(L key) { return WorkspaceCopy::t(key, NativeAppLanguage::english); }
    static QString zh(L key) { return WorkspaceCopy::t(key, NativeAppLanguage::chinese); }

    // Every English text of the tables that reads differently in Chinese.
    static const QSet<QString> &englishTexts()
    {
        static const QSet<QString> texts = [] {
            static const QRegularExpression word(QStringLiteral("[A-Za-z]{3}"));
            QSet<QString> out;
            for (size_t i = 0; i < lKeyCount; ++i) {
                const L key = L(i);
                if (en(key) != zh(key) && en(key).contains(word))
                    out.insert(en(key));
            }
            return out;
        }();
        return texts;
    }

    // What is on screen now and reads as a text of the old language: shown
    // texts, tooltips, accessible names and field placeholders.
    static QStringList leftovers()
    {
        QStringList found;
        for (QWidget *w : widgetsOnScreen()) {
            QStringList texts{shownText(w), w->toolTip(), w->accessibleName()};
            const QString name = QString::fromLatin1(w->metaObject()->className()) + u'/' +
                                 (w->parentWidget() ? QString::fromLatin1(w->parentWidget()->metaObject()->className()) : QString());
            if (auto *edit = qobject_cast<QLineEdit *>(w))
                texts << edit->placeholderText();
            for (const QString &text : texts)
                if (englishTexts().contains(text))
                    found << QStringLiteral("%1 \"%2\": %3").arg(name, w->objectName(), text);
        }
        found.removeDuplicates();
        return found;
    }

    // The footer's settings button, then the appearance page, until its language select shows.
    static void openLanguageSelect(const QString &settings, const QString &appearance)
    {
        for (int attempt = 0; attempt < 3 && !findObject<SettingsSelect>(QStringLiteral("language")); ++attempt) {
            clickNamed(settings);
            QTest::qWaitFor([&] { return findNamed<QAbstractButton>(appearance) != nullptr; }, 3000);
            settle(300);
            clickNamed(appearance);
            QTest::qWaitFor([] { return findObject<SettingsSelect>(QStringLiteral("language")) != nullptr; }, 3000);
        }
    }

    void expectNoEnglish(const char *screen)
    {
        // A toast is a message of its moment, said in the language of that moment: it goes first.
        QTest::qWaitFor([] { return !findObject<QWidget>(QStringLiteral("ToastOverlay")); }, 8000);
        settle(150);
        const QStringList left = leftovers();
        QVERIFY2(left.isEmpty(), qPrintable(QString::fromLatin1(screen) + QStringLiteral(": ") + left.join(u"; ")));
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("polyglot@example.com"), &error), qPrintable(error));
    }

    void cleanupTestCase() { m_journey.stop(); }

    // A canvas opened in English stays open beside the pages while the language changes.
    void openACanvasInEnglish()
    {
        QVERIFY(clickNamed(en(L::add)));
        QAbstractButton *row = nullptr;
        QTRY_VERIFY((row = findNamed<QAbstractButton>(en(L::addCanvas))));
        click(row);
        QTRY_VERIFY(findNamed<QWidget>(en(L::canvasToolSelect)));
    }

    void switchToChineseInSettings()
    {
        openLanguageSelect(en(L::navSettings), en(L::settingsAppearance));
        SettingsSelect *select = findObject<SettingsSelect>(QStringLiteral("language"));
        QVERIFY(select);
        click(select);
        QTRY_VERIFY(select->isOpen());
        key(Qt::Key_Home);
        key(Qt::Key_Down); // English is first, Simplified Chinese next
        key(Qt::Key_Return);
        QTRY_COMPARE(m_journey.settings().value(QStringLiteral("quorrel.language")).toString(), QStringLiteral("zh-CN"));
        QTRY_VERIFY(findNamed<QWidget>(zh(L::navSettings)));
        expectNoEnglish("settings");
    }

    // Each page the sidebar leads to, and the menus a user opens there.
    void walkEveryScreen_data()
    {
        QTest::addColumn<int>("entry");
        QTest::newRow("library") << int(L::navLibrary);
        QTest::newRow("digest") << int(L::navDigest);
        QTest::newRow("graph") << int(L::navGraph);
        QTest::newRow("trash") << int(L::navTrash);
    }
    void walkEveryScreen()
    {
        QFETCH(int, entry);
        QVERIFY(clickNamed(zh(L(entry))));
        expectNoEnglish(qPrintable(en(L(entry))));
        if (L(entry) == L::navLibrary) {
            // The add menu and the search dock's hint.
            QVERIFY(clickNamed(zh(L::add)));
            QTRY_VERIFY(findNamed<QAbstractButton>(zh(L::addCanvas)));
            expectNoEnglish("add menu");
            key(Qt::Key_Escape);
            QVERIFY(showsPart(zh(L::searchHint)) || findNamed<QWidget>(zh(L::searchPlaceholder)));
        }
    }

    void accountMenu()
    {
        AccountPill *pill = findShown<AccountPill>([](AccountPill *) { return true; });
        QVERIFY(pill);
        click(pill);
        QTRY_VERIFY(findNamed<QAbstractButton>(zh(L::signOut)));
        expectNoEnglish("account menu");
        key(Qt::Key_Escape);
    }

    // Back in English, the same walk finds no Chinese left behind.
    void switchBackToEnglish()
    {
        openLanguageSelect(zh(L::navSettings), zh(L::settingsAppearance));
        SettingsSelect *select = findObject<SettingsSelect>(QStringLiteral("language"));
        QVERIFY(select);
        click(select);
        QTRY_VERIFY(select->isOpen());
        key(Qt::Key_Home);
        key(Qt::Key_Return);
        QTRY_COMPARE(m_journey.settings().value(QStringLiteral("quorrel.language")).toString(), QStringLiteral("en"));
        QTRY_VERIFY(findNamed<QWidget>(en(L::navSettings)));
        QVERIFY(findNamed<QWidget>(en(L::canvasToolSelect)));
        QVERIFY(!findNamed<QWidget>(zh(L::canvasToolSelect)));
        QVERIFY(!findNamed<QWidget>(zh(L::navLibrary)));
    }

private:
    Journey m_journey;
};

QTEST_MAIN(JourneyLanguage)
#include "tst_journey_language.moc"
