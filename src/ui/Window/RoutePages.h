#pragma once

#include "DesignSystem/GeneratedColors.h"
#include "Texts/AppIcon.h"
#include "Texts/NativeLocalization.h"

#include <QLabel>
#include <QWidget>
#include <array>
#include <optional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

// The colours of the loading page.
namespace RouteStatusPalette {
const ThemedColor &background();
const ThemedColor &ink();
} // namespace RouteStatusPalette

// The tips the loading page rotates through.
struct WorkspaceLoadingTips {
    // Eight tips from the text tables; negative indexes wrap from the end.
    static QString tip(int index, NativeAppLanguage lang);
};

// A full-window message: the app icon, a title, an icon and a text.
class MessagePage : public QWidget {
    Q_OBJECT
public:
    MessagePage(AppIcon icon, const QString &title, const QString &message, QWidget *parent = nullptr);
};

// A loading indicator over one line of text: a fixed message, or a tip that
// changes every 2.6 s with a cross-fade.
class RouteStatusView : public QWidget {
    Q_OBJECT
public:
    RouteStatusView(NativeAppLanguage lang, std::optional<QString> message = std::nullopt, QWidget *parent = nullptr);
    int tipIndex() const { return m_tipIndex; }
    QString text() const { return m_label->text(); }
    // One step of the rotation (what the timer does every 2.6 s).
    void advanceTip();

    static constexpr int tipIntervalMs = 2600;
    static constexpr int fadeMs = 380;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    NativeAppLanguage m_lang;
    std::optional<QString> m_message;
    int m_tipIndex;
    int m_timer = 0;
    QLabel *m_label;
    QGraphicsOpacityEffect *m_fade;
    QVariantAnimation *m_animation = nullptr;
};

// Pages 1 to 3 carry a strip along the top that moves the window.
QWidget *withWindowDragStrip(QWidget *page);
