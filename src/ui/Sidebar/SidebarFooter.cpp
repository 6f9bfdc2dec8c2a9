/*
 * Builds the strip at the foot of the sidebar: an account pill with a drop-down menu, and icon
 * buttons for settings, sync and an available update. Signals from the view model, the app state,
 * the updater and the theme lead to refresh methods that read the current values again and push
 * them into the child widgets. Clicks go the other way, as calls on the view model, the app state
 * or the updater. The footer's relayout turns the geometry from SidebarRules into widget
 * positions, at once or on a spring. The pill has to build its menu before its first refresh,
 * which writes into the menu's labels.
 */
#include "SidebarFooter.h"

#include "Backend/NativeSupabaseClient.h"
#include "DesignSystem/AppIconView.h"
#include "DesignSystem/DS.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/RemoteImageSource.h"
#include "DesignSystem/Theme.h"
#include "AppServices/AppUpdater.h"
#include "SidebarPaint.h"
#include "SidebarRules.h"
#include "Store/NativeAppState.h"
#include "Store/UnsavedWork.h"
#include "Texts/AppCopy.h"
#include "Texts/NativeLocalization.h"
#include "Workspace/WorkspaceVM.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace {

using SidebarPaint::tone;

// One line of the account's name or address, cut with an ellipsis at the width it is given
// (the whole text in its tooltip and its accessible name), never widening what holds it.
class OneLineLabel : public QLabel {
public:
    OneLineLabel(const QFont &font, QWidget *parent) : QLabel(parent)
    {
        // Left to itself, QLabel guesses the format, and a name that contains tags would be drawn
        // as rich text.
        setTextFormat(Qt::PlainText);
        setFont(font);
    }

    // Takes a plain QLabel so that callers can keep their labels under the base type. The cast is
    // unchecked: the label must have been created as a OneLineLabel.
    static void show(QLabel *label, const QString &text) { static_cast<OneLineLabel *>(label)->setWhole(text); }

    QSize sizeHint() const override
    {
        // Measured from the whole text, not the cut one that QLabel holds; otherwise a label once
        // shortened would go on asking for the shorter width and never get its text back.
        return {fontMetrics().horizontalAdvance(m_whole) + 1, QLabel::sizeHint().height()};
    }
    // A minimum width of 0 lets the layout squeeze the label as far as it must, and elide() then
    // fits the text to what is left.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void setWhole(const QString &text)
    {
        m_whole = text;
        setAccessibleName(text);
        // Escaped, so an address that looks like markup shows as its characters.
        setToolTip(text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
        // The size hint follows m_whole, so the layout has to ask again. If that changes the
        // width, resizeEvent cuts the text anew; the call below covers the case where the width
        // stays.
        updateGeometry();
        elide();
    }
    // The base setText receives the cut string while m_whole stays intact, so each cut starts from
    // the full text.
    void elide() { QLabel::setText(fontMetrics().elidedText(m_whole, Qt::ElideRight, width())); }

    QString m_whole;
};

} // namespace

// ---------------------------------------------------------------- AccountAvatarView

AccountAvatarView::AccountAvatarView(std::optional<QUrl> url, qreal size, qreal cornerRadius, QWidget *parent)
    : QWidget(parent), m_size(size), m_radius(cornerRadius)
{
    setFixedSize(int(size), int(size));
    // Mouse events pass through to whatever holds the avatar, so it never takes a click from the
    // pill.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setUrl(url);
}

QSize AccountAvatarView::sizeHint() const
{
    return {int(m_size), int(m_size)};
}

void AccountAvatarView::setImage(const QImage &image)
{
    m_image = image;
    // An image set here wins over the one loaded from the address. Setting a null image brings the
    // loaded one back, or the gradient if nothing has been loaded.
    m_shown = !m_image.isNull() ? m_image : m_loaded;
    update();
}

void AccountAvatarView::setUrl(const std::optional<QUrl> &url)
{
    // The same address is skipped once its picture is there. If the picture has not arrived, or
    // came back null, the same address starts another load.
    if (url == m_url && (!m_loaded.isNull() || !url))
        return;
    m_url = url;
    m_loaded = QImage();
    m_shown = m_image;
    // Each request gets its own number, which the callback compares with the latest. A slow answer
    // for an earlier address therefore cannot replace the picture of a newer one.
    const quint64 generation = ++m_generation;
    // No load starts while an image from setImage is in place, since it would not be shown. A 28
    // avatar passes 84 as the size.
    if (RemoteImageSource *source = RemoteImageSource::thumbnails(); source && m_url && m_image.isNull())
        source->load(*m_url, int(m_size * 3), this, [this, generation](const QImage &image) {
            if (generation != m_generation)
                return; // the address changed meanwhile
            // setImage may have been called while the load ran: the picture is then kept in
            // m_loaded for later, and the image set by hand stays on show.
            m_loaded = image;
            if (m_image.isNull())
                m_shown = image;
            update();
        });
    update();
}

void AccountAvatarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    const QRectF r(0, 0, m_size, m_size);
    clip.addRoundedRect(r, m_radius, m_radius);
    p.setClipPath(clip);
    if (!m_shown.isNull()) {
        // Scaled to fill, cut at the edges.
        const QSizeF scaled = QSizeF(m_shown.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        // Centred on the square, so the overflow is shared by both sides. A 200 by 100 picture in
        // a 28 avatar scales to 56 by 28 and is drawn from x = -14, losing 14 at the left and 14
        // at the right to the clip.
        p.drawImage(QRectF(r.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), m_shown);
        return;
    }
    QLinearGradient gradient(r.topLeft(), r.bottomRight());
    gradient.setColorAt(0, tone(DS::actionMuted()));
    gradient.setColorAt(1, tone(DS::action()));
    p.fillPath(clip, gradient);
}

// ---------------------------------------------------------------- FooterButton

FooterButton::FooterButton(AppIcon icon, qreal size, QWidget *parent) : KitButton(parent), m_icon(icon)
{
    setFixedSize(int(size), int(size));
    // paintEvent fills the background while isDown() holds, so both the press and the release ask
    // for a repaint.
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void FooterButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void FooterButton::setDot(std::optional<QColor> colour, qreal opacity)
{
    m_dot = colour;
    m_dotOpacity = opacity;
    update();
}

void FooterButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Kept as a QRectF because its right() is the true edge, x plus width; QRect::right() is one
    // less and would shift the dot.
    const QRectF r = rect();
    if (m_selected || isDown()) {
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        p.fillPath(path, tone(DS::hover()));
    }
    IconRenderer::paint(p, r, m_icon, 20, tone(m_selected ? DS::ink() : DS::secondary()));
    if (m_dot) {
        // 8 across, 4 in from the top-trailing corner, ringed in the surface colour.
        const QRectF dot(r.right() - 4 - 8, r.top() + 4, 8, 8);
        p.setOpacity(m_dotOpacity);
        p.setPen(QPen(tone(DS::surface()), 1));
        p.setBrush(*m_dot);
        p.drawEllipse(dot);
    }
    QPainterPath shape;
    shape.addRoundedRect(r, 8, 8);
    paintFocusRing(p, shape);
}

// ---------------------------------------------------------------- AccountPill

AccountPill::AccountPill(WorkspaceVM &vm, QWidget *parent)
    : ProductDropdown(240, 8, false, parent), m_vm(vm), m_face(new QWidget),
      m_avatar(new AccountAvatarView(std::nullopt, 28, 8, m_face)),
      m_name(new OneLineLabel(DS::font(12, GeneratedFontWeights::semibold), m_face))
{
    // The avatar and name cover the pill; without this they would take the presses and hovering
    // meant for it.
    m_face->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(m_face);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(m_avatar);
    row->addWidget(m_name, 1);
    setLabel(m_face);
    // Creates m_menuAvatar, m_menuName and m_email, which refresh() writes to, so it has to come
    // before the refresh() that ends this constructor and before the signals that call it.
    buildMenu();
    // The label keeps its own palette, so the hover colour is set on it by hand; update() repaints
    // the pill's own hover fill.
    connect(this, &KitButton::hoveringChanged, this, [this] {
        QPalette palette = m_name->palette();
        palette.setColor(QPalette::WindowText, tone(isHovering() ? DS::ink() : DS::secondary()));
        m_name->setPalette(palette);
        update();
    });
    connect(this, &ProductDropdown::presentedChanged, this, [this](bool open) {
        if (open)
            refresh(); // the e-mail comes from the stored session each time the menu shows
    });
    NativeAppState &store = vm.appState();
    connect(&store, &NativeAppState::profileChanged, this, &AccountPill::refresh);
    connect(&store, &NativeAppState::isAuthenticatedChanged, this, &AccountPill::refresh);
    SidebarPaint::colour(m_name, DS::secondary());
    refresh();
}

