// Signs the demo user in against the local backend, opens each screen and state
// of the signed-in window, and writes one PNG per screen in light and dark.
// Besides the pictures it checks that each state shows what it is meant to.

#include "AgentChat/NativeChatRoom.h"
#include "DesignSystem/Theme.h"
#include "Digest/DigestView.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Texts/AppCopy.h"
#include "Shell/QuorrelApp.h"
#include "LocalBackendStore.h"
#include "DesignSystem/Layouts.h"
#include "DesignSystem/SettingsControls.h"
#include "Settings/AIConnectionsPage.h"
#include "Settings/SettingsView.h"
#include "TableEditor/TableGridView.h"
#include "DocEditor/Blocks/DocBlockControls.h"
#include "DocEditor/Blocks/DocBlockRow.h"
#include "DocEditor/DocBlockListView.h"
#include "DocEditor/DocEditorView.h"
#include "Window/MainColumn.h"
#include "Workspace/Layout/WorkspaceShellState.h"
#include "Window/WorkspaceContent.h"
#include "Window/WorkspaceRoot.h"
#include "Window/WorkspaceShell.h"
#include "Workspace/WorkspaceVM.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPainter>
#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

// Drives one signed-in application window through a fixed tour and saves pictures at each stop. Qt
// Test runs the private slots in the order they are declared, and they all share one backend, one
// window and one root widget, so a test that changes the view puts it back before it ends. A
// typical stop changes state through the view model or shell, waits until the widgets show it,
// checks the page or panel, and then hands a name to one of the two picture helpers. The first
// slot must succeed before the others can run, because they all reach the view model through the
// root widget it creates.
class ScreensTour : public QObject {
    Q_OBJECT

private:
    LocalBackendStore m_backend;
    std::unique_ptr<QWidget> m_window;
    // Points into the widget tree owned by m_window, so it is usable only between initTestCase and
    // the reset in cleanupTestCase.
    WorkspaceRoot *m_root = nullptr;

    WorkspaceVM &vm() { return m_root->vm(); }

    // Runs the event loop for at least about 150 ms (five rounds of 30 ms), so that queued work
    // which itself queues more work also gets a turn. It checks nothing; where a state may take
    // longer, the tests poll with QTRY macros instead.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(30);
        }
    }

    // Writes <name>-light.png and <name>-dark.png.
    void shoot(const QString &name)
    {
        // Light is taken first, then dark. The name "workspace-library" gives
        // workspace-library-light.png and workspace-library-dark.png.
        for (bool dark : {false, true}) {
            Theme::shared().setOverride(dark);
            // Lets the widgets repaint in the new theme before they are grabbed.
            settle();
            const QString path = QDir(QStringLiteral(QUORREL_SCREENS_DIR)).filePath(name + (dark ? u"-dark.png"_qs : u"-light.png"_qs));
            // The image format follows from the .png suffix. A failed save ends this helper only;
            // the calling test goes on, with the failure recorded.
            QVERIFY2(m_window->grab().save(path), qPrintable(path));
        }
        // Drops the override, so later steps do not inherit the dark theme from the last pass.
        Theme::shared().setOverride(std::nullopt);
    }

    // The window with the open sheet drawn over it where the window manager would centre it.
    void shootSheet(const QString &name)
    {
        QDialog *sheet = nullptr;
        // The assignment is part of the polled expression, so the lookup repeats until a dialog is
        // visible or the timeout fails the check. The inner parentheses mark the assignment as
        // intended.
        QTRY_VERIFY((sheet = visibleSheet()));
        for (bool dark : {false, true}) {
            Theme::shared().setOverride(dark);
            settle();
            QPixmap shot = m_window->grab();
            // The dialog is a top-level window of its own, so grabbing the main window does not
            // include it. It is grabbed separately and painted on top.
            const QPixmap dialog = sheet->grab();
            QPainter p(&shot);
            // Black at alpha 60 of 255 dims the window by roughly a quarter, standing in for a
            // modal backdrop.
            p.fillRect(shot.rect(), QColor(0, 0, 0, 60));
            // Centred across, with a fixed 60 from the top edge. With a 1320 wide shot and a 480
            // wide dialog, x is (1320 - 480) / 2 = 420.
            p.drawPixmap((shot.width() - dialog.width()) / 2, 60, dialog);
            // The painter has to let go of the pixmap before it is saved.
            p.end();
            const QString path = QDir(QStringLiteral(QUORREL_SCREENS_DIR)).filePath(name + (dark ? u"-dark.png"_qs : u"-light.png"_qs));
            QVERIFY2(shot.save(path), qPrintable(path));
        }
        Theme::shared().setOverride(std::nullopt);
    }
    // Returns the first visible dialog among the application's top-level widgets, or null when
    // there is none. The order of that list is not fixed, so callers keep a single dialog open at
    // a time.
    QDialog *visibleSheet()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
                return d;
        return nullptr;
    }

    // Reads the page from the live widget tree rather than from the view model, so comparisons
    // test what the window has really switched to.
    WorkspaceContent::Page page() { return m_root->shell()->mainColumn()->content()->page(); }

