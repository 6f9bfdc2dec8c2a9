// The digest's tab strip, which the workspace toolbar shows: the daily tab, one
// tab per channel and the button that reopens the choice of interests.
#pragma once

#include "DigestWidgets.h"

#include <QList>
#include <QPushButton>
#include <QWidget>

class QHBoxLayout;
class QScrollArea;
class WorkspaceVM;

// The digest's tab strip for the workspace toolbar: the daily tab, one tab per
// channel the service offers, and the button that reopens the interests.
class DigestHeaderTabs : public QWidget {
    Q_OBJECT
public:
    explicit DigestHeaderTabs(WorkspaceVM &vm, QWidget *parent = nullptr);
    QList<QPushButton *> tabs() const { return m_tabs; }
    QAbstractButton *manageButton() const { return m_manage; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void refreshActive();

    WorkspaceVM &m_vm;
    QScrollArea *m_scroll;
    QWidget *m_row;
    QHBoxLayout *m_rowLayout;
    QList<QPushButton *> m_tabs;
    DigestNavButton *m_manage;
};