void AccountPill::buildMenu()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 4, 8, 8);
    row->setSpacing(8);
    m_menuAvatar = new AccountAvatarView(std::nullopt, 28, 8, header);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_menuName = new OneLineLabel(DS::font(13, GeneratedFontWeights::semibold), header);
    SidebarPaint::colour(m_menuName, DS::ink());
    m_email = new OneLineLabel(DS::font(12), header);
    SidebarPaint::colour(m_email, DS::tertiary());
    texts->addWidget(m_menuName);
    texts->addWidget(m_email);
    row->addWidget(m_menuAvatar);
    row->addLayout(texts, 1);
    menu()->addWidget(header);
    auto *divider = new QFrame;
    divider->setFixedHeight(1);
    SidebarPaint::fill(divider, DS::line());
    menu()->addWidget(divider);

    // The row actions hold a QPointer rather than the reference, so an action that runs after the
    // view model is gone does nothing.
    QPointer<WorkspaceVM> vm(&m_vm);
    // Returns the action for a row: settings(SettingsNavRequest::profile) gives a closure that
    // opens the settings section and then leaves the request for the profile page.
    const auto settings = [vm](SettingsNavRequest request) {
        return [vm, request] {
            if (!vm)
                return;
            vm->navigate(WorkspaceSection::settings);
            vm->setPendingSettingsNav(request);
        };
    };
    DropdownRow *profile = addRow(SidebarPaint::copy(L::profileTitle), settings(SettingsNavRequest::profile));
    profile->setIcon(AppIcon::User);
    DropdownRow *account = addRow(SidebarPaint::copy(L::settingsAccountPrivacy), settings(SettingsNavRequest::account));
    account->setIcon(AppIcon::Lock);
    DropdownRow *signOut = addRow(SidebarPaint::copy(L::signOut), [vm] {
        if (!vm)
            return;
        // Signing out is left to the callback handed to whenSaved, not done here. That callback
        // guards the app state itself, so it does not depend on the view model still being there.
        NativeAppState *store = &vm->appState();
        UnsavedWork::of(*store).whenSaved(UnsavedWork::Leaving::signOut,
                                          [guard = QPointer<NativeAppState>(store)] { if (guard) guard->signOut(); });
    });
    signOut->setIcon(AppIcon::SignOut);
    // Rows are kept with their text keys so that applyTexts can title them again when the language
    // changes, without rebuilding the menu.
    m_rows = {{profile, L::profileTitle}, {account, L::settingsAccountPrivacy}, {signOut, L::signOut}};
}

void AccountPill::applyTexts()
{
    for (const auto &[row, key] : std::as_const(m_rows))
        row->setTitle(SidebarPaint::copy(key));
}

void AccountPill::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        applyTexts();
    ProductDropdown::changeEvent(event);
}

void AccountPill::refresh()
{
    NativeAppState &store = m_vm.appState();
    const QString name = store.displayName();
    OneLineLabel::show(m_name, name);
    OneLineLabel::show(m_menuName, name);
    setToolTip(name);
    setAccessibleName(name);
    // Both avatars drop an unchanged address whose picture has loaded, so refreshing at each
    // opening of the menu does not fetch it again.
    m_avatar->setUrl(store.accountAvatarURL());
    m_menuAvatar->setUrl(store.accountAvatarURL());
    // Read afresh on each call. With no stored session, or a session without an e-mail, the line
    // is emptied, so a former account's address does not linger after sign-out.
    const std::optional<NativeAuthSession> session = store.supabase().sessionStore().read();
    OneLineLabel::show(m_email, session ? session->user.email.value_or(QString()) : QString());
}

void AccountPill::setCollapsed(bool collapsed)
{
    m_collapsed = collapsed;
    m_name->setVisible(!collapsed);
    // The width may not change here, so no resize event can be counted on to move the avatar. The
    // null event makes resizeEvent redo the insets and skip the base class, which needs a real
    // one.
    resizeEvent(nullptr);
}

void AccountPill::resizeEvent(QResizeEvent *event)
{
    if (event)
        ProductDropdown::resizeEvent(event);
    // Collapsed, the avatar sits in the middle of the pill.
    const int inset = m_collapsed ? std::max(0, (width() - 28) / 2) : 8;
    // In a collapsed pill 44 wide the inset is (44 - 28) / 2 = 8, at 36 it is 4, and below 28 it
    // stops at 0. The right margin goes too, so it cannot push the avatar off centre.
    m_face->layout()->setContentsMargins(inset, 0, m_collapsed ? 0 : 8, 0);
    m_face->setGeometry(rect());
}

void AccountPill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    if (isHovering())
        p.fillPath(path, tone(DS::hover()));
    paintFocusRing(p, path);
}