private slots:
    void initTestCase()
    {
        // The directory has to exist first, since saving a pixmap does not create missing folders.
        QDir().mkpath(QStringLiteral(QUORREL_SCREENS_DIR));
        QString error;
        // A failure here fails initTestCase, and Qt Test then skips the tests that depend on it.
        QVERIFY2(m_backend.start(&error), qPrintable(error));
        // Signing in comes before the root widget is built on the backend's store, so the window
        // comes up with the demo user's session.
        m_backend.signInDemo();
        // The application's own window: frameless with its own buttons where the platform allows.
        auto window = std::make_unique<QuorrelWindow>();
        window->buildMainMenu();
        // A fixed size keeps the layout and picture dimensions comparable between runs.
        window->resize(1320, 840);
        m_root = new WorkspaceRoot(m_backend.store(), window.get());
        window->setCentralWidget(m_root);
        // After the move the local pointer is null, so everything below goes through m_window.
        m_window = std::move(window);
        m_window->show();
        // The pointer stays off the window, so no card is shot in its hover form.
        QCursor::setPos(m_window->mapToGlobal(QPoint(-100, -100)));
        settle();
    }

    void cleanupTestCase()
    {
        // The widgets go before the backend stops, because they work on the store it provides.
        m_window.reset();
        m_backend.stop();
    }

    void library()
    {

        QCOMPARE(page(), WorkspaceContent::Page::library);
        shoot(QStringLiteral("workspace-library"));
    }

    void libraryLoading()
    {
        // The state is forced through the test access, so the loading page stays up long enough to
        // be photographed. It is set back to loaded below for the next test.
        testAccess(m_backend.store()).setLibraryLoadState(NativeDataLoadState::loading);
        QCOMPARE(page(), WorkspaceContent::Page::libraryLoading);
        shoot(QStringLiteral("workspace-library-loading"));
        testAccess(m_backend.store()).setLibraryLoadState(NativeDataLoadState::loaded);
    }

    void libraryFailedOffersRetry()
    {
        // The message is in place before the state turns to failed, so the failure page has its
        // text when it appears.
        testAccess(m_backend.store()).setErrorMessage(QStringLiteral("The server did not answer."));
        testAccess(m_backend.store()).setLibraryLoadState(NativeDataLoadState::failed);
        QCOMPARE(page(), WorkspaceContent::Page::libraryFailed);
        // Found by object name, so renaming that button's object breaks this test.
        auto *retry = m_window->findChild<QAbstractButton *>(QStringLiteral("libraryRetryButton"));
        QVERIFY(retry && retry->isVisible());
        shoot(QStringLiteral("workspace-library-failed"));
        // The retry reloads, and the grid comes back when the load succeeds.
        retry->click();
        QTRY_COMPARE(page(), WorkspaceContent::Page::library);
    }

    void laterPanel()
    {
        // A toggle opens the panel only if it is closed, so this relies on no earlier test leaving
        // one open. The end uses the explicit dismiss instead.
        vm().toggleDeferredPanel(WorkspaceSection::later);
        settle();
        QVERIFY(m_root->shell()->deferredPanel());
        shoot(QStringLiteral("workspace-later-panel"));
        vm().dismissDeferredPanel();
        settle();
        QVERIFY(!m_root->shell()->deferredPanel());
    }

    void todoPanel()
    {
        vm().toggleDeferredPanel(WorkspaceSection::todo);
        settle();
        shoot(QStringLiteral("workspace-todo-panel"));
        vm().dismissDeferredPanel();
    }

    void detailTab()
    {
        // Guards first() below, which must not be called on an empty list.
        QVERIFY(!vm().libraryRecords().isEmpty());
        vm().open(vm().libraryRecords().first());
        QTRY_VERIFY(m_root->shell()->detailPanel()->isVisible());
        QTest::qWait(700); // the columns settle after the tab's fade
        shoot(QStringLiteral("workspace-detail"));
        // Folding the right window hides the tab's content behind the rail card, whose visibility
        // is the sign that the fold took effect.
        m_root->shell()->state().setRightWindowCollapsed(true);
        QTRY_VERIFY(m_root->shell()->railCard()->isVisible());
        QTest::qWait(700);
        shoot(QStringLiteral("workspace-detail-folded"));
        // Unfolded again before the tab is closed, so the next test that opens a record finds the
        // panel at full width.
        m_root->shell()->state().setRightWindowCollapsed(false);
        QTest::qWait(700);
        vm().closeTab(vm().selectedTab()->id);
        QTRY_VERIFY(!m_root->shell()->detailPanel()->isVisible());
    }

    // Each kind of record in the detail panel, with the editor or page it opens.
    void recordEditors_data()
    {
        QTest::addColumn<QString>("kind");
        // Holds the exact class name that the meta-object reports. Renaming one of these widgets,
        // or showing a subclass instead, makes its row fail.
        QTest::addColumn<QString>("widget");
        QTest::newRow("doc") << "doc" << "DocEditorView";
        QTest::newRow("canvas") << "canvas" << "CanvasScreen";
        QTest::newRow("table") << "table" << "TableEditorScreen";
        QTest::newRow("sticker") << "sticker" << "StickerDetailHost";
    }
    void recordEditors()
    {
        QFETCH(QString, kind);
        QFETCH(QString, widget);
        std::optional<WorkspaceRecord> record;
        // The loop does not stop at a match, so the last record of the kind is the one opened.
        for (const WorkspaceRecord &r : vm().libraryRecords())
            if (r.libraryKind() == kind)
                record = r;
        // Without a record of this kind in the demo library the row fails here with the kind as
        // its message, before the optional is dereferenced.
        QVERIFY2(record, qPrintable(kind));
        vm().open(*record);
        QTRY_VERIFY(m_root->shell()->detailPanel()->isVisible());
        // Scans the panel's descendants afresh at each poll, since the editor may be created some
        // time after the panel shows. Visibility counts too, so a hidden editor of the same class
        // does not satisfy it.
        const auto shown = [&] {
            for (QWidget *w : m_root->shell()->detailPanel()->findChildren<QWidget *>())
                if (w->isVisible() && QLatin1String(w->metaObject()->className()) == widget)
                    return true;
            return false;
        };
        QTRY_VERIFY2(shown(), qPrintable(widget));
        QTest::qWait(1200); // the tab's fade, then the editor's own load
        shoot(QStringLiteral("workspace-detail-") + kind);
        // The extra states need the editor that is open now, so they run after the plain picture
        // and before the tab closes.
        if (kind == u"doc") docOutlineAndDrag();
        if (kind == u"table") tableCellEdited();
        vm().closeTab(vm().selectedTab()->id);
        QTRY_VERIFY(!m_root->shell()->detailPanel()->isVisible());
    }

