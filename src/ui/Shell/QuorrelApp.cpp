/*
 * Ties the store, the updater, the quit guard and the one window together. The constructor sets up
 * style and theme, then hooks in the update sheets and the language notification; no window exists
 * until show() builds one. A closed window deletes itself and empties its guarded pointer, so
 * show() can build the next over the same store. Closing passes a gate that sends unsaved work
 * through the quit guard, and an incoming URL reaches the store only after parseCallbackURL()
 * accepts it.
 */
#include "QuorrelApp.h"
#include "DesignSystem/FocusRings.h"
#include "AppServices/NotificationCenter.h"
#include "DesignSystem/ButtonLabel.h"
#include "DesignSystem/EditCommands.h"

#include "AppDelegate.h"
#include "AppServices/AppInfo.h"
#include "AppServices/AppUpdater.h"
#include "LeavingGuard.h"
#include "Library/Sheets/DeleteConfirmSheet.h"
#include "DesignSystem/CompactButton.h"
#include "DesignSystem/DS.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "DesignSystem/Theme.h"
#include "NativeRootView.h"
#include "QtTranslations.h"
#include "ShellStore.h"
#include "SingleInstance.h"
#include "TransientScrollBarStyle.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include "DesignSystem/LinkGate.h"
#include <QKeySequence>
#include <QMenuBar>
#include <QMouseEvent>
#include <QWindow>

namespace {

// The answer to a check for updates the user asked for, as the window's other sheets ask: a
// newer version with its notes offers the download page (Return), skipping that version, or
// a reminder later (Escape); anything else is a notice with one button.
class UpdateOfferSheet : public LibrarySheet {
public:
    static constexpr int sheetWidth = 440;

    UpdateOfferSheet(const QString &title, const QString &details, QWidget *parent) : LibrarySheet(sheetWidth, parent)
    {
        setAccessibleName(title);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        QLabel *heading = SheetParts::label(title, 16, GeneratedFontWeights::semibold, DS::ink(), this);
        heading->setWordWrap(true);
        layout->addWidget(heading);
        QLabel *notes = SheetParts::label(details, 12, GeneratedFontWeights::regular, DS::secondary(), this);
        notes->setWordWrap(true);
        layout->addWidget(notes);

        later = new CompactButton(CompactButton::Kind::Secondary, SheetParts::text(L::updateRemindLater), std::nullopt, this);
        skip = new CompactButton(CompactButton::Kind::Secondary, SheetParts::text(L::updateSkipVersion), std::nullopt, this);
        install = new CompactButton(CompactButton::Kind::Primary, SheetParts::text(L::updateOpenDownload), std::nullopt, this);
        // One row when the three titles fit the sheet; in longer languages the download button
        // takes a row of its own under the other two, so no title is cut.
        const int room = sheetWidth - 40;
        // The 16 is the two gaps of 8 between three buttons, and the room is 440 less the side
        // margins of 20 each, so 400. Widths of 120, 100 and 150 make 386 and stay on one row;
        // 120, 130 and 150 make 416 and take two.
        const int row = later->sizeHint().width() + skip->sizeHint().width() + install->sizeHint().width() + 16;
        auto *footer = new QHBoxLayout;
        footer->setSpacing(8);
        footer->addStretch(1);
        footer->addWidget(later);
        footer->addWidget(skip);
        layout->addLayout(footer);
        if (row > room) {
            // From here `footer` means the second row, so the line after this block puts the
            // download button there while the other two keep the first.
            footer = new QHBoxLayout;
            footer->addStretch(1);
            layout->addLayout(footer);
        }
        footer->addWidget(install);
        setPrimaryButton(install);
        install->setFocus();
        connect(later, &QAbstractButton::clicked, this, &QDialog::reject);
        connect(skip, &QAbstractButton::clicked, this, [this] { done(skipped); });
        connect(install, &QAbstractButton::clicked, this, &QDialog::accept);
    }

    // Must differ from QDialog::Rejected (0) and QDialog::Accepted (1), as all three arrive
    // through the same finished() signal.
    static constexpr int skipped = 2;
    QAbstractButton *later;
    QAbstractButton *skip;
    QAbstractButton *install;
};

} // namespace

