#pragma once

#include "StickerSaveQueue.h"
#include "Workspace/WorkspaceRecord.h"

#include <QPointer>
#include <QWidget>

class WorkspaceVM;
class BookmarkSourceLine;
class KitButton;
class QLabel;
class QLineEdit;
class QTextEdit;
class QScrollArea;

// The sticker page: a card tinted by the item's hue with its source line, title,
// a status and count line, and the text. Every edit is saved through the
// sticker's save queue; there is no save button. One host per sticker record:
// the record pane builds a new one when another sticker is shown.
class StickerDetailHost : public QWidget {
    Q_OBJECT
public:
    // In user-perceived characters.
    static constexpr qsizetype titleLimit = 40;
    static constexpr qsizetype bodyLimit = 1000;
    // From the top of one line of the text to the top of the next.
    static constexpr qreal bodyLineDistance = 24.5;

    StickerDetailHost(WorkspaceVM &vm, const WorkspaceRecord &record, QWidget *parent = nullptr);
    ~StickerDetailHost() override;

    const WorkspaceRecord &record() const { return m_record; }
    StickerSaveQueue *queue() const { return m_queue; }
    QString title() const;
    QString bodyText() const;

    // The keeper of the save queues of one workspace (a child of the view model).
    static StickerSaveKeeper &keeper(WorkspaceVM &vm);

    // For tests and the screens tour.
    QLineEdit *titleField() const { return m_titleField; }
    QTextEdit *bodyEditor() const { return m_body; }
    QLabel *statusLabel() const { return m_status; }
    KitButton *retryButton() const { return m_retry; }
    QLabel *wordsLabel() const { return m_words; }
    QLabel *readLabel() const { return m_read; }
    BookmarkSourceLine *sourceLine() const { return m_source; }
    // What an earlier run could not save of this sticker, offered back; hidden when there is none.
    QWidget *recoveryBar() const { return m_recoveryBar; }
    std::optional<QUrl> sourceURL() const { return m_sourceURL; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void titleEdited(const QString &text);
    void bodyChanged();
    void setBodyText(const QString &text);
    void spaceBodyLines();
    void scheduleSave();
    void refreshStatus();
    void refreshCounts();
    void buildRecoveryOffer(QWidget *content, class QVBoxLayout *column);

    QPointer<WorkspaceVM> m_vm;
    WorkspaceRecord m_record;
    QPointer<StickerSaveQueue> m_queue;
    double m_hue = 0;
    std::optional<QUrl> m_sourceURL;
    QString m_shownTitle;
    QString m_shownBody;
    bool m_applying = false;
    bool m_focusedOnce = false;

    BookmarkSourceLine *m_source = nullptr;
    QLineEdit *m_titleField = nullptr;
    QLabel *m_status = nullptr;
    KitButton *m_retry = nullptr;
    QLabel *m_words = nullptr;
    QLabel *m_read = nullptr;
    QTextEdit *m_body = nullptr;
    QWidget *m_recoveryBar = nullptr;
};
