#pragma once

#include "Documents/DocAgentSession.h"
#include "DocEditor/Menus/DocMenuList.h"
#include "Documents/DocMenuEntries.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QHBoxLayout;
class DocMenuList;
class KitButton;
class LoadingDots;
class ShadowUnderlay;
class TypedUnsaved;
class UnsavedWork;
class AppIconView;

// The writing assistant's card under its block: the instruction with "@"
// references, then the run's progress and the keep / discard choice. It keeps
// only what is being typed; everything else is the session's.
class DocAgentPanel : public QWidget {
    Q_OBJECT
public:
    using Records = std::function<QList<DocMentionRecord>()>;

    // With `unsaved`, an instruction typed but not run yet waits there until it runs, is emptied or the card closes.
    DocAgentPanel(DocAgentSession &session, Records records, QWidget *parent, UnsavedWork *unsaved = nullptr);
    ~DocAgentPanel() override;

    // Where the card goes in an editor area W × H for the target row.
    static QRect placement(const QSizeF &area, const QRectF &rowFrame);
    // The same for a card of a known height that must leave `written` (the
    // generated blocks, top to bottom) in view: it goes below them, else above
    // them, and only when neither fits where the row rule puts it.
    static QRect placement(const QSizeF &area, const QRectF &written, int panelHeight);
    // The text typed after the last "@", while a mention is being typed.
    static std::optional<QString> mentionQuery(const QString &instruction);
    // The instruction without the last "@" + query, trimmed of spaces and tabs; none when it is not there.
    static std::optional<QString> removingMention(const QString &instruction, const QString &query);

    // The card is exactly this wide; its height follows what it shows.
    void setPanelWidth(int width);
    // The instruction field takes the keyboard (once the card is shown).
    void focusField();
    QLineEdit *instructionField() const { return m_field; }
    DocMenuList *mentionList() const { return m_mentionList; }
    const std::optional<QString> &currentMentionQuery() const { return m_mentionQuery; }
    // Return and the Write button.
    void submit();
    void pickMention(int index);
    // The line shown while an instruction waits for the outside-AI decision, and its button.
    QWidget *consentRow() const { return m_consentRow; }
    QAbstractButton *consentButton() const;

signals:
    // The user asks to be offered the outside-AI choice again.
    void outsideAiConsentWanted();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void refresh();
    void syncMention();
    void placeMentionList();
    void rebuildChips();
    void fitHeight();
    void refreshUnsaved();

    DocAgentSession &m_session;
    Records m_records;
    std::optional<QString> m_mentionQuery;
    QList<DocMenuEntry> m_mentionEntries;
    int m_mentionSelected = 0;

    QWidget *m_header = nullptr;
    QWidget *m_prompt = nullptr;
    QLineEdit *m_field = nullptr;
    QWidget *m_chips = nullptr;
    QHBoxLayout *m_chipsRow = nullptr;
    KitButton *m_write = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_consentRow = nullptr;
    KitButton *m_consentButton = nullptr;
    QWidget *m_status = nullptr;
    LoadingDots *m_spinner = nullptr;
    AppIconView *m_check = nullptr;
    QLabel *m_statusText = nullptr;
    KitButton *m_statusAction = nullptr;
    QWidget *m_readyRow = nullptr;
    KitButton *m_discard = nullptr;
    KitButton *m_keep = nullptr;
    QLabel *m_fallback = nullptr;
    QPointer<DocMenuList> m_mentionList;
    ShadowUnderlay *m_shadow = nullptr;
    QList<DocAgentReference> m_shownReferences;
    int m_panelWidth = 320;
    TypedUnsaved *m_unsaved = nullptr;
};
