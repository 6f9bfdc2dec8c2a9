// Nothing typed is lost by leaving: the whole application against the local
// backend, an edit typed and the app left at once (the Quit entry, signing out),
// with the backend answering, refusing, or not answering at all.

#include "Backend/NativeSessionStore.h"
#include "DesignSystem/SettingsControls.h"
#include "Detail/Record/DetailStickerEditor.h"
#include "DocEditor/Blocks/DocBlockTextView.h"
#include "DocEditor/DocEditorView.h"
#include "Library/Sheets/FolderEditorSheet.h"
#include "LocalBackend.h"
#include "Platform/SecureStore.h"
#include "Platform/SnapshotStore.h"
#include "Platform/UserSettings.h"
#include "Shell/LeavingGuard.h"
#include "Window/MainMenuLocalizer.h"
#include "Shell/NativeRootView.h"
#include "Shell/QuorrelApp.h"
#include "Shell/ShellStore.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Support/Json.h"
#include "TestRun.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceRecord.h"
#include "Window/WorkspaceRoot.h"
#include "Workspace/WorkspaceVM.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

namespace {

enum class Kind { document, sticker };

} // namespace
Q_DECLARE_METATYPE(Kind)

class TestUnsavedLeaving : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<DevBackend> m_backend;
    MemoryUserSettings m_settings;
    MemorySecureStore m_secure;
    MemorySnapshotStore m_snapshots;
    int m_users = 0;
    int m_quits = 0;
    NativeAuthSession m_session;

    std::unique_ptr<QuorrelApp> startApp()
    {
        auto app = std::make_unique<QuorrelApp>(ShellStore::create());
        app->setQuitAction([this] { ++m_quits; });
        app->show();
        waitUntil([&] {
            return qobject_cast<WorkspaceRoot *>(app->rootView()->currentPage()) && app->appState()->hasLoadedInitialData();
        });
        return app;
    }
    static WorkspaceVM &vmOf(QuorrelApp &app) { return qobject_cast<WorkspaceRoot *>(app.rootView()->currentPage())->vm(); }
    static NativeAppState &storeOf(QuorrelApp &app) { return *app.appState()->appState(); }

    void newUser()
    {
        m_session = signInNewUser(*m_backend, NativeSessionStore::shared(), QStringLiteral("writer"), ++m_users);
        m_quits = 0;
    }

    // An item of `kind` in the new user's library, as the library lists it.
    WorkspaceRecord create(QuorrelApp &app, Kind kind, const std::optional<QString> &stickerText = QStringLiteral("first"))
    {
        NativeAppState &store = storeOf(app);
        if (store.folders().isEmpty())
            run(store.createFolderAsync(QStringLiteral("Inbox"), 38, std::nullopt, std::nullopt));
        const QUuid folder = store.folders().first().id;
        std::optional<NativeLibraryItem> item;
        if (kind == Kind::document) {
            item = run(store.createDoc(folder)).value.value_or(std::nullopt);
        } else {
            const auto created =
                run(store.createLibrarySticker(folder, std::nullopt, stickerText, std::nullopt));
            if (created.value && *created.value)
                item = **created.value;
        }
        return WorkspaceRecord::ofLibrary(*item);
    }

    // Opens the record in the window and types `typed` into its editor: the
    // document's first block, or the sticker's text.
    bool typeInto(QuorrelApp &app, const WorkspaceRecord &record, Kind kind, const QString &typed)
    {
        vmOf(app).open(record);
        if (kind == Kind::document) {
            DocEditorView *view = nullptr;
            if (!waitUntil([&] {
                    view = app.window()->findChild<DocEditorView *>();
                    return view && view->editor().loadState() == DocLoadState::ready;
                }))
                return false;
            DocBlockTextView *block = nullptr; // a block, not the title
            waitUntil([&] {
                for (DocBlockTextView *edit : view->findChildren<DocBlockTextView *>())
                    if (edit->isVisible())
                        return bool(block = edit);
                return false;
            });
            if (!block)
                return false;
            block->setFocus();
            QTest::keyClicks(block, typed);
            return true;
        }
        StickerDetailHost *host = nullptr;
        if (!waitUntil([&] { return bool(host = app.window()->findChild<StickerDetailHost *>()); }))
            return false;
        host->bodyEditor()->setFocus();
        host->bodyEditor()->moveCursor(QTextCursor::End);
        QTest::keyClicks(host->bodyEditor(), typed);
        return true;
    }

    QString storedText(const QUuid &id) const
    {
        return m_backend->db()
            .scalar(QStringLiteral("SELECT body_text FROM library_items WHERE id = ?"), {uuidText(id, UuidCase::Lower)})
            .toString();
    }

    QString storedTitle(const QUuid &id) const
    {
        return m_backend->db()
            .scalar(QStringLiteral("SELECT title FROM library_items WHERE id = ?"), {uuidText(id, UuidCase::Lower)})
            .toString();
    }

    // The Quit entry of the window, as its shortcut or the menu triggers it.
    static void quit(QuorrelApp &app)
    {
        for (QAction *action : app.window()->findChildren<QAction *>())
            if (MainMenuLocalizer::selectorName(action) == QLatin1String("terminate:")) {
                action->trigger();
                return;
            }
        QFAIL("no Quit entry");
    }

    // Clicks `name` of the leaving message where it shows on screen: the message must
    // be the window on top there and take input, so a sheet over it or a window
    // blocked behind one would swallow the click.
    static bool clickOnScreen(QuorrelApp &app, const QString &name)
    {
        auto *button = app.window()->findChild<QAbstractButton *>(name);
        if (!button || !button->isVisible())
            return false;
        QWidget *window = button->window();
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        const QPoint at = button->rect().center();
        if (QApplication::topLevelAt(button->mapToGlobal(at)) != window) {
            qWarning("%s is covered on screen", qPrintable(name));
            return false;
        }
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, at));
        return true;
    }

    // Every save of the user's items fails as an unreachable server does.
    void refuseSaves(int status)
    {
        DevInjection injection;
        injection.method = "PATCH";
        injection.path = QStringLiteral("/rest/v1/library_items*");
        injection.status = status;
        injection.body = R"({"code":"XX000","message":"down","details":null,"hint":null})";
        injection.remaining = 1000;
        m_backend->inject(injection);
    }

