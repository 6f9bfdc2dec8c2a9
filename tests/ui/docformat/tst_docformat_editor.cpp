/*
 * Runs a real document editor against an in-memory backend, with plain QTextEdit widgets standing
 * in for its block views. Before each case a save center and an editor are built and three blocks
 * are loaded; afterwards both are taken down in reverse order. Cases that need a view register it
 * with the editor and select text in it, then drive formatting keys, the queued selection or the
 * toolbar; others open the slash menu or the assistant directly. Results are read back from the
 * editor's model and its current selection.
 */
#include "DocEditor/Assistant/DocEditorAgent.h"
#include "DocEditor/DocBlockTextHandle.h"
#include "DocEditor/DocDocEditor.h"
#include "DocEditor/DocEditorBackend.h"
#include "DocEditor/DocSaveCenter.h"
#include "DocEditor/DocEditorHooks.h"
#include "DocEditor/Format/DocFormatCommands.h"
#include "DocEditor/Format/DocFormatOverlays.h"
#include "DocEditor/Format/DocFormatToolbar.h"
#include "Documents/DocDocMarkdown.h"
#include "Support/Cancellation.h"

#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

namespace {

// Each coroutine finishes without suspending, as none awaits anything. A save is counted and
// reported as done, but its payload is not put into stored, so another load would return the
// blocks set up at the start.
class FakeBackend : public DocEditorBackend {
public:
    QList<NativeDocBlock> stored;
    int saves = 0;
    QCoro::Task<std::optional<QList<NativeDocBlock>>> loadBlocks(QUuid) override { co_return stored; }
    QCoro::Task<DocSaveOutcome> saveBlocks(QUuid, NativeDocSavePayload) override
    {
        ++saves;
        co_return DocSaveOutcome::saved;
    }
    QCoro::Task<std::optional<QUuid>> createDoc(QString) override { co_return std::nullopt; }
    void didSave(QUuid) override {}
    void reportUnsaved(QUuid, const QString &, bool) override {}
};

// A plain block text view: the block's text in a QTextEdit.
class TextView : public QTextEdit, public DocBlockTextHandle {
public:
    TextView(const QUuid &id, const QString &text, QWidget *parent) : QTextEdit(parent), m_id(id) { setPlainText(text); }
    QWidget *textWidget() const override { return const_cast<TextView *>(this); }
    QUuid blockId() const override { return m_id; }
    // The cursor reports its start as the smaller position whichever way the text was selected, so
    // the length is zero for a bare caret and not negative.
    DocTextRange selectedRange() const override
    {
        const QTextCursor c = textCursor();
        return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
    }
    // The first move drops the anchor at the start and the second stretches the selection to the
    // end: {6, 5} anchors at 6 and ends at 11. Both ends must lie inside the text, since
    // QTextCursor ignores a position outside it.
    void setSelectedRange(const DocTextRange &r) override
    {
        QTextCursor c = textCursor();
        c.setPosition(int(r.location));
        c.setPosition(int(r.end()), QTextCursor::KeepAnchor);
        setTextCursor(c);
    }
    void focusAt(std::optional<qsizetype>) override { setFocus(); }
    void applyPendingEdit(const DocPendingEdit &) override {}
    qsizetype offsetAt(const QPoint &) const override { return 0; }
    bool marked = false;
    bool hasMarkedText() const override { return marked; }

private:
    QUuid m_id;
};

QString textOf(const DocBlockModel &b)
{
    QString s;
    for (const DocInline &r : b.inline_)
        s += r.isMention() ? u"@"_qs : r.text;
    return s;
}

} // namespace

class TestDocFormatEditor : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeBackend> m_backend;
    // The editor is built on a reference to this object, so it has to outlive the editor; the
    // order of these members gives that too.
    std::unique_ptr<DocSaveCenter> m_saves;
    std::unique_ptr<DocDocEditor> m_editor;

