#include "ChatTranscript.h"
#include "Journey.h"
#include "PanelRows.h"

#include "AgentChat/AgentChatView.h"
#include "AgentChat/AgentComposerView.h"
#include "CanvasEditor/Surface/CanvasScreen.h"
#include "CanvasEditor/Surface/CanvasSurface.h"
#include "Detail/Record/DetailStickerEditor.h"
#include "DocEditor/Assistant/DocAgentPanel.h"
#include "DocEditor/Blocks/DocBlockTextView.h"
#include "Library/Sheets/QuickAddSheet.h"
#include "TableEditor/TableEditorScreen.h"
#include "TableEditor/TableGridView.h"
#include "Tables/QuorTableDoc.h"
#include "Tables/QuorTableSession.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Texts/AppCopy.h"

#include <QCoroTask>

using namespace journey;

// Something typed and Ctrl+Q pressed at once, in each kind of editor or in the sheet
// of a Later item or a to-do, new or edited, or Ctrl+W, which closes the window and so
// leaves the app: the app ends only once the backend holds what was typed. The app's own quitting is counted instead of carried out, so every
// kind runs in the same window; the moment it is counted is the moment the process
// would end.
class JourneyQuit : public QObject {
    Q_OBJECT

    static QString en(L key) { return WorkspaceCopy::t(key, NativeAppLanguage::english); }

    template <class T>
    static T *shown()
    {
        return findShown<T>([](T *) { return true; });
    }

    UnsavedWork &unsaved() { return UnsavedWork::of(*m_journey.app().appState()->appState()); }

    // A Later item or a to-do typed into its sheet, new or edited ("later", "todo edited").
    static bool inSheet(const QString &kind) { return kind.startsWith(u"later") || kind.startsWith(u"todo"); }

    // The stored rows of a kind, as the backend answers them.
    QByteArray stored(const QString &kind)
    {
        if (inSheet(kind))
            return QJsonDocument(m_journey.rows(QStringLiteral("deferred_items"), QStringLiteral("select=title,url,item_type")))
                .toJson(QJsonDocument::Compact);
        return QJsonDocument(m_journey.rows(QStringLiteral("library_items"), QStringLiteral("select=*&kind=eq.") + kind))
            .toJson(QJsonDocument::Compact);
    }

    // Opens the sheet of a new Later item or to-do from its panel, or of one made before from
    // Edit on its tab, and puts the caret at the end of its title; the step that failed, or nothing.
    // A new Later item gets its address first unless `address` is false.
    QString openSheetAndFocus(const QString &kind, bool address = true)
    {
        const bool todo = kind.startsWith(u"todo");
        const bool editing = kind.endsWith(u"edited");
        const WorkspaceSection section = todo ? WorkspaceSection::todo : WorkspaceSection::later;
        const QString title = todo ? QStringLiteral("Feed the cat") : QStringLiteral("Kept article");
        if (editing) {
            NativeAppState &store = *m_journey.app().appState()->appState();
            const QString url = todo ? QString() : QStringLiteral("https://example.com/kept");
            if (!QCoro::waitFor(todo ? store.createTaskAsync(title, url, std::nullopt, TaskPriority::normal, std::nullopt)
                                     : store.createReadLaterAsync(title, url, std::nullopt, TaskPriority::normal, std::nullopt)))
                return QStringLiteral("the item to edit was not made");
        }
        // A panel that closes behind the sheet of the case before does so 0.4 s after the pointer
        // came to rest outside it: look once that close has had its time, or it lands in the
        // middle of the clicks below.
        QTest::qWait(1000);
        const auto panel = [section] {
            DeferredPanelView *shown = openPanel();
            return shown && shown->kind() == section ? shown : nullptr;
        };
        if (!panel() && !clickNamed(en(todo ? L::navTodo : L::navLater)))
            return QStringLiteral("no sidebar entry for the panel");
        if (!QTest::qWaitFor([&] { return panel() != nullptr; }, 10000))
            return QStringLiteral("the panel did not open");
        const auto sheet = [editing] {
            return findShown<QuickAddSheet>([editing](QuickAddSheet *s) { return s->editedRecord().has_value() == editing; });
        };
        if (editing) {
            if (!chooseInRowMenu(panelRow(title, panel), en(L::edit))) {
                QStringList listed;
                if (DeferredPanelView *shown = panel())
                    for (int r = 0; r < shown->list()->model()->rowCount(); ++r)
                        listed << shown->list()->model()->index(r, 0).data(Qt::DisplayRole).toString();
                return QStringLiteral("no Edit in the item's menu; the panel lists: ") + listed.join(QStringLiteral(", "));
            }
            if (!clickWhenReady([] { return findObject<QAbstractButton>(QStringLiteral("editButton")); }))
                return QStringLiteral("the item's tab offers no Edit");
        } else if (!clickWhenShownIn([&] { return panel(); }, en(L::add))) {
            return QStringLiteral("the panel offers no +");
        }
        QuickAddSheet *shown = nullptr;
        if (!QTest::qWaitFor([&] { return (shown = sheet()); }, 10000))
            return QStringLiteral("no sheet opened");
        if (!todo && !editing && address) {
            // A Later item is its address: one is there before the title is typed.
            click(shown->urlField());
            type(QStringLiteral("https://example.com/later"));
        }
        click(shown->titleField());
        key(Qt::Key_End);
        return QTest::qWaitFor([&] { return sheet() && sheet()->titleField()->hasFocus(); }, 5000) ? QString()
                                                                                                  : QStringLiteral("no caret");
    }