private:
    // The table with its first cell being edited: the editor over the cell, its text where the cell drew it.
    void tableCellEdited()
    {
        // This helper sits under plain private, not private slots, so Qt Test does not run it as a
        // test of its own. It expects the table's tab to be open already.
        auto *grid = m_root->shell()->detailPanel()->findChild<TableGridView *>();
        QVERIFY(grid);
        // Both lists are polled because first() is called on each of them next.
        QTRY_VERIFY(!grid->shownRecords().isEmpty() && !grid->visibleFields().isEmpty());
        const QString record = grid->shownRecords().first().value(u"id").toString();
        const QString field = grid->visibleFields().first().value(u"id").toString();
        grid->selectCell(record, field, true, true);
        QTest::qWait(300);
        // Confirms that a cell is really in editing before the picture is taken; a mere selection
        // would not do.
        QVERIFY(grid->editingCellKey());
        shoot(QStringLiteral("workspace-detail-table-editing"));
        grid->clearSelection();
    }

    // The document with its heading outline open and a block dragged below the next one.
    void docOutlineAndDrag()
    {
        auto *view = m_root->shell()->detailPanel()->findChild<DocEditorView *>();
        QVERIFY(view);
        // Expanded, the panel is wide enough for the outline beside the blocks.
        m_root->shell()->state().setDetailExpanded(true);
        QTest::qWait(900);
        view->editor().setOutlineOpen(true);
        QTest::qWait(400);
        // A reference to the view's own editor, so the changes below show up in the open document.
        DocDocEditor &editor = view->editor();
        // A few headings to list and a paragraph to drag, put back afterwards.
        const QList<DocBlockModel> original = editor.blocks();
        // Builds a plain-text block. The level matters for the headings: "Reading notes" uses the
        // default 1, while "Questions" and "Sources" pass 2, which gives the outline two depths.
        const auto block = [](DocBlockModel::BlockType type, const QString &text, int level = 1) {
            DocBlockModel b(type, {DocInline::plain(text)});
            b.level = level;
            return b;
        };
        using BT = DocBlockModel::BlockType;
        editor.setBlocks({block(BT::heading, u"Reading notes"_qs),
                          block(BT::paragraph, u"Drag this paragraph below the next heading."_qs),
                          block(BT::heading, u"Questions"_qs, 2),
                          block(BT::bulletListItem, u"Which sources disagree?"_qs),
                          block(BT::heading, u"Sources"_qs, 2),
                          block(BT::paragraph, u"Two articles and a talk."_qs),
                          block(BT::heading, u"Summary"_qs)});
        // The new rows need time to be laid out before a row widget and its frame can be looked
        // up.
        QTest::qWait(400);
        // Indexes count from zero, so block 1 is "Drag this paragraph below the next heading." and
        // block 3, used for the target, is the bullet "Which sources disagree?".
        auto *row = qobject_cast<DocBlockRow *>(view->blockList()->rowFor(editor.blockAt(1).id));
        QVERIFY(row);
        const QRectF target = editor.rowFrames().value(editor.blockAt(3).id);
        // Slightly below the target's middle and well to its left. A frame at (40, 200) sized 600
        // by 30 has its centre at (340, 215), which gives the point (220, 217).
        const QPoint point = (target.center() + QPointF(-120, 2)).toPoint();
        // Emits the handle's signal directly instead of simulating mouse events. The point is in
        // the view's coordinates and the signal carries the handle's own, hence the mapping.
        emit row->dragHandle()->dragMoved(QPointF(row->dragHandle()->mapFrom(view, point)));
        shoot(QStringLiteral("workspace-detail-doc-drag"));
        // Clears the drag without a drop, so no block is moved. The original blocks then replace
        // the sample ones.
        editor.setBlockDrag(std::nullopt);
        editor.setOutlineOpen(false);
        editor.setBlocks(original);
        m_root->shell()->state().setDetailExpanded(false);
        QTest::qWait(900);
    }