// ---------------------------------------------------------------- SidebarFooter

SidebarFooter::SidebarFooter(WorkspaceVM &vm, bool collapsed, qreal size, QWidget *parent)
    : QWidget(parent), m_vm(vm), m_collapsed(collapsed), m_size(size), m_pill(new AccountPill(vm, this)),
      m_settings(new FooterButton(AppIcon::Settings, size, this)), m_sync(new FooterButton(AppIcon::Sync, size, this)),
      m_update(new FooterButton(AppIcon::Download, size, this)), m_pulse(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    applyTexts();
    m_update->hide();
    QPointer<WorkspaceVM> guard(&vm);
    connect(m_settings, &QAbstractButton::clicked, this, [guard] {
        if (!guard)
            return;
        guard->navigate(WorkspaceSection::settings);
        guard->setPendingSettingsNav(SettingsNavRequest::root);
    });
    connect(m_sync, &QAbstractButton::clicked, this, [guard] {
        if (guard)
            guard->refresh();
    });
    connect(m_update, &QAbstractButton::clicked, this, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    });
    connect(&vm, &WorkspaceVM::sectionChanged, this,
            [this] { m_settings->setSelected(m_vm.section() == WorkspaceSection::settings); });
    // sectionChanged reports later changes, so the section already open is read once here.
    m_settings->setSelected(vm.section() == WorkspaceSection::settings);

    // The dot pulses between 1 and 0.5 while a load runs.
    m_pulse->setStartValue(1.0);
    m_pulse->setEndValue(0.5);
    m_pulse->setDuration(1000);
    m_pulse->setEasingCurve(QEasingCurve::InOutQuad);
    // Each tick changes the opacity and hands back the colour the dot already has; refreshSync
    // chooses the colour.
    connect(m_pulse, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_sync->setDot(m_sync->dot(), value.toReal()); });
    // One run fades one way in a second. At its end the direction flips and it starts again, 1 to
    // 0.5 and then 0.5 to 1, until a run ends with no load under way.
    connect(m_pulse, &QVariantAnimation::finished, this, [this] {
        if (!m_vm.appState().isRefreshing())
            return;
        m_pulse->setDirection(m_pulse->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                  : QAbstractAnimation::Forward);
        m_pulse->start();
    });
    NativeAppState &store = vm.appState();
    connect(&store, &NativeAppState::isRefreshingChanged, this, &SidebarFooter::refreshSync);
    connect(&store, &NativeAppState::isOfflineChanged, this, &SidebarFooter::refreshSync);
    connect(&vm, &WorkspaceVM::recordsChanged, this, &SidebarFooter::refreshSync);
    connect(&store, &NativeAppState::libraryLoadStateChanged, this, &SidebarFooter::refreshSync);
    connect(&store, &NativeAppState::trashLoadStateChanged, this, &SidebarFooter::refreshSync);
    // The button stores the dot as a resolved colour, so a theme change has to work it out again.
    connect(&Theme::shared(), &Theme::changed, this, &SidebarFooter::refreshSync);
    m_pill->setCollapsed(collapsed);
    refreshSync();
    relayout();
}

void SidebarFooter::applyTexts()
{
    m_settings->setToolTip(SidebarPaint::copy(L::navSettings));
    m_settings->setAccessibleName(SidebarPaint::copy(L::navSettings));
    m_update->setToolTip(SidebarPaint::copy(L::updateAvailable));
    m_update->setAccessibleName(SidebarPaint::copy(L::updateAvailable));
}

void SidebarFooter::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        applyTexts();
        refreshSync(); // the sync tooltip is a sentence of the language too
    }
    QWidget::changeEvent(event);
}

void SidebarFooter::setUpdater(AppUpdater *updater)
{
    // Without this the former updater would go on triggering layouts here. A null updater is
    // allowed and takes the update button away.
    if (m_updater)
        disconnect(m_updater, nullptr, this, nullptr);
    m_updater = updater;
    if (updater)
        connect(updater, &AppUpdater::updateAvailableChanged, this, [this] {
            updateGeometry();
            relayout(true);
        });
    updateGeometry();
    relayout();
}

bool SidebarFooter::updateShown() const
{
    return m_updater && m_updater->updateAvailable();
}

void SidebarFooter::setCollapsed(bool collapsed)
{
    if (m_collapsed == collapsed)
        return;
    m_collapsed = collapsed;
    // The pill switches its inset and name first, so it is already in its new form when relayout
    // starts to move it.
    m_pill->setCollapsed(collapsed);
    updateGeometry();
    relayout(true);
}