    // Opens a new item of the kind from the + menu and puts the caret where a user
    // types; the step that failed, or nothing.
    QString openAndFocus(const QString &kind)
    {
        if (inSheet(kind))
            return openSheetAndFocus(kind);
        const QHash<QString, L> entries{{QStringLiteral("doc"), L::addDoc},
                                        {QStringLiteral("canvas"), L::addCanvas},
                                        {QStringLiteral("table"), L::addTable},
                                        {QStringLiteral("sticker"), L::addSticker}};
        if (!chooseFrom(en(L::add), en(entries.value(kind))))
            return QStringLiteral("no such entry in the + menu");
        if (kind == u"doc") {
            // The new document's empty block, not one of a document opened before, which the
            // new one replaces on screen.
            QPointer<DocBlockTextView> block;
            if (!QTest::qWaitFor([&] {
                    block = findShown<DocBlockTextView>([](DocBlockTextView *b) { return b->toPlainText().isEmpty(); });
                    return block != nullptr;
                }, 15000))
                return QStringLiteral("no document opened");
            click(block->viewport());
            return QTest::qWaitFor([&] { return block && block->hasFocus(); }, 5000) ? QString() : QStringLiteral("no caret");
        }
        if (kind == u"sticker") {
            StickerDetailHost *host = nullptr;
            if (!QTest::qWaitFor([&] { return (host = shown<StickerDetailHost>()); }, 15000))
                return QStringLiteral("no sticker opened");
            click(host->bodyEditor()->viewport());
            key(Qt::Key_End, Qt::ControlModifier);
            return QTest::qWaitFor([&] { return host->bodyEditor()->hasFocus(); }, 5000) ? QString() : QStringLiteral("no caret");
        }
        if (kind == u"canvas") {
            CanvasSurface *surface = nullptr;
            if (!QTest::qWaitFor([&] { return (surface = shown<CanvasSurface>()); }, 15000))
                return QStringLiteral("no canvas opened");
            const QPoint middle = surface->rect().center();
            click(surface, middle);
            key(Qt::Key_S); // the sticky-note tool
            click(surface, middle);
            // The new note is stored, with what follows its save, before anything is typed
            // into it: from here on only what is typed in place waits.
            CanvasScreen *screen = nullptr;
            for (QWidget *w = surface; w && !screen; w = w->parentWidget())
                screen = qobject_cast<CanvasScreen *>(w);
            if (!screen || !QTest::qWaitFor([&] { return screen->statusText() == en(L::docSaved); }, 15000))
                return QStringLiteral("the note was not saved: ") + (screen ? screen->statusText() : QString());
            if (!QTest::qWaitFor([&] { return unsaved().count() == 0; }, 15000))
                return QStringLiteral("the note's save never ended");
            return QTest::qWaitFor([] { return qobject_cast<QPlainTextEdit *>(QApplication::focusWidget()); }, 5000)
                       ? QString()
                       : QStringLiteral("no note being edited");
        }
        TableEditorScreen *screen = nullptr;
        if (!QTest::qWaitFor([&] { return (screen = shown<TableEditorScreen>()) && !screen->isReadOnly(); }, 15000))
            return QStringLiteral("no table opened");
        const QJsonObject document = screen->session().document();
        const QString record = QuorTableDoc::records(document).value(0).value(u"id").toString();
        const QString field = QuorTableDoc::fields(document).value(0).value(u"id").toString();
        // The panel opens with a transition: the cell is clicked once the grid shows it.
        TableGridView &grid = screen->grid();
        QRect cell;
        if (!QTest::qWaitFor([&] {
                cell = screen->cellRect(record, field);
                if (cell.isEmpty())
                    return false;
                QWidget *at = screen->window()->childAt(screen->mapTo(screen->window(), cell.center()));
                return at && grid.isAncestorOf(at);
            }, 10000))
            return QStringLiteral("no cell on screen");
        click(screen, cell.center());
        // The grid, or the cell's own editor in it, takes the keys.
        const auto chosen = [&] {
            QWidget *focus = QApplication::focusWidget();
            return focus && (focus == &screen->grid() || screen->grid().isAncestorOf(focus));
        };
        if (!QTest::qWaitFor(chosen, 5000))
            return QStringLiteral("no cell chosen: the keys go to ")
                   + (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
        return {};
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_journey.start(&error), qPrintable(error));
        QVERIFY2(m_journey.signIn(QStringLiteral("leaver@quorrel.local"), &error), qPrintable(error));
        m_journey.app().setQuitAction([this] {
            ++m_quits;
            m_atQuit = stored(m_kind);
        });
    }

