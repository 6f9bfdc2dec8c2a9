#include "LeavingGuard.h"

#include "DesignSystem/ButtonLabel.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/SettingsControls.h"
#include "QuorrelApp.h"
#include "Store/NativeAppState.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QVBoxLayout>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString text(L key)
{
    return WorkspaceCopy::t(key, NativeLocalization::currentLanguage());
}

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    // Only what is safe inside a signal handler: one byte to the event loop.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// Covers the whole window while leaving waits: a scrim that takes every click
// and key, with one card in the middle.
class LeavingOverlay : public QWidget {
public:
    explicit LeavingOverlay(QWidget *window) : QWidget(window)
    {
        setObjectName(QStringLiteral("leavingOverlay"));
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(Qt::StrongFocus);
        window->installEventFilter(this);
        setGeometry(window->rect());
        auto *outer = new QVBoxLayout(this);
        outer->addStretch(1);
        m_card = new QFrame(this);
        m_card->setObjectName(QStringLiteral("leavingCard"));
        m_card->setAutoFillBackground(true);
        m_card->setFixedWidth(420);
        QPalette palette = m_card->palette();
        palette.setColor(QPalette::Window, DS::surfaceRaised().current());
        m_card->setPalette(palette);
        m_layout = new QVBoxLayout(m_card);
        m_layout->setContentsMargins(24, 20, 24, 20);
        m_layout->setSpacing(10);
        outer->addWidget(m_card, 0, Qt::AlignHCenter);
        outer->addStretch(1);
    }

    QVBoxLayout *cardLayout() const { return m_layout; }
    // While the message asks, the scrim alone stays behind it.
    void setCardShown(bool shown) { m_card->setVisible(shown); }

    void clear()
    {
        while (QLayoutItem *item = m_layout->takeAt(0)) {
            if (QWidget *widget = item->widget())
                widget->deleteLater();
            if (QLayout *layout = item->layout()) {
                while (QLayoutItem *inner = layout->takeAt(0)) {
                    if (inner->widget())
                        inner->widget()->deleteLater();
                    delete inner;
                }
            }
            delete item;
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 90));
    }
    void keyPressEvent(QKeyEvent *event) override { event->accept(); }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    QFrame *m_card = nullptr;
    QVBoxLayout *m_layout = nullptr;
};

// What is unsaved and the two ways on. A window-modal dialog of its own rather
// than a card on the scrim: opened after any sheet of the window, it stacks above
// that sheet and takes the input the sheet would otherwise keep for itself.
class LeavingMessage : public QDialog {
public:
    explicit LeavingMessage(QWidget *window) : QDialog(window)
    {
        setObjectName(QStringLiteral("leavingMessage"));
        setAutoFillBackground(true);
        setFixedWidth(420);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, DS::surfaceRaised().current());
        setPalette(palette);
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(24, 20, 24, 20);
        m_layout->setSpacing(10);
    }
    QVBoxLayout *cardLayout() const { return m_layout; }

private:
    QVBoxLayout *m_layout = nullptr;
};

QLabel *cardLabel(const QString &shown, const QString &name, int size, QWidget *parent)
{
    auto *label = new QLabel(shown, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(DS::font(size));
    return label;
}

} // namespace

LeavingGuard::LeavingGuard(QuorrelApp &app) : QObject(&app), m_app(app)
{
    if (UnsavedWork *work = unsaved())
        work->setGate([self = QPointer<LeavingGuard>(this)](UnsavedWork::Leaving leaving, std::function<void()> proceed) {
            if (self)
                self->leave(leaving, true, std::move(proceed));
            else
                proceed();
        });
    // A session the backend ends (a refused token and refresh) signs out without asking
    // anyone: the workspace's sheets go with the workspace, as after a sign-out the user chose.
    if (NativeAppState *store = m_app.appState() ? m_app.appState()->appState() : nullptr)
        connect(store, &NativeAppState::isAuthenticatedChanged, this, [this, store] {
            if (!store->isAuthenticated())
                closeSheets();
        });
    // However the event loop ends, what still waits then is kept for this account.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (UnsavedWork *work = unsaved(); work && work->count() > 0)
            writeRecovery();
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, &LeavingGuard::commitData, Qt::DirectConnection);
    connect(qApp, &QGuiApplication::saveStateRequest, this, [this](QSessionManager &) {
        if (UnsavedWork *work = unsaved())
            work->flushAll();
    }, Qt::DirectConnection);
}

