// The settings view over a store signed in to the local backend, offscreen.
#include "DesignSystem/SettingsSelect.h"
#include "DesignSystem/Theme.h"
#include "LayoutChecks.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "Library/Sheets/SheetParts.h"
#include "LocalBackendStore.h"
#include "PictureChecks.h"
#include "Platform/SecureStore.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/SettingsControls.h"
#include "Settings/AIConnectionsPage.h"
#include "Settings/ProfileSettingsPage.h"
#include "Settings/SettingsView.h"
#include "Store/UnsavedWork.h"
#include "Workspace/WorkspaceVM.h"

#include "Platform/UserSettings.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace {

// A credential store that says it keeps secrets across runs.
class KeptSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QByteArray>> read(QString key) override { co_return m_memory.value(key); }
    QCoro::Task<bool> write(QString key, QByteArray value) override
    {
        m_memory.insert(key, value);
        co_return true;
    }
    QCoro::Task<bool> remove(QString key) override
    {
        m_memory.remove(key);
        co_return true;
    }
    // The one answer the account page's check needs from this store; the values themselves stay in
    // memory.
    bool isPersistent() const override { return true; }

private:
    // Goes with the object, so nothing written in one case is found in another.
    QHash<QString, QByteArray> m_memory;
};

// Gives an empty string when the page has no title label, so a comparison fails with a readable
// message instead of a crash. A case with a local called title has to call this as ::title.
QString title(const SettingsView &view)
{
    const auto *label = view.currentPage()->findChild<QLabel *>(QStringLiteral("settingsTitle"));
    return label ? label->text() : QString();
}

QScrollBar *scrollBar(const SettingsView &view)
{
    // Takes the first scroll area found in the view and relies on there being one.
    return view.findChild<QScrollArea *>()->verticalScrollBar();
}

// The page's controls that can take the focus now, in the order the page made them.
QList<QWidget *> focusable(const SettingsView &view)
{
    // isVisible is true only once the view itself is shown, so a call before show() gives an empty
    // list. The position in this list is what pageKeepsItsPlace uses to recognise a control after
    // a page has been rebuilt.
    QList<QWidget *> out;
    for (QWidget *w : view.currentPage()->findChildren<QWidget *>())
        if (w->focusPolicy() != Qt::NoFocus && w->isEnabled() && w->isVisible())
            out.append(w);
    return out;
}

// The file lives in the caller's temporary directory and is deleted with it, so the directory has
// to outlive the reading of the picture.
QString pictureFile(const QTemporaryDir &dir)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    const QString path = dir.filePath(QStringLiteral("picked.png"));
    image.save(path, "PNG");
    return path;
}

