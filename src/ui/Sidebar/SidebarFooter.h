#pragma once

#include "DesignSystem/KitButton.h"
#include "DesignSystem/ProductDropdown.h"
#include "Texts/AppCopy.h"
#include "Texts/AppIcon.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <optional>

class AppUpdater;
class NativeAppState;
class QLabel;
class QVariantAnimation;
class WorkspaceVM;

// The user's avatar: the given image, else the image at `url`, else (and while
// loading, and when loading fails) a tile in the action colours.
class AccountAvatarView : public QWidget {
    Q_OBJECT
public:
    AccountAvatarView(std::optional<QUrl> url, qreal size, qreal cornerRadius, QWidget *parent = nullptr);
    void setUrl(const std::optional<QUrl> &url);
    void setImage(const QImage &image);
    bool showsFallback() const { return m_shown.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QUrl> m_url;
    QImage m_image;  // given by the caller
    QImage m_loaded; // from m_url
    QImage m_shown;
    qreal m_size;
    qreal m_radius;
    quint64 m_generation = 0;
};

// A square footer button: a 20 px icon, the hover fill while selected or pressed.
class FooterButton : public KitButton {
    Q_OBJECT
public:
    FooterButton(AppIcon icon, qreal size, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The sync button's health dot: its colour and opacity, none for other buttons.
    void setDot(std::optional<QColor> colour, qreal opacity = 1);
    std::optional<QColor> dot() const { return m_dot; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    bool m_selected = false;
    std::optional<QColor> m_dot;
    qreal m_dotOpacity = 1;
};

// The account pill: avatar and display name, opening the account menu.
class AccountPill : public ProductDropdown {
    Q_OBJECT
public:
    AccountPill(WorkspaceVM &vm, QWidget *parent = nullptr);
    void setCollapsed(bool collapsed);
    QLabel *nameLabel() const { return m_name; }
    AccountAvatarView *avatar() const { return m_avatar; }
    // The menu's e-mail line, read from the stored session when the menu opens.
    QLabel *emailLabel() const { return m_email; }
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildMenu();
    void applyTexts();
    WorkspaceVM &m_vm;
    QList<std::pair<DropdownRow *, L>> m_rows;
    QWidget *m_face;
    AccountAvatarView *m_avatar;
    QLabel *m_name;
    AccountAvatarView *m_menuAvatar = nullptr;
    QLabel *m_menuName = nullptr;
    QLabel *m_email = nullptr;
    bool m_collapsed = false;
};

// The strip at the bottom of the sidebar: account pill, settings, sync with its
// health dot and, while an update is available, update. One row when the
// sidebar is expanded, one column when it is collapsed.
class SidebarFooter : public QWidget {
    Q_OBJECT
public:
    SidebarFooter(WorkspaceVM &vm, bool collapsed, qreal size = 36, QWidget *parent = nullptr);
    // The update wrapper; none shows no update button.
    void setUpdater(AppUpdater *updater);
    void setCollapsed(bool collapsed);
    bool collapsed() const { return m_collapsed; }

    AccountPill *accountPill() const { return m_pill; }
    FooterButton *settingsButton() const { return m_settings; }
    FooterButton *syncButton() const { return m_sync; }
    FooterButton *updateButton() const { return m_update; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int sideInset = 12;
    static constexpr int bottomInset = 10;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();
    // Places every part for the current width; `animated`: with the footer's spring.
    void relayout(bool animated = false);
    void refreshSync();
    bool updateShown() const;

    WorkspaceVM &m_vm;
    QPointer<AppUpdater> m_updater;
    bool m_collapsed;
    qreal m_size;
    AccountPill *m_pill;
    FooterButton *m_settings;
    FooterButton *m_sync;
    FooterButton *m_update;
    QVariantAnimation *m_pulse;
    QPointer<QVariantAnimation> m_move;
};