    void cleanupTestCase() { m_journey.stop(); }

    void typeAndQuitAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<Qt::Key>("leave");
        // First: once a leaving has been approved (a counted quit), the window would close at once.
        QTest::newRow("document, window closed") << QStringLiteral("doc") << QStringLiteral("words before closing")
                                                 << Qt::Key_W;
        QTest::newRow("document") << QStringLiteral("doc") << QStringLiteral("words before leaving") << Qt::Key_Q;
        QTest::newRow("canvas") << QStringLiteral("canvas") << QStringLiteral("note before leaving") << Qt::Key_Q;
        QTest::newRow("table") << QStringLiteral("table") << QStringLiteral("cell before leaving") << Qt::Key_Q;
        QTest::newRow("sticker") << QStringLiteral("sticker") << QStringLiteral("sticker before leaving") << Qt::Key_Q;
        // A sheet is a window of its own: Ctrl+Q reaches the app from it.
        QTest::newRow("new Later item") << QStringLiteral("later") << QStringLiteral("Later before leaving") << Qt::Key_Q;
        QTest::newRow("Later item edited") << QStringLiteral("later edited") << QStringLiteral(", edited before leaving")
                                           << Qt::Key_Q;
        QTest::newRow("new to-do") << QStringLiteral("todo") << QStringLiteral("To-do before leaving") << Qt::Key_Q;
        QTest::newRow("to-do edited") << QStringLiteral("todo edited") << QStringLiteral(", edited before leaving")
                                      << Qt::Key_Q;
    }
    void typeAndQuitAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, typed);
        QFETCH(Qt::Key, leave);
        m_kind = kind;
        const QString failed = openAndFocus(kind);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        type(typed);
        const int quits = m_quits;
        key(leave, Qt::ControlModifier);
        // The app ends once everything waiting has been answered, not after a pause.
        const auto waiting = [this] {
            QStringList lines;
            for (const UnsavedWork::Item &item : unsaved().items())
                lines << item.kind + QLatin1Char(':') + item.title + (item.failed ? QStringLiteral(" (failed)") : QString());
            return lines.join(QStringLiteral(", "));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(m_quits == quits + 1, qPrintable(QStringLiteral("still waiting: ") + waiting()), 20000);
        QVERIFY2(m_atQuit.contains(typed.toUtf8()), m_atQuit.constData());
        // Leaving closes the sheet it saved: none stays over the window.
        if (inSheet(kind))
            QTRY_VERIFY_WITH_TIMEOUT(!findShown<QuickAddSheet>([](QuickAddSheet *) { return true; }), 5000);
    }

    // A Later item is its address: one typed without it cannot be saved, so leaving asks first and
    // lists it. Keep editing goes back to the sheet as it was typed; Quit anyway ends the app,
    // closes the sheet and stores nothing.
    void aSheetThatCannotSaveAsksFirst()
    {
        m_kind = QStringLiteral("later");
        const QString failed = openSheetAndFocus(m_kind, false);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString typed = QStringLiteral("Later without an address");
        type(typed);
        const auto sheet = [] { return findShown<QuickAddSheet>([](QuickAddSheet *) { return true; }); };
        const auto message = [] { return findObject<QDialog>(QStringLiteral("leavingMessage")); };
        const int quits = m_quits;

        key(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(message(), 15000);
        QCOMPARE(m_quits, quits);
        QLabel *list = findObject<QLabel>(QStringLiteral("leavingList"));
        QVERIFY(list);
        QVERIFY2(list->text().contains(typed), qPrintable(list->text()));
        QVERIFY(clickWhenReady([] { return findObject<QAbstractButton>(QStringLiteral("keepEditing")); }));
        QTRY_VERIFY(!message());
        QVERIFY(sheet());
        QCOMPARE(sheet()->titleField()->text(), typed);
        QCOMPARE(m_quits, quits);

        key(Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(message(), 15000);
        QVERIFY(clickWhenReady([] { return findObject<QAbstractButton>(QStringLiteral("leaveAnyway")); }));
        QTRY_COMPARE_WITH_TIMEOUT(m_quits, quits + 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet(), 5000);
        QVERIFY2(!m_atQuit.contains(typed.toUtf8()), m_atQuit.constData());
    }

    // A chat message typed but not sent, and an instruction typed into the writing assistant but
    // not run: leaving lists it at once (a flush must neither send it nor wait on it) and Keep
    // editing goes back to it as typed; emptied, it no longer holds leaving up.
    void typedButNotSentAsksFirst_data()
    {
        QTest::addColumn<QString>("where");
        // The chat last: its screen offers no + for the document.
        QTest::newRow("assistant instruction") << QStringLiteral("assistant");
        QTest::newRow("chat message") << QStringLiteral("chat");
    }
    void typedButNotSentAsksFirst()
    {
        QFETCH(QString, where);
        m_kind = QStringLiteral("doc");
        const bool chat = where == u"chat";
        QPointer<QWidget> field;
        if (chat) {
            QVERIFY(clickNamed(en(L::navChat)));
            AgentChatView *view = nullptr;
            QTRY_VERIFY((view = findShown<AgentChatView>([](AgentChatView *) { return true; })));
            field = view->composer()->editor();
        } else {
            // From the library: a Later panel left open by the journey before offers an Add of its own.
            QVERIFY(clickNamed(en(L::library)));
            QVERIFY(chooseFrom(en(L::add), en(L::addDoc)));
            QPointer<DocBlockTextView> block;
            QTRY_VERIFY_WITH_TIMEOUT((block = findShown<DocBlockTextView>(
                                          [](DocBlockTextView *b) { return b->toPlainText().isEmpty(); })),
                                     15000);
            click(block->viewport());
            QTRY_VERIFY(block && block->hasFocus());
            type(QStringLiteral("/ai"));
            settle(300); // the slash menu opens under the caret
            key(Qt::Key_Return);
            DocAgentPanel *panel = nullptr;
            QTRY_VERIFY((panel = shown<DocAgentPanel>()));
            field = panel->instructionField();
        }
        settle(300);
        click(field);
        QTRY_VERIFY(field && field->hasFocus());
        const QString typed = chat ? QStringLiteral("Which harbours are open in winter?")
                                   : QStringLiteral("list three harbours");
        type(typed);
        const auto text = [&field, chat] {
            if (!field)
                return QString();
            return chat ? static_cast<QPlainTextEdit *>(field.data())->toPlainText()
                        : static_cast<QLineEdit *>(field.data())->text();
        };
        const auto message = [] { return findObject<QDialog>(QStringLiteral("leavingMessage")); };
        const int quits = m_quits;

        key(Qt::Key_Q, Qt::ControlModifier);
        // Well before the wait's bound: there is nothing to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(message(), 5000);
        QCOMPARE(m_quits, quits);
        QLabel *list = findObject<QLabel>(QStringLiteral("leavingList"));
        QVERIFY(list);
        QVERIFY2(list->text().contains(typed), qPrintable(list->text()));
        // Nothing was sent for it.
        if (chat)
            QVERIFY2(chatTranscript().isEmpty(), qPrintable(chatTranscript().join(u'|')));
        else
            QVERIFY(shown<DocAgentPanel>()->instructionField()->isVisible());
        QVERIFY(clickWhenReady([] { return findObject<QAbstractButton>(QStringLiteral("keepEditing")); }));
        QTRY_VERIFY(!message());
        QCOMPARE(text(), typed);
        QCOMPARE(m_quits, quits);
        // The keyboard is back where the user was typing.
        QTRY_VERIFY2(field && field->hasFocus(), QApplication::focusWidget()
                                                     ? QApplication::focusWidget()->metaObject()->className()
                                                     : "nothing has the keyboard");

        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Backspace);
        QTRY_COMPARE(text(), QString());
        key(Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(m_quits, quits + 1, 15000);
        QVERIFY(!message());
    }

private:
    Journey m_journey;
    int m_quits = 0;
    QString m_kind;
    QByteArray m_atQuit; // the kind's stored rows at the moment the app would have ended
};

QTEST_MAIN(JourneyQuit)
#include "tst_journey_quit.moc"
