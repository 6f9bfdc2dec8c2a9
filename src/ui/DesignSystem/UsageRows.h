#pragma once

#include "Backend/NativeModels.h"
#include "Texts/AppIcon.h"

#include <QWidget>
#include <optional>

// The figures of the two usage rows, free of widgets.
namespace UsageFigures {

// The remaining credits, " / ", the limit, grouped in the default (system) locale.
QString creditsFigure(const AgentCreditUsage &usage);
// What the bar shows of the credits: remaining ÷ limit, within 0…1 (a negative
// remainder, more used than allowed, is an empty bar); 0 without a limit.
qreal creditsFraction(const AgentCreditUsage &usage);
QStringList creditsLegend(const AgentCreditUsage &usage, const QString &reservedTitle, const QString &resetLabel,
                          const std::optional<QString> &windowLabel);

QString formatBytes(std::optional<qint64> bytes);
QString storageFigure(const StorageUsage &usage, const QString &unlimitedLabel);
// Absent when storage is unlimited (no bar is drawn).
std::optional<qreal> storageFraction(const StorageUsage &usage);
QStringList storageLegend(const StorageUsage &usage, const QString &imagesTitle, const QString &documentsTitle);

} // namespace UsageFigures

// The shared look of a usage row: icon, title with a figure at its right end,
// a thin bar, and a line of legend texts.
class UsageRow : public QWidget {
    Q_OBJECT
public:
    UsageRow(AppIcon icon, const QString &title, const QString &figure, std::optional<qreal> fraction,
             const QStringList &legend, bool showsDivider, QWidget *parent = nullptr);

    QString figure() const { return m_figure; }
    std::optional<qreal> fraction() const { return m_fraction; }
    QStringList legend() const { return m_legend; }
    // The filled part of the bar in the row's coordinates; empty without a bar.
    QRectF barFill() const;
    QRectF barTrack() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal textLeft() const;

    AppIcon m_icon;
    QString m_title;
    QString m_figure;
    std::optional<qreal> m_fraction;
    QStringList m_legend;
    bool m_showsDivider;
};

class SettingsCreditsRow : public UsageRow {
    Q_OBJECT
public:
    // chatTitle, webTitle and libraryTitle are taken for the settings page's sake; this row does not draw them.
    SettingsCreditsRow(const QString &title, const AgentCreditUsage &usage, const QString &chatTitle,
                       const QString &webTitle, const QString &libraryTitle, const QString &reservedTitle,
                       const QString &resetLabel, const std::optional<QString> &windowLabel, bool showsDivider,
                       QWidget *parent = nullptr);
};

class SettingsStorageRow : public UsageRow {
    Q_OBJECT
public:
    SettingsStorageRow(const QString &title, const StorageUsage &usage, const QString &imagesTitle,
                       const QString &documentsTitle, const QString &unlimitedLabel, bool showsDivider,
                       QWidget *parent = nullptr);

    static QString formatBytes(std::optional<qint64> bytes) { return UsageFigures::formatBytes(bytes); }
};
