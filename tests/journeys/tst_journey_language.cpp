#include "Journey.h"
#include "LanguageChoice.h"

#include "DesignSystem/ButtonLabel.h"
#include "DesignSystem/Calendar.h"
#include "DesignSystem/ContextMenu.h"
#include "DesignSystem/ProductDropdown.h"
#include "DesignSystem/SettingsControls.h"
#include "DesignSystem/SettingsSelect.h"
#include "Detail/Record/DetailStickerEditor.h"
#include "DocEditor/Blocks/DocBlockTextView.h"
#include "DocEditor/DocEditorView.h"
#include "DocEditor/Menus/DocMenuList.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Library/Sheets/FolderEditorSheet.h"
#include "Library/Sheets/QuickAddSheet.h"
#include "Settings/SettingsRules.h"
#include "Shell/AuthView.h"
#include "Shell/ChatConsentSheet.h"
#include "Sidebar/DeferredPanel.h"
#include "Sidebar/SidebarFooter.h"
#include "Sidebar/SidebarLists.h"
#include "Store/NativeAppState.h"
#include "Texts/AppCopy.h"
#include "TableEditor/TableGridView.h"
#include "Window/Parts/TrashList.h"
#include "Window/WorkspaceShell.h"
#include "Window/WorkspaceRoot.h"
#include "Workspace/WorkspaceRules.h"
#include "Workspace/WorkspaceVM.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrlQuery>

using namespace journey;

