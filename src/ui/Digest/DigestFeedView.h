// One channel's feed: its cards a page at a time, the button for the next page,
// and the empty and error states.
#pragma once

#include "DigestCardList.h"
#include "DigestLogic.h"

#include <QWidget>

class QLabel;
class WorkspaceVM;
class DigestListSkeleton;
class DigestPillButton;

class DigestFeedView : public QWidget {
    Q_OBJECT
public:
    DigestFeedView(WorkspaceVM &vm, const QString &channelKey, const QString &channelName, bool stacked,
                   int pageSize = 20, QWidget *parent = nullptr);
    void setChannel(const QString &channelKey, const QString &channelName);
    void setStacked(bool stacked);
    const DigestLogic::FeedPager &pager() const { return m_pager; }
    void loadPage(bool reset);
    DigestCardList *list() const { return m_list; }

private:
    void refresh();

    WorkspaceVM &m_vm;
    QString m_channelName;
    int m_pageSize;
    DigestLogic::FeedPager m_pager;
    DigestListSkeleton *m_skeleton;
    DigestCardList *m_list;
    QLabel *m_title;
    QLabel *m_text;
    QWidget *m_dots;
    DigestPillButton *m_more;
    DigestPillButton *m_retry;
};