LeavingGuard::~LeavingGuard()
{
    if (UnsavedWork *work = unsaved())
        work->setGate({});
}

UnsavedWork *LeavingGuard::unsaved() const
{
    NativeAppState *store = m_app.appState() ? m_app.appState()->appState() : nullptr;
    return store ? &UnsavedWork::of(*store) : nullptr;
}

void LeavingGuard::installSignalHandlers()
{
    if (m_signalNotifier || ::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    m_signalNotifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
        terminate();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void LeavingGuard::requestQuit()
{
    leave(UnsavedWork::Leaving::quit, true, [this] { quitNow(); });
}

void LeavingGuard::terminate()
{
    m_terminating = true;
    // Already asking the user: a leaving that cannot be refused does not wait for the answer.
    if (m_phase == Phase::unsaved) {
        quitNow();
        return;
    }
    leave(UnsavedWork::Leaving::quit, false, [this] { quitNow(); });
}

void LeavingGuard::leave(UnsavedWork::Leaving leaving, bool refusable, std::function<void()> proceed)
{
    // After the leaving itself, which may still read what a sheet holds (the
    // recovery files); quitting closes them on its own, before the window goes.
    run(leaving, refusable, [self = QPointer<LeavingGuard>(this), proceed = std::move(proceed)] {
        proceed();
        if (self)
            self->closeSheets();
    });
}

void LeavingGuard::closeSheets()
{
    // A sheet still open would refuse the window's close, and with it the quit,
    // or stay over a window that shows another account. done() closes it without
    // asking its own reject(), which may decline.
    QList<QPointer<QDialog>> open;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible() && dialog != m_message)
            open.append(dialog);
    for (const QPointer<QDialog> &dialog : open)
        if (dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
}

QCoro::Task<void> LeavingGuard::run(UnsavedWork::Leaving leaving, bool refusable, std::function<void()> proceed)
{
    // One leaving at a time; a signal meanwhile makes the running one unrefusable.
    if (m_running)
        co_return;
    UnsavedWork *work = unsaved();
    if (!work || work->count() == 0) {
        proceed();
        co_return;
    }
    QPointer<LeavingGuard> self(this);
    m_running = true;
    setPhase(Phase::saving);
    showOverlay();
    const bool saved = co_await work->flushAndWait();
    if (!self)
        co_return;
    m_running = false;
    if (saved) {
        hideOverlay();
        setPhase(Phase::idle);
        proceed();
        co_return;
    }
    if (!refusable || m_terminating) {
        quitNow();
        co_return;
    }
    setPhase(Phase::unsaved);
    showUnsaved(leaving, std::move(proceed));
}

void LeavingGuard::writeRecovery()
{
    NativeAppState *store = m_app.appState() ? m_app.appState()->appState() : nullptr;
    if (!store)
        return;
    if (const std::optional<QUuid> user = store->profileUserID())
        UnsavedWork::of(*store).writeRecovery(*user);
}

void LeavingGuard::quitNow()
{
    m_approved = true;
    // What still waits now is kept on this device for this account.
    writeRecovery();
    closeSheets();
    m_app.quit();
}

void LeavingGuard::commitData(QSessionManager &)
{
    // The session may end any moment: send everything, and keep a copy of what
    // has not landed yet. A copy whose item is saved meanwhile is removed again.
    if (UnsavedWork *work = unsaved(); work && work->count() > 0) {
        work->flushAll();
        writeRecovery();
    }
}

void LeavingGuard::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void LeavingGuard::showOverlay()
{
    QWidget *window = m_app.window();
    if (!window)
        return;
    if (!m_overlay)
        m_overlay = new LeavingOverlay(window);
    auto *overlay = static_cast<LeavingOverlay *>(m_overlay.data());
    overlay->clear();
    overlay->setCardShown(true);
    auto *saving = cardLabel(text(L::docSaving), QStringLiteral("leavingSaving"), 15, overlay);
    saving->setAlignment(Qt::AlignCenter);
    overlay->cardLayout()->addWidget(saving);
    // Nothing behind the overlay takes input while it shows.
    if (QWidget *content = m_app.rootView(); content && content->isEnabled()) {
        // Disabling it passes the keyboard on down the window's chain, away from where the user typed.
        QWidget *focus = QApplication::focusWidget();
        m_typing = focus && content->isAncestorOf(focus) ? focus : nullptr;
        content->setEnabled(false);
        m_disabled = content;
    }
    overlay->show();
    overlay->raise();
    overlay->setFocus();
}

void LeavingGuard::showUnsaved(UnsavedWork::Leaving leaving, std::function<void()> proceed)
{
    showOverlay();
    if (!m_overlay)
        return;
    static_cast<LeavingOverlay *>(m_overlay.data())->setCardShown(false);
    auto *message = new LeavingMessage(m_app.window());
    m_message = message;
    message->setWindowTitle(text(L::unsavedTitle));
    QVBoxLayout *layout = message->cardLayout();
    layout->addWidget(cardLabel(text(L::unsavedTitle), QStringLiteral("leavingTitle"), 17, message));
    layout->addWidget(cardLabel(text(L::unsavedText), QStringLiteral("leavingText"), 13, message));
    QStringList lines;
    if (UnsavedWork *work = unsaved())
        for (const UnsavedWork::Item &item : work->items())
            lines.append(QStringLiteral("• ") + (item.title.trimmed().isEmpty() ? text(L::docUntitled) : item.title.trimmed()));
    layout->addWidget(cardLabel(lines.join(QLatin1Char('\n')), QStringLiteral("leavingList"), 13, message));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Escape and the window's close button keep editing too.
    auto *keep = new PillButton(text(L::unsavedKeepEditing), false, [message] { message->reject(); });
    keep->setObjectName(QStringLiteral("keepEditing"));
    connect(message, &QDialog::rejected, this, [this] {
        hideOverlay();
        setPhase(Phase::idle);
        // Back to where the user was typing: a sheet still open, else the window.
        QWidget *back = QApplication::activeModalWidget();
        if (!back)
            back = m_app.window();
        if (back)
            back->activateWindow();
        if (!QApplication::activeModalWidget() && m_typing && m_typing->isVisible() && m_typing->isEnabled())
            m_typing->setFocus(Qt::OtherFocusReason);
        m_typing = nullptr;
    });
    const QString leaveLabel = leaving == UnsavedWork::Leaving::quit ? text(L::unsavedQuitAnyway) : text(L::signOut);
    auto *anyway = new PillButton(leaveLabel, false, [self = QPointer<LeavingGuard>(this), proceed] {
        if (!self)
            return;
        self->hideOverlay();
        self->setPhase(Phase::idle);
        proceed();
    });
    anyway->setObjectName(QStringLiteral("leaveAnyway"));
    buttons->addWidget(keep);
    buttons->addWidget(anyway);
    layout->addLayout(buttons);
    message->open();
    message->raise();
    message->activateWindow();
    keep->setFocus();
}

void LeavingGuard::hideOverlay()
{
    if (m_message) {
        // Hidden first, so that the sheet under it counts as the open one again.
        m_message->blockSignals(true);
        m_message->hide();
        m_message->deleteLater();
    }
    m_message = nullptr;
    if (m_disabled)
        m_disabled->setEnabled(true);
    m_disabled = nullptr;
    if (m_overlay)
        m_overlay->deleteLater();
    m_overlay = nullptr;
}