// The language chosen in Settings while a canvas is open beside the library:
// every screen the user then walks shows the new language, and no text of the
// old one is left on any of them. Then every catalog language in turn: each text
// the screens, menus and popovers show is one of that language's texts, or the
// user's own data.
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

    // Names the items have in the backend: the user's data, shown as stored in every language, even
    // where one reads like a text of the tables (a new canvas is stored as "Untitled canvas").
    static QSet<QString> &storedNames()
    {
        static QSet<QString> names;
        return names;
    }

    static QSet<QString> &typed()
    {
        static QSet<QString> texts;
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
                if (englishTexts().contains(text) && !storedNames().contains(text))
                    found << QStringLiteral("%1 \"%2\": %3").arg(name, w->objectName(), text);
        }
        found.removeDuplicates();
        return found;
    }

    // The footer's settings button, then the appearance page, until its language select shows;
    // a click that came too early is tried again. False when the select never showed.
    void expectNoEnglish(const char *screen)
    {
        // A toast is a message of its moment, said in the language of that moment: it goes first
        // (the longest, one with Undo, is up for six seconds).
        QVERIFY2(QTest::qWaitFor([] { return !findObject<QWidget>(QStringLiteral("ToastOverlay")); }, 8000),
                 qPrintable(QString::fromLatin1(screen) + QStringLiteral(": a toast stayed on screen")));
        settle(150);
        const QStringList left = leftovers();
        QVERIFY2(left.isEmpty(), qPrintable(QString::fromLatin1(screen) + QStringLiteral(": ") + left.join(u"; ")));
    }


    // ---- The check against the language's own texts ----

    // Every text the tables give in the current language: the workspace and chat texts, the menu
    // titles, the sign-in entry texts and the languages' own names. Texts with a placeholder are
    // patterns, their placeholder standing for anything.
    struct LanguageTexts {
        QSet<QString> exact;
        QList<QRegularExpression> patterns;
    };
    static LanguageTexts languageTexts()
    {
        LanguageTexts out;
        const NativeAppLanguage language = NativeLocalization::currentLanguage();
        QStringList all;
        for (size_t i = 0; i < lKeyCount; ++i)
            all << WorkspaceCopy::t(L(i), language);
        for (size_t i = 0; i < AC::keyCount; ++i)
            all << AC::t(AC::Key(i));
        for (const auto &model : AC::chatModels())
            all << model.name << model.desc(language.apiCode() == u"zh");
        // The menu catalogs are keyed by the English titles; every language's file has them all.
        QFile menus(QStringLiteral(":/catalogs/de.json"));
        if (menus.open(QIODevice::ReadOnly))
            for (const QString &english : QJsonDocument::fromJson(menus.readAll()).object().keys())
                all << NativeLocalization::translation(english, language).value_or(english);
        for (const SettingsSelectOption &option : SettingsRules::languageOptions())
            all << option.label;
        all << AC::emptyTitles();
        static const QRegularExpression placeholder(QStringLiteral("\\\\\\{[a-zA-Z]+\\\\\\}|\\\\%[0-9]|%[0-9]"));
        // The digest's channels as the language's catalog names them.
        for (const QString &key : {QStringLiteral("ai"), QStringLiteral("design"), QStringLiteral("markets"),
                                   QStringLiteral("science"), QStringLiteral("sports")})
            for (const QString &field : {QStringLiteral(".name"), QStringLiteral(".description")})
                if (const auto text = NativeLocalization::workspaceTranslation(QStringLiteral("digest.channel.") + key + field, language))
                    all << *text << text->section(QStringLiteral(" \u00B7 "), 0, 0);
        const QStringList written = all;
        for (const QString &text : written)
            all << shownButtonText(text); // a button shows "&&" as "&"
        for (QString text : all) {
            if (!text.contains(QLatin1Char('{')) && !text.contains(QLatin1Char('%'))) {
                out.exact.insert(text);
                continue;
            }
            QString pattern = QRegularExpression::escape(text);
            pattern.replace(placeholder, QStringLiteral(".+"));
            out.patterns.append(QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"),
                                                   QRegularExpression::DotMatchesEverythingOption));
            out.exact.insert(text);
        }
        return out;
    }

    // What the signed-in user brought: titles, folder and chat names, the account's name and e-mail.
    QSet<QString> userData()
    {
        QSet<QString> out;
        NativeAppState *store = m_journey.app().appState() ? m_journey.app().appState()->appState() : nullptr;
        if (!store)
            return out;
        for (const NativeLibraryItem &item : store->libraryItems())
            out << item.title.value_or(QString()) << item.displayTitle();
        // A folder's name is the user's, except the default folder's while it keeps the name the
        // backend gave it: that one is read in the interface language.
        for (const FavoriteFolder &folder : store->folders())
            if (folder.displayName() == folder.name)
                out << folder.name;
        for (const NativeTrashEntry &entry : store->trashEntries())
            out << entry.title.value_or(QString()) << entry.displayTitle();
        for (const DeferredItem &item : store->items())
            out << item.title.value_or(QString()) << item.displayTitle();
        out << store->email() << store->email().section(u'@', 0, 0) << QStringLiteral("polyglot@example.com")
            << QStringLiteral("polyglot");
        // What the user typed (a chat message) is theirs wherever it shows.
        out += typed();
        // The digest service names its channels in the languages it writes (English and Simplified
        // Chinese); the catalogs of the other languages rename them. Where no catalog does, the
        // service's name is its data.
        const NativeAppLanguage language = NativeLocalization::currentLanguage();
        if (auto *root = m_journey.window()->findChild<WorkspaceRoot *>())
            for (const DigestChannel &channel : root->vm().digestChannels())
                if (!NativeLocalization::workspaceTranslation(QStringLiteral("digest.channel.") + channel.key + QStringLiteral(".name"), language))
                    out << channel.name << channel.tabName() << channel.description.value_or(QString());
        return out;
    }

    // A text a reader takes as written in the current language: one of its texts, a number or a
    // sign, the user's data, or a list of such parts.
    static bool inLanguage(const QString &raw, const LanguageTexts &texts, const QSet<QString> &data)
    {
        static const QRegularExpression letter(QStringLiteral("\\p{L}"));
        const QString text = raw.trimmed();
        if (!text.contains(letter) || texts.exact.contains(text) || data.contains(text))
            return true;
        // A sign before a text ("@ Search folders and library") is no word of any language.
        static const QRegularExpression leadingSigns(QStringLiteral("^[^\\p{L}\\p{N}]+"));
        if (const QString bare = QString(text).remove(leadingSigns); bare != text && texts.exact.contains(bare))
            return true;
        // Names of the outside AI clients the connections page sets up, and the command lines it
        // gives to copy into their terminals: the same in every language.
        static const QSet<QString> clientNames{QStringLiteral("Codex"), QStringLiteral("Claude Code")};
        static const QRegularExpression clientCommand(QStringLiteral("^(?:codex|claude) mcp [a-z -]+( https?://\\S+)?$"));
        if (clientNames.contains(text) || clientCommand.match(text).hasMatch())
            return true;
        // Written the same in every language: web addresses, key names in shortcuts, byte units;
        // and dates in the language's own month and day names.
        static const QRegularExpression neutral(QStringLiteral(
            "https?://\\S+|\\b(?:Ctrl|Shift|Alt|Meta|Return|Enter|Esc|Tab|Space)\\+?\\b|\\b[0-9.,]+ ?(?:[KMGT]B|B)\\b|\\b[KMGT]B\\b"));
        QString rest = text;
        rest.remove(neutral);
        const QLocale locale = NativeLocalization::currentLanguage().locale();
        for (int i = 1; i <= 12; ++i)
            for (const auto format : {QLocale::LongFormat, QLocale::ShortFormat})
                rest.remove(locale.monthName(i, format)).remove(locale.standaloneMonthName(i, format));
        for (int i = 1; i <= 7; ++i)
            for (const auto format : {QLocale::LongFormat, QLocale::ShortFormat})
                rest.remove(locale.dayName(i, format));
        if (!rest.contains(letter))
            return true;
        for (const QRegularExpression &pattern : texts.patterns)
            if (pattern.match(text).hasMatch())
                return true;
        for (const QString &separator : {QStringLiteral("\n"), QStringLiteral(", "), QStringLiteral(" · "), QStringLiteral("，"),
                                         QStringLiteral("、"), QStringLiteral(": ")}) {
            if (!text.contains(separator))
                continue;
            const QStringList parts = text.split(separator, Qt::SkipEmptyParts);
            if (std::all_of(parts.begin(), parts.end(), [&](const QString &part) { return inLanguage(part, texts, data); }))
                return true;
        }
        return false;
    }

    // Everything on screen a user reads and is not in the current language: shown texts,
    // tooltips, accessible names, placeholders; toasts and sheets included.
    QStringList untranslated()
    {
        const LanguageTexts texts = languageTexts();
        const QSet<QString> data = userData();
        QStringList found;
        for (QWidget *w : widgetsOnScreen()) {
            QStringList shown{shownText(w), w->toolTip(), w->accessibleName()};
            if (auto *edit = qobject_cast<QLineEdit *>(w))
                shown << edit->placeholderText();
            if (auto *edit = qobject_cast<QPlainTextEdit *>(w))
                shown << edit->placeholderText();
            if (auto *edit = qobject_cast<QTextEdit *>(w); edit && !edit->placeholderText().isEmpty())
                shown << edit->placeholderText(); // the document's title
            if (auto *label = qobject_cast<QLabel *>(w); label && label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text())) {
                QTextDocument doc;
                doc.setHtml(label->text());
                shown[0] = doc.toPlainText();
            }
            // What the user edits is theirs.
            if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w))
                shown[0].clear();
            for (QString &text : shown)
                if (Qt::mightBeRichText(text)) {
                    QTextDocument doc;
                    doc.setHtml(text);
                    text = doc.toPlainText();
                }
            for (const QString &text : std::as_const(shown))
                if (!inLanguage(text, texts, data))
                    found << QStringLiteral("%1 \"%2\" in %3: %4")
                                 .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), where(w), text);
        }
        found.removeDuplicates();
        return found;
    }

    // What a click at the widget's centre would reach, for a failing step's message.
    static QString whatIsAt(QWidget *w)
    {
        QWidget *at = w->window()->childAt(w->mapTo(w->window(), w->rect().center()));
        return at ? QString::fromLatin1(at->metaObject()->className()) + QStringLiteral(" in ") + where(at) : QStringLiteral("nothing");
    }

    // The widgets a text sits in, nearest first: where to look for it.
    static QString where(const QWidget *w)
    {
        QStringList chain;
        for (const QWidget *p = w->parentWidget(); p && chain.size() < 4; p = p->parentWidget())
            chain << QString::fromLatin1(p->metaObject()->className()) +
                         (p->objectName().isEmpty() ? QString() : u'#' + p->objectName());
        return chain.join(u" < ");
    }

    void expectInLanguage(const QString &where)
    {
        settle(150);
        const QStringList left = untranslated();
        QVERIFY2(left.isEmpty(), qPrintable(NativeLocalization::currentLanguage().rawValue() + u' ' + where + QStringLiteral(": ") + left.join(u"; ")));
    }

    // The backend refuses the next request to `path` with this body, as its own service would.
    void failNext(const QString &method, const QString &path, int status, const QJsonObject &body)
    {
        QNetworkAccessManager network;
        QNetworkRequest hook(QUrl(m_journey.backend().url() + QStringLiteral("/__admin/inject")));
        hook.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        hook.setRawHeader("x-admin-secret", m_journey.backend().adminSecret().toUtf8());
        QNetworkReply *reply = network.post(hook, QJsonDocument(QJsonObject{{"method", method}, {"path", path},
                                                                            {"status", status}, {"body", body}})
                                                      .toJson());
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();
    }

    // ---- Sheets and popovers ----

    template <class T>
    static T *shownOf()
    {
        return findShown<T>([](T *) { return true; });
    }

    // Escape, as a user leaves what is open, until it is gone.
    static bool closeWithEscape(const std::function<bool()> &open)
    {
        for (int attempt = 0; attempt < 3 && open(); ++attempt) {
            key(Qt::Key_Escape);
            if (QTest::qWaitFor([&] { return !open(); }, 3000))
                break;
        }
        return !open();
    }

    template <class T>
    static T *shownIn(QWidget *within)
    {
        for (T *w : within->findChildren<T *>())
            if (onScreen(w))
                return w;
        return nullptr;
    }

    // The Later or To-do panel that is open; with a sidebar entry's name, the one that entry opens,
    // clicked open when it is not, and grown to its height.
    static DeferredPanelView *openDeferredPanel(const QString &entry = {})
    {
        DeferredPanelView *panel = shownOf<DeferredPanelView>();
        if (entry.isEmpty())
            return panel;
        if (!panel && !clickWhenShown(entry))
            return nullptr;
        const bool grown = QTest::qWaitFor([&] { return (panel = shownOf<DeferredPanelView>()) && panel->height() == panel->targetHeight(); }, 10000);
        return grown ? panel : nullptr;
    }

    // The entry that opened the panel closes it.
    static void closeDeferredPanel(const QString &entry)
    {
        for (int attempt = 0; attempt < 3 && shownOf<DeferredPanelView>(); ++attempt) {
            clickWhenShown(entry);
            if (QTest::qWaitFor([] { return !shownOf<DeferredPanelView>(); }, 3000))
                break;
        }
    }

    // The row of the sidebar's folder tree that shows this folder.
    static std::pair<FolderTreeView *, QModelIndex> folderRow(const QString &name)
    {
        FolderTreeView *tree = shownOf<FolderTreeView>();
        if (!tree)
            return {};
        for (int r = 0; r < tree->model()->rowCount(); ++r) {
            const QModelIndex row = tree->model()->index(r, 0);
            if (row.data(Qt::DisplayRole).toString() == name || row.data(Qt::AccessibleTextRole).toString().startsWith(name))
                return {tree, row};
        }
        return {tree, {}};
    }

    // The file dialog's label of the file name field as Qt's own catalog of each language has it.
    static QString fileNameLabel(NativeAppLanguage language)
    {
        switch (language) {
        case NativeAppLanguage::english: return QStringLiteral("File &name:");
        case NativeAppLanguage::chinese: return QStringLiteral("文件名称(&N)：");
        case NativeAppLanguage::traditionalChinese: return QStringLiteral("檔名(&N)：");
        case NativeAppLanguage::japanese: return QStringLiteral("ファイル名(&N):");
        case NativeAppLanguage::german: return QStringLiteral("Datei&name:");
        case NativeAppLanguage::french: return QStringLiteral("&Nom de fichier :");
        case NativeAppLanguage::spanish: return QStringLiteral("&Nombre de fichero:");
        case NativeAppLanguage::portuguese: return QStringLiteral("&Nome do arquivo:");
        }
        return {};
    }

    // Chooses a language as a user does, from any language, and sees it kept in the settings.
    void chooseLanguage(int index)
    {
        QVERIFY(journey::chooseLanguage(index));
        QTRY_COMPARE(m_journey.settings().value(QStringLiteral("quorrel.language")).toString(),
                     NativeAppLanguage::allCases().at(index).rawValue());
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
        QJsonArray stored;
        QTRY_VERIFY(!(stored = m_journey.rows(QStringLiteral("library_items"), QStringLiteral("select=title&kind=eq.canvas"))).isEmpty());
        for (const QJsonValue &row : stored)
            storedNames().insert(row.toObject().value(QStringLiteral("title")).toString());
    }

    void switchToChineseInSettings()
    {
        QVERIFY(openLanguageList());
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

    // What a screen reader reads in the sidebar follows the switch: the names given once when
    // the sidebar was built, and the default folder's row, whose stored name is a text of the tables.
    void sidebarNamesFollowTheLanguage_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        const CopyPair history = AC::builtIn(AC::Key::history);
        QTest::newRow("chat list") << QStringLiteral("chat list") << history.en << history.zh;
        QTest::newRow("default folder row") << QStringLiteral("default folder row") << en(L::defaultFolderName)
                                            << zh(L::defaultFolderName);
    }
    void sidebarNamesFollowTheLanguage()
    {
        QFETCH(QString, what);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QVERIFY(english != chinese);
        QString name;
        if (what == u"chat list") {
            auto *list = m_journey.window()->findChild<ChatHistoryView *>();
            QVERIFY(list);
            name = list->accessibleName();
        } else {
            FolderTreeView *tree = shownOf<FolderTreeView>();
            QVERIFY(tree);
            int row = -1;
            for (int r = 0; r < tree->treeModel()->rowCount() && row < 0; ++r)
                if (tree->treeModel()->record(r).folder.isDefault)
                    row = r;
            QVERIFY2(row >= 0, "no default folder in the tree");
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(tree);
            QVERIFY(list && list->tableInterface());
            QAccessibleInterface *cell = list->tableInterface()->cellAt(row, 0);
            QVERIFY(cell);
            name = cell->text(QAccessible::Name);
        }
        QCOMPARE(name, chinese);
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
        QVERIFY(openLanguageList());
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


    // Every catalog language in turn, chosen in Settings: each screen, its menus and popovers,
    // and every settings page read in that language alone.
    void everyScreenInEveryLanguage_data()
    {
        QTest::addColumn<int>("language");
        const auto &all = NativeAppLanguage::allCases();
        for (int i = 1; i < all.size(); ++i)
            QTest::newRow(qPrintable(all.at(i).rawValue())) << i;
        QTest::newRow("en") << 0;
    }
    void everyScreenInEveryLanguage()
    {
        QFETCH(int, language);
        chooseLanguage(language);
        const NativeAppLanguage lang = NativeAppLanguage::allCases().at(language);
        const auto t = [&](L key) { return WorkspaceCopy::t(key, lang); };
        expectInLanguage(QStringLiteral("settings"));
        for (const L entry : {L::navLibrary, L::navDigest, L::navGraph, L::navTrash, L::navChat}) {
            QVERIFY(clickWhenShown(t(entry)));
            settle(300);
            expectInLanguage(t(entry));
        }
        QVERIFY(clickWhenShown(t(L::navLibrary)));
        QVERIFY(clickWhenShown(t(L::add)));
        QTRY_VERIFY(findNamed<QAbstractButton>(t(L::addCanvas)));
        expectInLanguage(QStringLiteral("add menu"));
        key(Qt::Key_Escape);
        QVERIFY(clickWhenReady([] { return findShown<AccountPill>([](AccountPill *) { return true; }); }));
        QTRY_VERIFY(findNamed<QAbstractButton>(t(L::signOut)));
        expectInLanguage(QStringLiteral("account menu"));
        key(Qt::Key_Escape);
        // Every settings page: those the settings menu lists, then those the account menu opens.
        for (const L page : {L::settingsLater, L::settingsSearch, L::aiConnections, L::settingsAppearance, L::settingsUpdates}) {
            QVERIFY(clickWhenShown(t(L::navSettings)));
            QVERIFY(clickWhenShown<SettingsMenuRow>(t(page)));
            QTRY_VERIFY(findObject<QWidget>(QStringLiteral("settingsBack")));
            expectInLanguage(QStringLiteral("settings: ") + t(page));
            QVERIFY(clickWhenShown(t(L::settingsBack)));
        }
        for (const L page : {L::profileTitle, L::settingsAccountPrivacy}) {
            QVERIFY(clickWhenReady([] { return findShown<AccountPill>([](AccountPill *) { return true; }); }));
            QVERIFY(clickWhenShown<DropdownRow>(t(page)));
            QTRY_VERIFY(findObject<QWidget>(QStringLiteral("settingsBack")));
            expectInLanguage(QStringLiteral("settings: ") + t(page));
            QVERIFY(clickWhenShown(t(L::settingsBack)));
        }
        QVERIFY(clickWhenShown(t(L::navLibrary)));
    }

    // What the sheets act on: a folder of the user's own and an entry in the trash.
    void prepareWhatTheSheetsActOn()
    {
        QVERIFY(clickWhenShown(en(L::navLibrary)));
        QVERIFY(clickWhenShown(en(L::add)));
        QVERIFY(clickWhenShown<DropdownRow>(en(L::addFolder)));
        QLineEdit *name = nullptr;
        QTRY_VERIFY((name = findNamed<QLineEdit>(en(L::titlePlaceholder))));
        click(name);
        type(QStringLiteral("Walk folder"));
        QVERIFY(clickWhenShown(en(L::create)));
        QTRY_VERIFY_WITH_TIMEOUT(folderRow(QStringLiteral("Walk folder")).second.isValid(), 10000);

        QVERIFY(clickWhenShown(en(L::add)));
        QVERIFY(clickWhenShown<DropdownRow>(en(L::addLink)));
        QTRY_VERIFY((name = findNamed<QLineEdit>(en(L::titlePlaceholder))));
        click(name);
        type(QStringLiteral("Walk link"));
        QLineEdit *address = findNamed<QLineEdit>(en(L::urlPlaceholder));
        QVERIFY(address);
        click(address);
        type(QStringLiteral("https://example.com/walk"));
        QVERIFY(clickWhenShown(en(L::create)));
        QVERIFY(chooseInRowMenu([&] { return card(m_journey.window(), QStringLiteral("Walk link")); }, en(L::delete_)));
        QTRY_VERIFY_WITH_TIMEOUT(!card(m_journey.window(), QStringLiteral("Walk link")).second.isValid(), 10000);
        // Its toast is a message of that moment, in English: the walk starts once it is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!findObject<QWidget>(QStringLiteral("ToastOverlay")), 10000);
    }

    // Every sheet and popover the screens open, in every catalog language: the add menu's sheets
    // (and Qt's file dialog one of them opens), the folder editor and the folder's delete question,
    // the trash's delete confirmation, the sort and filter menu, and the outside-AI decision sheet.
    void everySheetInEveryLanguage_data() { everyScreenInEveryLanguage_data(); }
    void everySheetInEveryLanguage()
    {
        QFETCH(int, language);
        chooseLanguage(language);
        const NativeAppLanguage lang = NativeAppLanguage::allCases().at(language);
        const auto t = [&](L key) { return WorkspaceCopy::t(key, lang); };

        QVERIFY(clickWhenShown(t(L::navLibrary)));
        for (const L entry : {L::addLink, L::addImage, L::addDocument, L::addFolder}) {
            QVERIFY(clickWhenShown(t(L::add)));
            QVERIFY(clickWhenShown<DropdownRow>(t(entry)));
            QTRY_VERIFY(shownOf<QuickAddSheet>());
            expectInLanguage(QStringLiteral("add sheet: ") + t(entry));
            if (entry == L::addImage) {
                // The file dialog is Qt's own; it follows the language as well.
                QVERIFY(clickWhenShown(t(L::chooseFile)));
                QFileDialog *dialog = nullptr;
                QTRY_VERIFY((dialog = shownOf<QFileDialog>()));
                auto *label = dialog->findChild<QLabel *>(QStringLiteral("fileNameLabel"));
                QVERIFY(label);
                QCOMPARE(label->text(), fileNameLabel(lang));
                QVERIFY(closeWithEscape([] { return shownOf<QFileDialog>() != nullptr; }));
            }
            QVERIFY(closeWithEscape([] { return shownOf<QuickAddSheet>() != nullptr; }));
        }

        QVERIFY(clickWhenShown(t(L::filter)));
        QTRY_VERIFY(findNamed<DropdownRow>(WorkspaceRules::filterOptions(WorkspaceSection::library, lang).first().label));
        expectInLanguage(QStringLiteral("sort and filter menu"));
        key(Qt::Key_Escape);

        // The folder's menu, its editor and the question before deleting it.
        const auto walkFolder = [] { return folderRow(QStringLiteral("Walk folder")); };
        QVERIFY(openRowMenu(walkFolder));
        QTRY_VERIFY(findNamed<QWidget>(t(L::renameFolder)));
        expectInLanguage(QStringLiteral("folder menu"));
        QVERIFY(clickWhenShown(t(L::renameFolder)));
        QTRY_VERIFY(shownOf<FolderEditorSheet>());
        expectInLanguage(QStringLiteral("folder editor"));
        QVERIFY(closeWithEscape([] { return shownOf<FolderEditorSheet>() != nullptr; }));
        QVERIFY(chooseInRowMenu(walkFolder, t(L::deleteFolder)));
        QTRY_VERIFY(shownOf<DangerConfirmSheet>());
        expectInLanguage(QStringLiteral("folder delete question"));
        QVERIFY(closeWithEscape([] { return shownOf<DangerConfirmSheet>() != nullptr; }));
        QVERIFY(folderRow(QStringLiteral("Walk folder")).second.isValid());

        // The trash entry's menu and the confirmation before deleting it for good.
        QVERIFY(clickWhenShown(t(L::navTrash)));
        TrashListView *trash = nullptr;
        QTRY_VERIFY((trash = shownOf<TrashListView>()));
        QTRY_VERIFY_WITH_TIMEOUT(trash->model()->rowCount() > 0, 10000);
        QVERIFY(openRowMenu([&] { return std::pair{trash, trash->model()->index(0, 0)}; }));
        QTRY_VERIFY(findNamed<QWidget>(t(L::permanentlyDelete)));
        expectInLanguage(QStringLiteral("trash entry menu"));
        QVERIFY(clickWhenShown(t(L::permanentlyDelete)));
        QTRY_VERIFY(shownOf<DeleteConfirmSheet>());
        expectInLanguage(QStringLiteral("delete confirmation"));
        QVERIFY(closeWithEscape([] { return shownOf<DeleteConfirmSheet>() != nullptr; }));

        // The outside-AI decision, as Settings opens it.
        QVERIFY(clickWhenShown(t(L::navLibrary)));
        QVERIFY(clickWhenReady([] { return findShown<AccountPill>([](AccountPill *) { return true; }); }));
        QVERIFY(clickWhenShown<DropdownRow>(t(L::settingsAccountPrivacy)));
        QVERIFY(clickWhenReady([] { return findObject<QWidget>(QStringLiteral("thirdPartyAiConsent")); }));
        QTRY_VERIFY(shownOf<ChatConsentSheet>());
        expectInLanguage(QStringLiteral("outside-AI decision"));
        QVERIFY(closeWithEscape([] { return shownOf<ChatConsentSheet>() != nullptr; }));
        QVERIFY(clickWhenShown(t(L::settingsBack)));
        QVERIFY(clickWhenShown(t(L::navLibrary)));
    }

    // What the Later and To-do panels list: an entry each, added through the panel's own Add.
    void prepareWhatThePanelsList()
    {
        QVERIFY(clickWhenShown(en(L::navLibrary)));
        for (const auto &[entry, title] : {std::pair{L::navLater, QStringLiteral("Walk later")},
                                           std::pair{L::navTodo, QStringLiteral("Walk to-do")}}) {
            DeferredPanelView *panel = openDeferredPanel(en(entry));
            QVERIFY2(panel, qPrintable(en(entry)));
            QVERIFY(clickWhenReady([&]() -> QWidget * { return openDeferredPanel() ? openDeferredPanel()->addButton() : nullptr; }));
            QLineEdit *name = nullptr;
            QTRY_VERIFY((name = findNamed<QLineEdit>(en(L::titlePlaceholder))));
            click(name);
            type(title);
            if (QLineEdit *address = findNamed<QLineEdit>(en(L::urlPlaceholder))) {
                click(address);
                type(QStringLiteral("https://example.com/walk-later"));
            }
            QVERIFY(clickWhenShown(en(L::create)));
            QTRY_VERIFY_WITH_TIMEOUT(!shownOf<QuickAddSheet>(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!m_journey.rows(QStringLiteral("deferred_items"), QStringLiteral("select=id&title=eq.") +
                                                                     QString::fromLatin1(QUrl::toPercentEncoding(title))).isEmpty(),
                                     10000);
            closeDeferredPanel(en(entry));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!findObject<QWidget>(QStringLiteral("ToastOverlay")), 10000);
    }

    // The Later and To-do panels in every catalog language: the panel, its filter and sort menu,
    // an entry's menu, the add sheet the panel opens and the date panel of its reminder.
    void everyPanelInEveryLanguage_data() { everyScreenInEveryLanguage_data(); }
    void everyPanelInEveryLanguage()
    {
        QFETCH(int, language);
        chooseLanguage(language);
        const NativeAppLanguage lang = NativeAppLanguage::allCases().at(language);
        const auto t = [&](L key) { return WorkspaceCopy::t(key, lang); };
        QVERIFY(clickWhenShown(t(L::navLibrary)));
        for (const L entry : {L::navLater, L::navTodo}) {
            const QString where = t(entry) + u' ';
            // The shell builds the panel anew as what it shows changes: each step finds the one on screen.
            const auto panel = [] { return openDeferredPanel(); };
            QVERIFY2(openDeferredPanel(t(entry)), qPrintable(where));
            QTRY_VERIFY_WITH_TIMEOUT(panel() && panel()->list()->model()->rowCount() > 0, 10000);
            expectInLanguage(where + QStringLiteral("panel"));

            QVERIFY2(clickWhenReady([&]() -> QWidget * { return panel() ? panel()->filterMenu() : nullptr; }),
                     qPrintable(panel() ? QStringLiteral("under ") + whatIsAt(panel()->filterMenu()) : QStringLiteral("no panel")));
            QTRY_VERIFY(panel() && panel()->filterMenu()->isPresented());
            expectInLanguage(where + QStringLiteral("filter and sort menu"));
            QVERIFY(closeWithEscape([&] { return panel() && panel()->filterMenu()->isPresented(); }));

            QVERIFY2(panel(), qPrintable(where));
            QVERIFY(openRowMenu([&]() -> std::pair<QAbstractItemView *, QModelIndex> {
                if (!panel() || panel()->list()->model()->rowCount() == 0)
                    return {};
                return {panel()->list(), panel()->list()->model()->index(0, 0)};
            }));
            expectInLanguage(where + QStringLiteral("entry menu"));
            QVERIFY(closeWithEscape([] { return shownOf<QuorrelContextMenuItemRow>() != nullptr; }));

            QVERIFY(clickWhenReady([&]() -> QWidget * { return openDeferredPanel() ? openDeferredPanel()->addButton() : nullptr; }));
            QTRY_VERIFY(shownOf<QuickAddSheet>());
            expectInLanguage(where + QStringLiteral("add sheet"));
            QVERIFY(clickWhenShown(t(L::reminder)));
            QTRY_VERIFY(shownOf<ProductCalendar>());
            expectInLanguage(where + QStringLiteral("date panel"));
            QVERIFY(closeWithEscape([] { return shownOf<ProductCalendar>() != nullptr; }));
            QVERIFY(closeWithEscape([] { return shownOf<QuickAddSheet>() != nullptr; }));
            closeDeferredPanel(t(entry));
        }
    }

    // The editors the add menu creates and opens at once, in every catalog language: each new
    // document, sticker and table, its toolbar and the menus it opens, its placeholders; the
    // document's slash menu and the table's cell menu.
    void everyEditorInEveryLanguage_data() { everyScreenInEveryLanguage_data(); }
    void everyEditorInEveryLanguage()
    {
        QFETCH(int, language);
        chooseLanguage(language);
        const NativeAppLanguage lang = NativeAppLanguage::allCases().at(language);
        const auto t = [&](L key) { return WorkspaceCopy::t(key, lang); };
        QWidget *detail = m_journey.window()->findChild<WorkspaceRoot *>()->shell()->detailPanel();
        for (const L entry : {L::addDoc, L::addSticker, L::addTable}) {
            const QString where = t(entry) + u' ';
            QVERIFY(clickWhenShown(t(L::navLibrary)));
            QVERIFY(clickWhenShown(t(L::add)));
            QVERIFY(clickWhenShown<DropdownRow>(t(entry)));
            const auto editor = [&]() -> QWidget * {
                switch (entry) {
                case L::addDoc: return shownIn<DocEditorView>(detail);
                case L::addTable: return shownIn<TableGridView>(detail);
                default: return shownIn<StickerDetailHost>(detail);
                }
            };
            QVERIFY2(stillSpot([&]() -> std::optional<Spot> {
                         QWidget *w = editor();
                         return w ? std::optional<Spot>(Spot{w, QPoint(w->width() / 2, 8)}) : std::nullopt;
                     }),
                     qPrintable(where));
            settle(400);
            expectInLanguage(where + QStringLiteral("editor"));
            for (ProductDropdown *menu : detail->findChildren<ProductDropdown *>()) {
                if (!onScreen(menu) || !menu->isEnabled())
                    continue;
                QPointer<ProductDropdown> guard(menu);
                const QString name = !menu->accessibleName().isEmpty() ? menu->accessibleName() : menu->toolTip();
                QVERIFY(clickWhenReady([&]() -> QWidget * { return guard; }));
                QTRY_VERIFY2(guard && guard->isPresented(), qPrintable(where + name));
                expectInLanguage(where + QStringLiteral("menu ") + name);
                QVERIFY(closeWithEscape([&] { return guard && guard->isPresented(); }));
            }
            if (entry == L::addDoc) {
                DocBlockTextView *block = shownIn<DocBlockTextView>(detail);
                QVERIFY(block);
                click(block->viewport());
                key(Qt::Key_End);
                type(QStringLiteral("/"));
                QTRY_VERIFY(shownIn<DocMenuList>(detail));
                expectInLanguage(where + QStringLiteral("slash menu"));
                QVERIFY(closeWithEscape([&] { return shownIn<DocMenuList>(detail) != nullptr; }));
                key(Qt::Key_Backspace);
            } else if (entry == L::addTable) {
                auto *grid = shownIn<TableGridView>(detail);
                rightClick(grid->viewport(), QPoint(TableGridView::kGutterLeft + 40,
                                                    TableGridView::kGutterTop + TableGridView::kHeaderHeight + 14));
                QTRY_VERIFY(shownOf<QuorrelContextMenuItemRow>());
                expectInLanguage(where + QStringLiteral("cell menu"));
                QVERIFY(closeWithEscape([] { return shownOf<QuorrelContextMenuItemRow>() != nullptr; }));

                // The column made a formula column and given a formula with an open reference: the
                // reason it is refused reads in the interface's language.
                click(grid->viewport(), grid->headerRect(grid->visibleFields().first().value(u"id").toString()).center());
                SettingsSelect *kind = nullptr;
                QTRY_VERIFY((kind = findShown<SettingsSelect>([&](SettingsSelect *s) { return s->accessibleName() == t(L::tableTypeText); })));
                click(kind);
                QTRY_VERIFY(kind->isOpen());
                key(Qt::Key_End); // the last type is the formula
                key(Qt::Key_Return);
                QLineEdit *formula = nullptr;
                QTRY_VERIFY((formula = findNamed<QLineEdit>(t(L::tableTypeFormula))));
                click(formula);
                type(QStringLiteral("{"));
                key(Qt::Key_Return);
                const QString prefix = t(L::tableFormulaInvalid) + QStringLiteral(" (");
                QLabel *reason = nullptr;
                QTRY_VERIFY((reason = findShown<QLabel>([&](QLabel *l) { return l->text().startsWith(prefix); })));
                const QString why = reason->text().mid(prefix.size()).chopped(1);
                QVERIFY2(inLanguage(why, languageTexts(), userData()), qPrintable(where + QStringLiteral("formula reason: ") + why));
                QVERIFY(closeWithEscape([&] { return findNamed<QLineEdit>(t(L::tableTypeFormula)) != nullptr; }));
            }
            QVERIFY(closeEveryTab(t(L::close)));
            QTRY_VERIFY_WITH_TIMEOUT(!editor(), 10000);
        }
    }

    // The check is not fooled: a sentence no table holds, shown in the window, is reported.
    void theCheckFindsAPlantedText()
    {
        chooseLanguage(4); // German
        const QStringList shownBefore = untranslated();
        const QSet<QString> before(shownBefore.cbegin(), shownBefore.cend());
        const auto added = [&] {
            QStringList now = untranslated();
            now.removeIf([&](const QString &found) { return before.contains(found); });
            return now;
        };
        auto *planted = new QLabel(QStringLiteral("Planted sentence in no catalog"), m_journey.window());
        planted->setObjectName(QStringLiteral("planted"));
        planted->move(40, 40);
        planted->show();
        planted->raise();
        settle(100);
        const QStringList found = added();
        delete planted;
        QCOMPARE(found.size(), 1);
        QVERIFY(found.first().contains(QStringLiteral("Planted sentence in no catalog")));
        // A table text of another language is as foreign as one of none.
        auto *english = new QLabel(WorkspaceCopy::t(L::outsideAiHeld, NativeAppLanguage::english), m_journey.window());
        english->show();
        settle(100);
        const QStringList again = added();
        delete english;
        QCOMPARE(again.size(), 1);
        chooseLanguage(0);
    }

    // Refusals the backend words in its own languages reach the user in theirs: a folder name the
    // database refuses as too long, a picture the storage has no room for, and a chat message the
    // chat service refuses.
    void backendRefusalsInTheUserLanguage_data()
    {
        QTest::addColumn<int>("language");
        const auto &all = NativeAppLanguage::allCases();
        for (int i = 0; i < all.size(); ++i)
            if (all.at(i) == NativeAppLanguage::german || all.at(i) == NativeAppLanguage::chinese)
                QTest::newRow(qPrintable(all.at(i).rawValue())) << i;
    }
    void backendRefusalsInTheUserLanguage()
    {
        QFETCH(int, language);
        chooseLanguage(language);
        const NativeAppLanguage lang = NativeAppLanguage::allCases().at(language);
        const auto t = [&](L key) { return WorkspaceCopy::t(key, lang); };

        failNext(QStringLiteral("POST"), QStringLiteral("/rest/v1/favorite_folders"), 400,
                 QJsonObject{{"code", "22001"}, {"message", "value too long for type character varying(80)"},
                             {"details", QJsonValue()}, {"hint", QJsonValue()}});
        QVERIFY(clickWhenShown(t(L::navLibrary)));
        QVERIFY(clickWhenShown(t(L::add)));
        QVERIFY(clickWhenShown<DropdownRow>(t(L::addFolder)));
        QLineEdit *name = nullptr;
        QTRY_VERIFY((name = findNamed<QLineEdit>(t(L::titlePlaceholder))));
        click(name);
        type(QStringLiteral("A folder whose name runs on and on past what the database keeps"));
        QVERIFY(clickWhenShown(t(L::create)));
        QTRY_VERIFY_WITH_TIMEOUT(showsPart(t(L::errServerFailed)), 10000);
        expectInLanguage(QStringLiteral("folder name refused"));
        QVERIFY(closeWithEscape([] { return shownOf<QuickAddSheet>() != nullptr; }));

        // A picture the storage refuses for want of room.
        failNext(QString(), QStringLiteral("/storage/v1/object/library-assets/*"), 413,
                 QJsonObject{{"statusCode", "413"}, {"error", "InsufficientStorage"}, {"message", "disk full: no space left for the object"}});
        QVERIFY(m_picture.open());
        QImage(8, 8, QImage::Format_RGB32).save(m_picture.fileName(), "PNG");
        typed() << QFileInfo(m_picture.fileName()).fileName(); // the chosen file is named as it is
        QVERIFY(clickWhenShown(t(L::add)));
        QVERIFY(clickWhenShown<DropdownRow>(t(L::addImage)));
        QTRY_VERIFY(shownOf<QuickAddSheet>());
        QVERIFY(clickWhenShown(t(L::chooseFile)));
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = shownOf<QFileDialog>()));
        auto *fileName = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(fileName);
        click(fileName);
        type(m_picture.fileName());
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!shownOf<QFileDialog>(), 5000);
        QVERIFY(clickWhenShown(t(L::create)));
        QTRY_VERIFY_WITH_TIMEOUT(showsPart(t(L::errServerFailed)), 15000);
        expectInLanguage(QStringLiteral("picture refused by the storage"));
        QVERIFY(closeWithEscape([] { return shownOf<QuickAddSheet>() != nullptr; }));

        failNext(QStringLiteral("POST"), QStringLiteral("/functions/v1/agent-chat"), 400,
                 QJsonObject{{"error", QJsonObject{{"code", "too_long"}, {"message", "Please keep messages under 8,000 characters."}}}});
        QVERIFY(clickWhenShown(t(L::navChat)));
        QPlainTextEdit *composer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((composer = findShown<QPlainTextEdit>([](QPlainTextEdit *e) {
                                      return e->accessibleName() == AC::t(AC::Key::placeholder);
                                  })),
                                 10000);
        click(composer);
        typed().insert(QStringLiteral("Which fruits did I save"));
        type(QStringLiteral("Which fruits did I save"));
        key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(showsPart(AC::t(AC::Key::tooLong)), 10000);
        expectInLanguage(QStringLiteral("chat message refused"));
        click(composer);
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Delete);
        QVERIFY(clickWhenShown(t(L::navLibrary)));
    }

    // The first-run form of the outside-AI decision, as a new account meets it in each catalog
    // language: signed out in that language, signed in again with a new e-mail, and asked.
    void firstRunDecisionInEveryLanguage_data() { everyScreenInEveryLanguage_data(); }
    void firstRunDecisionInEveryLanguage()
    {
        QFETCH(int, language);
        chooseLanguage(language);
        const NativeAppLanguage lang = NativeAppLanguage::allCases().at(language);
        const auto t = [&](L key) { return WorkspaceCopy::t(key, lang); };
        QVERIFY(clickWhenReady([] { return findShown<AccountPill>([](AccountPill *) { return true; }); }));
        QVERIFY(clickWhenShown<DropdownRow>(t(L::signOut)));
        QTRY_VERIFY_WITH_TIMEOUT(m_journey.app().rootView()->currentRoute() != NativeRootView::Route::workspace, 10000);

        m_journey.browser().clear();
        const QString action = AuthView::localized(QStringLiteral("action"), QStringLiteral("Continue on the web"),
                                                   QString::fromUtf16(u"前往网页登录"), lang);
        QVERIFY2(clickWhenShown<QPushButton>(shownButtonText(action)), qPrintable(namesOnScreen()));
        QTRY_VERIFY_WITH_TIMEOUT(!m_journey.browser().isEmpty(), 10000);
        QUrlQuery form(m_journey.browser().last());
        const QString email = QStringLiteral("first-%1@example.com").arg(lang.rawValue().toLower());
        form.addQueryItem(QStringLiteral("email"), email);
        // The account is named from the e-mail the user gave.
        typed() << email << email.section(u'@', 0, 0);
        QNetworkAccessManager network;
        QNetworkRequest post(QUrl(m_journey.backend().url() + QStringLiteral("/auth/connect")));
        post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        QNetworkReply *reply = network.post(post, form.query(QUrl::FullyEncoded).toUtf8());
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 15000));
        reply->deleteLater();
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QTRY_VERIFY_WITH_TIMEOUT(m_journey.app().rootView()->currentRoute() == NativeRootView::Route::workspace, 60000);

        ChatConsentSheet *sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = shownOf<ChatConsentSheet>()), 15000);
        QVERIFY(activate(sheet));
        expectInLanguage(QStringLiteral("first-run outside-AI decision"));
        QVERIFY(clickWhenShown(t(L::consentDecline)));
        QTRY_VERIFY_WITH_TIMEOUT(!shownOf<ChatConsentSheet>(), 10000);
        QVERIFY(activate(m_journey.window()));
        settle(200);
    }

private:
    Journey m_journey;
    QTemporaryFile m_picture{QDir::tempPath() + QStringLiteral("/walk-XXXXXX.png")};
};

QTEST_MAIN(JourneyLanguage)
#include "tst_journey_language.moc"