private slots:
    void init()
    {
        m_backend = std::make_shared<FakeBackend>();
        // Gives two paragraphs at 0 and 1 and a code block at 2, the positions the cases rely on.
        m_backend->stored = DocDocMarkdown::blocksFromMarkdown(u"Hello world\n\nSecond line\n\n```\ncode\n```"_qs);
        m_saves = std::make_unique<DocSaveCenter>(m_backend);
        m_editor = std::make_unique<DocDocEditor>(*m_saves, DocEditorDocument{QUuid::createUuid(), u"T"_qs, {}});
        auto load = m_editor->load();
        // The cases read blocks by position straight away, so the load must be through first; the
        // macro runs the event loop while it waits.
        QTRY_COMPARE(m_editor->loadState(), DocLoadState::ready);
    }
    void cleanup()
    {
        m_editor.reset();
        m_saves.reset();
    }

    void formatKeys()
    {
        DocDocEditor &e = *m_editor;
        const QUuid id = e.blockAt(0).id;
        TextView view(id, textOf(e.blockAt(0)), nullptr);
        e.docTextViews().put(id, &view, &view);
        // Nothing selected: trait keys are consumed and change nothing; the link key is not.
        QVERIFY(e.formatShortcut(u"b"_qs, id, &view));
        QVERIFY(!e.formatShortcut(u"k"_qs, id, &view));
        QVERIFY(!e.formatShortcut(u"x"_qs, id, &view));
        QCOMPARE(e.blockAt(0).inline_.size(), 1);
        const int revision = e.renderRevision();
        // Offsets 6 to 11 are "world", so bold splits the single run into "Hello " and a bold
        // "world".
        view.setSelectedRange({6, 5});
        QVERIFY(e.formatShortcut(u"b"_qs, id, &view));
        QCOMPARE(e.blockAt(0).inline_.size(), 2);
        QVERIFY(e.blockAt(0).inline_.at(1).bold);
        QVERIFY(e.renderRevision() > revision);
        QVERIFY(e.formatSelection());
        QCOMPARE(e.formatSelection()->anchorRange, (DocTextRange{6, 5}));
        // Undo takes the whole change back in one step.
        e.stepHistory(false);
        QCOMPARE(e.blockAt(0).inline_.size(), 1);
        // Command-K asks the toolbar for the link editor.
        QVERIFY(e.formatShortcut(u"k"_qs, id, &view));
        QVERIFY(e.formatLinkRequested());
        // Input-method text open, or a menu: the keys are not ours.
        view.marked = true;
        QVERIFY(e.formatShortcut(u"b"_qs, id, &view)); // consumed, nothing selected for formatting
        QCOMPARE(e.blockAt(0).inline_.size(), 1);
        view.marked = false;
        // The open menu is what makes the same key return false here; it has to be closed again
        // before the code block is tried.
        e.openTrigger(id, u'/', QString(), {0, 1});
        QVERIFY(!e.formatShortcut(u"b"_qs, id, &view));
        e.closeMenu();
        // A code block has nothing to format.
        const QUuid code = e.blockAt(2).id;
        TextView codeView(code, u"code"_qs, nullptr);
        codeView.setSelectedRange({0, 2});
        QVERIFY(e.formatShortcut(u"b"_qs, code, &codeView));
        QCOMPARE(e.blockAt(2).code, u"code"_qs);
    }

    // Both views sit in one shown window, because the editor takes a queued selection only from
    // the view with the focus. The window owns them and deletes them at the end.
    void queuedSelectionFollowsTheFocusedView()
    {
        DocDocEditor &e = *m_editor;
        QWidget window;
        const QUuid first = e.blockAt(0).id, second = e.blockAt(1).id;
        auto *a = new TextView(first, textOf(e.blockAt(0)), &window);
        auto *b = new TextView(second, textOf(e.blockAt(1)), &window);
        b->move(0, 100);
        e.docTextViews().put(first, a, a);
        e.docTextViews().put(second, b, b);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        a->setFocus();
        a->setSelectedRange({0, 5});
        e.queueFormatSelection(first, a);
        QVERIFY(!e.formatSelection()); // not before the next turn
        QTRY_VERIFY(e.formatSelection());
        QCOMPARE(e.formatSelection()->blockID, first);
        // A view without the focus reports nothing.
        b->setSelectedRange({0, 3});
        e.queueFormatSelection(second, b);
        // Gives the queued turn time to run; without the wait the check would hold simply because
        // nothing had happened yet.
        QTest::qWait(5);
        QCOMPARE(e.formatSelection()->blockID, first);
        // A collapsed caret in the focused view hides the selection.
        a->setSelectedRange({2, 0});
        e.queueFormatSelection(first, a);
        QTRY_VERIFY(!e.formatSelection());
    }

    void slashEntriesOfTheEditor()
    {
        DocDocEditor &e = *m_editor;
        const QUuid id = e.blockAt(0).id;
        // "Hello world" is 11 characters long, so {11, 3} is where "/he" would stand right after
        // it; the query leaves out the slash.
        e.openTrigger(id, u'/', u"he"_qs, {11, 3});
        QVERIFY(e.menu());
        QCOMPARE(e.menu()->entries.first().id, u"heading1"_qs);
        // The ask-AI entry is always offered by the editor.
        e.openTrigger(id, u'/', QString(), {11, 1});
        QCOMPARE(e.menu()->entries.first().id, u"askAI"_qs);
        // Choosing the entry ties the assistant to the block the menu was opened on and closes the
        // menu.
        e.menu()->entries.first().action();
        QCOMPARE(e.agent().anchorBlockId, std::optional<QUuid>(id));
        QVERIFY(!e.menu());
    }

    // Plays both ends of an assistant request: the overrides supply a token and catch the request,
    // and the case later calls the kept onDone to deliver the answer.
    void assistantOnASelection()
    {
        DocDocEditor &e = *m_editor;
        DocEditorAgent &agent = DocEditorAgent::of(e);
        DocAgentHandlers handlers;
        agent.accessTokenOverride = []() -> QCoro::Task<std::optional<QString>> { co_return u"tok"_qs; };
        QList<DocAgentRequest> requests;
        agent.setStreamOverride([&](DocAgentRequest r, QString, DocAgentHandlers h, std::shared_ptr<CancellationToken>) -> QCoro::Task<void> {
            requests << r;
            handlers = h;
            co_return;
        });
        DocFormatSelection sel;
        // blockID and anchorBlockID differ here, which shows that the panel is anchored by
        // blockID, the second paragraph.
        sel.blockID = e.blockAt(1).id;
        sel.ranges.insert(e.blockAt(0).id, {0, 3});
        sel.ranges.insert(e.blockAt(1).id, {0, 3});
        sel.anchorBlockID = e.blockAt(0).id;
        e.setFormatSelection(sel);
        e.openAgentPanel(sel);
        QVERIFY(!e.formatSelection());
        QCOMPARE(e.agent().selection.size(), 2);
        QCOMPARE(e.agent().anchorBlockId, std::optional<QUuid>(e.blockAt(1).id));
        agent.session().submit(u"make it a list"_qs);
        QCOMPARE(e.agent().phase, DocAgentPhase::streaming);
        // The ranges cover just the first three characters of each paragraph, yet the request
        // carries the whole first one.
        QVERIFY(requests.first().selectionMarkdown.contains(u"Hello world"_qs));
        const int savesBefore = m_backend->saves;
        handlers.onDone(u"- one\n- two"_qs);
        QCOMPARE(e.agent().phase, DocAgentPhase::ready);
        QCOMPARE(e.blockCount(), 3); // two items replaced the two paragraphs; the code block stays
        QCOMPARE(e.blockAt(0).type, DocBlockModel::BlockType::bulletListItem);
        QVERIFY(e.blockAt(0).aiHighlight);
        // Undo steps back from the kept result (and closes the panel).
        e.stepHistory(false);
        QCOMPARE(textOf(e.blockAt(0)), u"Hello world"_qs);
        QCOMPARE(e.agent().phase, DocAgentPhase::idle);
        Q_UNUSED(savesBefore);
    }

    void toolbarOverColumnsOfTheEditor()
    {
        DocDocEditor &e = *m_editor;
        // The toolbar comes from the editor hooks, so the overlays are installed before it is
        // asked for.
        installDocFormatOverlays();
        QWidget window;
        window.resize(700, 500);
        auto *overlay = new QWidget(&window);
        overlay->resize(700, 500);
        const QUuid id = e.blockAt(0).id;
        auto *view = new TextView(id, textOf(e.blockAt(0)), &window);
        view->setGeometry(40, 200, 600, 40);
        e.docTextViews().put(id, view, view);
        // The row frame repeats the view's rectangle, so the line's top is at 200 and a bar above
        // it has to end before that.
        e.setRowFrames({{id, QRectF(40, 200, 600, 40)}});
        auto *toolbar = qobject_cast<DocFormatToolbar *>(docEditorHooks().formatToolbar(e, overlay));
        QVERIFY(toolbar);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view->raise();
        overlay->raise();
        view->setSelectedRange({0, 5});
        auto sel = DocFormatCommands::makeSelection(e, id, view);
        QVERIFY(sel);
        e.setFormatSelection(sel);
        QVERIFY(toolbar->isVisible());
        QVERIFY(toolbar->geometry().bottom() < 200); // above the line
        // A trait button acts on the selection the bar was made for.
        emit toolbar->traitToggled(DocFormatTrait::italic);
        QVERIFY(e.blockAt(0).inline_.first().italic);
        // Command-K opens the link editor with its field focused.
        e.setFormatLinkRequested(QUuid::createUuid());
        QVERIFY(toolbar->isPopoverOpen());
        QVERIFY(e.formatPopoverOpen());
        // The selection going away hides the bar and closes its popover.
        e.setFormatSelection(std::nullopt);
        QVERIFY(!toolbar->isVisible());
        QVERIFY(!e.formatPopoverOpen());
        QVERIFY(!e.formatLinkRequested());
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here for
// Q_OBJECT to link.
QTEST_MAIN(TestDocFormatEditor)
#include "tst_docformat_editor.moc"
