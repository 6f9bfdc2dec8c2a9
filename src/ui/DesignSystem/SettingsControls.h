#pragma once

#include "KitButton.h"
#include "Texts/AppIcon.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QVBoxLayout;
class QVariantAnimation;

// The hairline under a settings row: 1 px of DS.line over the bottom edge, full width.
void paintRowDivider(QPainter &painter, const QRect &rowRect, bool shows);

// The title and optional detail of a settings row (title 15 medium, detail 12
// tertiary, cut to `maxDetailLines` when that is above 0).
class SettingsRowText : public QWidget {
    Q_OBJECT
public:
    SettingsRowText(const QString &title, const std::optional<QString> &detail, int spacing, int maxDetailLines,
                    QWidget *parent = nullptr);
    void setTitleColor(const class ThemedColor *color); // null: DS.ink
    void setDetail(const std::optional<QString> &detail);
    // The detail's lines as drawn at a width (tests: the two-line cut).
    QStringList detailLines(int width) const;
    // The title's lines at a width: it wraps between words rather than being cut.
    QStringList titleLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Where the title or the detail is cut at the width given, the row shows it whole in its tooltip.
    void offerWholeText();

    QString m_title;
    std::optional<QString> m_detail;
    QString m_offeredTip;
    int m_spacing;
    int m_maxDetailLines;
    const ThemedColor *m_titleColor = nullptr;
};

// A rounded card (radius 22, the tab shadow) stacking rows without spacing.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget *parent = nullptr);
    void addRow(QWidget *row);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_layout;
};

// A row with a title, an optional detail (two lines at most) and a trailing control.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString &title, const std::optional<QString> &detail, bool showsDivider, QWidget *control,
                QWidget *parent = nullptr);

    // 0.42 × (row width − 40), at most 190, never below 0.
    static qreal selectorWidth(qreal rowWidth);
    QWidget *control() const { return m_control; }
    // A row whose explanation follows its source changes it in place.
    void setDetail(const std::optional<QString> &detail);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_showsDivider;
    QPointer<QWidget> m_control;
    SettingsRowText *m_text;
};

// A navigation row: leading icon, title, detail and a chevron.
class SettingsMenuRow : public KitButton {
    Q_OBJECT
public:
    SettingsMenuRow(AppIcon icon, const QString &title, const std::optional<QString> &detail, bool disabled,
                    bool showsChevron, bool showsDivider, std::function<void()> action, QWidget *parent = nullptr);

    bool showsChevron() const;
    static constexpr qreal kDisabledOpacity = 0.48;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_showsDivider;
    bool m_showsChevron;
    class AppIconView *m_icon;
    class AppIconView *m_chevron;
};

// An action row, optionally destructive, with a trailing icon or chevron.
class SettingsActionRow : public KitButton {
    Q_OBJECT
public:
    SettingsActionRow(const QString &title, const std::optional<QString> &detail, std::optional<AppIcon> icon,
                      bool isDanger, bool showsChevron, bool showsDivider, std::function<void()> action,
                      QWidget *parent = nullptr);

    // What the trailing slot shows: the icon, else a chevron unless dangerous, else nothing.
    static std::optional<AppIcon> trailingIcon(std::optional<AppIcon> icon, bool isDanger, bool showsChevron);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_showsDivider;
};

// The settings switch: a 40 × 24 track with an 18 px knob.
class SettingsSwitch : public KitButton {
    Q_OBJECT
public:
    SettingsSwitch(const QString &label, bool on, bool disabled, QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on);
    // Knob travel, 0 off … 1 on; follows a change over 150 ms, or at once with reduce motion.
    qreal knobPosition() const { return m_knob; }
    QSize sizeHint() const override { return {40, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void follow();

    qreal m_knob = 0;
    QPointer<QVariantAnimation> m_animation;
};

// A small pill-shaped text button without hover look.
class PillButton : public KitButton {
    Q_OBJECT
public:
    PillButton(const QString &title, bool disabled, std::function<void()> action, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The round back button of settings subpages.
class SettingsBackButton : public KitButton {
    Q_OBJECT
public:
    SettingsBackButton(const QString &label, std::function<void()> action, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