// WCAG's contrast ratio of two opaque colours.
double contrastRatio(const QColor &a, const QColor &b)
{
    // Each channel is made linear before the three are weighted, so black gives 0 and white gives
    // 1.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The lighter colour goes on top whichever argument it is, so the ratio is at least 1: white
    // and black give 1.05 / 0.05 = 21 in either order.
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Drives the real settings pages against one local backend that is started once for the whole run.
// Before a case, init signs in again and makes a view model over that store; the case then builds
// its own SettingsView, alone or inside a window when keys or sheets need one. Pages load and save
// asynchronously, so cases wait for busy() or isBusy() to end before they touch a page, and call
// record() just before the step whose requests they count.
class TestSettingsView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come before the backend starts, so that standard paths asked for from then on
        // lead to the test locations and not to the user's own files.
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        // When this fails Qt Test runs none of the cases, and the reason is printed once.
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }
    void init()
    {
        // Signing in replaces the store, so the view model is made after it and holds a reference
        // to the new one.
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
    }
    void cleanup()
    {
        // The view model reads the store, so it has to be gone before the next init replaces that
        // store.
        m_vm.reset();
        // accountPageSaysWhenTheSignInIsNotKept shares a store that lives on its own stack; the
        // pointer must not stay behind for the next case.
        SecureStore::setShared(nullptr);
        // A case that failed half-way leaves neither its theme nor its language to the next.
        Theme::shared().setOverride(std::nullopt);
        // Later cases compare English wording such as "60 days", so this is the language they have
        // to find.
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey,
                                        NativeAppLanguage(NativeAppLanguage::english).rawValue());
    }

    void pendingRequests_data()
    {
        // Pages travel through the table as numbers, which leaves -1 free for the menu.
        QTest::addColumn<int>("openFirst"); // -1: the menu
        QTest::addColumn<SettingsNavRequest>("request");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("title");
        using P = SettingsView::Subpage;
        QTest::newRow("account over later") << int(P::later) << SettingsNavRequest::account << int(P::account)
                                            << "Account & privacy";
        QTest::newRow("root over a subpage") << int(P::search) << SettingsNavRequest::root << -1 << "Settings";
        QTest::newRow("profile from the menu") << -1 << SettingsNavRequest::profile << int(P::profile) << "Profile";
    }
    void pendingRequests()
    {
        QFETCH(int, openFirst);
        QFETCH(SettingsNavRequest, request);
        QFETCH(int, shown);
        QFETCH(QString, title);
        SettingsView view(*m_vm, false);
        // A row with -1 opens nothing, since a new view already starts on the menu.
        if (openFirst >= 0)
            view.openSubpage(SettingsView::Subpage(openFirst));
        // No event loop runs between this call and the checks, so the open view has to act on the
        // request at once.
        m_vm->setPendingSettingsNav(request);
        QCOMPARE(view.activeSubpage() ? int(*view.activeSubpage()) : -1, shown);
        // The request is used up; left in place, it would pull the next settings view to the same
        // page.
        QVERIFY(!m_vm->pendingSettingsNav());
        QCOMPARE(::title(view), title);
    }

    void requestMadeBeforeTheViewIsTaken()
    {
        // Nobody listens yet, so the view has to ask for a waiting request when it is built and
        // cannot rely on the change signal alone.
        m_vm->setPendingSettingsNav(SettingsNavRequest::profile);
        // Attached before the view exists, because the reload it watches for begins while the view
        // is being built.
        QSignalSpy refreshing(&m_env.store(), &NativeAppState::isSettingsRefreshingChanged);
        SettingsView view(*m_vm, false);
        QCOMPARE(view.activeSubpage(), std::optional(SettingsView::Subpage::profile));
        QVERIFY(!m_vm->pendingSettingsNav());
        // The menu took the request and still reloads the settings.
        QVERIFY(!refreshing.isEmpty());
        // Lets the reload finish here, so that it does not run on into the next case.
        QTRY_VERIFY(!m_env.store().isSettingsRefreshing());
    }

    // A page stays under changes it did not ask for: scrolled to its end, with the
    // focus on a control (and on the profile page a name being typed and a picked
    // picture), it keeps all of it when the store publishes, the theme or the
    // language switches or the window goes full screen.
    void pageKeepsItsPlace_data()
    {
        QTest::addColumn<int>("page"); // -1: the menu
        QTest::addColumn<QString>("change");
        using P = SettingsView::Subpage;
        QTest::newRow("menu, usage figures published") << -1 << "usage";
        QTest::newRow("menu, theme switched") << -1 << "theme";
        QTest::newRow("later, profile saved elsewhere") << int(P::later) << "profile";
        QTest::newRow("search, settings reloaded") << int(P::search) << "reload";
        QTest::newRow("appearance, theme switched") << int(P::appearance) << "theme";
        QTest::newRow("appearance, language switched") << int(P::appearance) << "language";
        QTest::newRow("profile, theme switched") << int(P::profile) << "theme";
        QTest::newRow("profile, full screen") << int(P::profile) << "fullscreen";
    }
    // Puts the page into a state worth losing (focus, scroll position and on the profile page a
    // draft), applies one change from the table, and compares that state afterwards. Except after
    // a language switch, the focus must be on the very same widget, which shows that the control
    // was not rebuilt.
    void pageKeepsItsPlace()
    {
        QFETCH(int, page);
        QFETCH(QString, change);
        NativeAppState &store = m_env.store();
        SettingsView view(*m_vm, false);
        QTRY_VERIFY(!store.isSettingsRefreshing()); // the menu's own reload is in
        // The shell tells every widget of a new language, as the application does.
        connect(&view, &SettingsView::languageChanged, &view,
                [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange)); });
        // Only 120 high, so that the page is taller than its viewport and there is something to
        // scroll.
        view.resize(520, 120);
        view.show();
        view.activateWindow();
        // Without an active window QApplication::focusWidget() stays null and the focus checks
        // below have nothing to hold on to.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        if (page >= 0)
            view.openSubpage(SettingsView::Subpage(page));

        QTemporaryDir dir;
        // Null on the other pages; it decides below between setting up a draft and merely placing
        // the focus.
        ProfileSettingsPage *profile = view.currentPage()->findChild<ProfileSettingsPage *>();
        QWidget *focus = nullptr;
        if (profile) {
            // The page has to be done with its own loading before a name is edited or a picture is
            // taken.
            QTRY_VERIFY(!profile->busy());
            profile->editName();
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral(" draft"));
            profile->takeAvatarFile(pictureFile(dir));
            QVERIFY(profile->avatarChange().upload);
        } else if (change == u"language") {
            // The language is changed through this select later on, so it has to be the control
            // with the focus.
            auto *languages = view.currentPage()->findChild<SettingsSelect *>(QStringLiteral("language"));
            languages->setFocus();
        } else {
            // Any control would do; the last one is taken from the same list that gives the index
            // below.
            focusable(view).last()->setFocus();
        }
        // The assignment is part of the condition, so each try reads the focus anew and the last
        // one leaves the widget in focus.
        QTRY_VERIFY((focus = QApplication::focusWidget()) && view.currentPage()->isAncestorOf(focus));
        // After a language switch the control may be another object, so its place among the page's
        // controls is remembered as well as its address.
        const qsizetype focusIndex = focusable(view).indexOf(focus);
        const QString typed = profile ? view.currentPage()->findChild<QLineEdit *>()->text() : QString();
        // Half of a maximum of 1 would be 0, which could not be told from a page thrown back to
        // its top; from 2 upwards the half is at least 1.
        QTRY_VERIFY(scrollBar(view)->maximum() > 1);
        scrollBar(view)->setValue(scrollBar(view)->maximum() / 2);
        const int scrolled = scrollBar(view)->value();

        // Read before the change, so the override below is the opposite of whatever theme is in
        // force.
        const bool dark = Theme::shared().isDark();
        if (change == u"usage") {
            // The figures are put straight into the store, with no request, so the page sees only
            // a publication it did not ask for.
            StorageUsage usage;
            usage.storageUsedBytes = 1234567;
            usage.storageLimitBytes = 5000000;
            NativeAppStateTestAccess(store).setStorageUsage(usage);
            AgentCreditUsage credits;
            credits.creditLimit = 200;
            credits.creditsUsed = 80;
            NativeAppStateTestAccess(store).setAgentCreditUsage(credits);
        } else if (change == u"profile") {
            // Starts from the stored profile, so only the retention differs; 60 is looked for
            // again at the end.
            UserProfile changed = store.profile().value_or(UserProfile{});
            changed.readLaterExpirationDays = 60;
            NativeAppStateTestAccess(store).setProfile(changed);
        } else if (change == u"reload") {
            // Picks a number that differs from the stored one, 14 when it is 90 and 90 otherwise,
            // so the reload brings a real change.
            const qint64 days = store.profile() && store.profile()->readLaterExpirationDays == 90 ? 14 : 90;
            QVERIFY(QCoro::waitFor(store.updateReadLaterSettingsAsync(days, false, 3)));
            QCoro::waitFor(store.refreshSettings());
        } else if (change == u"theme") {
            Theme::shared().setOverride(!dark);
        } else if (change == u"fullscreen") {
            view.setWindowFullscreen(true);
        } else if (change == u"language") {
            // The focused widget is the language select from the set-up above, so the choice is
            // made on the control whose focus is then checked.
            auto *languages = qobject_cast<SettingsSelect *>(focus);
            languages->choose(int(NativeAppLanguage::allCases().indexOf(NativeAppLanguage::chinese)));
            // The page takes the new language through a posted event; the Chinese title tells that
            // the switch has arrived before anything is compared.
            QTRY_COMPARE(::title(view), WorkspaceCopy::t(L::settingsAppearance, NativeAppLanguage::chinese));
        }
        // The expected outcome is that nothing moves, so there is no condition to wait for; a
        // fixed pause gives a late rebuild the time to show itself.
        QTest::qWait(50); // posted deletions and layouts run

        QCOMPARE(scrollBar(view)->value(), scrolled);
        QWidget *now = QApplication::focusWidget();
        QVERIFY(now && view.currentPage()->isAncestorOf(now));
        // The index holds for a rebuilt page too, where the address of the control would not.
        QCOMPARE(focusable(view).indexOf(now), focusIndex);
        if (change != u"language")
            QCOMPARE(now, focus); // the very control, not a new one in its place
        if (profile) {
            // The same page object, so the draft below was kept and not copied into a new page.
            QCOMPARE(view.currentPage()->findChild<ProfileSettingsPage *>(), profile);
            QCOMPARE(view.currentPage()->findChild<QLineEdit *>()->text(), typed);
            QVERIFY(profile->avatarChange().upload);
        }
        // Shows that the publication did reach the page; without this, a page that ignored the
        // store would pass the checks above.
        if (change == u"profile")
            QCOMPARE(view.currentPage()->findChild<SettingsSelect *>(QStringLiteral("laterRetention"))->label(),
                     QStringLiteral("60 days"));
    }

    // The avatar's choose button stands on a surface disc of its own, so a dark picture does not
    // swallow it.
    void avatarChooseButtonShowsOnADarkPicture()
    {
        // Gives the profile page an all-black picture, grabs the part of the page around the
        // choose button, and compares one pixel inside the button with the theme's surface colour.
        SettingsView view(*m_vm, false);
        view.resize(520, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.openSubpage(SettingsView::Subpage::profile);
        auto *page = view.currentPage()->findChild<ProfileSettingsPage *>();
        QVERIFY(page);
        QTRY_VERIFY(!page->busy());
        QTemporaryDir dir;
        QImage black(64, 64, QImage::Format_RGB32);
        black.fill(Qt::black);
        const QString png = dir.filePath(QStringLiteral("night.png"));
        QVERIFY(black.save(png, "PNG"));
        page->takeAvatarFile(png);
        // A refused picture would leave the old avatar in place, and the colour check would then
        // say nothing about a dark one.
        QVERIFY(!page->error());
        QAbstractButton *choose = nullptr;
        const QString name = WorkspaceCopy::t(L::profileChooseAvatar, NativeLocalization::currentLanguage());
        // Found by its accessible name in the language in force, the name a screen reader would
        // give it.
        for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
            if (b->accessibleName() == name)
                choose = b;
        QVERIFY(choose);
        QCoreApplication::processEvents();
        // The parent is grabbed and not the button, so the picture drawn behind the button is in
        // the image as well.
        QWidget *box = choose->parentWidget();
        const QImage image = box->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        // The image is in device pixels: at a ratio of 2, a point at (3, 12) in the box is at (6,
        // 24) in the image. The point lies near the button's left edge, to keep clear of the
        // symbol in its middle.
        const QPoint inside = choose->mapTo(box, QPoint(3, 12)) * ratio;
        const QColor seen = image.pixelColor(inside);
        const QColor surface = DS::surface().resolve(Theme::shared().isDark());
        // Sums the differences of the three channels. A total under 30 allows slight blending,
        // while a pixel 10 off in each channel already fails.
        const int apart = qAbs(seen.red() - surface.red()) + qAbs(seen.green() - surface.green()) +
                          qAbs(seen.blue() - surface.blue());
        QVERIFY2(apart < 30, qPrintable(seen.name()));
    }

    // A save the server refuses leaves the name being edited with the keyboard in it: Return
    // then tries again, and the second save goes through.
    void returnSavesAgainAfterAFailedSave()
    {
        QWidget window;
        // The window owns the view and deletes it at the end of the case.
        auto *view = new SettingsView(*m_vm, false, &window);
        window.resize(520, 400);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->openSubpage(SettingsView::Subpage::profile);
        auto *page = view->currentPage()->findChild<ProfileSettingsPage *>();
        QTRY_VERIFY(!page->busy());
        auto *field = page->findChild<QLineEdit *>(QStringLiteral("profileNameField"));
        page->editName();
        // The focus has to be in the field before keys are sent, since they go to the window and
        // land in whichever widget holds the focus.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // Sent to the window's handle and not to the field, so the keys take the way real ones
        // take.
        for (const char c : QByteArrayLiteral(" again"))
            QTest::keyClick(window.windowHandle(), c);
        // Recording starts before the first Return, so the refused save counts among the two
        // requests expected below.
        m_env.record();
        // Only the next matching request is refused; the retry meets a backend that answers
        // normally.
        m_env.failNext("PATCH", QStringLiteral("/rest/v1/profiles"), 500);
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        QTRY_VERIFY(page->error() == std::optional(L::profileSaveError));
        QTRY_VERIFY(!page->busy());
        // Work queued by the end of the save runs first, so a focus lost a moment later would be
        // seen by the checks below.
        QCoreApplication::processEvents();
        QVERIFY(field->isVisible());
        // The second Return goes to the window again and reaches the page only because the field
        // still holds the focus.
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        // The field closes once a save has gone through, which is how the retry is told from the
        // first attempt.
        QTRY_VERIFY(!field->isVisible());
        QTRY_VERIFY(!page->busy());
        // One refused and one accepted; more would mean that a Return saved twice.
        QCOMPARE(m_env.requests("PATCH", QStringLiteral("/rest/v1/profiles")).size(), 2);
        QVERIFY(m_env.store().displayName().endsWith(QStringLiteral(" again")));
    }

    // Escape leaves the name field without saving, before the window's own Escape
    // shortcut: the row shows the stored name again, and a later edit starts from it.
    void escapeLeavesNameEditing()
    {
        QWidget window;
        // Plays the part of the window's own Escape shortcut. It must stay untriggered while the
        // name is edited, or one key would both cancel the edit and close the panel.
        QAction closePanel;
        closePanel.setShortcut(Qt::Key_Escape);
        closePanel.setShortcutContext(Qt::WindowShortcut);
        window.addAction(&closePanel);
        QSignalSpy closed(&closePanel, &QAction::triggered);
        auto *view = new SettingsView(*m_vm, false, &window);
        window.resize(520, 400);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->openSubpage(SettingsView::Subpage::profile);
        auto *page = view->currentPage()->findChild<ProfileSettingsPage *>();
        QTRY_VERIFY(!page->busy());
        auto *field = page->findChild<QLineEdit *>(QStringLiteral("profileNameField"));
        // Kept before the edit, to be compared with the label and with the field when it is opened
        // again.
        const QString stored = m_env.store().displayName();
        page->editName();
        QVERIFY(field->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(field, QStringLiteral(" changed"));
        // Recording starts before Escape, so a save sent on leaving the field would be seen.
        m_env.record();
        // Sent to the window, so that Qt considers the shortcut as it would for a real key; the
        // field has to claim Escape first.
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        QVERIFY(closed.isEmpty());
        QVERIFY(!field->isVisible());
        QVERIFY(!page->findChild<QAbstractButton *>(QStringLiteral("profileSave"))->isVisible());
        const auto labels = page->findChildren<QLabel *>();
        // Visibility is part of the test, because a hidden label could carry the stored name while
        // the row shows something else.
        QVERIFY(std::any_of(labels.begin(), labels.end(), [&](QLabel *l) { return l->isVisible() && l->text() == stored; }));
        QVERIFY(m_env.requests("PATCH", QStringLiteral("/rest/v1/profiles")).isEmpty());
        page->editName();
        // The typed " changed" is gone: the editor starts from the store and not from the
        // abandoned text.
        QCOMPARE(field->text(), stored);
    }

    // What waits on the profile page (a typed name, a picked picture) is known to the
    // unsaved-work registry from the first keystroke, and none of it is dropped by leaving:
    // going back to the menu, switching section (the view goes) or quitting (the window's
    // gate flushes the registry and waits) all store it.
    void waitingProfileChangeIsKept_data()
    {
        QTest::addColumn<QString>("change"); // "name" or "picture"
        QTest::addColumn<QString>("leaving"); // "back", "section" or "quit"
        // Two changes and three ways of leaving give six rows, named for example "name, back".
        for (const char *change : {"name", "picture"})
            for (const char *leaving : {"back", "section", "quit"})
                QTest::addRow("%s, %s", change, leaving) << QString::fromLatin1(change) << QString::fromLatin1(leaving);
    }
    // Makes one change, leaves the page in one of three ways and then expects the same result each
    // time: nothing left waiting, exactly one PATCH, and only the changed part of the profile
    // different.
    void waitingProfileChangeIsKept()
    {
        QFETCH(QString, change);
        QFETCH(QString, leaving);
        NativeAppState &store = m_env.store();
        UnsavedWork &unsaved = UnsavedWork::of(store);
        QTemporaryDir dir;
        QWidget window;
        // Guarded, because the section rows delete the view before the window does. The page
        // pointer taken from it below is not used after the leaving step.
        QPointer<SettingsView> view = new SettingsView(*m_vm, false, &window);
        window.resize(760, 500);
        view->setGeometry(window.rect());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->openSubpage(SettingsView::Subpage::profile);
        auto *page = view->currentPage()->findChild<ProfileSettingsPage *>();
        QTRY_VERIFY(!page->busy());
        // The name and the avatar address are kept, so each row can also show that the part it did
        // not change stayed as it was.
        const QString before = store.displayName();
        const std::optional<QUrl> avatarBefore = store.accountAvatarURL();
        // The registry belongs to the store; starting from 0 makes the counts below this page's
        // own.
        QCOMPARE(unsaved.count(), 0);
        if (change == u"name") {
            const QString editName = WorkspaceCopy::t(L::profileEditName, NativeLocalization::currentLanguage());
            QAbstractButton *edit = nullptr;
            for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
                if (b->accessibleName() == editName)
                    edit = b;
            QVERIFY(edit);
            // Editing begins with a click on the button, so this also covers the way a user gets
            // into the field.
            QTest::mouseClick(edit, Qt::LeftButton);
            auto *field = page->findChild<QLineEdit *>(QStringLiteral("profileNameField"));
            QTRY_COMPARE(QApplication::focusWidget(), field);
            // Puts the cursor behind the stored name, so the letters are appended and do not
            // replace a selection; the check at the end expects the old name plus "xyz".
            QTest::keyClick(window.windowHandle(), Qt::Key_End);
            QTest::keyClick(window.windowHandle(), Qt::Key_X);
            QCOMPARE(unsaved.count(), 1); // from the first keystroke
            for (const char c : QByteArrayLiteral("yz"))
                QTest::keyClick(window.windowHandle(), c);
        } else {
            page->takeAvatarFile(pictureFile(dir));
            // A picked picture counts as waiting at once, with no press of a save button.
            QCOMPARE(unsaved.count(), 1);
        }
        // Started after the change and before leaving, so the single PATCH counted below is the
        // one that leaving caused.
        m_env.record();
        if (leaving == u"back") {
            // Goes through the page's own back button, so the view lives on and only the page is
            // left.
            QTest::mouseClick(view->currentPage()->findChild<QAbstractButton *>(QStringLiteral("settingsBack")),
                              Qt::LeftButton);
        } else if (leaving == u"section") {
            delete view; // what the content column does when another section is chosen
        } else {
            // Returns true only when the waiting work has been stored; the gate may let the window
            // close on that answer.
            QVERIFY(QCoro::waitFor(unsaved.flushAndWait()));
        }
        QTRY_COMPARE(unsaved.count(), 0);
        // The save may still be running when the page is gone; it belongs to the store, which
        // outlives the view.
        QTRY_VERIFY(!store.isProfileSaving());
        // Exactly one: none would be a lost change, two a change saved both by the page and by the
        // registry.
        QCOMPARE(m_env.requests("PATCH", QStringLiteral("/rest/v1/profiles")).size(), 1);
        if (change == u"name") {
            QCOMPARE(store.displayName(), before + QStringLiteral("xyz"));
        } else {
            // A picture saved alone must not touch the name; the new address shows that the upload
            // took place.
            QCOMPARE(store.displayName(), before);
            QVERIFY(store.accountAvatarURL() != avatarBefore);
        }
    }

    // The picture chooser's file type reads in the interface language like the rest of the page.
    void pictureChooserTypeInTheLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << int(NativeAppLanguage::english);
        QTest::newRow("German") << int(NativeAppLanguage::german);
        QTest::newRow("Chinese") << int(NativeAppLanguage::chinese);
    }
    void pictureChooserTypeInTheLanguage()
    {
        QFETCH(int, language);
        const NativeAppLanguage lang(static_cast<NativeAppLanguage::Case>(language));
        // Set before the view is built, so the page and its chooser are made in this language;
        // cleanup puts English back.
        UserSettings::shared().setValue(NativeLocalization::languageSettingKey, lang.rawValue());
        QWidget window;
        auto *view = new SettingsView(*m_vm, false, &window);
        window.resize(760, 500);
        view->setGeometry(window.rect());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->openSubpage(SettingsView::Subpage::profile);
        auto *page = view->currentPage()->findChild<ProfileSettingsPage *>();
        QTRY_VERIFY(!page->busy());
        QAbstractButton *choose = page->findChild<QAbstractButton *>(QStringLiteral("profileChooseAvatar"));
        QVERIFY(choose);
        QTest::mouseClick(choose, Qt::LeftButton);
        // chooser() is null until the click has opened the dialog, so it is tested before it is
        // asked whether it is visible.
        QTRY_VERIFY(page->chooser() && page->chooser()->isVisible());
        const QStringList filters = page->chooser()->nameFilters();
        QCOMPARE(filters.size(), 1);
        // Qt's filters read "description (patterns)"; the text before the bracket is what the user
        // sees and what has to be translated.
        QVERIFY2(filters.first().startsWith(WorkspaceCopy::t(L::addImage, lang) + QStringLiteral(" (")),
                 qPrintable(filters.first()));
        QVERIFY(filters.first().contains(QStringLiteral("*.png")));
        // Closes the dialog without a choice, so that it is not left open when the window goes.
        page->chooser()->reject();
    }

    // Leaving the name as it was, or Escape, leaves nothing waiting and sends nothing.
    void unchangedOrCancelledNameDoesNotWait()
    {
        UnsavedWork &unsaved = UnsavedWork::of(m_env.store());
        QWidget window;
        auto *view = new SettingsView(*m_vm, false, &window);
        window.resize(760, 500);
        view->setGeometry(window.rect());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->openSubpage(SettingsView::Subpage::profile);
        auto *page = view->currentPage()->findChild<ProfileSettingsPage *>();
        QTRY_VERIFY(!page->busy());
        page->editName();
        auto *field = page->findChild<QLineEdit *>(QStringLiteral("profileNameField"));
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // Opening the editor alone is no change, so nothing waits yet.
        QCOMPARE(unsaved.count(), 0);
        // With the cursor at the end, Q is appended and Backspace removes just that letter, which
        // brings back the stored name exactly.
        QTest::keyClick(window.windowHandle(), Qt::Key_End);
        QTest::keyClick(window.windowHandle(), Qt::Key_Q);
        QCOMPARE(unsaved.count(), 1);
        QTest::keyClick(window.windowHandle(), Qt::Key_Backspace);
        // Waiting means different from the stored name, not touched: the count goes 0, 1 and back
        // to 0.
        QCOMPARE(unsaved.count(), 0);
        QTest::keyClick(window.windowHandle(), Qt::Key_Q);
        // Here the text does differ when the edit ends, and Escape has to withdraw it from the
        // registry.
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        QCOMPARE(unsaved.count(), 0);
        m_env.record();
        // Deleting the view is the way out that saves a waiting name in
        // waitingProfileChangeIsKept; with nothing waiting it must send nothing.
        delete view;
        // Gives a save queued by the deletion its chance to start before the checks look for one.
        QCoreApplication::processEvents();
        QVERIFY(!m_env.store().isProfileSaving());
        QVERIFY(m_env.requests("PATCH", QStringLiteral("/rest/v1/profiles")).isEmpty());
    }

    // A page's title reads as the workspace's other page titles do: no heavier face, and on one
    // line when the window has the room, whichever page it heads.
    void pageTitleIsOneLineInThePagesFace_data()
    {
        QTest::addColumn<int>("page"); // -1: the menu
        using P = SettingsView::Subpage;
        QTest::newRow("menu") << -1;
        QTest::newRow("appearance") << int(P::appearance);
        QTest::newRow("account") << int(P::account);
    }
    void pageTitleIsOneLineInThePagesFace()
    {
        QFETCH(int, page);
        SettingsView view(*m_vm, false);
        // Wide enough for the titles on one line, so a wrapped title is the page's doing and not
        // the window's.
        view.resize(1080, 720);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        if (page >= 0)
            view.openSubpage(SettingsView::Subpage(page));
        QCoreApplication::processEvents();
        auto *title = view.currentPage()->findChild<QLabel *>(QStringLiteral("settingsTitle"));
        QVERIFY(title && title->isVisible());
        // An upper limit only: a lighter face than the workspace's page title passes, a heavier
        // one does not.
        QVERIFY(title->font().weight() <= DS::pageTitle().weight());
        const QFontMetrics metrics(title->font());
        // The label has to be at least as wide as its text set on one line, so nothing is cut.
        QVERIFY2(title->width() >= metrics.horizontalAdvance(title->text()), qPrintable(title->text()));
        // Two lines would need twice the line spacing; staying below that allows for margins but
        // not for a second line.
        QVERIFY2(title->height() < 2 * metrics.lineSpacing(), qPrintable(title->text()));
    }

    // In a narrow column a row's title wraps onto more lines, whole words each, instead
    // of being cut; a word is never split while the row can give it room.
    void rowTitlesWrapInANarrowColumn_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 300;
        QTest::newRow("wide") << 900;
    }
    // Reads back the text each row actually painted, so it sees cut or split words that the
    // label's own text would not reveal.
    void rowTitlesWrapInANarrowColumn()
    {
        QFETCH(int, width);
        SettingsView view(*m_vm, false);
        view.resize(width, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.openSubpage(SettingsView::Subpage::updates);
        QCoreApplication::processEvents();
        const QList<SettingsRowText *> rows = view.currentPage()->findChildren<SettingsRowText *>();
        // The list of titles below has one entry for each of these rows, so a row added to the
        // page has to be added there too.
        QCOMPARE(rows.size(), 2);
        const auto copy = [](L key) { return WorkspaceCopy::t(key, NativeLocalization::currentLanguage()); };
        QStringList titles{copy(L::autoUpdates), copy(L::versionLabel)};
        for (SettingsRowText *row : rows) {
            QStringList lines;
            for (const layoutchecks::TextRun &run : layoutchecks::paintedTexts(row)) {
                // Each painted run must lie inside its row on the right and at the bottom; the
                // half pixel allows for fractional text boxes.
                QVERIFY2(run.box.right() <= row->width() + 0.5 && run.box.bottom() <= row->height() + 0.5, qPrintable(run.text));
                lines << run.text.trimmed();
            }
            // Lines joined with a space give the title back only when each break fell between
            // words: "Ver" and "sion" would read "Ver sion" and match nothing.
            const QString shown = lines.join(u' ');
            // A title is struck off once found, so two rows showing the same title would fail.
            QVERIFY2(titles.removeOne(shown), qPrintable(shown));
        }
    }

    // The search page's AI switch, turned off, still stands out from its card: its shape and its
    // knob are drawn at least 3:1 against the card in either theme.
    void offSwitchStandsOutFromItsCard_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void offSwitchStandsOutFromItsCard()
    {
        QFETCH(bool, dark);
        Theme::shared().setOverride(dark);
        // A failing QVERIFY returns from the case early; the guard takes the theme override back
        // on that way out too.
        auto lightAgain = qScopeGuard([] { Theme::shared().setOverride(std::nullopt); });
        UserProfile profile = m_env.store().profile().value_or(UserProfile{});
        // Published before the view is made, so the page starts with the switch off.
        profile.aiProcessingEnabled = false;
        NativeAppStateTestAccess(m_env.store()).setProfile(profile);
        QWidget window;
        window.resize(760, 600);
        auto *view = new SettingsView(*m_vm, false, &window);
        view->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view->openSubpage(SettingsView::Subpage::search);
        auto *toggle = view->currentPage()->findChild<SettingsSwitch *>(QStringLiteral("aiProcessing"));
        QVERIFY(toggle);
        // Waits for the knob to rest at 0 as well, so the picture is not taken in the middle of
        // its slide.
        QTRY_VERIFY(toggle->isVisible() && !toggle->isOn() && toggle->knobPosition() == 0);
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        // The whole window is grabbed, so the switch is read on its real card; its corner has to
        // be given in the window's coordinates.
        const QPoint origin = toggle->mapTo(&window, QPoint(0, 0));
        // The card right above the switch's middle.
        const QColor card = shot.pixelColor(origin + QPoint(20, -4));
        // Keeps the highest ratio found in the switch's 40 by 24 area; an outline or a knob that
        // stands out raises it, while a switch that fades into the card stays near 1.
        double strongest = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x)
                strongest = std::max(strongest, contrastRatio(shot.pixelColor(origin + QPoint(x, y)), card));
        QVERIFY2(strongest >= 3.0, qPrintable(QStringLiteral("the off switch reaches %1:1 against its card").arg(strongest)));
    }

    // The name is typed in the kit's own field (its fill, its border and its focus ring), not a
    // platform field.
    void profileNameIsTheKitsField()
    {
        QWidget window;
        auto *view = new SettingsView(*m_vm, false, &window);
        window.resize(760, 500);
        view->setGeometry(window.rect());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        view->openSubpage(SettingsView::Subpage::profile);
        auto *page = view->currentPage()->findChild<ProfileSettingsPage *>();
        QTRY_VERIFY(!page->busy());
        page->editName();
        auto *field = page->findChild<QLineEdit *>(QStringLiteral("profileNameField"));
        QVERIFY(field && field->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // A QLineEdit draws the platform's frame unless told not to; here the border is the kit's
        // to draw.
        QVERIFY(!field->hasFrame());
        QVERIFY(qobject_cast<SheetTextField *>(field));
        // 38 high within the ring's 3 on each side.
        QCOMPARE(field->height(), 38 + 6);
    }

    void storedRetentionOutsideTheChoicesIsShown()
    {
        // 45 is none of the fixed choices, so the select has to take it in as an extra option;
        // otherwise it would have no label for the stored value. The profile is published before
        // the view is made.
        UserProfile profile = m_env.store().profile().value_or(UserProfile{});
        profile.readLaterExpirationDays = 45;
        NativeAppStateTestAccess(m_env.store()).setProfile(profile);
        SettingsView view(*m_vm, false);
        view.openSubpage(SettingsView::Subpage::later);
        auto *select = view.currentPage()->findChild<SettingsSelect *>(QStringLiteral("laterRetention"));
        QVERIFY(select);
        QCOMPARE(select->label(), QStringLiteral("45 days"));
    }

    // Both ways out of the account ask in the app's own sheet over the window: deleting in the
    // danger sheet, switching in the plain one. Return is Cancel's in both: nothing changes,
    // still signed in; only the sheet's own button goes ahead.
    void accountAlerts_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("destructive");
        QTest::newRow("switch account") << "switchAccount" << false;
        QTest::newRow("delete account") << "deleteAccount" << true;
    }
    // Opens the sheet with a real click, checks that it is the right kind and sits over the right
    // window, then presses Return and expects the account untouched.
    void accountAlerts()
    {
        QFETCH(QString, row);
        QFETCH(bool, destructive);
        QWidget window;
        window.resize(800, 600);
        auto *view = new SettingsView(*m_vm, false, &window);
        view->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view->openSubpage(SettingsView::Subpage::account);
        auto *button = view->currentPage()->findChild<QAbstractButton *>(row);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Guarded, because a sheet may delete itself when it closes and is looked at again after
        // that.
        QPointer<QWidget> sheet;
        QTRY_VERIFY((sheet = QApplication::activeModalWidget()) && sheet->isVisible());
        // The view's own note of its open sheet has to be the one on screen; it must be empty
        // again once the sheet is closed.
        QCOMPARE(static_cast<QWidget *>(view->openAlert()), sheet.data());
        QCOMPARE(sheet->parentWidget(), &window);
        // Window modal: the sheet blocks the window it belongs to and leaves the application's
        // other windows usable.
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QAbstractButton *cancel = nullptr;
        if (destructive) {
            // The type tells the two sheets apart: a deletion asked in the plain sheet gives null
            // here and fails with the class name found.
            auto *danger = qobject_cast<DangerConfirmSheet *>(sheet);
            QVERIFY2(danger, sheet->metaObject()->className());
            cancel = danger->cancelButton();
        } else {
            auto *plain = qobject_cast<ConfirmSheet *>(sheet);
            QVERIFY2(plain, sheet->metaObject()->className());
            cancel = plain->cancelButton();
        }
        // Cancel holds the sheet's focus from the start, which is why the Return sent next cannot
        // confirm.
        QCOMPARE(sheet->focusWidget(), cancel);
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
        // Closing may delete the sheet or only hide it; both count as closed.
        QTRY_VERIFY(!sheet || !sheet->isVisible());
        QTRY_VERIFY(!view->openAlert());
        // Anything the sheet queued on closing runs before the user is checked, so a late sign-out
        // would still be noticed.
        QCoreApplication::processEvents();
        QVERIFY(m_env.store().profileUserID());
    }

    void accountPageSaysWhenTheSignInIsNotKept_data()
    {
        QTest::addColumn<bool>("persistent");
        QTest::newRow("keyring answers") << true;
        QTest::newRow("no keyring") << false;
    }
    void accountPageSaysWhenTheSignInIsNotKept()
    {
        QFETCH(bool, persistent);
        // Both stores are declared before the view, so they are destroyed after it and the page
        // can use the shared one to its end.
        KeptSecureStore kept;
        MemorySecureStore memory;
        // Shared before the page opens, since the note is looked for straight after. The cast
        // gives both branches one pointer type.
        SecureStore::setShared(persistent ? static_cast<SecureStore *>(&kept) : &memory);
        SettingsView view(*m_vm, false);
        view.openSubpage(SettingsView::Subpage::account);
        // The note has to be there without a keyring and absent with one; the comparison covers
        // both rows.
        QCOMPARE(view.currentPage()->findChild<QLabel *>(QStringLiteral("sessionNotKeptNote")) != nullptr, !persistent);
    }

    void limitName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kept");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
        QTest::newRow("80 letters") << QString(80, u'a') << 80;
        QTest::newRow("81 letters") << QString(81, u'a') << 80;
        // 79 letters and two units make 81. A plain cut at 80 would keep half of the pair, so the
        // whole emoji goes and 79 remain.
        QTest::newRow("emoji across the limit") << QString(79, u'a') + emoji << 79;
        // 78 and 2 fill the limit exactly, so the emoji stays and only the b is dropped.
        QTest::newRow("emoji inside the limit") << QString(78, u'a') + emoji + u'b' << 80;
        QTest::newRow("empty") << QString() << 0;
    }
    void limitName()
    {
        QFETCH(QString, name);
        QFETCH(int, kept);
        QCOMPARE(ProfileSettingsPage::limitName(name), name.left(kept));
    }

    void pickedPictureIsCheckedBeforeItWaitsForSave()
    {
        SettingsView view(*m_vm, false);
        view.openSubpage(SettingsView::Subpage::profile);
        auto *page = qobject_cast<ProfileSettingsPage *>(view.currentPage()->findChild<ProfileSettingsPage *>());
        QVERIFY(page);
        QTemporaryDir dir;
        // GIF data under a .png name: the type has to be judged by the content, not by the ending.
        QFile gif(dir.filePath(QStringLiteral("a.png")));
        QVERIFY(gif.open(QIODevice::WriteOnly));
        gif.write("GIF89a\x01\x00\x01\x00");
        // Closed before the page reads the file, so that the bytes are written out and not still
        // in the buffer.
        gif.close();
        page->takeAvatarFile(gif.fileName());
        QCOMPARE(page->error(), std::optional(L::profileAvatarTypeError));
        // A refused file leaves nothing waiting, so a later save could not send it.
        QVERIFY(!page->avatarChange().upload);

        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The opposite case, PNG data under a .jpg name: it is accepted and its type is given as
        // image/png.
        const QString png = dir.filePath(QStringLiteral("b.jpg"));
        QVERIFY(image.save(png, "PNG"));
        page->takeAvatarFile(png);
        // A good picture also clears the error left by the refused one.
        QVERIFY(!page->error());
        QVERIFY(page->avatarChange().upload);
        QCOMPARE(page->avatarChange().upload->mimeType, QStringLiteral("image/png"));
    }

    void savingOnlyAPictureSendsNoName()
    {
        SettingsView view(*m_vm, false);
        view.openSubpage(SettingsView::Subpage::profile);
        auto *page = view.currentPage()->findChild<ProfileSettingsPage *>();
        QVERIFY(page);
        QTemporaryDir dir;
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString png = dir.filePath(QStringLiteral("me.png"));
        QVERIFY(image.save(png, "PNG"));
        QTRY_VERIFY(!page->busy());
        page->takeAvatarFile(png);
        QVERIFY(page->avatarChange().upload);
        // Recording starts after the page has loaded and the picture is taken, so only what save()
        // sends is looked at.
        m_env.record();
        page->save();
        QTRY_VERIFY(!page->busy());
        QTRY_COMPARE(m_env.requests("PATCH", QStringLiteral("/rest/v1/profiles")).size(), 1);
        const auto patches = m_env.requests("PATCH", QStringLiteral("/rest/v1/profiles"));
        const QJsonObject sent = LocalBackendStore::bodyObject(patches.first());
        // The request names only what changed: the picture's address is in it, and the untouched
        // name is left out entirely instead of being sent with its old value.
        QVERIFY2(sent.contains("avatar_url"), patches.first().body.constData());
        QVERIFY2(!sent.contains("display_name"), patches.first().body.constData());
    }

    void grantLines_data()
    {
        QTest::addColumn<bool>("allLibrary");
        QTest::addColumn<QStringList>("folderIds");
        QTest::addColumn<QString>("lastUsed"); // "-": absent
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("usedPrefix"); // the line starts with this…
        QTest::addColumn<QString>("usedSuffix"); // …and ends with this
        const QString summary = QStringLiteral(" \u00B7 Includes selected folders and their subfolders");
        // The folder is given on purpose: with the whole library granted, it must not appear in
        // the line.
        QTest::newRow("whole library wins over folders") << true << QStringList{"f1"} << "-" << "Entire Library (including future items)"
                                                        << "Not used yet" << "Not used yet";
        // f1 is known and shows its name, Reading; zz is not among the folders and shows as its
        // id, so no part of the grant is hidden.
        QTest::newRow("known and unknown folder") << false << QStringList{"f1", "zz"} << "2026-03-04T05:06:07.123Z"
                                                  << "Reading, zz" + summary << "Last used: " << "2026";
        // With no folders the line is just the closing remark, and a time written with an offset
        // and no fraction is still read as a date.
        QTest::newRow("no folders, no fraction") << false << QStringList{} << "2026-03-04T05:06:07+00:00" << summary
                                                 << "Last used: " << "2026";
        // A folder listed twice is shown twice, and text that is no date is passed on as it
        // stands.
        QTest::newRow("not a date") << false << QStringList{"f1", "f1"} << "yesterday" << "Reading, Reading" + summary
                                    << "Last used: yesterday" << "yesterday";
        // Without a zone the moment is not known, so the text is shown unchanged and not
        // converted.
        QTest::newRow("date without zone is no internet time") << false << QStringList{"f1"} << "2026-03-04T05:06:07"
                                                               << "Reading" + summary << "Last used: 2026-03-04T05:06:07"
                                                               << "05:06:07";
    }
    void grantLines()
    {
        QFETCH(bool, allLibrary);
        QFETCH(QStringList, folderIds);
        QFETCH(QString, lastUsed);
        AIConnectionGrant grant;
        grant.all_library = allLibrary;
        grant.folder_ids = folderIds;
        // Only f1 is known here, which makes any other id in the table an unknown folder.
        const QList<AIConnectionFolder> folders{{QStringLiteral("f1"), QStringLiteral("Reading")}};
        QTEST(AIConnectionsPage::scopeLine(grant, folders, NativeAppLanguage::english), "scope");
        // The dash stands for a grant without any last use, which is different from one whose text
        // is empty.
        const auto used = lastUsed == u"-" ? std::nullopt : std::optional(lastUsed);
        const QString line = AIConnectionsPage::lastUsedLine(used, NativeAppLanguage::english, QLocale(QLocale::English));
        QFETCH(QString, usedPrefix);
        QFETCH(QString, usedSuffix);
        // The second text is looked for anywhere in the line, so a time written after the year
        // does not matter.
        QVERIFY2(line.startsWith(usedPrefix) && line.contains(usedSuffix), qPrintable(line));
    }

    // Loading, the grants, copying, revoking and failures, against the demo
    // user's two grants (one for the whole library, one for a folder).
    void connectionsPage()
    {
        // The view model goes before the store it reads, which signing in anew replaces.
        m_vm.reset();
        m_env.signInDemo();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
        SettingsView view(*m_vm, false);
        view.openSubpage(SettingsView::Subpage::connections);
        auto *page = view.currentPage()->findChild<AIConnectionsPage *>();
        QVERIFY(page);
        // Loading has begun by the time the page is open, with no event loop in between; otherwise
        // the wait below could pass before it started.
        QVERIFY(page->isBusy());
        QTRY_VERIFY(!page->isBusy());
        QVERIFY(!page->hasError());
        QCOMPARE(page->listing()->connections.size(), 2);
        // The rows are drawn from the listing and may come a turn later than the listing itself,
        // hence the wait.
        QTRY_COMPARE(page->findChildren<QWidget *>(QStringLiteral("grant")).size(), 2);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("sectionCount"))->text(), QStringLiteral("2"));

        // Copying one row marks only that row.
        const auto copyButtons = page->findChildren<CompactButton *>(QStringLiteral("copyButton"));
        QCOMPARE(copyButtons.size(), 6); // five in the connect card, then the project instruction
        copyButtons.at(4)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://quorrel.app/api/library-mcp/mcp"));
        // Looks the buttons up anew on each call, so it reports what the page shows at that
        // moment.
        const auto titles = [&] {
            QStringList out;
            for (auto *b : page->findChildren<CompactButton *>(QStringLiteral("copyButton")))
                out.append(b->title());
            return out;
        };
        QCOMPARE(titles().count(QStringLiteral("Copied")), 1);
        QCOMPARE(titles().at(4), QStringLiteral("Copied"));
        copyButtons.first()->click();
        QCOMPARE(titles().first(), QStringLiteral("Copied"));
        // Still one: copying the first row has to take the mark off the fifth.
        QCOMPARE(titles().count(QStringLiteral("Copied")), 1);

        // A failed revocation keeps the grant, shows the error, and Retry only reloads.
        m_env.record();
        // Only the next call to the manage address is refused, which is the revocation; the reload
        // through Retry then succeeds.
        m_env.failNext("POST", QStringLiteral("/functions/v1/library-mcp/manage"), 500);
        page->findChildren<CompactButton *>(QStringLiteral("grantRevoke")).first()->click();
        QTRY_VERIFY(page->hasError());
        QCOMPARE(page->errorText(), QStringLiteral("Could not revoke access. Please try again."));
        QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("connectionsError")));
        // The grant is still in force on the server, so its row has to stay.
        QCOMPARE(page->findChildren<QWidget *>(QStringLiteral("grant")).size(), 2);
        auto *retry = page->findChild<CompactButton *>(QStringLiteral("connectionsRetry"));
        QVERIFY(retry);
        retry->click();
        QTRY_VERIFY(!page->isBusy() && !page->hasError());
        const auto manage = m_env.requests("POST", QStringLiteral("/functions/v1/library-mcp/manage"));
        // The refused revocation and one call from Retry. The second asks for "list", which shows
        // that Retry does not revoke by itself.
        QCOMPARE(manage.size(), 2);
        QCOMPARE(LocalBackendStore::bodyObject(manage.at(1)).value("action").toString(), QStringLiteral("list"));

        // A revocation that works shows "Revoked" and the grant still counts.
        QTRY_VERIFY(!page->findChildren<CompactButton *>(QStringLiteral("grantRevoke")).isEmpty());
        page->findChildren<CompactButton *>(QStringLiteral("grantRevoke")).first()->click();
        QTRY_VERIFY(page->findChild<QLabel *>(QStringLiteral("grantRevoked")));
        QTRY_VERIFY(!page->isBusy());
        // One of the two grants can still be revoked; the other shows its label in place of the
        // button, and the section goes on counting both.
        QCOMPARE(page->findChildren<CompactButton *>(QStringLiteral("grantRevoke")).size(), 1);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("sectionCount"))->text(), QStringLiteral("2"));
    }

    void connectionsFirstLoadFails()
    {
        // Set before the page opens, because its first load starts right then.
        m_env.failNext("POST", QStringLiteral("/functions/v1/library-mcp/manage"), 503);
        SettingsView view(*m_vm, false);
        view.openSubpage(SettingsView::Subpage::connections);
        auto *page = view.currentPage()->findChild<AIConnectionsPage *>();
        QTRY_VERIFY(page->hasError());
        // Loading and revoking have messages of their own, so this also shows that the right one
        // was chosen.
        QCOMPARE(page->errorText(), QStringLiteral("Could not load MCP connections. Please try again."));
        QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("connectionsError")));
        QVERIFY(!page->listing());
        // No count at all, since a 0 would claim that the user has no connections when the list is
        // merely unknown.
        QVERIFY(!page->findChild<QLabel *>(QStringLiteral("sectionCount")));
        // The connect and project sections stand whatever the listing does.
        QCOMPARE(page->findChildren<CompactButton *>(QStringLiteral("copyButton")).size(), 6);
    }

    // Each page as it is drawn, in light and dark (also into /tmp for a person to look at):
    // the page's ground and its first card in the theme's colours, nothing drawn in the
    // margin beside the cards, and every label showing all its text in its own colour.
    void rendersInBothThemes_data()
    {
        QTest::addColumn<int>("page"); // -1: the menu
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("picture");
        using P = SettingsView::Subpage;
        // Three pages in two themes give six rows; the third column names the picture, for example
        // settings_menu_dark.
        for (const bool dark : {false, true}) {
            const QString theme = dark ? u"dark"_qs : u"light"_qs;
            QTest::addRow("menu, %s", qPrintable(theme)) << -1 << dark << u"settings_menu_"_qs + theme;
            QTest::addRow("account, %s", qPrintable(theme)) << int(P::account) << dark << u"settings_account_"_qs + theme;
            QTest::addRow("connections, %s", qPrintable(theme)) << int(P::connections) << dark << u"settings_mcp_"_qs + theme;
        }
    }
    void rendersInBothThemes()
    {
        QFETCH(int, page);
        QFETCH(bool, dark);
        QFETCH(QString, picture);
        Theme::shared().setOverride(dark);
        // Takes the override back when a failing check leaves the case early.
        auto lightAgain = qScopeGuard([] { Theme::shared().setOverride(std::nullopt); });
        SettingsView view(*m_vm, false);
        view.resize(760, 720);
        view.show();
        if (page >= 0)
            view.openSubpage(SettingsView::Subpage(page));
        // Only the connections page has this object; the other pages find none and have nothing to
        // wait for.
        if (auto *connections = view.currentPage()->findChild<AIConnectionsPage *>())
            QTRY_VERIFY(!connections->isBusy());
        const QColor ground = DS::bg().resolve(dark);
        const QColor card = DS::surface().resolve(dark);
        // If both themes had the same ground, the colour checks below could not tell a page drawn
        // in the wrong one.
        QCOMPARE_NE(ground.rgb(), DS::bg().resolve(!dark).rgb());
        // What the picture must show; empty when it does.
        const auto problems = [&](const QImage &shot) -> QStringList {
            // The first card: the settings card, or on the connections page the card under "Connected tools".
            const QWidget *firstCard = view.currentPage()->findChild<SettingsCard *>();
            // The count label exists only on the connections page once its listing is in. The card
            // wanted there is the last item of the layout that holds the label.
            if (const QWidget *count = view.currentPage()->findChild<QLabel *>(QStringLiteral("sectionCount"))) {
                const QLayout *section = count->parentWidget()->layout();
                firstCard = section->itemAt(section->count() - 1)->widget();
            }
            // Returned at once, because the places below are worked out from this card.
            if (!firstCard)
                return {u"no card"_qs};
            QStringList found;
            const QRect first = Picture::placeIn(firstCard, &view);
            // The strip from the view's left edge to the card, as high as the card: anything drawn
            // there has strayed out of the page's column.
            const QRect margin(0, first.top(), first.left(), first.height());
            // The strip has to exist, show the ground at its middle and carry no ink elsewhere;
            // without a width there would be nothing to look at, which counts as a fault too.
            if (margin.width() <= 0 || Picture::at(shot, margin.center()).name() != ground.name()
                || Picture::inkIn(shot, margin, ground, 2) != 0)
                found << u"the margin beside the cards is not the ground"_qs;
            // Inside the rounded corners, left of the last row's text (the first row may show the focus).
            if (Picture::at(shot, QPoint(first.left() + 6, first.bottom() - 12)).name() != card.name())
                found << u"the first card is not the card colour"_qs;
            // The label faults are added to the list, so one failure message names everything
            // wrong with the picture.
            return found + Picture::labelFaults(view.currentPage(), &view, shot);
        };
        // The listing that just arrived is laid out over a few turns (a wrapped label's
        // height follows its width): the page as it settles is what must be right.
        QImage shot;
        QStringList found;
        // Each try takes a new picture and judges it, so shot and found belong to the same, last
        // try: the one saved below or the one described in the message.
        QTRY_VERIFY2((shot = view.grab().toImage(), found = problems(shot)).isEmpty(), qPrintable(found.join(u"; "_qs)));
        shot.save(QStringLiteral("/tmp/%1.png").arg(picture));
    }

private:
    // Declared before the view model, so it is destroyed after it and the store is still there
    // when the view model goes.
    LocalBackendStore m_env;
    std::unique_ptr<WorkspaceVM> m_vm;
};

// Makes the application object that widgets need before the class is run.
QTEST_MAIN(TestSettingsView)
#include "tst_settings_view.moc"