// The updater and the delegate are QObject children, so they are destroyed after the store, which
// is a member: their destructors must not reach for it.
QuorrelApp::QuorrelApp(std::unique_ptr<ShellStore> store, QObject *parent)
    : QObject(parent), m_appState(store ? std::move(store) : ShellStore::create()), m_appUpdater(new AppUpdater(this)),
      m_appDelegate(new AppDelegate(this))
{
    // Scroll bars only while scrolling (the registered default of "AppleShowScrollBars").
    if (!qobject_cast<TransientScrollBarStyle *>(QApplication::style()))
        QApplication::setStyle(new TransientScrollBarStyle(QApplication::style()->name()));
    Theme::shared();
    followInputForFocusRings();
    m_appDelegate->applicationDidFinishLaunching();
    m_leavingGuard = new LeavingGuard(*this);
    // The presenter reads `m_window` when an answer comes, since there is no window yet at this
    // point. Both sheets report through finished(), so `done` hears of the button, Escape and
    // closing alike.
    m_appUpdater->setPresenter([this](const std::optional<UpdateFeedEntry> &entry, const QString &message,
                                      std::function<void(AppUpdater::Choice)> done) {
        LibrarySheet *sheet = nullptr;
        if (!entry) {
            sheet = new NoticeSheet(QString(), message, m_window);
            connect(sheet, &QDialog::finished, this, [done] { done(AppUpdater::Choice::later); });
        } else {
            // The three texts go in with one arg() call, so a "%1" inside the notes stays as
            // written. With empty notes trimmed() drops the blank lines left at the end.
            const QString details =
                QStringLiteral("%1 → %2\n\n%3").arg(AppInfo::shortVersion(), entry->version, entry->notes).trimmed();
            sheet = new UpdateOfferSheet(SheetParts::text(L::updateNewVersion), details, m_window);
            connect(sheet, &QDialog::finished, this, [done](int result) {
                // Result 1 becomes install, 2 becomes skip, and whatever else, such as 0 from
                // Escape, becomes later.
                done(result == QDialog::Accepted           ? AppUpdater::Choice::install
                     : result == UpdateOfferSheet::skipped ? AppUpdater::Choice::skip
                                                           : AppUpdater::Choice::later);
            });
        }
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this, [this](const QString &name) {
        if (name == NotificationCenter::interfaceLanguageDidChange) {
            // Taken before the switch to tell whether a catalog was swapped. From English to a
            // language whose catalog cannot be loaded, the name is empty before and after, so the
            // event has to be posted by hand.
            const QString qtCatalog = QtTranslations::installed();
            languageDidChange();
            // Every widget then hears QEvent::LanguageChange and takes its texts anew; swapping Qt's
            // catalog has told them already.
            if (QtTranslations::installed() == qtCatalog)
                QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
        }
    });
}

QuorrelApp::~QuorrelApp()
{
    // The window goes first because its root view works on the store. The pointer is null if the
    // window has already closed, and deleting null does nothing.
    delete m_window;
    // Before the store it guards.
    delete m_leavingGuard;
}

void QuorrelApp::show()
{
    if (!m_window) {
        m_window = new QuorrelWindow;
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        m_window->setQuitHandler([this] { m_leavingGuard->requestQuit(); });
        // True lets the window close. Approval given earlier passes at once, so a quit already
        // agreed to is not asked about again.
        m_window->setCloseGate([this] {
            if (m_leavingGuard->closeApproved())
                return true;
            // Closing the last window quits: the saves that wait go first.
            NativeAppState *store = m_appState->appState();
            // A store without a central state behind it has no saves to wait for.
            if (!store || UnsavedWork::of(*store).count() == 0)
                return true;
            m_leavingGuard->requestQuit();
            // Asked again because the request may have been approved meanwhile; if not, the window
            // stays open.
            return m_leavingGuard->closeApproved();
        });
        // The menu has to exist before the delegate is given the menu bar below.
        m_window->buildMainMenu();
        m_rootView = new NativeRootView(m_appState.get(), m_window);
        m_window->setCentralWidget(m_rootView);
        m_appDelegate->setMainMenu(m_window->menuBar());
    }
    m_window->show();
    // Started once per process, however often the window comes back.
    m_appUpdater->start();
    // A newly built menu still needs its labels in the current language. When the window was there
    // already, this repeats the same work without harm to Qt's catalog, which apply() leaves alone
    // if it is in.
    languageDidChange();
}

void QuorrelApp::quit()
{
    if (m_quitAction)
        m_quitAction();
    else
        QApplication::quit();
}

void QuorrelApp::activate()
{
    if (!m_window)
        show();
    // show() has filled `m_window` by now if it was empty. raise() does not restore a minimized
    // window, so that comes first.
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

void QuorrelApp::openURL(const QUrl &url)
{
    // Fully encoded because the parser refuses spaces and raw Unicode: a space passes only as
    // "%20". A URL it rejects is dropped silently.
    if (const auto callback = parseCallbackURL(url.toString(QUrl::FullyEncoded)))
        m_appState->handleAuthCallback(*callback);
}

void QuorrelApp::languageDidChange()
{
    // Works without a window too: then only Qt's catalog changes, and show() calls again once
    // there is a menu.
    QtTranslations::apply(NativeLocalization::currentLanguage());
    if (m_window)
        m_appDelegate->menuLocalizer()->apply(m_window->menuBar(), NativeLocalization::currentLanguage());
}
