#pragma once

#include "Texts/AppIcon.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <optional>

class CancellationToken;
class QLabel;

// What the hover card of a mention shows.
struct DocMentionPreviewContent {
    QString itemId;
    AppIcon icon = AppIcon::Document;
    QString title;
    QString snippet;
    QString updatedText;
    bool unavailable = false;
};

// The card: the kind icon and title, a few lines of the item's text, when it
// was updated. It never takes the pointer or the focus.
class DocMentionPreviewCard : public QWidget {
    Q_OBJECT
public:
    explicit DocMentionPreviewCard(QWidget *parent = nullptr);
    void setContent(const DocMentionPreviewContent &content);
    // The card's own rectangle inside the widget (the rest is shadow margin).
    QRect cardRect() const;
    qreal shadowMargin() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class AppIconView *m_icon;
    QLabel *m_title;
    QLabel *m_snippet;
    QLabel *m_updated;
};

// The one hover preview of the program: shown 420 ms after the last pointer
// movement over a chip, in a floating window of its own beside the chip that
// hides while another program is in front.
class DocMentionPreviewPanel : public QObject {
    Q_OBJECT
public:
    static DocMentionPreviewPanel &shared();

    // A chip under the pointer: its content, its rectangle in window coordinates, the window.
    void hover(const DocMentionPreviewContent &content, const QRect &anchorInWindow, QWidget *window);
    // Cancels a pending presentation and hides the card; safe at any time.
    void hideNow();

    static QString key(const QString &itemId, const QRect &anchorInWindow);
    // Top-left of a card of `size` next to `anchor`, inside `visible` (screen coordinates, y down):
    // 6 below the chip when it fits above the visible bottom, else 6 above it; never left of `visible`.
    static QPoint place(const QRect &anchor, const QSize &size, const QRect &visible);

    std::optional<QString> activeKey() const { return m_activeKey; }
    DocMentionPreviewCard *card() const { return m_card; }
    bool isShown() const;

private:
    QCoro::Task<> showAfterWait(QString key, DocMentionPreviewContent content, QRect anchor, QPointer<QWidget> window,
                                std::shared_ptr<CancellationToken> token);
    void present(const DocMentionPreviewContent &content, const QRect &anchor, QWidget *window);
    void watchActivation();

    QPointer<DocMentionPreviewCard> m_card;
    std::shared_ptr<CancellationToken> m_token;
    std::optional<QString> m_activeKey;
    bool m_watchingActivation = false;
};