void SidebarFooter::refreshSync()
{
    NativeAppState &store = m_vm.appState();
    const bool refreshing = store.isRefreshing();
    const QString label = m_vm.syncLabel();
    m_sync->setToolTip(label);
    m_sync->setAccessibleName(label);
    // A running load outranks health: the dot takes the action colour while refreshing, and turns
    // to success or danger afterwards.
    const QColor colour = tone(refreshing ? DS::action() : m_vm.appSyncIndicatorIsHealthy() ? DS::success() : DS::danger());
    const bool pulses = refreshing && !Theme::shared().reduceMotion();
    if (pulses) {
        // Several signals can bring this call in mid-pulse, so the current opacity is carried over
        // rather than jumping back to 1. The first dot has no pulse to follow and starts at 1.
        m_sync->setDot(colour, m_sync->dot() ? m_pulse->currentValue().toReal() : 1);
        if (m_pulse->state() != QAbstractAnimation::Running)
            m_pulse->start();
    } else {
        // Stopped before the dot is set, so no later tick can overwrite its opacity. A load under
        // reduced motion also comes here and shows a steady dot.
        m_pulse->stop();
        m_sync->setDot(colour, refreshing && !Theme::shared().reduceMotion() ? 0.5 : 1);
    }
}

QSize SidebarFooter::sizeHint() const
{
    // Only the height is read from this geometry, so the row width is passed as 0. The hinted
    // width is that of one button and its insets.
    const SidebarRules::FooterGeometry g = SidebarRules::footerGeometry(0, m_size, m_collapsed, updateShown());
    return {int(m_size) + 2 * sideInset, int(g.height) + bottomInset};
}

QSize SidebarFooter::minimumSizeHint() const
{
    return sizeHint();
}

void SidebarFooter::resizeEvent(QResizeEvent *)
{
    relayout();
}

void SidebarFooter::relayout(bool animated)
{
    const qreal w = std::max(0, width() - 2 * sideInset);
    const SidebarRules::FooterGeometry g = SidebarRules::footerGeometry(w, m_size, m_collapsed, updateShown());
    // This can resize the footer and so bring resizeEvent back into relayout. The nested call
    // works out the same height, so it goes no deeper.
    setFixedHeight(int(g.height) + bottomInset);
    QList<QWidget *> parts{m_pill};
    QList<QRect> targets{g.pill.translated(sideInset, 0).toRect()};
    // The order has to match g.buttons, which holds positions by index. When it holds fewer than
    // three, the buttons at the end of this array are hidden, the update button first.
    FooterButton *buttons[] = {m_settings, m_sync, m_update};
    for (int i = 0; i < 3; ++i) {
        const bool shown = i < g.buttons.size();
        if (!shown) {
            buttons[i]->hide();
            continue;
        }
        parts.append(buttons[i]);
        targets.append(QRect((g.buttons.at(i) + QPointF(sideInset, 0)).toPoint(), buttons[i]->size()));
    }
    // A spring still running would drag the parts towards its old targets and show a button just
    // hidden. Once it stops, the parts stay where they are and the next move starts from there.
    if (m_move)
        m_move->stop();
    // A hidden footer has no motion to show, so its parts go straight to their places even when an
    // animated layout was asked for.
    if (!animated || !isVisible()) {
        for (int i = 0; i < parts.size(); ++i) {
            parts.at(i)->setGeometry(targets.at(i));
            parts.at(i)->show();
        }
        return;
    }
    // Every part moves from where it is to its new place on one spring; a part that
    // appears starts where it ends.
    QList<QRect> starts;
    for (int i = 0; i < parts.size(); ++i)
        starts.append(parts.at(i)->isVisible() ? parts.at(i)->geometry() : targets.at(i));
    const auto place = [parts, starts, targets](const QVariant &value) {
        const qreal t = value.toReal();
        for (int i = 0; i < parts.size(); ++i) {
            const QRect &a = starts.at(i);
            const QRect &b = targets.at(i);
            // Blends one coordinate by t: from 8 to 48 at t = 0.5 gives 28. Rounding to whole
            // pixels lands exactly on the target at t = 1.
            const auto mix = [t](int from, int to) { return qRound(from + (to - from) * t); };
            parts.at(i)->setGeometry(mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()),
                                     mix(a.height(), b.height()));
            parts.at(i)->show();
        }
    };
    // Kept in m_move so that the next relayout can stop it.
    m_move = Motion::animateSpring(this, 0.0, 1.0, 0.38, place);
}
