// The settings view over a store signed in to the local backend, offscreen.
#include "DesignSystem/SettingsSelect.h"
#include "DesignSystem/Theme.h"
#include "LocalBackendStore.h"
#include "Platform/SecureStore.h"
#include "Settings/ProfileSettingsPage.h"
#include "Settings/SettingsView.h"
#include "Workspace/WorkspaceVM.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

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
    bool isPersistent() const override { return true; }

private:
    QHash<QString, QByteArray> m_memory;
};

QString title(const SettingsView &view)
{
    const auto *label = view.currentPage()->findChild<QLabel *>(QStringLiteral("settingsTitle"));
    return label ? label->text() : QString();
}

} // namespace

class TestSettingsView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_env.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { m_env.stop(); }
    void init()
    {
        m_env.signIn();
        m_vm = std::make_unique<WorkspaceVM>(m_env.store());
    }
    void cleanup()
    {
        m_vm.reset();
        SecureStore::setShared(nullptr);
    }

    void pendingRequests_data()
    {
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
        if (openFirst >= 0)
            view.openSubpage(SettingsView::Subpage(openFirst));
        m_vm->setPendingSettingsNav(request);
        QCOMPARE(view.activeSubpage() ? int(*view.activeSubpage()) : -1, shown);
        QVERIFY(!m_vm->pendingSettingsNav());
        QCOMPARE(::title(view), title);
    }

    void requestMadeBeforeTheViewIsTaken()
    {
        m_vm->setPendingSettingsNav(SettingsNavRequest::profile);
        SettingsView view(*m_vm, false);
        QCOMPARE(view.activeSubpage(), std::optional(SettingsView::Subpage::profile));
        QVERIFY(!m_vm->pendingSettingsNav());
    }

    void storedRetentionOutsideTheChoicesIsShown()
    {
        UserProfile profile = m_env.store().profile().value_or(UserProfile{});
        profile.readLaterExpirationDays = 45;
        NativeAppStateTestAccess(m_env.store()).setProfile(profile);
        SettingsView view(*m_vm, false);
        view.openSubpage(SettingsView::Subpage::later);
        auto *select = view.currentPage()->findChild<SettingsSelect *>(QStringLiteral("laterRetention"));
        QVERIFY(select);
        QCOMPARE(select->label(), QStringLiteral("45 days"));
    }

    void accountAlerts_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QMessageBox::ButtonRole>("role");
        QTest::newRow("switch account") << "switchAccount" << QMessageBox::AcceptRole;
        QTest::newRow("delete account") << "deleteAccount" << QMessageBox::DestructiveRole;
    }
    void accountAlerts()
    {
        QFETCH(QString, row);
        QFETCH(QMessageBox::ButtonRole, role);
        QWidget window;
        auto *view = new SettingsView(*m_vm, false, &window);
        view->openSubpage(SettingsView::Subpage::account);
        auto *button = view->currentPage()->findChild<QAbstractButton *>(row);
        QVERIFY(button);
        button->click();
        QMessageBox *alert = view->openAlert();
        QVERIFY(alert);
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        auto *confirm = alert->findChild<QAbstractButton *>(QStringLiteral("confirm"));
        QVERIFY(confirm);
        QCOMPARE(alert->buttonRole(confirm), role);
        // Cancel changes nothing: still signed in.
        alert->reject();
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
        KeptSecureStore kept;
        MemorySecureStore memory;
        SecureStore::setShared(persistent ? static_cast<SecureStore *>(&kept) : &memory);
        SettingsView view(*m_vm, false);
        view.openSubpage(SettingsView::Subpage::account);
        QCOMPARE(view.currentPage()->findChild<QLabel *>(QStringLiteral("sessionNotKeptNote")) != nullptr, !persistent);
    }

    void limitName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kept");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
        QTest::newRow("80 letters") << QString(80, u'a') << 80;
        QTest::newRow("81 letters") << QString(81, u'a') << 80;
        QTest::newRow("emoji across the limit") << QString(79, u'a') + emoji << 79;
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
        QFile gif(dir.filePath(QStringLiteral("a.png")));
        QVERIFY(gif.open(QIODevice::WriteOnly));
        gif.write("GIF89a\x01\x00\x01\x00");
        gif.close();
        page->takeAvatarFile(gif.fileName());
        QCOMPARE(page->error(), std::optional(L::profileAvatarTypeError));
        QVERIFY(!page->avatarChange().upload);

        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString png = dir.filePath(QStringLiteral("b.jpg"));
        QVERIFY(image.save(png, "PNG"));
        page->takeAvatarFile(png);
        QVERIFY(!page->error());
        QVERIFY(page->avatarChange().upload);
        QCOMPARE(page->avatarChange().upload->mimeType, QStringLiteral("image/png"));
    }

    void rendersInBothThemes()
    {
        for (const bool dark : {false, true}) {
            Theme::shared().setOverride(dark);
            SettingsView view(*m_vm, false);
            view.resize(760, 720);
            const QImage shot = view.grab().toImage();
            QVERIFY(!shot.isNull());
            shot.save(QStringLiteral("/tmp/settings_menu_%1.png").arg(dark ? "dark" : "light"));
            view.openSubpage(SettingsView::Subpage::account);
            view.grab().toImage().save(QStringLiteral("/tmp/settings_account_%1.png").arg(dark ? "dark" : "light"));
        }
        Theme::shared().setOverride(std::nullopt);
    }

private:
    LocalBackendStore m_env;
    std::unique_ptr<WorkspaceVM> m_vm;
};

QTEST_MAIN(TestSettingsView)
#include "tst_settings_view.moc"