private slots:
    void blankTab()
    {
        vm().openBlankTab();
        QTRY_VERIFY(m_root->shell()->detailPanel()->isVisible());
        QTest::qWait(700);
        shoot(QStringLiteral("workspace-blank-tab"));
        vm().closeTab(vm().selectedTab()->id);
        QTRY_VERIFY(!m_root->shell()->detailPanel()->isVisible());
    }

    void sidebarCollapsed()
    {
        // The same toggle both collapses and restores, so the test relies on the sidebar starting
        // expanded; the metrics check below confirms that.
        m_root->shell()->state().toggleSidebar();
        QTest::qWait(800);
        QVERIFY(m_root->shell()->metrics().sidebarIsCollapsed);
        shoot(QStringLiteral("workspace-sidebar-collapsed"));
        m_root->shell()->state().toggleSidebar();
        QTest::qWait(800);
    }

    void search()
    {
        vm().setSearchQuery(QStringLiteral("free"));
        // Results do not have to appear at once, so the page is polled for up to five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(page(), WorkspaceContent::Page::searchResults, 5000);
        shoot(QStringLiteral("workspace-search"));
        vm().setSearchQuery(QString());
        // Waits until the library is back, because the following tests start from it.
        QTRY_COMPARE(page(), WorkspaceContent::Page::library);
    }

    void toast()
    {
        vm().showToast(QStringLiteral("Moved to Trash"), vm().libraryRecords().first());
        settle();
        shoot(QStringLiteral("workspace-toast"));
        vm().dismissToast();
    }

    void chat()
    {
        vm().openChat(QString());
        QTRY_VERIFY(m_root->shell()->mainColumn()->chatLayer());
        QTest::qWait(700); // the layers' cross-fade
        shoot(QStringLiteral("workspace-chat-empty"));
        // A message held back while sharing with outside AI providers is off: the line why, the choice again.
        QVERIFY(run(m_backend.store().recordThirdPartyAiConsent(false)).ok());
        vm().chatRoom().setDraft(QStringLiteral("What is in my library?"));
        vm().chatRoom().send();
        // Checked straight after send(), with no waiting: the held state must be set within that
        // call.
        QVERIFY(vm().chatRoom().waitingForConsent());
        shoot(QStringLiteral("workspace-chat-consent"));
        vm().chatRoom().setDraft(QString());
        // Consent is turned back on before the question is asked again, otherwise it would be held
        // like the first one.
        QVERIFY(run(m_backend.store().recordThirdPartyAiConsent(true)).ok());
        vm().openChat(QStringLiteral("What is in my library?"));
        // A finished turn means that the room is idle and the last message is a non-empty one from
        // the assistant. The emptiness test comes before last(), which needs at least one message.
        auto answered = [this] {
            const QList<ChatMessage> &messages = vm().chatRoom().messages();
            return !vm().chatRoom().busy() && !messages.isEmpty() && messages.last().role == u"assistant" &&
                   !messages.last().content.isEmpty();
        };
        // A reply takes longer than a page switch, so it gets 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(answered(), 20000);
        QTest::qWait(500); // the reply's reveal ends
        shoot(QStringLiteral("workspace-chat-turn"));
        vm().closeChat();
        QTest::qWait(700);
        QCOMPARE(page(), WorkspaceContent::Page::library);
    }

    void sheets_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("quick add link") << QStringLiteral("sheet-quick-add-link");
        QTest::newRow("quick add todo") << QStringLiteral("sheet-quick-add-todo");
        QTest::newRow("folder editor") << QStringLiteral("sheet-folder-editor");
        QTest::newRow("delete confirmation") << QStringLiteral("sheet-delete");
        QTest::newRow("notice") << QStringLiteral("sheet-notice");
    }
    void sheets()
    {
        QFETCH(QString, name);
        // The ending of the picture name picks the sheet. "sheet-quick-add-link" sets a link
        // composer, while "sheet-delete" matches none of the endings and falls through to the last
        // branch.
        if (name.endsWith(u"link"))
            vm().setComposer(AddItemType::link);
        else if (name.endsWith(u"todo"))
            vm().setComposer(AddItemType::todo);
        else if (name.endsWith(u"editor"))
            vm().setFolderEditor(FolderEditorTarget{m_backend.store().folders().first(), m_backend.store().folders().first().name, std::nullopt, 210});
        else if (name.endsWith(u"notice")) {
            // Unlike the other sheets, which follow from view model state, the notice is created
            // here. Its delete-on-close attribute frees it when it is rejected below.
            auto *notice = new NoticeSheet(QString(), copy(L::browserSelectTextFirst), m_window.get());
            notice->setAttribute(Qt::WA_DeleteOnClose);
            notice->open();
        } else
            vm().setDeleteTarget(vm().libraryRecords().first());
        shootSheet(name);
        // Looked up again, since a failed check inside shootSheet returns from that helper only
        // and the sheet may not exist.
        QDialog *sheet = visibleSheet();
        QVERIFY(sheet);
        sheet->reject();
        QTRY_VERIFY(!visibleSheet());
        // Rejecting a sheet must also clear the view model state that opened it, or that state
        // would carry over into the next row.
        QVERIFY(!vm().composer() && !vm().folderEditor() && !vm().deleteTarget());
    }

    void sections_data()
    {
        QTest::addColumn<WorkspaceSection>("section");
        QTest::addColumn<WorkspaceContent::Page>("page");
        QTest::newRow("trash") << WorkspaceSection::trash << WorkspaceContent::Page::trash;
        QTest::newRow("graph") << WorkspaceSection::graph << WorkspaceContent::Page::graph;
        QTest::newRow("digest") << WorkspaceSection::digest << WorkspaceContent::Page::digest;
        QTest::newRow("settings") << WorkspaceSection::settings << WorkspaceContent::Page::settings;
        // Kept as the last row, so the tour is back in the library when the next test starts.
        QTest::newRow("library") << WorkspaceSection::library << WorkspaceContent::Page::library;
    }

    void sections()
    {
        QFETCH(WorkspaceSection, section);
        QFETCH(WorkspaceContent::Page, page);
        vm().navigate(section);
        settle();
        // The fetched variable hides the member function of the same name, hence the explicit
        // this.
        QCOMPARE(this->page(), page);
        shoot(QStringLiteral("workspace-") + rawValue(section));
    }

    // The digest: the interests for a new subscriber, the daily issue, a channel's
    // feed, and the folder sheet a card's library button opens.
    void digestStates()
    {
        vm().navigate(WorkspaceSection::digest);
        DigestView *digest = nullptr;
        // The null test comes first, so the phase is read only once the view has been found.
        QTRY_VERIFY((digest = m_root->findChild<DigestView *>()) && digest->phase() == DigestView::Phase::ready);
        settle();
        // Onboarding is shot only when it is showing. With a subscription already in place, the
        // test goes straight to the daily issue.
        if (qobject_cast<DigestOnboarding *>(digest->content())) {
            shoot(QStringLiteral("workspace-digest-onboarding"));
            digest->saveSubscription({"ai", "design"}, QStringList{"in_app"}, 8);
        }
        DigestDailyView *daily = nullptr;
        // The content widget changes after the subscription is saved, so it is fetched anew at
        // each poll until the daily view is ready.
        QTRY_VERIFY((daily = qobject_cast<DigestDailyView *>(digest->content())) && daily->phase() == DigestDailyView::Phase::ready);
        QVERIFY(daily->list()->cards()->rowCount() > 0);
        shoot(QStringLiteral("workspace-digest-daily"));

        vm().setDigestTab(QStringLiteral("ai"));
        // No polling here: the feed view must already be the content when setDigestTab returns.
        // Only its items are waited for.
        auto *feed = qobject_cast<DigestFeedView *>(digest->content());
        QVERIFY(feed);
        QTRY_VERIFY(!feed->pager().loading() && !feed->pager().items().isEmpty());
        shoot(QStringLiteral("workspace-digest-feed"));

        // Stops at the first card without a library record. If rows 0 and 1 are favourites
        // already, row 2 is toggled, so the sheet for adding opens.
        int row = 0;
        while (row < feed->list()->cards()->rowCount() && feed->list()->cards()->favoritedRecord(row))
            ++row;
        feed->list()->toggleFavorite(row);
        shootSheet(QStringLiteral("digest-favorite-sheet"));
        QVERIFY(feed->list()->favoriteSheet());
        feed->list()->favoriteSheet()->reject();
        QTRY_VERIFY(!visibleSheet());
        // The digest is returned to its daily tab before the tour leaves for the library.
        vm().setDigestTab(QStringLiteral("daily"));
        vm().navigate(WorkspaceSection::library);
        settle();
    }

    // The MCP page with the demo user's grants, and the account page's row that
    // asks the root view for the outside-AI sheet.
    void settingsPages()
    {
        vm().navigate(WorkspaceSection::settings);
        settle();
        auto *settings = m_root->findChild<SettingsView *>();
        QVERIFY(settings);
        settings->openSubpage(SettingsView::Subpage::connections);
        auto *mcp = settings->currentPage()->findChild<AIConnectionsPage *>();
        QVERIFY(mcp);
        // Waits for the listing itself as well as for the end of the busy state, so the page is
        // not shot before its data has arrived.
        QTRY_VERIFY(!mcp->isBusy() && mcp->listing());
        shoot(QStringLiteral("workspace-settings-mcp"));

        settings->openSubpage(SettingsView::Subpage::account);
        // The spy has to exist before the click, as it records only signals emitted after it was
        // connected.
        QSignalSpy asked(m_root, &WorkspaceRoot::thirdPartyAiConsentRequested);
        SettingsActionRow *row = nullptr;
        // The row is identified by its accessible name, so changing that text makes the lookup
        // fail at the check below.
        for (auto *r : settings->currentPage()->findChildren<SettingsActionRow *>())
            if (r->accessibleName() == u"Third-party AI data sharing")
                row = r;
        QVERIFY(row);
        row->click();
        // Exactly one request is expected, and it must have been emitted by the time click()
        // returns.
        QCOMPARE(asked.size(), 1);
        vm().navigate(WorkspaceSection::library);
        settle();
    }
};

QTEST_MAIN(ScreensTour)
#include "tst_screens.moc"