private slots:
    void initTestCase()
    {
        UserSettings::setShared(&m_settings);
        SecureStore::setShared(&m_secure);
        SnapshotStore::setShared(&m_snapshots);
        m_settings.setValue(QStringLiteral("quorrel.language"), QStringLiteral("en"));
        QString error;
        m_backend = startLocalBackend(m_dir.path(), &error);
        QVERIFY2(m_backend, qPrintable(error));
        QCoro::waitFor(NativeSessionStore::shared().load());
    }

    void cleanupTestCase()
    {
        NativeSessionStore::shared().clear();
        m_backend.reset();
        SnapshotStore::setShared(nullptr);
        SecureStore::setShared(nullptr);
        UserSettings::setShared(nullptr);
    }

    void init() { newUser(); }
    void cleanup() { m_backend->clearInjections(); }

    void quitAtOnceSavesWhatWasTyped_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("document") << Kind::document;
        QTest::newRow("sticker") << Kind::sticker;
    }
    void quitAtOnceSavesWhatWasTyped()
    {
        QFETCH(Kind, kind);
        auto app = startApp();
        const WorkspaceRecord record = create(*app, kind);
        QVERIFY(typeInto(*app, record, kind, QStringLiteral(" typed then quit")));
        UnsavedWork &unsaved = UnsavedWork::of(storeOf(*app));
        // Waiting from the first keystroke, long before any pause ends.
        QCOMPARE(unsaved.count(), 1);
        quit(*app);
        // The window says it saves and takes no input meanwhile.
        QCOMPARE(app->leavingGuard()->phase(), LeavingGuard::Phase::saving);
        QVERIFY(app->leavingGuard()->overlay());
        QVERIFY(!app->rootView()->isEnabled());
        QCOMPARE(m_quits, 0);
        QVERIFY(waitUntil([&] { return m_quits == 1; }));
        QVERIFY(storedText(record.id()).contains(QStringLiteral("typed then quit")));
        QCOMPARE(unsaved.count(), 0);
    }

    // A save answered 200 with a reply that says nothing about the row: the chip
    // settles on a failure (never "Saving…" for ever, never "Saved" for an edit the
    // backend may not hold) and the edit stays in the registry until a save lands.
    void aSaveWithAnUnreadableReplySettles_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("gone"); // the reply says no row took it
        QTest::newRow("empty body") << QByteArray() << QByteArray("application/json") << false;
        QTest::newRow("not JSON") << QByteArray("<html>ok</html>") << QByteArray("text/html") << false;
        QTest::newRow("an object, not rows") << QByteArray("{}") << QByteArray("application/json") << false;
        QTest::newRow("no row updated") << QByteArray("[]") << QByteArray("application/json") << true;
    }
    void aSaveWithAnUnreadableReplySettles()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, gone);
        auto app = startApp();
        const WorkspaceRecord record = create(*app, Kind::document);
        DevInjection injection;
        injection.method = "PATCH";
        injection.path = QStringLiteral("/rest/v1/library_items");
        injection.status = 200;
        injection.body = body;
        injection.contentType = contentType;
        m_backend->inject(injection);
        QVERIFY(typeInto(*app, record, Kind::document, QStringLiteral("after an odd reply")));
        auto *view = app->window()->findChild<DocEditorView *>();
        QVERIFY(view);
        UnsavedWork &unsaved = UnsavedWork::of(storeOf(*app));
        const auto settled = [&] {
            const DocSaveState state = view->editor().saveState();
            return state != DocSaveState::saving && state != DocSaveState::idle;
        };
        // Well inside the first retry 5 s after the last keystroke.
        QVERIFY2(QTest::qWaitFor(settled, 4000), qPrintable(view->saveChipText()));
        QVERIFY(!storedText(record.id()).contains(QStringLiteral("after an odd reply")));
        QVERIFY(unsaved.isDirty(UnsavedWork::document, record.id()));
        if (gone) {
            QCOMPARE(view->editor().saveState(), DocSaveState::gone);
            return;
        }
        QCOMPARE(view->editor().saveState(), DocSaveState::error);
        QCOMPARE(view->saveChipText(), WorkspaceCopy::t(L::docSaveError, NativeLocalization::currentLanguage()));
        // Retry saves it once the backend answers as it should.
        view->editor().flushPendingSave();
        QVERIFY(waitUntil([&] { return view->editor().saveState() == DocSaveState::saved; }));
        QVERIFY(storedText(record.id()).contains(QStringLiteral("after an odd reply")));
        QVERIFY(!unsaved.isDirty(UnsavedWork::document, record.id()));
    }

    void aRefusedSaveKeepsTheWindowAndComesBackAtTheNextStart_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("server down") << 503;
        QTest::newRow("refused") << 422;
    }
    void aRefusedSaveKeepsTheWindowAndComesBackAtTheNextStart()
    {
        QFETCH(int, status);
        QUuid docID;
        {
            auto app = startApp();
            const WorkspaceRecord record = create(*app, Kind::document);
            docID = record.id();
            refuseSaves(status);
            QVERIFY(typeInto(*app, record, Kind::document, QStringLiteral("kept for later")));
            quit(*app);
            QVERIFY(waitUntil([&] { return app->leavingGuard()->phase() == LeavingGuard::Phase::unsaved; }));
            QCOMPARE(m_quits, 0);
            // The window stays and names what is unsaved.
            auto *list = app->leavingGuard()->message()->findChild<QLabel *>(QStringLiteral("leavingList"));
            QVERIFY(list);
            QCOMPARE(list->text().count(QStringLiteral("• ")), 1);
            auto *keep = app->leavingGuard()->message()->findChild<QAbstractButton *>(QStringLiteral("keepEditing"));
            QVERIFY(keep);
            keep->click();
            QCOMPARE(app->leavingGuard()->phase(), LeavingGuard::Phase::idle);
            QVERIFY(app->rootView()->isEnabled());
            QCOMPARE(m_quits, 0);
            // Asked again, the user leaves anyway: the changes go to this account's recovery file.
            quit(*app);
            QVERIFY(waitUntil([&] { return app->leavingGuard()->phase() == LeavingGuard::Phase::unsaved; }));
            app->leavingGuard()->message()->findChild<QAbstractButton *>(QStringLiteral("leaveAnyway"))->click();
            QCOMPARE(m_quits, 1);
            QVERIFY(UnsavedWork::readRecovery(m_session.user.id, UnsavedWork::document, docID));
        }
        QVERIFY(!storedText(docID).contains(QStringLiteral("kept for later")));
        m_backend->clearInjections();

        // The next start with the same account offers it back; restoring saves it.
        auto app = startApp();
        NativeAppState &store = storeOf(*app);
        const auto item = std::find_if(store.libraryItems().cbegin(), store.libraryItems().cend(),
                                       [&](const NativeLibraryItem &i) { return i.id == docID; });
        QVERIFY(item != store.libraryItems().cend());
        vmOf(*app).open(WorkspaceRecord::ofLibrary(*item));
        DocEditorView *view = nullptr;
        QVERIFY(waitUntil([&] {
            view = app->window()->findChild<DocEditorView *>();
            return view && view->editor().loadState() == DocLoadState::ready && view->editor().hasRecovery();
        }));
        QVERIFY(view->recoveryBar()->isVisible());
        view->recoveryBar()->findChild<QAbstractButton *>(QStringLiteral("docRecoveryRestore"))->click();
        QVERIFY(!view->recoveryBar()->isVisible());
        QVERIFY(waitUntil([&] { return storedText(docID).contains(QStringLiteral("kept for later")); }));
        QVERIFY(!UnsavedWork::readRecovery(m_session.user.id, UnsavedWork::document, docID));
    }

    void anotherAccountIsNotOfferedTheRecovery()
    {
        QUuid docID;
        const QUuid firstUser = m_session.user.id;
        {
            auto app = startApp();
            const WorkspaceRecord record = create(*app, Kind::document);
            docID = record.id();
            refuseSaves(503);
            QVERIFY(typeInto(*app, record, Kind::document, QStringLiteral("mine only")));
            // Signing out with a save that cannot land: the copy stays with this account.
            UnsavedWork::of(storeOf(*app)).whenSaved(UnsavedWork::Leaving::signOut,
                                                     [&] { storeOf(*app).signOut(); });
            QVERIFY(waitUntil([&] { return app->leavingGuard()->phase() == LeavingGuard::Phase::unsaved; }));
            app->leavingGuard()->message()->findChild<QAbstractButton *>(QStringLiteral("leaveAnyway"))->click();
            QVERIFY(waitUntil([&] { return app->rootView()->currentRoute() == NativeRootView::Route::signIn; }));
            QCOMPARE(m_quits, 0);
        }
        QVERIFY(UnsavedWork::readRecovery(firstUser, UnsavedWork::document, docID));
        newUser();
        QVERIFY(!UnsavedWork::readRecovery(m_session.user.id, UnsavedWork::document, docID));
        QVERIFY(!QDir(UnsavedWork::recoveryFolder(m_session.user.id)).exists());
    }

    // A sticker's text emptied and a title typed: the store keeps no sticker
    // without text. The editor says so instead of offering a retry that cannot
    // succeed, and the title waits (closing the tab tells, quitting asks) until
    // text is typed, then both are stored together.
    void aStickerWithoutTextKeepsItsTitleUntilTextIsTyped_data()
    {
        QTest::addColumn<std::optional<QString>>("initialText");
        QTest::newRow("new sticker") << std::optional<QString>();
        QTest::newRow("text cleared") << std::optional<QString>(QStringLiteral("first"));
    }
    void aStickerWithoutTextKeepsItsTitleUntilTextIsTyped()
    {
        QFETCH(std::optional<QString>, initialText);
        auto app = startApp();
        WorkspaceVM &vm = vmOf(*app);
        const WorkspaceRecord record = create(*app, Kind::sticker, initialText);
        vm.open(record);
        StickerDetailHost *host = nullptr;
        QVERIFY(waitUntil([&] { return bool(host = app->window()->findChild<StickerDetailHost *>()); }));
        host->bodyEditor()->setFocus();
        host->bodyEditor()->selectAll();
        QTest::keyClick(host->bodyEditor(), Qt::Key_Backspace);
        host->titleField()->setFocus();
        // An untitled sticker's field starts from the name it shows: the user replaces it.
        host->titleField()->selectAll();
        QTest::keyClicks(host->titleField(), QStringLiteral("Kept title"));
        UnsavedWork &unsaved = UnsavedWork::of(storeOf(*app));
        QVERIFY(unsaved.isDirty(UnsavedWork::sticker, record.id()));
        // The pause ends and the store refuses the write.
        QVERIFY(waitUntil([&] { return host->queue()->isRefused(); }));
        QCoreApplication::processEvents();
        const QString why = WorkspaceCopy::t(L::errNoteTextLimit, NativeLocalization::currentLanguage());
        QCOMPARE(host->statusLabel()->text(), why);
        QVERIFY(host->retryButton()->isHidden());
        QVERIFY(unsaved.isDirty(UnsavedWork::sticker, record.id()));

        // Closing the tab keeps the title and says why it is not stored.
        vm.closeTab(record.id());
        // The panel lets its editor go later; outside a running event loop that is done here.
        QVERIFY(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !app->window()->findChild<StickerDetailHost *>();
        }));
        QCoreApplication::processEvents();
        QVERIFY2(vm.toast().startsWith(why) && vm.toast().contains(QStringLiteral("Kept title")), qPrintable(vm.toast()));
        QVERIFY(unsaved.isDirty(UnsavedWork::sticker, record.id()));

        // Quitting asks; the user keeps editing.
        quit(*app);
        QVERIFY(waitUntil([&] { return app->leavingGuard()->phase() == LeavingGuard::Phase::unsaved; }));
        QCOMPARE(m_quits, 0);
        app->leavingGuard()->message()->findChild<QAbstractButton *>(QStringLiteral("keepEditing"))->click();
        QCOMPARE(app->leavingGuard()->phase(), LeavingGuard::Phase::idle);

        // Reopened, the sticker shows the title; text typed stores both.
        vm.open(record);
        QVERIFY(waitUntil([&] { return bool(host = app->window()->findChild<StickerDetailHost *>()); }));
        QCOMPARE(host->titleField()->text(), QStringLiteral("Kept title"));
        QCOMPARE(host->bodyEditor()->toPlainText(), QString());
        host->bodyEditor()->setFocus();
        QTest::keyClicks(host->bodyEditor(), QStringLiteral("now with text"));
        QVERIFY(waitUntil([&] { return unsaved.count() == 0; }));
        QCOMPARE(storedTitle(record.id()), QStringLiteral("Kept title"));
        QCOMPARE(storedText(record.id()), QStringLiteral("now with text"));
        QCOMPARE(host->statusLabel()->text(), WorkspaceCopy::t(L::docSaved, NativeLocalization::currentLanguage()));
    }

    void signOutWaitsForTheEdit()
    {
        auto app = startApp();
        const WorkspaceRecord record = create(*app, Kind::document);
        QVERIFY(typeInto(*app, record, Kind::document, QStringLiteral("before leaving")));
        NativeAppState &store = storeOf(*app);
        UnsavedWork::of(store).whenSaved(UnsavedWork::Leaving::signOut, [&] { store.signOut(); });
        QCOMPARE(app->leavingGuard()->phase(), LeavingGuard::Phase::saving);
        QVERIFY(waitUntil([&] { return app->rootView()->currentRoute() == NativeRootView::Route::signIn; }));
        QVERIFY(storedText(record.id()).contains(QStringLiteral("before leaving")));
        QVERIFY(!UnsavedWork::readRecovery(m_session.user.id, UnsavedWork::document, record.id()));
    }

    // SIGTERM with an edit waiting: the process saves it, then ends by itself.
    void terminationSignalSavesTheEditFirst()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SUPABASE_URL"), m_backend->baseUrl());
        env.insert(QStringLiteral("SUPABASE_ANON_KEY"), m_backend->anonKey());
        env.insert(QStringLiteral("QUORREL_DEV_CA"), m_backend->caPath());
        env.insert(QStringLiteral("QUORREL_TEST_SESSION"),
                   QString::fromUtf8(QJsonDocument(m_session.toJson(JsonDateStyle::Iso8601)).toJson(QJsonDocument::Compact)));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(UNSAVED_SIGTERM_CHILD));
        QVERIFY(child.waitForStarted(10000));
        QByteArray out;
        // The backend lives in this process: it answers while the child works.
        QVERIFY(waitUntil([&] {
            out += child.readAllStandardOutput();
            const qsizetype at = out.indexOf("TYPED ");
            return (at >= 0 && out.indexOf('\n', at) > at) || child.state() == QProcess::NotRunning;
        }));
        const qsizetype at = out.indexOf("TYPED ");
        QVERIFY2(at >= 0, out.constData());
        const QUuid docID = QUuid::fromString(QString::fromLatin1(out.mid(at + 6, out.indexOf('\n', at) - at - 6).trimmed()));
        QVERIFY(!storedText(docID).contains(QStringLiteral("typed before the signal")));
        child.terminate();
        QVERIFY(waitUntil([&] { return child.state() == QProcess::NotRunning; }));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(storedText(docID).contains(QStringLiteral("typed before the signal")));
    }

    // Quitting and signing out close a sheet that is open: one left up would
    // refuse the window's close, and with it the quit, or stay over the sign-in page.
    void leavingClosesAnOpenSheet_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("quit") << false;
        QTest::newRow("sign out") << true;
    }
    void leavingClosesAnOpenSheet()
    {
        QFETCH(bool, signOut);
        auto app = startApp();
        NativeAppState &store = storeOf(*app);
        QVERIFY(run(store.createFolderAsync(QStringLiteral("Kept"), 120, std::nullopt, std::nullopt)).value.value_or(false));
        const FavoriteFolder made = store.folders().last();
        vmOf(*app).setFolderEditor(FolderEditorTarget{made, made.name, made.emoji, made.hue});
        QPointer<FolderEditorSheet> sheet;
        QVERIFY(waitUntil([&] { return (sheet = app->window()->findChild<FolderEditorSheet *>()) && sheet->isVisible(); }));
        if (signOut) {
            UnsavedWork::of(store).whenSaved(UnsavedWork::Leaving::signOut, [&] { store.signOut(); });
            QVERIFY(waitUntil([&] { return app->rootView()->currentRoute() == NativeRootView::Route::signIn; }));
        } else {
            quit(*app);
            QVERIFY(waitUntil([&] { return m_quits == 1; }));
        }
        QVERIFY(waitUntil([&] { return !QApplication::activeModalWidget(); }));
        QVERIFY(!sheet || !sheet->isVisible());
    }

    // A sheet's save refused while leaving: the message comes above the open sheet,
    // takes the keyboard and the click where it shows; "Keep editing" goes back to
    // the sheet as it was typed, and asked again the user quits anyway.
    void aRefusedSheetSaveLeavesTheMessageReachable()
    {
        auto app = startApp();
        NativeAppState &store = storeOf(*app);
        QVERIFY(run(store.createFolderAsync(QStringLiteral("Old"), 120, std::nullopt, std::nullopt)).value.value_or(false));
        const FavoriteFolder made = store.folders().last();
        vmOf(*app).setFolderEditor(FolderEditorTarget{made, made.name, made.emoji, made.hue});
        FolderEditorSheet *sheet = nullptr;
        QVERIFY(waitUntil([&] { return (sheet = app->window()->findChild<FolderEditorSheet *>()) && sheet->isVisible(); }));
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        sheet->nameField()->selectAll();
        QTest::keyClicks(sheet->nameField(), QStringLiteral("Typed name"));
        DevInjection injection;
        injection.method = "PATCH";
        injection.path = QStringLiteral("/rest/v1/favorite_folders*");
        injection.status = 500;
        injection.body = R"({"code":"XX000","message":"down","details":null,"hint":null})";
        injection.remaining = 1000;
        m_backend->inject(injection);

        quit(*app);
        QVERIFY(waitUntil([&] { return app->leavingGuard()->phase() == LeavingGuard::Phase::unsaved; }));
        QVERIFY(sheet->isVisible());
        auto *list = app->window()->findChild<QLabel *>(QStringLiteral("leavingList"));
        QVERIFY(list);
        QVERIFY(list->text().contains(QStringLiteral("Typed name")));
        QVERIFY(QTest::qWaitForWindowActive(list->window()));
        QCOMPARE(QApplication::focusWidget(), app->window()->findChild<QAbstractButton *>(QStringLiteral("keepEditing")));

        QVERIFY(clickOnScreen(*app, QStringLiteral("keepEditing")));
        QVERIFY(waitUntil([&] { return app->leavingGuard()->phase() == LeavingGuard::Phase::idle; }));
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->nameField()->text(), QStringLiteral("Typed name"));
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        QCOMPARE(m_quits, 0);

        quit(*app);
        QVERIFY(waitUntil([&] { return app->leavingGuard()->phase() == LeavingGuard::Phase::unsaved; }));
        QVERIFY(clickOnScreen(*app, QStringLiteral("leaveAnyway")));
        QVERIFY(waitUntil([&] { return m_quits == 1; }));
    }
};

QTEST_MAIN(TestUnsavedLeaving)
#include "tst_unsaved_leaving.moc"
