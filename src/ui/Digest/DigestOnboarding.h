// The digest's onboarding: the grid of channels to choose from, the delivery
// settings, and the buttons that subscribe or go back.
#pragma once

#include "DesignSystem/KitButton.h"
#include "DigestLogic.h"
#include "Texts/AppIcon.h"

#include <QHash>
#include <QWidget>

class QLabel;
class SettingsSelect;
class SettingsSwitch;

// One channel of the onboarding grid: icon, name and two lines of description
// on a rounded card; a check mark while chosen, dimmed while it cannot be.
class DigestChannelCard : public KitButton {
    Q_OBJECT
public:
    DigestChannelCard(const DigestChannel &channel, QWidget *parent = nullptr);
    const QString &key() const { return m_key; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;
    // No width of its own: the onboarding picks its columns so that each card
    // gets at least 200. A card that held 200 would let the grid set the page's
    // minimum width (three columns hold the page at 632), so the page's width
    // would follow the columns instead of the columns the width.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // A click asks the onboarding, which may refuse it at the limit; the card never flips itself.
    void nextCheckState() override {}

private:
    QString m_key;
    QString m_name;
    QString m_description;
    AppIcon m_icon;
    bool m_selected = false;
};

class DigestOnboarding : public QWidget {
    Q_OBJECT
public:
    DigestOnboarding(const QList<DigestChannel> &channels, const DigestLogic::OnboardingStart &start, bool cancellable,
                     QWidget *parent = nullptr);
    QStringList selected() const { return m_selected; }
    bool emailOn() const;
    int hour() const;
    void setSubmitting(bool submitting);
    void setFailed(bool failed);
    DigestChannelCard *card(const QString &key) const { return m_cards.value(key); }
    QAbstractButton *startButton() const { return m_start; }

signals:
    void submitted(QStringList keys, QStringList channels, int hour);
    void cancelled();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void toggle(const QString &key);
    void refresh();
    void placeCards();

    QList<DigestChannel> m_channels;
    QStringList m_selected;
    bool m_submitting = false;
    int m_columns = 0;
    QHash<QString, DigestChannelCard *> m_cards;
    QList<DigestChannelCard *> m_order;
    class QGridLayout *m_grid;
    SettingsSwitch *m_email;
    SettingsSelect *m_hour;
    QLabel *m_counter;
    QLabel *m_failure;
    QAbstractButton *m_start;
};
