#pragma once

#include "DocEditor/Assistant/DocAgentPanel.h"
#include "DocFormatSelection.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class DocDocEditor;
class DocFormatToolbar;
class DocMenuList;
class DocAgentPanel;

// Puts the menu list, the format toolbar and the assistant panel into the
// editor's overlay hooks. Called once at start-up (the editor's formatting
// code does it on load).
void installDocFormatOverlays();

// The slash / mention menu over the block that opened it.
class DocMenuOverlay : public QObject {
    Q_OBJECT
public:
    DocMenuOverlay(DocDocEditor &editor, QWidget *overlayParent);
    DocMenuList *list() const { return m_list; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    DocDocEditor &m_editor;
    QPointer<QWidget> m_parent;
    DocMenuList *m_list = nullptr;
    QStringList m_shownIds;
    QString m_shownQuery;
};

// The format toolbar over the selected line, for the editor's format selection.
class DocToolbarOverlay : public QObject {
    Q_OBJECT
public:
    DocToolbarOverlay(DocDocEditor &editor, QWidget *overlayParent);
    DocFormatToolbar *toolbar() const { return m_bar; }
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchView(QWidget *view);

    DocDocEditor &m_editor;
    QPointer<QWidget> m_parent;
    DocFormatToolbar *m_bar = nullptr;
    std::optional<DocFormatSelection> m_selection;
    QPointer<QWidget> m_watched;
    std::optional<QUuid> m_openedLinkFor;
};

// The assistant's panel under its block while the assistant is open.
class DocAgentOverlay : public QObject {
    Q_OBJECT
public:
    DocAgentOverlay(DocDocEditor &editor, QWidget *overlayParent);
    DocAgentPanel *panel() const { return m_panel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void returnKeyboard();

    DocDocEditor &m_editor;
    QPointer<QWidget> m_parent;
    QPointer<DocAgentPanel> m_panel;
    std::optional<QUuid> m_anchor;
    std::optional<QUuid> m_resultEnd;
};
