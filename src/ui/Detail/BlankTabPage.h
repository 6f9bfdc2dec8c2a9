#pragma once

#include "DetailRules.h"

#include <QUuid>
#include <QWidget>

class WorkspaceVM;
class QLineEdit;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QGraphicsOpacityEffect;
class BlankTabRow;

// The page of a new tab: one field for a saved item's name or a web address, and
// the keyboard-driven list of what the text can open. The typed text lives in the
// tab, so it comes back after switching tabs; the highlight starts afresh.
class BlankTabPage : public QWidget {
    Q_OBJECT
public:
    BlankTabPage(WorkspaceVM &vm, const QUuid &tabID, QWidget *parent = nullptr);

    const QUuid &tabID() const { return m_tabID; }
    QString query() const;
    const QList<DetailRules::BlankTabEntry> &entries() const { return m_entries; }
    int selectedIndex() const;
    bool creating() const { return m_creating; }

    void move(int step);
    void activate();
    void activateRow(int index);

    QLineEdit *field() const { return m_field; }
    const QList<BlankTabRow *> &rows() const { return m_rows; }
    // "No matching items", shown when the list is empty.
    QLabel *emptyLabel() const { return m_empty; }
    // The "New" header above the created kinds; none when it is not shown.
    QLabel *newHeader() const { return m_newHeader; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void syncQuery();
    void rebuild();
    void refreshHighlight();
    void setCreating(bool creating);

    WorkspaceVM &m_vm;
    QUuid m_tabID;
    int m_highlight = 0;
    bool m_creating = false;
    QString m_shownQuery;
    QList<DetailRules::BlankTabEntry> m_entries;

    QWidget *m_topSpace;
    class BlankSearchField *m_fieldFrame;
    QLineEdit *m_field;
    QLabel *m_empty;
    QLabel *m_newHeader = nullptr;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QGraphicsOpacityEffect *m_dim;
    QList<BlankTabRow *> m_rows;
};

// One line of the list: icon, title, subtitle and the Return hint on the highlighted row.
class BlankTabRow : public QWidget {
    Q_OBJECT
public:
    BlankTabRow(const DetailRules::EntryLook &look, QWidget *parent = nullptr);
    void setHighlighted(bool highlighted);
    bool highlighted() const { return m_highlighted; }
    const DetailRules::EntryLook &look() const { return m_look; }
    QString hint() const;

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    DetailRules::EntryLook m_look;
    bool m_highlighted = false;
    bool m_hovering = false;
};
