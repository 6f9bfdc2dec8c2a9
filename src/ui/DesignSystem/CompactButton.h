#pragma once

#include "KitButton.h"
#include "Texts/AppIcon.h"

#include <optional>

// The compact text button: an optional 15 px icon and a 12 px medium title,
// 12 px side padding, at least 36 px high, radius 8.
class CompactButton : public KitButton {
    Q_OBJECT
public:
    // Destructive is the secondary face with its title in the danger colour.
    enum class Kind { Secondary, Primary, Destructive };

    CompactButton(Kind kind, const QString &title, std::optional<AppIcon> icon = std::nullopt,
                  QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);
    void setTitle(const QString &title);
    QString title() const { return text(); }
    void setIcon(std::optional<AppIcon> icon);

    struct Colors {
        QColor foreground;
        QColor background;
        QColor border;
    };
    // The face's colours for a state; hovering counts only for an enabled button.
    static Colors colors(Kind kind, bool enabled, bool hovering, bool dark);
    // 0.5 for a disabled secondary button, else 1.
    static qreal opacity(Kind kind, bool enabled);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    std::optional<AppIcon> m_icon;
};
